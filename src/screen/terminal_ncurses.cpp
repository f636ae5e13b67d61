// The terminal backend on ncursesw (see terminal_ncurses.h).
//
// One terminal per process: ncurses keeps its state globally, and so does
// this file (the signal handlers must find the terminal to put it back).
#include "screen/terminal_ncurses.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/exit_hooks.h"
#include "screen/key_decoder.h"
#include "screen/kit.h"
#include "screen/screen.h"

// Last, and without its macros (clear, erase, move, ... would clash).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

// ---------------------------------------------------------------- terminal state

namespace {

// Written by the backend, read by the signal handlers.
volatile std::sig_atomic_t curses_active = 0;

// What the signal handlers put back, prepared while the terminal is set up:
// the terminal settings from before ncurses changed them, and the byte
// sequences that leave the program's screen (the cursor to the last line,
// attributes off, the keypad's normal mode, the cursor shown, the normal
// screen).
struct SavedTerminal {
    struct termios settings;
    volatile std::sig_atomic_t haveSettings = 0;
    char reset[512];
    volatile std::sig_atomic_t resetLength = 0;
};
SavedTerminal saved;

void save_settings() {
    saved.haveSettings = 0;
    if (tcgetattr(STDIN_FILENO, &saved.settings) == 0) saved.haveSettings = 1;
}

// Appends the terminfo capability `name` (when the terminal has it) to the
// prepared reset sequence.
void append_capability(const char* name, size_t& length) {
    char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    const size_t n = std::strlen(cap);
    if (length + n > sizeof saved.reset) return;
    std::memcpy(saved.reset + length, cap, n);
    length += n;
}

int prepared_rows = -1;

void prepare_reset(int rows) {
    prepared_rows = rows;
    saved.resetLength = 0;
    size_t length = 0;
    if (char* cup = tigetstr("cup"); cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
        // tparm is not safe in a handler: the sequence is made here, once.
        if (char* at = tiparm(cup, rows > 0 ? rows - 1 : 0, 0)) {
            const size_t n = std::strlen(at);
            if (n < sizeof saved.reset) {
                std::memcpy(saved.reset, at, n);
                length = n;
            }
        }
    }
    for (const char* name : {"sgr0", "op", "rmkx", "cnorm", "rmcup"}) append_capability(name, length);
    if (length < sizeof saved.reset) saved.reset[length++] = '\n';
    saved.resetLength = static_cast<std::sig_atomic_t>(length);
}

// Puts the terminal back with async-signal-safe calls only (write and
// tcsetattr on what was prepared), so that the signal handlers and the exit
// hooks may run it at any moment.
void restore_terminal() {
    if (!curses_active) return;
    curses_active = 0;
    const size_t length = static_cast<size_t>(saved.resetLength);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(STDOUT_FILENO, saved.reset + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (saved.haveSettings) {
        while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.settings) != 0 && errno == EINTR) {}
    }
}

// The orderly way back, outside any handler: ncurses' own.
void end_terminal() {
    if (curses_active) {
        curses_active = 0;
        endwin();
    }
}

// How a code page 437 byte is drawn: a wide character plus attributes
// (A_ALTCHARSET for the line-drawing fallback).
struct Glyph {
    wchar_t wc = L' ';
    attr_t attr = A_NORMAL;
};

bool locale_shows(char32_t u) {
    if (u < 0x80) return true;
    if (wcwidth(static_cast<wchar_t>(u)) != 1) return false;
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    return std::wcrtomb(buf, static_cast<wchar_t>(u), &st) != static_cast<size_t>(-1);
}

Glyph from_cchar(const cchar_t* c) {
    Glyph g;
    wchar_t wc[CCHARW_MAX + 1] = {};
    attr_t a = A_NORMAL;
    short pair = 0;
    if (c != nullptr && getcchar(c, wc, &a, &pair, nullptr) != ERR && wc[0] != 0) {
        g.wc = wc[0];
        g.attr = a & A_ALTCHARSET;
    } else {
        g.wc = L'?';
    }
    return g;
}

