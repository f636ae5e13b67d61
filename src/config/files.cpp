// Data files: the file dialogue, the directory listing, and the load and
// save of the configuration image (the six blocks of layout.h, one after the
// other, no header).
//
// A save never writes over the old file in place: the image goes to a
// temporary file in the target's directory, is flushed to disk, and is
// renamed over the target only when every byte was written and the file
// closed cleanly. Any failure removes the temporary file and leaves the old
// file as it was.
//
// A load never blocks on a FIFO or a device: only a regular file is opened,
// without waiting, and checked again once open.
#include "config/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/file_io.h"
#include "config/layout.h"
#include "config/record.h"
#include "screen/kit.h"
#include "shell/message.h"

namespace {

constexpr int PROMPT_SLOT = 20;
constexpr int BORDER_SLOT = 18;
constexpr int TITLE_SLOT = 19;
constexpr int FILENAME_LENGTH = 45;

const char ILLEGAL_FILENAME_CHARS[] = " !()*+,;<=>?[]`'{|}~";

struct FilesState {
    char filename[FILENAME_LENGTH + 1];  // the last name entered, kept for the run
    int promptWindow = -1;
    int dirWindow = -1;
};
FilesState files;

bool is_regular_file(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

void error_message_name(const char* fmt, const char* name) {
    scr_beep();
    show_message(1, fmt, name);
}

// How many blocks a file of `size` bytes holds, by the version table:
// 0 (too short), 1, 2, 3 or all 6.
int blocks_for_size(long long size) {
    const long long end1 = static_cast<long long>(BLOCK1_SIZE);
    const long long end2 = end1 + static_cast<long long>(BLOCK2_SIZE);
    const long long end3 = end2 + static_cast<long long>(BLOCK3_SIZE);
    if (size < end1) return 0;
    if (size < end2) return 1;
    if (size < end3) return 2;
    if (size == end3) return 3;
    return 6;
}

// The directory and the name pattern of a typed pattern.
void split_pattern(const std::string& pattern, std::string& dir, std::string& base) {
    size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = pattern;
    } else {
        dir = slash == 0 ? "/" : pattern.substr(0, slash);
        base = pattern.substr(slash + 1);
    }
}

// The names of the normal files of `dir` that match `base`, sorted.
std::vector<std::string> matching_files(const std::string& dir, const std::string& base) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    const bool every = base == "*.*";
    int dfd = ::dirfd(d);
    while (struct dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.') continue;  // hidden (also "." and "..")
        if (!every && ::fnmatch(base.c_str(), n, 0) != 0) continue;
        struct stat st;
        if (::fstatat(dfd, n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

int overwrite_answer() {
    // The overwrite question: the message window takes the key.
    int msg = message_window();
    win_activate(msg);
    win_cursor(msg, 1);
    int key = key_read();
    win_cursor(msg, 0);
    win_activate(files.promptWindow);
    return key;
}

}  // namespace

char* filename_buffer() { return files.filename; }

void files_reset_state() {
    fio_remove_temporary();
    files = FilesState{};
    std::memset(files.filename, 0, sizeof files.filename);
    file_faults() = FileFaults{};
}

void files_remove_temporary() { fio_remove_temporary(); }

int filename_is_legal(const char* name) {
    for (const char* p = name; *p; ++p)
        if (std::strchr(ILLEGAL_FILENAME_CHARS, *p)) return 0;
    return 1;
}

int test_loaded_data() {
    if (!find_model(RadioData.modelName)) return 0;
    const ModelRow* m = selected_model_row();
    if (!m) return 0;
    if (!(RadioData.synthStepKHz == m->step1KHz || RadioData.synthStepKHz == m->step2KHz)) return 0;
    int t = RadioData.txTimerSec;
    if (t < 0 || t > 990 || t % 10 != 0) return 0;
    // Counts and the control head index the record's tables everywhere: a
    // file whose values lie outside them is damaged, and is refused like one
    // that fails the tests above.
    if (RadioData.channelCount < 1 || RadioData.channelCount > MAX_CHANNELS) return 0;
    if (RadioData.groupCount < 0 || RadioData.groupCount > MAX_GROUPS) return 0;
    int head = RadioData.controlHead;
    if (head < 0 || head >= CONTROL_HEAD_COUNT) return 0;
    if (std::strncmp(RadioData.controlHeadName, ControlHeadTable[head].name,
                     sizeof RadioData.controlHeadName) != 0)
        return 0;
    return 1;
}

int list_directory(const char* pattern) {
    std::string dir, base;
    split_pattern(pattern, dir, base);
    std::vector<std::string> names = matching_files(dir, base);
    if (names.empty()) return 0;

    int w = files.dirWindow;
    if (w < 0) return 1;  // no dialogue running: nothing to show the names in
    char title[80];
    std::snprintf(title, sizeof title, "< DIR %.53s >", pattern);
    win_set_title(w, TITLE_SLOT, title);
    win_show(w, 1, 0);
    win_wrap(w, 1);
    win_clear(w);
    for (const std::string& n : names) win_printf(w, "%-13s", n.c_str());
    return 1;
}

int read_data_file(const char* name) {
    int fd = fio_open_read(name);
    if (fd < 0) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    show_message(0, "reading file from disk, please wait");

    // The size fixes the version once; a file that shrinks meanwhile gives a
    // short block read and fails, one that grows has its extra bytes ignored.
    const int blocks = blocks_for_size(static_cast<long long>(st.st_size));
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    bool good = blocks > 0;
    for (int b = 1; good && b <= blocks; ++b) {
        const BlockLayout& L = block_layout(b);
        ssize_t got = fio_read_all(fd, image.data() + L.fileOffset, L.size);
        if (got < 0 || static_cast<size_t>(got) != L.size) good = false;
    }
    ::close(fd);

    // Block 3 is kept by clear_new, so a file that fails must not leave its
    // reserved bytes behind: they are put back as they were.
    uint8_t reserved[sizeof RadioData.reservedBlock];
    std::memcpy(reserved, RadioData.reservedBlock, sizeof reserved);
    if (good) {
        for (int b = 1; b <= blocks; ++b)
            decode_block(RadioData, b, image.data() + block_layout(b).fileOffset);
    }
    if (!good || !test_loaded_data()) {
        clear_new();
        std::memcpy(RadioData.reservedBlock, reserved, sizeof reserved);
        show_message(1, "Error, fail to read file");
        return 0;
    }
    show_message(1, "file has been successfully read ");
    cfg.groupMembersSpecified = blocks >= 2 ? 1 : 0;
    return 1;
}

int write_data_file(const char* name) {
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (int b = 1; b <= 6; ++b) {
        const BlockLayout& L = block_layout(b);
        encode_block(RadioData, b, image.data() + L.fileOffset);
    }
    const SaveOutcome saved =
        fio_save_atomic(name, image.data(), image.size(), true, [](const SaveOutcome& o) {
            show_message(0, "writing to disk, please wait");
            if (!o.whole) {
                scr_beep();
                show_message(1, "Error, Fail to save data to file.");
            }
        });
    if (!saved.opened) {
        error_message_name("Error, Can not open %s", name);
        return 0;
    }
    if (!saved.closed) {
        error_message_name("Error, Fail to close %s.", name);
        return 0;
    }
    return saved.whole ? 1 : 0;
}

int file_dialog(int mode) {
    const int previous = win_current(-1);

    int prompt = win_create(1, 65, PROMPT_SLOT, 0);
    win_set_view(prompt, 1, 65, 0, 0);
    win_place(prompt, 13, 7);
    win_set_border(prompt, BORDER_SLOT, BORDER_SINGLE);
    int dir = win_create(7, 65, PROMPT_SLOT, 0);
    win_set_view(dir, 7, 65, 0, 0);
    win_place(dir, 3, 7);
    win_set_border(dir, BORDER_SLOT, BORDER_SINGLE);
    files.promptWindow = prompt;
    files.dirWindow = dir;

    char* name = files.filename;
    int result = 0;
    for (;;) {
        win_show(prompt, 1, 1);
        show_message(0, " Enter a filename,   *.* for directory  or   ESC to main menu");
        win_cursor(prompt, 1);

        Form* form = form_create(1, 0, nullptr, nullptr);
        form_add_field(form, 0, FIELD_TEXT, 0, 0, "Enter filename: ", 16, FILENAME_LENGTH,
                       nullptr, name, 0);
        form_set_esc_hook(form, [](Form* f) {
            form_abort(f);
            return 1;
        });
        form_fields_from_variables(form);
        int run = form_run(form, prompt, 1);
        name[FILENAME_LENGTH] = '\0';

        win_show(dir, 0, 0);

        if (run < 0 || name[0] == '\0') {
            hide_message();
            break;
        }

        bool done = false;
        if (mode == 1) {
            if (std::strchr(name, '*')) {
                if (!list_directory(name)) {
                    scr_beep();
                    show_message(1, "Error, No files match this criteria.");
                }
            } else if (!is_regular_file(name)) {
                error_message_name("Error, %s does not exist in current directory.", name);
            } else {
                clear_new();
                if (read_data_file(name)) {
                    done = true;
                } else {
                    error_message_name("Error, Can not read %s.", name);
                }
            }
        } else {
            if (std::strchr(name, '*')) {
                list_directory(name);
            } else if (!filename_is_legal(name)) {
                scr_beep();
                show_message(1, "Error, Illegal character used in filename.");
            } else {
                bool write = true;
                if (is_regular_file(name)) {
                    show_message(0, "file already exists, overwrite ?  y/n : ");
                    int key = overwrite_answer();
                    write = key == 'y' || key == 'Y';
                }
                if (write) {
                    if (write_data_file(name)) {
                        done = true;
                    } else {
                        error_message_name("Error, Fail to write to %s.", name);
                    }
                }
            }
        }
        if (done) {
            result = 1;
            break;
        }
    }

    win_close(prompt);
    win_close(dir);
    if (result == 1) hide_message();
    files.promptWindow = -1;
    files.dirWindow = -1;
    if (previous >= 0) win_current(previous);
    return result;
}
