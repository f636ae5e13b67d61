// The virtual screen, its composition from the windows, the attribute
// slots, the bell, the keys and the backends' glue.
#include <cstring>
#include <stdexcept>

#include "screen/headless.h"
#include "screen/kit_internal.h"

namespace kit {

namespace {

// The kit as a fresh program finds it (the backend aside).
State fresh_state() {
    State fresh;
    // 0x07 is also the attribute of a default Cell and the fallback in slot_attr, so a slot nobody
    // has set looks like blank screen.
    fresh.slots.fill(0x07);
    fresh.bindings = {
        {KEY_TAB_CODE, FORM_NEXT_FIELD},   {KEY_DOWN_CODE, FORM_NEXT_FIELD},
        {KEY_ENTER_CODE, FORM_NEXT_FIELD}, {KEY_SHIFT_TAB_CODE, FORM_PREV_FIELD},
        {KEY_UP_CODE, FORM_PREV_FIELD},    {KEY_F10, FORM_FINISH},
        {KEY_F3, FORM_CLEAR_FIELD},
    };
    return fresh;
}

}  // namespace

State& state() {
    // Built on the first call and shared by everything here. A reset assigns into this same
    // object, so references to it stay valid.
    static State s = fresh_state();
    return s;
}

void reset_state() {
    State& st = state();
    // Taken out first because the assignment below overwrites the whole state, this pointer
    // included.
    Backend* backend = st.backend;
    st = fresh_state();
    st.backend = backend;
}

bool valid_slot(int slot) { return slot >= 0 && slot < 256; }

// A bad slot yields the default 0x07 here, whereas scr_get_attr reports it as 0.
uint8_t slot_attr(int slot) { return valid_slot(slot) ? state().slots[slot] : 0x07; }

namespace {

void put_screen(Screen& s, int r, int c, uint8_t ch, uint8_t attr) {
    // Clipping here lets the border and title code pass places off the screen: a window at row 0
    // has its top border at row -1.
    if (r < 0 || r >= SCREEN_ROWS || c < 0 || c >= SCREEN_COLS) return;
    s.cells[r][c] = Cell{ch == 0 ? uint8_t(' ') : ch, attr};
}

void draw_border(Screen& s, const Window& w) {
    // Both tables run horizontal, vertical, top left, top right, bottom right, bottom left; the
    // indices below rely on that order.
    static const uint8_t single_chars[6] = {0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
    static const uint8_t double_chars[6] = {0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
    const uint8_t* ch = w.border == BORDER_DOUBLE ? double_chars : single_chars;
    const uint8_t a = w.border_attr;
    // The border lies just outside the view: with row 5 and view_rows 10 the view fills rows 5 to
    // 14 and the border rows 4 and 15.
    const int top = w.row - 1, bottom = w.row + w.view_rows;
    const int left = w.col - 1, right = w.col + w.view_cols;
    for (int c = left + 1; c < right; ++c) {
        put_screen(s, top, c, ch[0], a);
        put_screen(s, bottom, c, ch[0], a);
    }
    for (int r = top + 1; r < bottom; ++r) {
        put_screen(s, r, left, ch[1], a);
        put_screen(s, r, right, ch[1], a);
    }
    put_screen(s, top, left, ch[2], a);
    put_screen(s, top, right, ch[3], a);
    put_screen(s, bottom, right, ch[4], a);
    put_screen(s, bottom, left, ch[5], a);
    if (!w.title.empty()) {
        // Centred over the view; a title wider than the window stands out
        // over the border's ends.
        const int len = static_cast<int>(w.title.size());
        // With col 10 and view_cols 20, a title of 5 starts at 10 + 7 = 17, and one of 24 at 10 -
        // 2 = 8, left of the border's corner at 9.
        const int start = w.col + (w.view_cols - len) / 2;
        for (int i = 0; i < len; ++i) put_screen(s, top, start + i, static_cast<uint8_t>(w.title[i]), w.title_attr);
    }
}

void draw_window(Screen& s, const Window& w) {
    if (w.border != BORDER_NONE) draw_border(s, w);
    for (int r = 0; r < w.view_rows; ++r) {
        const int br = w.first_row + r;
        // A view may reach past its buffer; those cells are skipped and keep what lower windows
        // drew there.
        if (br < 0 || br >= w.rows) continue;
        const int sr = w.row + r;
        if (sr < 0 || sr >= SCREEN_ROWS) continue;
        for (int c = 0; c < w.view_cols; ++c) {
            const int bc = w.first_col + c;
            if (bc < 0 || bc >= w.cols) continue;
            const Cell& cell = w.at(br, bc);
            put_screen(s, sr, w.col + c, cell.ch, cell.attr);
        }
    }
}

// Screen place of buffer cell (r, c) of window w, if it is in the view.
bool screen_place(const Window& w, int r, int c, int& sr, int& sc) {
    if (r < w.first_row || r >= w.first_row + w.view_rows) return false;
    if (c < w.first_col || c >= w.first_col + w.view_cols) return false;
    sr = w.row + (r - w.first_row);
    sc = w.col + (c - w.first_col);
    // sr and sc are already written when this fails, so callers may use them only after a true
    // result.
    return sr >= 0 && sr < SCREEN_ROWS && sc >= 0 && sc < SCREEN_COLS;
}

}  // namespace

void compose(const CursorPlace* place) {
    State& st = state();
    Screen& s = st.screen;
    // Each composition starts from blanks, so a hidden or moved window leaves no trace.
    for (auto& row : s.cells) row.fill(Cell{});
    // Later entries paint over earlier ones: the last handle in z is the topmost window.
    for (int h : st.z) {
        const Window& w = st.windows[h];
        if (w.used && w.visible) draw_window(s, w);
    }
    s.cursor_on = false;
    int sr = 0, sc = 0;
    if (place != nullptr) {
        // A given place ignores the window's own cursor_on. If it is out of view the cursor stays
        // off; there is no fall back to the current window.
        const Window* w = window(place->window);
        if (w != nullptr && w->visible && screen_place(*w, place->row, place->col, sr, sc)) { s.cursor_on = true; }
    } else {
        const Window* w = window(st.current);
        if (w != nullptr && w->visible && w->cursor_on) {
            // The column may stand past the last cell: with 40 columns, cur_col 40 is shown at 39.
            int c = w->cur_col < w->cols ? w->cur_col : w->cols - 1;
            if (screen_place(*w, w->cur_row, c, sr, sc)) s.cursor_on = true;
        }
    }
    if (s.cursor_on) {
        s.cursor_row = sr;
        s.cursor_col = sc;
    }
}

int read_key_with(const CursorPlace* place) {
    State& st = state();
    if (st.backend == nullptr) throw NoBackend();
    // Drawn before waiting, so the user sees the effect of the previous key; HeadlessBackend's
    // recording also relies on present coming before read_key.
    compose(place);
    st.backend->present(st.screen);
    return st.backend->read_key();
}

}  // namespace kit

// ---------------------------------------------------------------- Screen

std::string Screen::row_text(int r) const {
    std::string out;
    if (r < 0 || r >= SCREEN_ROWS) return out;
    out.reserve(SCREEN_COLS);
    for (const Cell& c : cells[r]) out.push_back(static_cast<char>(c.ch));
    return out;
}

std::string Screen::text() const {
    std::string out;
    // One separator more than needed: 25 * 81 = 2025 bytes for a text of 2024.
    out.reserve(SCREEN_ROWS * (SCREEN_COLS + 1));
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        if (r > 0) out.push_back('\n');
        out += row_text(r);
    }
    return out;
}

const Screen& kit_screen() {
    // Composes afresh on every call into the shared screen, so a later composition changes what an
    // earlier reference shows.
    kit::compose(nullptr);
    return kit::state().screen;
}

// ---------------------------------------------------------------- backend

void kit_set_backend(Backend* backend) { kit::state().backend = backend; }
Backend* kit_backend() { return kit::state().backend; }

void HeadlessBackend::present(const Screen& screen) { last_ = screen; }

int HeadlessBackend::read_key() {
    // Throws instead of waiting, and before recording, so a snapshot is taken only for a key that
    // is handed out.
    if (keys_.empty()) throw KeysExhausted();
    if (recording_) {
        at_keys_.push_back(last_);
        beeps_at_keys_.push_back(beeps_);
    }
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

void HeadlessBackend::push_keys(const std::vector<int>& keys) {
    for (int k : keys) keys_.push_back(k);
}

void HeadlessBackend::push_text(const std::string& text) {
    // The unsigned type keeps bytes from 0x80 up as 128 to 255 instead of negative key codes.
    for (unsigned char c : text) keys_.push_back(c);
}

// ---------------------------------------------------------------- screen calls

int scr_is_colour() {
    Backend* b = kit::state().backend;
    // Without a backend the answer is colour.
    return b == nullptr || b->is_colour() ? 1 : 0;
}

int scr_set_attr(int slot, int attr) {
    if (!kit::valid_slot(slot)) return 0;
    // Only the low byte counts: 0x11F is stored as 0x1F.
    kit::state().slots[slot] = static_cast<uint8_t>(attr & 0xFF);
    return 1;
}

int scr_get_attr(int slot) { return kit::valid_slot(slot) ? kit::state().slots[slot] : 0; }

void scr_update() {
    kit::State& st = kit::state();
    if (st.backend == nullptr) return;
    kit::compose(nullptr);
    st.backend->present(st.screen);
}

void scr_beep() {
    if (Backend* b = kit::state().backend) b->beep();
}

void scr_exit(int code) {
    // Shut down before the throw, so the terminal backend has left its screen by the time the
    // exception is handled.
    if (Backend* b = kit::state().backend) b->shutdown();
    throw ProgramExit{code};
}

int key_read() { return kit::read_key_with(nullptr); }

void kit_reset() {
    kit::forms_reset();
    kit::lists_reset();
    // The backend stays attached through this.
    kit::reset_state();
}