// The stand-in for a byte whose glyph the locale cannot show: ncurses'
// line-drawing set (which it draws with the terminal's alternate character
// set when it must) or a plain ASCII look-alike.
Glyph fallback_glyph(uint8_t b) {
    // Box drawing (single, double and mixed) by its shape alone.
    const cchar_t* c = nullptr;
    switch (b) {
    case 0xB3:
    case 0xBA: c = WACS_VLINE; break;
    case 0xC4:
    case 0xCD: c = WACS_HLINE; break;
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9: c = WACS_RTEE; break;
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC: c = WACS_LTEE; break;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: c = WACS_BTEE; break;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: c = WACS_TTEE; break;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8: c = WACS_PLUS; break;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: c = WACS_ULCORNER; break;
    case 0xBF:
    case 0xBB:
    case 0xB7:
    case 0xB8: c = WACS_URCORNER; break;
    case 0xD9:
    case 0xBC:
    case 0xBD:
    case 0xBE: c = WACS_LRCORNER; break;
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4: c = WACS_LLCORNER; break;
    case 0xB0:
    case 0xB1: c = WACS_CKBOARD; break;
    case 0xB2: c = WACS_BOARD; break;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xFE: c = WACS_BLOCK; break;
    case 0x18:
    case 0x1E: c = WACS_UARROW; break;
    case 0x19:
    case 0x1F: c = WACS_DARROW; break;
    case 0x1A:
    case 0x10: c = WACS_RARROW; break;
    case 0x1B:
    case 0x11: c = WACS_LARROW; break;
    case 0x04: c = WACS_DIAMOND; break;
    case 0x07:
    case 0xF9:
    case 0xFA: c = WACS_BULLET; break;
    case 0xF8: c = WACS_DEGREE; break;
    case 0xF1: c = WACS_PLMINUS; break;
    case 0xF2: c = WACS_GEQUAL; break;
    case 0xF3: c = WACS_LEQUAL; break;
    case 0xE3: c = WACS_PI; break;
    case 0x9C: c = WACS_STERLING; break;
    default: break;
    }
    if (c != nullptr) return from_cchar(c);

    Glyph g;
    static const struct {
        uint8_t byte;
        char ascii;
    } LOOKALIKE[] = {
        {0x12, '|'}, {0x1D, '-'}, {0x17, '|'}, {0x13, '!'}, {0x09, 'o'}, {0x0F, '*'}, {0x80, 'C'}, {0x81, 'u'},
        {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x87, 'c'}, {0x88, 'e'}, {0x89, 'e'},
        {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x8E, 'A'}, {0x8F, 'A'}, {0x90, 'E'}, {0x93, 'o'},
        {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x98, 'y'}, {0x99, 'O'}, {0x9A, 'U'}, {0x9B, 'c'},
        {0x9D, 'Y'}, {0x9F, 'f'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'}, {0xA5, 'N'},
        {0xA8, '?'}, {0xAD, '!'}, {0xAE, '<'}, {0xAF, '>'}, {0xE1, 'B'}, {0xE4, 'E'}, {0xE6, 'u'}, {0xF0, '='},
        {0xF6, '/'}, {0xF7, '~'}, {0xFD, '2'}, {0xFF, ' '}, {0x7F, '^'},
    };
    g.wc = L'?';
    for (const auto& l : LOOKALIKE)
        if (l.byte == b) g.wc = static_cast<wchar_t>(l.ascii);
    return g;
}

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to the curses colour of the same look.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Extra input sequences that some terminals send and their terminfo entry
// may not list. Added only where the terminal description has none.
struct ExtraKey {
    const char* seq;
    int code;
};

// The notice shown instead of the screen while the terminal is too small.
std::string size_notice(int cols, int rows) {
    return "ZEPRAD needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) + " x " +
           std::to_string(rows) + ".";
}

// Raised when the terminal cannot be set up at all.
struct TerminalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// ---------------------------------------------------------------- the backend

struct TerminalBackend::Impl {
    bool started = false;
    SCREEN* term = nullptr;
    bool colour = false;
    bool bright_colours = false;  // 16 colours: bright foregrounds are colours 8-15
    Glyph glyphs[256];

    // Attribute byte (blink bit dropped) -> curses attributes and pair.
    bool style_known[128] = {};
    attr_t style_attr[128] = {};
    short style_pair[128] = {};
    short next_pair = 1;
    short pair_of[16][8] = {};  // curses foreground, background -> pair (0: none yet)

    Screen wanted{};  // the screen last handed to present
    bool have_wanted = false;
    Screen shown{};  // what the terminal shows now, when shown_valid
    bool shown_valid = false;
    bool too_small = false;
    int cursor_state = -1;  // last curs_set value

    void start();
    void setup_glyphs();
    void define_extra_keys();
    void style(uint8_t attr, attr_t& a, short& pair);
    void draw();
    void draw_notice(int rows, int cols);
    void put_cell(int r, int c, const Cell& cell);
    void set_cursor(int visibility);
    // Keys decoded but not yet handed out, oldest first.
    std::deque<int> ready;
    std::unique_ptr<KeyDecoder> decoder;  // made once the locale is set

    static int translate_code(int code);
    static int translate_char(char32_t c);
    void take_chars(const std::u32string& chars);
    void take_byte(int byte);
    void finish_char();
    void swallow_sequence(int introducer);
    [[noreturn]] void input_lost();
};

void TerminalBackend::Impl::start() {
    if (started) return;
    // Only the character type: numbers must keep the C locale's decimal
    // point in forms, files and on the wire.
    std::setlocale(LC_CTYPE, "");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw TerminalError("standard input and output must be a terminal");
    save_settings();
    term = newterm(nullptr, stdout, stdin);
    if (term == nullptr) {
        const char* t = std::getenv("TERM");
        if (t == nullptr || *t == '\0') throw TerminalError("TERM is not set; set it to the type of this terminal");
        throw TerminalError(std::string("the terminal type \"") + t +
                            "\" is unknown; set TERM to the type of this terminal");
    }
    started = true;
    curses_active = 1;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    wtimeout(stdscr, -1);
    if (has_colors() && start_color() != ERR) {
        colour = true;
        bright_colours = COLORS >= 16;
    }
    setup_glyphs();
    define_extra_keys();
    decoder = std::make_unique<KeyDecoder>();
    werase(stdscr);
    prepare_reset(LINES);
}

void TerminalBackend::Impl::setup_glyphs() {
    for (int b = 0; b < 256; ++b) {
        char32_t u = cp437_to_unicode(static_cast<uint8_t>(b));
        if (locale_shows(u)) {
            glyphs[b].wc = static_cast<wchar_t>(u);
            glyphs[b].attr = A_NORMAL;
        } else {
            glyphs[b] = fallback_glyph(static_cast<uint8_t>(b));
        }
    }
}

void TerminalBackend::Impl::define_extra_keys() {
    static const ExtraKey EXTRA[] = {
        {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
        {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},
        {"\033[[C", KEY_F(3)},  {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},  {"\033[A", KEY_UP},
        {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},   {"\033OA", KEY_UP},
        {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},   {"\033[H", KEY_HOME},
        {"\033[F", KEY_END},    {"\033OH", KEY_HOME},    {"\033OF", KEY_END},    {"\033[1~", KEY_HOME},
        {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},   {"\033[2~", KEY_IC},
        {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE}, {"\033[Z", KEY_BTAB},
        {"\033OM", KEY_ENTER},
    };
    for (const ExtraKey& k : EXTRA)
        if (key_defined(k.seq) == 0) define_key(k.seq, k.code);
}

void TerminalBackend::Impl::style(uint8_t attr, attr_t& a, short& pair) {
    const int key = attr & 0x7F;  // blink is not shown
    if (!style_known[key]) {
        const int fg = attr & 0x0F;
        const int bg = (attr >> 4) & 0x07;
        attr_t out = A_NORMAL;
        short p = 0;
        bool paired = false;
        if (colour) {
            short f = PC_TO_CURSES[fg & 7];
            if (fg & 8) {
                if (bright_colours)
                    f = static_cast<short>(f + 8);
                else
                    out |= A_BOLD;
            }
            const short b = PC_TO_CURSES[bg];
            // Attributes that differ only in bold share their pair: an
            // 8-colour terminal often has no more than 64 pairs.
            if (pair_of[f][b] == 0 && next_pair < COLOR_PAIRS && init_pair(next_pair, f, b) != ERR)
                pair_of[f][b] = next_pair++;
            if (pair_of[f][b] != 0) {
                p = pair_of[f][b];
                paired = true;
            }
        }
        if (!paired) {
            // No colours (or no pairs left): light on dark is normal, dark on
            // light is reverse video, a bright foreground is bold.
            out = A_NORMAL;
            if (bg > (fg & 7)) out |= A_REVERSE;
            if (fg & 8) out |= A_BOLD;
        }
        style_attr[key] = out;
        style_pair[key] = p;
        style_known[key] = true;
    }
    a = style_attr[key];
    pair = style_pair[key];
}

void TerminalBackend::Impl::put_cell(int r, int c, const Cell& cell) {
    const Glyph& g = glyphs[cell.ch];
    attr_t a = A_NORMAL;
    short pair = 0;
    style(cell.attr, a, pair);
    wchar_t wc[2] = {g.wc, 0};
    cchar_t cc;
    setcchar(&cc, wc, a | g.attr, pair, nullptr);
    // The bottom-right cell of an exactly 80 x 25 terminal reports ERR (the
    // cursor cannot move on) but is drawn.
    mvwadd_wch(stdscr, r, c, &cc);
}

void TerminalBackend::Impl::set_cursor(int visibility) {
    if (cursor_state != visibility) {
        curs_set(visibility);
        cursor_state = visibility;
    }
}

void TerminalBackend::Impl::draw_notice(int rows, int cols) {
    werase(stdscr);
    // Word-wrapped into whatever width there is; "80 x 25" stays together.
    std::string text = size_notice(cols, rows);
    for (size_t at = text.find(" x "); at != std::string::npos; at = text.find(" x ", at))
        text.replace(at, 3, "\x01x\x01");
    int row = 0;
    size_t pos = 0;
    const size_t width = cols > 0 ? static_cast<size_t>(cols) : 1;
    while (pos < text.size() && row < rows) {
        size_t len = std::min(width, text.size() - pos);
        if (pos + len < text.size()) {
            size_t space = text.rfind(' ', pos + len);
            if (space != std::string::npos && space > pos) len = space - pos;
        }
        std::string line = text.substr(pos, len);
        std::replace(line.begin(), line.end(), '\x01', ' ');
        mvwaddnstr(stdscr, row, 0, line.c_str(), static_cast<int>(line.size()));
        pos += len;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        ++row;
    }
    set_cursor(0);
    wrefresh(stdscr);
}

void TerminalBackend::Impl::draw() {
    const int rows = getmaxy(stdscr);
    const int cols = getmaxx(stdscr);
    if (rows != prepared_rows) prepare_reset(rows);  // the last line moved with a resize
    if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
        too_small = true;
        shown_valid = false;
        draw_notice(rows, cols);
        return;
    }
    too_small = false;
    if (!shown_valid) {
        // Start from a clean terminal: whatever it showed goes, also the
        // part right of and below the 80 x 25 screen.
        werase(stdscr);
        clearok(stdscr, TRUE);
    }
    if (have_wanted) {
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c) {
                const Cell& cell = wanted.cells[r][c];
                if (!shown_valid || !(cell == shown.cells[r][c])) put_cell(r, c, cell);
            }
        shown = wanted;
        shown_valid = true;
    }
    if (have_wanted && wanted.cursor_on && wanted.cursor_row >= 0 && wanted.cursor_row < SCREEN_ROWS &&
        wanted.cursor_col >= 0 && wanted.cursor_col < SCREEN_COLS) {
        wmove(stdscr, wanted.cursor_row, wanted.cursor_col);
        set_cursor(1);
    } else {
        wmove(stdscr, SCREEN_ROWS - 1, SCREEN_COLS - 1);
        set_cursor(0);
    }
    wrefresh(stdscr);
}

