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
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config/file_io.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/exit_hooks.h"
#include "platform/filename_encoding.h"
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

// The temporary file of a save in progress, for files_remove_temporary.
char temporaryPath[PATH_MAX + 32];
volatile sig_atomic_t temporaryActive = 0;

// While a save writes its temporary file, a signal that ends the program
// removes it (exit_hooks.h).
void register_temporary(const std::string& path) {
    temporaryActive = 0;
    std::snprintf(temporaryPath, sizeof temporaryPath, "%s", path.c_str());
    temporaryActive = 1;
    add_exit_hook(files_remove_temporary);
}

void drop_temporary(bool remove) {
    remove_exit_hook(files_remove_temporary);
    if (temporaryActive && remove) ::unlink(temporaryPath);
    temporaryActive = 0;
}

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

// Target of a save: a symbolic link is followed so that the link stays and
// the file it names is replaced. Fails for anything but a regular file or a
// name that does not exist yet, and for a file this user may not write: the
// rename would otherwise replace a write-protected file that opening it for
// writing refuses.
struct SaveTarget {
    std::string path;
    bool exists = false;
    struct stat st{};
};

bool resolve_save_target(const char* name, SaveTarget& t) {
    if (name[0] == '\0') return false;
    t.path = name;
    struct stat lst;
    if (::lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(name, nullptr);
        if (!real) return false;  // dangling or looping link
        t.path = real;
        std::free(real);
    }
    if (::stat(t.path.c_str(), &t.st) == 0) {
        if (!S_ISREG(t.st.st_mode)) return false;  // directory, FIFO, device
        if (::access(t.path.c_str(), W_OK) != 0) return false;
        t.exists = true;
        return true;
    }
    return errno == ENOENT;
}

mode_t current_umask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

int overwrite_answer(const char* question) {
    // The overwrite question: the message window takes the key, with the
    // cursor right after the question (the message line centres its text).
    show_message(0, "%s", question);
    const int len = static_cast<int>(std::strlen(question));
    int msg = message_window();
    win_activate(msg);
    win_goto(msg, 0, 39 - len / 2 + len);
    win_cursor(msg, 1);
    int key = key_read();
    win_cursor(msg, 0);
    win_activate(files.promptWindow);
    return key;
}

}  // namespace

char* filename_buffer() { return files.filename; }

void files_reset_state() {
    drop_temporary(true);
    files = FilesState{};
    std::memset(files.filename, 0, sizeof files.filename);
    file_faults() = FileFaults{};
}

void files_remove_temporary() {
    if (temporaryActive) {
        ::unlink(temporaryPath);
        temporaryActive = 0;
    }
}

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
    // The pattern and the names as the file system spells them.
    const std::optional<std::string> system_pattern = filename_to_system(pattern);
    if (!system_pattern) return 0;
    std::string dir, base;
    split_pattern(*system_pattern, dir, base);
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
    for (const std::string& n : names) win_printf(w, "%-13s", filename_from_system(n).c_str());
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

// The temporary file of one save: closed and removed unless the save
// committed it, whatever way the save ends.
struct TemporaryFile {
    int fd = -1;
    std::string path;
    bool committed = false;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!committed) drop_temporary(true);
    }
};

int write_data_file(const char* name) {
    SaveTarget target;
    TemporaryFile temp;
    if (resolve_save_target(name, target)) {
        // An absolute name, so that the exit hook finds the file whatever
        // the current directory is by then.
        std::string dir = fio_dirname(target.path);
        if (dir[0] != '/') {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + (dir == "." ? "" : "/" + dir);
        }
        std::string pattern = (dir == "/" ? std::string("/") : dir + "/") + ".zeprad-save-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        temp.fd = ::mkostemp(buf.data(), O_CLOEXEC);
        if (temp.fd >= 0) {
            temp.path = buf.data();
            register_temporary(temp.path);
        }
    }
    if (temp.fd < 0) {
        error_message_name("Error, Can not open %s", filename_from_system(name).c_str());
        return 0;
    }
    if (target.exists) {
        ::fchmod(temp.fd, target.st.st_mode & 07777);
        if (::fchown(temp.fd, target.st.st_uid, target.st.st_gid) != 0) {
            // Not the owner: the new file keeps this user's ownership.
        }
    } else {
        ::fchmod(temp.fd, 0666 & ~current_umask());
    }

    show_message(0, "writing to disk, please wait");

    bool whole = true;
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (int b = 1; b <= 6; ++b) {  // every block is attempted
        const BlockLayout& L = block_layout(b);
        encode_block(RadioData, b, image.data() + L.fileOffset);
        if (fio_write_all(temp.fd, image.data() + L.fileOffset, L.size) != L.size) whole = false;
    }
    if (!whole) {
        scr_beep();
        show_message(1, "Error, Fail to save data to file.");
    }

    // Closing covers the flush to disk and the rename over the target: the
    // old file is replaced only when all of it went well.
    const int fd = temp.fd;
    temp.fd = -1;
    bool closed = whole ? fio_sync_close(fd) : fio_close(fd);
    if (closed && whole) closed = fio_rename(temp.path.c_str(), target.path.c_str());
    if (!closed) {
        drop_temporary(true);
        error_message_name("Error, Fail to close %s.", filename_from_system(name).c_str());
        return 0;
    }
    if (!whole) return 0;
    temp.committed = true;
    drop_temporary(false);

    // Make the rename itself durable; a failure here loses nothing.
    int dfd = ::open(fio_dirname(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 1;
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

        // The name as the file system spells it; none when it cannot.
        const std::optional<std::string> system_name = filename_to_system(name);
        bool done = false;
        if (mode == 1) {
            if (std::strchr(name, '*')) {
                if (!list_directory(name)) {
                    scr_beep();
                    show_message(1, "Error, No files match this criteria.");
                }
            } else if (!system_name || !is_regular_file(system_name->c_str())) {
                error_message_name("Error, %s does not exist in current directory.", name);
            } else {
                clear_new();
                if (read_data_file(system_name->c_str())) {
                    done = true;
                } else {
                    error_message_name("Error, Can not read %s.", name);
                }
            }
        } else {
            if (std::strchr(name, '*')) {
                list_directory(name);
            } else if (!filename_is_legal(name) || !system_name) {
                scr_beep();
                show_message(1, "Error, Illegal character used in filename.");
            } else {
                bool write = true;
                if (is_regular_file(system_name->c_str())) {
                    int key = overwrite_answer("file already exists, overwrite ?  y/n : ");
                    write = key == 'y' || key == 'Y';
                }
                if (write) {
                    if (write_data_file(system_name->c_str())) {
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
