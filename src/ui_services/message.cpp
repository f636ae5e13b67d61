#include "ui_services/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "screen/kit.h"
#include "ui_services/ui_state.h"

namespace {

constexpr int MESSAGE_SLOT = 20;
constexpr const char* KEY_PROMPT = ".. press any key ..";
constexpr const char* TOO_LONG = "Message too long to be displayed";
constexpr const char* FATAL_TEXT = "Error, Fatal error in online status/help function.";

// A screen failure while a message is shown: say so, wait for a key and end
// the program (with a failure status, after the terminal is put back).
[[noreturn]] void fatal_message() {
    int w = ui.messageWindow;
    win_clear(w);
    win_puts_attr(w, 0, 12, MESSAGE_SLOT, FATAL_TEXT);
    win_puts_attr(w, 1, 29, MESSAGE_SLOT, KEY_PROMPT);
    win_show(w, 1, 0);
    key_read();
    scr_exit(1);
}

int centred_column(const char* text) { return 39 - static_cast<int>(std::strlen(text)) / 2; }

// Show `text` centred on row 0 with the key prompt, wait for a key, hide.
bool show_and_wait(int w, const char* text) {
    bool ok = win_puts_attr(w, 0, centred_column(text), MESSAGE_SLOT, text) == 1;
    ok = win_puts_attr(w, 1, 29, MESSAGE_SLOT, KEY_PROMPT) == 1 && ok;
    ok = win_show(w, 1, 0) == 1 && ok;
    if (!ok) return false;
    key_read();
    return win_show(w, 0, 0) == 1;
}

}  // namespace

UiState ui;

void ui_reset_state() { ui = UiState{}; }

void show_message(int wait, const char* fmt, ...) {
    int w = ui.messageWindow;
    int remembered = win_current(-1);
    bool ok = win_clear(w) == 1;

    char text[240] = {};
    va_list args;
    va_start(args, fmt);
    int formatted = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (formatted < 0 || !ok) fatal_message();

    size_t n = std::strlen(text);
    if (wait == 1) {
        ok = show_and_wait(w, n > 78 ? TOO_LONG : text);
    } else if (n >= 158) {
        ok = show_and_wait(w, TOO_LONG);
    } else if (n >= 79) {
        char first[78] = {};
        std::memcpy(first, text, 77);
        ok = win_puts_attr(w, 0, 0, MESSAGE_SLOT, first) == 1;
        ok = win_puts_attr(w, 1, 0, MESSAGE_SLOT, text + 77) == 1 && ok;
        ok = win_show(w, 1, 0) == 1 && ok;
    } else {
        ok = win_puts_attr(w, 0, centred_column(text), MESSAGE_SLOT, text) == 1;
        ok = win_show(w, 1, 0) == 1 && ok;
    }
    if (!ok) fatal_message();

    if (remembered >= 0) win_show(remembered, 1, 1);
    // A notice without a wait stands for work in progress: show it now, not
    // at the next key read.
    if (wait != 1) scr_update();
}

void hide_message() { win_show(ui.messageWindow, 0, 0); }

void please_wait() {
    int w = win_create(3, 50, 17, 0);
    win_set_view(w, 3, 50, 0, 0);
    win_place(w, 8, 15);
    win_set_border(w, 18, BORDER_DOUBLE);
    win_puts_at(w, 1, 3, "Please wait till the form is entirely created");
    win_show(w, 1, 0);
    ui.noticeWindow = w;
    scr_update();  // seen while the form is built
}

bool please_wait_open() { return ui.noticeWindow >= 0; }

void please_wait_close(int restore) {
    if (ui.noticeWindow < 0) return;
    win_close(ui.noticeWindow);
    ui.noticeWindow = -1;
    if (restore >= 0) win_current(restore);
}

int background_window() { return ui.backgroundWindow; }
int message_window() { return ui.messageWindow; }
int help_window() { return ui.helpWindow; }
