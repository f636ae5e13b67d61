// The terminal backend on Windows: the virtual screen in the console through
// the Win32 console API (no curses library). The program draws into a
// screen buffer of its own, 80 x 25, made the active one on the first
// present, read_key or is_colour; shutdown() (also at exit, on Ctrl-C and
// when the console is closed) makes the console's own buffer active again,
// with its input mode, code page and cursor as they were found.
//
// The cells' PC attribute bytes are the console's own attributes (the
// background in bits 4-6, the foreground in bits 0-3); the blink bit is not
// shown. Characters are code page 437, shown as their Unicode glyphs.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>

#include "platform/cp437.h"
#include "platform/exit_hooks.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "screen/terminal_ncurses.h"

namespace {

// What the console was when the backend took it over, for the restore that
// may run from an exit hook or the console's close event.
struct Found {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;  // the console's own screen buffer
    HANDLE ours = INVALID_HANDLE_VALUE;    // the program's
    DWORD inputMode = 0;
    UINT outputCodePage = 0;
};
Found found;
std::atomic<bool> active{false};

void restore_console() {
    if (!active.exchange(false)) return;
    SetConsoleMode(found.input, found.inputMode);
    if (found.outputCodePage != 0) SetConsoleOutputCP(found.outputCodePage);
    SetConsoleActiveScreenBuffer(found.output);
}

// A key event as a PC key code; -1 for none (a modifier alone, a key up).
int key_code(const KEY_EVENT_RECORD& k) {
    const bool shift = (k.dwControlKeyState & SHIFT_PRESSED) != 0;
    switch (k.wVirtualKeyCode) {
    case VK_F1: return KEY_F1;
    case VK_F2: return KEY_F2;
    case VK_F3: return KEY_F3;
    case VK_F4: return KEY_F4;
    case VK_F5: return KEY_F5;
    case VK_F6: return KEY_F6;
    case VK_F7: return KEY_F7;
    case VK_F8: return KEY_F8;
    case VK_F9: return KEY_F9;
    case VK_F10: return KEY_F10;
    case VK_HOME: return KEY_HOME_CODE;
    case VK_END: return KEY_END_CODE;
    case VK_LEFT: return KEY_LEFT_CODE;
    case VK_RIGHT: return KEY_RIGHT_CODE;
    case VK_UP: return KEY_UP_CODE;
    case VK_DOWN: return KEY_DOWN_CODE;
    case VK_PRIOR: return KEY_PGUP_CODE;
    case VK_NEXT: return KEY_PGDN_CODE;
    case VK_INSERT: return KEY_INS_CODE;
    case VK_DELETE: return KEY_DEL_CODE;
    case VK_TAB: return shift ? KEY_SHIFT_TAB_CODE : KEY_TAB_CODE;
    case VK_BACK: return KEY_BACKSPACE_CODE;
    case VK_RETURN: return KEY_ENTER_CODE;
    case VK_ESCAPE: return KEY_ESC_CODE;
    default: break;
    }
    const wchar_t c = k.uChar.UnicodeChar;
    if (c == 0) return -1;
    if (c >= 0xD800 && c <= 0xDFFF) return -1;  // outside code page 437 in any case
    return unicode_to_cp437_exact(static_cast<char32_t>(c));
}

}  // namespace

struct TerminalBackend::Impl {
    bool started = false;
    std::deque<int> ready;

    void start();
};

void TerminalBackend::Impl::start() {
    if (started) return;
    found.input = GetStdHandle(STD_INPUT_HANDLE);
    found.output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(found.input, &mode)) {
        std::fprintf(stderr, "zeprad: the full-screen program needs a console (Windows Terminal, PowerShell or cmd)\n");
        throw ProgramExit{1};
    }
    found.inputMode = mode;
    found.outputCodePage = GetConsoleOutputCP();
    found.ours = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (found.ours == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "zeprad: cannot make a screen buffer in this console\n");
        throw ProgramExit{1};
    }
    // Every key reaches the program as a key: Ctrl-C too, no line editing,
    // no echo, no mouse selection.
    SetConsoleMode(found.input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleActiveScreenBuffer(found.ours);
    active.store(true);
    started = true;
}

TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) { install_exit_handlers(restore_console); }

TerminalBackend::~TerminalBackend() {
    shutdown();
    if (found.ours != INVALID_HANDLE_VALUE) {
        CloseHandle(found.ours);
        found.ours = INVALID_HANDLE_VALUE;
    }
}

void TerminalBackend::present(const Screen& screen) {
    impl_->start();
    std::array<CHAR_INFO, SCREEN_ROWS * SCREEN_COLS> cells{};
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            const Cell& cell = screen.cells[r][c];
            CHAR_INFO& out = cells[static_cast<size_t>(r * SCREEN_COLS + c)];
            out.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.ch));
            out.Attributes = static_cast<WORD>(cell.attr & 0x7F);
        }
    SMALL_RECT region{0, 0, SCREEN_COLS - 1, SCREEN_ROWS - 1};
    WriteConsoleOutputW(found.ours, cells.data(), COORD{SCREEN_COLS, SCREEN_ROWS}, COORD{0, 0}, &region);
    CONSOLE_CURSOR_INFO cursor{25, screen.cursor_on ? TRUE : FALSE};
    SetConsoleCursorInfo(found.ours, &cursor);
    if (screen.cursor_on)
        SetConsoleCursorPosition(found.ours,
                                 COORD{static_cast<SHORT>(screen.cursor_col), static_cast<SHORT>(screen.cursor_row)});
}

int TerminalBackend::read_key() {
    Impl& t = *impl_;
    t.start();
    for (;;) {
        if (!t.ready.empty()) {
            const int key = t.ready.front();
            t.ready.pop_front();
            return key;
        }
        // Blocks in the console until an event comes.
        INPUT_RECORD events[16];
        DWORD n = 0;
        if (!ReadConsoleInputW(found.input, events, 16, &n)) {
            run_exit_hooks();
            restore_console();
            std::fprintf(stderr, "zeprad: the console gives no more input; the program ends.\n");
            throw ProgramExit{1};
        }
        for (DWORD i = 0; i < n; ++i) {
            if (events[i].EventType != KEY_EVENT || !events[i].Event.KeyEvent.bKeyDown) continue;
            const int key = key_code(events[i].Event.KeyEvent);
            if (key < 0) continue;
            for (WORD repeat = 0; repeat < events[i].Event.KeyEvent.wRepeatCount; ++repeat) t.ready.push_back(key);
        }
    }
}

void TerminalBackend::beep() {
    impl_->start();
    MessageBeep(MB_OK);
}

bool TerminalBackend::is_colour() {
    impl_->start();
    return true;
}

void TerminalBackend::shutdown() {
    if (impl_->started) restore_console();
}
