// Windows: cell buffers with a view, a screen place, a border and a title,
// shown in z-order; text output at a place or at the window's cursor.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/kit_internal.h"

namespace kit {

namespace {

// A window's buffer is kept to a sane size: a table form of 100 rows is the
// largest the program builds.
constexpr int MAX_ROWS = 4096;
constexpr int MAX_COLS = 1024;
// Caps the area as well as the sides: 4096 rows by 1024 columns passes both side limits but makes
// 4194304 cells, four times this limit, so a window of 4096 rows can have 256 columns at most.
constexpr long MAX_CELLS = 1L << 20;

void fill(Window& w) { std::fill(w.cells.begin(), w.cells.end(), Cell{' ', w.fill_attr}); }

// Rows lie one after another in cells, w.cols cells each, so moving the rest down by one row's
// length drops row 0. The ranges overlap, which std::copy allows because the destination starts
// before the source. A one-row window is only blanked.
void scroll_up(Window& w) {
    if (w.rows > 1) { std::copy(w.cells.begin() + w.cols, w.cells.end(), w.cells.begin()); }
    std::fill(w.cells.end() - w.cols, w.cells.end(), Cell{' ', w.fill_attr});
}

// Keeps cur_row inside the buffer: in a 25-row window with the cursor on row 24, the row becomes
// 25, the text scrolls up and the cursor is set back to 24.
void new_line(Window& w) {
    w.cur_col = 0;
    if (++w.cur_row >= w.rows) {
        scroll_up(w);
        w.cur_row = w.rows - 1;
    }
}

// Write at the window's cursor. CR and LF each start a new line; CR LF
// counts as one line break.
void write_at_cursor(Window& w, uint8_t attr, const char* text) {
    bool after_cr = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<uint8_t>(*p);
        if (ch == '\r') {
            new_line(w);
            after_cr = true;
            continue;
        }
        if (ch == '\n') {
            // The LF of a CR LF pair is swallowed here and the flag is cleared at once, so CR LF
            // LF gives two line breaks, not one.
            if (!after_cr) new_line(w);
            after_cr = false;
            continue;
        }
        after_cr = false;
        // cur_col may rest at w.cols, one past the last cell. The wrap waits for the next
        // character, so a text exactly as wide as the window neither opens a new line nor scrolls.
        // Without wrap, characters are dropped until a CR or LF.
        if (w.cur_col >= w.cols) {
            if (!w.wrap) continue;  // clipped at the right edge
            new_line(w);
        }
        w.at(w.cur_row, w.cur_col) = Cell{ch, attr};
        ++w.cur_col;
    }
}

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // a second pass.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // n leaves out the terminating zero, so 255 characters fit in small while 256 go to the second
    // pass, whose string has one extra byte for the zero that resize then cuts off.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// A handle is an index into st.windows. The handle of a closed window gives null until win_create
// reuses the slot; after that the same number names the new window.
Window* window(int w) {
    State& st = state();
    if (w < 0 || w >= static_cast<int>(st.windows.size())) return nullptr;
    Window& win = st.windows[w];
    return win.used ? &win : nullptr;
}

// The back of st.z is the top. Erasing w first keeps a handle in the list at most once, which
// win_close relies on when it erases a single entry.
void raise(int w) {
    State& st = state();
    auto it = std::find(st.z.begin(), st.z.end(), w);
    if (it != st.z.end()) st.z.erase(it);
    st.z.push_back(w);
}

void set_current(int w) { state().current = window(w) != nullptr ? w : -1; }

// Writes on one row, clips at both edges and returns 1 if at least one cell was written. At column
// -2, "ABCD" puts C in column 0 and D in column 1. The window's cursor is not moved, and CR or LF
// is stored like any other byte.
int put_text(int w, int row, int col, uint8_t attr, const char* text, size_t len) {
    Window* win = window(w);
    if (win == nullptr || text == nullptr) return 0;
    if (row < 0 || row >= win->rows || col >= win->cols) return 0;
    if (len == 0) return col >= 0 ? 1 : 0;
    bool any = false;
    for (size_t i = 0; i < len; ++i) {
        long c = static_cast<long>(col) + static_cast<long>(i);
        if (c < 0) continue;
        if (c >= win->cols) break;
        win->at(row, static_cast<int>(c)) = Cell{static_cast<uint8_t>(text[i]), attr};
        any = true;
    }
    return any ? 1 : 0;
}

}  // namespace kit

using kit::window;

int win_create(int rows, int cols, int slot, int make_current) {
    if (rows <= 0 || cols <= 0 || rows > kit::MAX_ROWS || cols > kit::MAX_COLS) return -1;
    if (static_cast<long>(rows) * cols > kit::MAX_CELLS || !kit::valid_slot(slot)) return -1;
    kit::State& st = kit::state();
    int h = 0;
    while (h < static_cast<int>(st.windows.size()) && st.windows[h].used) ++h;
    if (h == static_cast<int>(st.windows.size())) st.windows.emplace_back();
    kit::Window& w = st.windows[h];
    w = kit::Window{};
    w.used = true;
    w.rows = rows;
    w.cols = cols;
    w.fill_attr = kit::slot_attr(slot);
    w.cells.assign(static_cast<size_t>(rows) * cols, Cell{' ', w.fill_attr});
    w.view_rows = rows;
    w.view_cols = cols;
    w.border_attr = w.fill_attr;
    w.title_attr = w.fill_attr;
    kit::raise(h);
    if (make_current) st.current = h;
    return h;
}