int TerminalBackend::Impl::translate_code(int k) {
    if (k >= KEY_F(1) && k <= KEY_F(10)) return KEY_F1 + (k - KEY_F(1)) * 0x100;
    switch (k) {
    case KEY_UP: return KEY_UP_CODE;
    case KEY_DOWN: return KEY_DOWN_CODE;
    case KEY_LEFT: return KEY_LEFT_CODE;
    case KEY_RIGHT: return KEY_RIGHT_CODE;
    case KEY_HOME:
    case KEY_A1: return KEY_HOME_CODE;
    case KEY_END:
    case KEY_C1: return KEY_END_CODE;
    case KEY_PPAGE:
    case KEY_A3: return KEY_PGUP_CODE;
    case KEY_NPAGE:
    case KEY_C3: return KEY_PGDN_CODE;
    case KEY_IC: return KEY_INS_CODE;
    case KEY_DC: return KEY_DEL_CODE;
    case KEY_BACKSPACE: return KEY_BACKSPACE_CODE;
    case KEY_ENTER: return KEY_ENTER_CODE;
    case KEY_BTAB: return KEY_SHIFT_TAB_CODE;
    default: return -1;
    }
}

int TerminalBackend::Impl::translate_char(char32_t c) {
    switch (c) {
    case 8:
    case 127: return KEY_BACKSPACE_CODE;
    case '\r':
    case '\n': return KEY_ENTER_CODE;
    case '\t': return KEY_TAB_CODE;
    case 27: return KEY_ESC_CODE;
    default: break;
    }
    if (c < 0x20) return -1;  // other control keys mean nothing here
    const int b = unicode_to_cp437(c);
    if (b >= 0x20 && b != 0x7F) return b;
    return -1;  // no code page 437 character: dropped
}

