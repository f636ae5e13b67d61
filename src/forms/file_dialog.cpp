// The data file dialogue: the prompt, the directory listing, the overwrite
// question and every message, around load_data_file and save_data_file on
// the working configuration.
#include "forms/file_dialog.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/file_io.h"
#include "config/files.h"
#include "forms/working.h"
#include "platform/filename_encoding.h"
#include "platform/folder_listing.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "ui_services/screen_notifier.h"

namespace {

constexpr int PROMPT_SLOT = 20;
constexpr int BORDER_SLOT = 18;
constexpr int TITLE_SLOT = 19;
constexpr int FILENAME_LENGTH = 45;

struct DialogState {
    char filename[FILENAME_LENGTH + 1];  // the last name entered, kept for the run
    int promptWindow = -1;
    int dirWindow = -1;
    FileFaults faults;
};
DialogState dialog;

void error_message_name(const char* fmt, const char* name) {
    scr_beep();
    show_message(1, fmt, name);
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
    win_activate(dialog.promptWindow);
    return key;
}

// Load the named file into the working configuration (already cleared):
// the load's own messages, then the dialogue's. After a failure the working
// configuration holds the defaults, its reserved block as it was. name is
// as the screen shows it, system_name as the file system spells it.
bool load_named(const char* name, const std::string& system_name) {
    ScreenNotifier& notifier = screen_notifier();
    const LoadResult res = load_data_file(system_name, RadioData, &notifier, &dialog.faults);
    if (res.ok()) {
        cfg.selectedModel = static_cast<int16_t>(res.modelIndex);
        notifier.status("file has been successfully read ", true);
        cfg.groupMembersSpecified = res.blocksRead >= 2 ? 1 : 0;
        return true;
    }
    if (res.failure != LoadFailure::CannotOpen) {
        clear_new();
        notifier.notice({NoticeKind::Error, "Error, fail to read file", true, false});
    }
    error_message_name("Error, Can not read %s.", name);
    return false;
}

// Save the working configuration under the name: the save's messages in the
// order its steps fail, then the dialogue's.
bool save_named(const char* name, const std::string& system_name) {
    ScreenNotifier& notifier = screen_notifier();
    const SaveResult res = save_data_file(system_name, RadioData, &notifier, &dialog.faults);
    if (res.ok()) return true;
    if (!res.opened) {
        error_message_name("Error, Can not open %s", name);
    } else {
        if (!res.whole) {
            scr_beep();
            show_message(1, "Error, Fail to save data to file.");
        }
        if (!res.closed) error_message_name("Error, Fail to close %s.", name);
    }
    error_message_name("Error, Fail to write to %s.", name);
    return false;
}

}  // namespace

char* filename_buffer() { return dialog.filename; }

FileFaults& file_faults() { return dialog.faults; }

void files_reset_state() {
    files_remove_temporary();
    dialog = DialogState{};
    std::memset(dialog.filename, 0, sizeof dialog.filename);
}

int list_directory(const char* pattern) {
    // The pattern and the names as the file system spells them.
    const std::optional<std::string> system_pattern = filename_to_system(pattern);
    if (!system_pattern) return 0;
    const SplitPattern split = split_pattern(*system_pattern);
    std::vector<std::string> names = matching_files(split.dir, split.base);
    if (names.empty()) return 0;

    int w = dialog.dirWindow;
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
    dialog.promptWindow = prompt;
    dialog.dirWindow = dir;

    char* name = dialog.filename;
    int result = 0;
    for (;;) {
        win_show(prompt, 1, 1);
        show_message(0, " Enter a filename,   *.* for directory  or   ESC to main menu");
        win_cursor(prompt, 1);

        Form* form = form_create(1, 0, nullptr, nullptr);
        form_add_field(form, 0, FIELD_TEXT, 0, 0, "Enter filename: ", 16, FILENAME_LENGTH, nullptr, name, 0);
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
                done = load_named(name, *system_name);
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
                if (write) done = save_named(name, *system_name);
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
    dialog.promptWindow = -1;
    dialog.dirWindow = -1;
    if (previous >= 0) win_current(previous);
    return result;
}