int win_set_view(int w, int view_rows, int view_cols, int first_row, int first_col) {
    kit::Window* win = window(w);
    if (win == nullptr || view_rows <= 0 || view_cols <= 0) return 0;
    win->view_rows = std::min(view_rows, win->rows);
    win->view_cols = std::min(view_cols, win->cols);
    // The view size is cut to the buffer first, so the upper bound here cannot fall below 0, which
    // std::clamp needs. With 100 rows, a view of 20 and first_row 90, the view starts at row 80.
    win->first_row = std::clamp(first_row, 0, win->rows - win->view_rows);
    win->first_col = std::clamp(first_col, 0, win->cols - win->view_cols);
    return 1;
}

int win_place(int w, int row, int col) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    win->row = row;
    win->col = col;
    return 1;
}

int win_set_border(int w, int slot, int border) {
    kit::Window* win = window(w);
    if (win == nullptr || !kit::valid_slot(slot)) return 0;
    if (border != BORDER_NONE && border != BORDER_SINGLE && border != BORDER_DOUBLE) return 0;
    win->border = border;
    win->border_attr = kit::slot_attr(slot);
    return 1;
}

int win_set_title(int w, int slot, const char* text) {
    kit::Window* win = window(w);
    if (win == nullptr || !kit::valid_slot(slot)) return 0;
    win->title = text != nullptr ? text : "";
    win->title_attr = kit::slot_attr(slot);
    return 1;
}

int win_show(int w, int show, int make_current) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    // A window comes to the top when it appears; showing one that is already
    // shown keeps its place, so making a window current again after a notice
    // does not bury the message line under it.
    bool appearing = show != 0 && !win->visible;
    win->visible = show != 0;
    if (appearing) kit::raise(w);
    if (make_current) kit::state().current = w;
    return 1;
}

int win_activate(int w) { return win_show(w, 1, 1); }

// Passing -1 asks without changing anything. Otherwise the previous current window is returned, so
// a caller can put it back later; a result of -1 means a bad handle or that no window was current.
int win_current(int w) {
    kit::State& st = kit::state();
    if (w == -1) return st.current;
    if (window(w) == nullptr) return -1;
    int previous = st.current;
    st.current = w;
    return previous;
}

int win_close(int w) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    kit::State& st = kit::state();
    *win = kit::Window{};
    auto it = std::find(st.z.begin(), st.z.end(), w);
    if (it != st.z.end()) st.z.erase(it);
    if (st.current == w) {
        st.current = -1;
        // Walks from the top down, so the topmost window still visible becomes current; if there
        // is none, current stays -1.
        for (auto r = st.z.rbegin(); r != st.z.rend(); ++r) {
            if (st.windows[*r].visible) {
                st.current = *r;
                break;
            }
        }
    }
    return 1;
}

int win_clear(int w) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    kit::fill(*win);
    win->cur_row = 0;
    win->cur_col = 0;
    return 1;
}

int win_cursor(int w, int on) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    win->cursor_on = on != 0;
    return 1;
}

int win_wrap(int w, int on) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    win->wrap = on != 0;
    return 1;
}

int win_goto(int w, int row, int col) {
    kit::Window* win = window(w);
    if (win == nullptr || row < 0 || row >= win->rows || col < 0 || col >= win->cols) return 0;
    win->cur_row = row;
    win->cur_col = col;
    return 1;
}

int win_puts_at(int w, int row, int col, const char* text) {
    kit::Window* win = window(w);
    if (win == nullptr || text == nullptr) return 0;
    return kit::put_text(w, row, col, win->fill_attr, text, std::strlen(text));
}

int win_puts_attr(int w, int row, int col, int slot, const char* text) {
    if (!kit::valid_slot(slot) || text == nullptr) return 0;
    return kit::put_text(w, row, col, kit::slot_attr(slot), text, std::strlen(text));
}

// Passes a length of 1 rather than a C string, so character code 0 can be written too.
int win_putc_at(int w, int row, int col, int ch) {
    kit::Window* win = window(w);
    if (win == nullptr) return 0;
    char c = static_cast<char>(ch & 0xFF);
    return kit::put_text(w, row, col, win->fill_attr, &c, 1);
}

int win_putc_attr(int w, int row, int col, int slot, int ch) {
    if (!kit::valid_slot(slot)) return 0;
    char c = static_cast<char>(ch & 0xFF);
    return kit::put_text(w, row, col, kit::slot_attr(slot), &c, 1);
}

int win_printf_at(int w, int row, int col, const char* fmt, ...) {
    if (window(w) == nullptr || fmt == nullptr) return 0;
    va_list args;
    va_start(args, fmt);
    std::string text = kit::vformat(fmt, args);
    va_end(args);
    return win_puts_at(w, row, col, text.c_str());
}

int win_puts(int w, const char* text) {
    kit::Window* win = window(w);
    if (win == nullptr || text == nullptr) return 0;
    kit::write_at_cursor(*win, win->fill_attr, text);
    return 1;
}

int win_printf(int w, const char* fmt, ...) {
    if (window(w) == nullptr || fmt == nullptr) return 0;
    va_list args;
    va_start(args, fmt);
    std::string text = kit::vformat(fmt, args);
    va_end(args);
    return win_puts(w, text.c_str());
}