// Decoded characters become keys. An Esc that ncurses could not match to a
// key: if a CSI (ESC [) or SS3 (ESC O) sequence follows at once, it is an
// unknown key, not Esc and some letters, and is swallowed. (Esc is always
// the last character of a decoding step: no encoding continues a character
// with a control byte.)
void TerminalBackend::Impl::take_chars(const std::u32string& chars) {
    for (char32_t c : chars) {
        if (c == 27) {
            wtimeout(stdscr, 0);
            const int next = wgetch(stdscr);
            wtimeout(stdscr, -1);
            if (next == '[' || next == 'O') {
                swallow_sequence(next);
                continue;
            }
            if (next != ERR) ungetch(next);  // the next key, read as usual
        }
        const int key = translate_char(c);
        if (key >= 0 && !too_small) ready.push_back(key);  // blind keys are dropped
    }
}

void TerminalBackend::Impl::take_byte(int byte) {
    std::u32string chars;
    decoder->feed(static_cast<unsigned char>(byte), chars);
    take_chars(chars);
}

// The rest of a character did not come (a pause, or a key that is no
// character came first): the decoder decides it now.
void TerminalBackend::Impl::finish_char() {
    if (!decoder->pending()) return;
    std::u32string chars;
    decoder->flush(chars);
    take_chars(chars);
}

