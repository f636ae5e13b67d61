// Shared inner state of the screen kit: the window table, the attribute
// slots, the form key bindings and the composition of the screen. Only the
// kit's own sources include this.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "screen/backend.h"
#include "screen/kit.h"
#include "screen/screen.h"

namespace kit {

struct Window {
    bool used = false;
    int rows = 0;
    int cols = 0;
    uint8_t fill_attr = 0x07;  // the attribute of the window's slot when filled
    std::vector<Cell> cells;
    int view_rows = 0;
    int view_cols = 0;
    int first_row = 0;
    int first_col = 0;
    int row = 0;  // screen place of the view's top-left
    int col = 0;
    int border = BORDER_NONE;
    uint8_t border_attr = 0x07;
    std::string title;
    uint8_t title_attr = 0x07;
    bool visible = false;
    int cur_row = 0;
    int cur_col = 0;
    bool cursor_on = false;
    bool wrap = false;

    Cell& at(int r, int c) { return cells[static_cast<size_t>(r) * cols + c]; }
    const Cell& at(int r, int c) const { return cells[static_cast<size_t>(r) * cols + c]; }
};

// Where the text cursor goes when the screen is composed for a running form.
struct CursorPlace {
    int window = -1;
    int row = 0;  // in the window's buffer
    int col = 0;
};

struct State {
    std::array<uint8_t, 256> slots{};
    std::vector<Window> windows;
    std::vector<int> z;  // visible or not, bottom first
    int current = -1;
    Backend* backend = nullptr;
    Screen screen;
    std::map<int, FormAction> bindings;
    std::string yes_letters = "YyTt1";
    std::string no_letters = "NnFf0";
    int label_slot = 24;
    int label_current_slot = 23;
    int data_slot = 22;
    int data_current_slot = 21;
};

State& state();
void reset_state();  // a fresh kit, the backend kept

Window* window(int w);
uint8_t slot_attr(int slot);
bool valid_slot(int slot);

// Put the window on top of the z-order.
void raise(int w);
// Make w current without touching the z-order (w may be -1).
void set_current(int w);

// Compose the screen from the visible windows; with `place` the cursor
// stands there (a form's edit position), else at the current window's
// cursor when that window has its cursor on.
void compose(const CursorPlace* place);
// Compose, present to the backend and read one key.
int read_key_with(const CursorPlace* place);

// Write bytes on one row of a window's buffer from `col`, clipped at its
// edges; 1 when the place is inside the buffer.
int put_text(int w, int row, int col, uint8_t attr, const char* text, size_t len);

// Hooks of the other kit parts into kit_reset.
void forms_reset();
void lists_reset();

}  // namespace kit
