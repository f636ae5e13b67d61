// The virtual 80 x 25 text screen that the windows are composed into.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;

struct Cell {
    uint8_t ch = ' ';     // code page 437 character
    uint8_t attr = 0x07;  // PC attribute byte
    bool operator==(const Cell&) const = default;
};

struct Screen {
    std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS> cells{};
    // Text cursor in screen coordinates; visible only when `cursor_on`.
    int cursor_row = 0;
    int cursor_col = 0;
    bool cursor_on = false;

    // Row r as code page 437 bytes (80 characters, blanks kept).
    std::string row_text(int r) const;
    // The whole screen as 25 lines of 80 characters joined by '\n'.
    std::string text() const;
};

// The composed screen as the kit last drew it.
const Screen& kit_screen();