void TerminalBackend::Impl::swallow_sequence(int introducer) {
    wtimeout(stdscr, 25);
    if (introducer == 'O') {
        wgetch(stdscr);
    } else {
        for (int i = 0; i < 16; ++i) {
            const int c = wgetch(stdscr);
            if (c == ERR) break;
            if (c >= 0x40 && c <= 0x7E) break;
        }
    }
    wtimeout(stdscr, -1);
}

void TerminalBackend::Impl::input_lost() {
    run_exit_hooks();
    end_terminal();
    std::fprintf(stderr, "zeprad: the terminal gives no more input; the program ends.\n");
    throw ProgramExit{1};
}

TerminalBackend::TerminalBackend() : impl_(std::make_unique<Impl>()) { install_exit_handlers(restore_terminal); }

TerminalBackend::~TerminalBackend() {
    shutdown();
    if (impl_->term != nullptr) {
        delscreen(impl_->term);
        impl_->term = nullptr;
    }
}

void TerminalBackend::present(const Screen& screen) {
    impl_->start();
    impl_->wanted = screen;
    impl_->have_wanted = true;
    curses_active = 1;  // a present after shutdown takes the terminal again
    impl_->draw();
}

// How long the rest of a character may take to arrive after its first
// byte (a terminal sends a character's bytes together).
constexpr int CHARACTER_PAUSE_MS = 50;

int TerminalBackend::read_key() {
    Impl& t = *impl_;
    t.start();
    if (!curses_active) {
        curses_active = 1;
        t.draw();
    }
    int failures = 0;
    for (;;) {
        if (!t.ready.empty()) {
            const int key = t.ready.front();
            t.ready.pop_front();
            return key;
        }
        // Bytes only: the terminal library decodes no characters, so that
        // nothing it holds can keep the next key from coming.
        const bool unfinished = t.decoder->pending();
        wtimeout(stdscr, unfinished ? CHARACTER_PAUSE_MS : -1);
        errno = 0;
        const int c = wgetch(stdscr);
        if (unfinished) wtimeout(stdscr, -1);
        if (c == ERR) {
            if (errno == EINTR) continue;
            if (unfinished) {
                t.finish_char();
                continue;
            }
            // No key although we asked to wait: the input is at its end or
            // broken. Wait in the OS for it to become readable; when it keeps
            // failing at once, the terminal is gone.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int n = poll(&p, 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || ++failures >= 3) t.input_lost();
            continue;
        }
        failures = 0;
        if (c >= KEY_MIN) {
            t.finish_char();  // a character cut short by a key comes first
            if (c == KEY_RESIZE) {
                t.shown_valid = false;
                t.draw();
                continue;
            }
            const int key = Impl::translate_code(c);
            if (key >= 0 && !t.too_small) t.ready.push_back(key);
            continue;
        }
        t.take_byte(c & 0xFF);
    }
}

void TerminalBackend::beep() {
    impl_->start();
    ::beep();
}

bool TerminalBackend::is_colour() {
    impl_->start();
    return impl_->colour;
}

void TerminalBackend::shutdown() {
    if (impl_->started) end_terminal();
}
