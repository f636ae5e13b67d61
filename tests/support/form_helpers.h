// Small readers and writers for form tests on the headless screen: a piece
// of a screen row, the screens presented each time a key was read, the
// messages that waited for a key, and typing a whole field.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "screen/kit.h"
#include "screen/screen.h"
#include "support/harness.h"

// `len` characters of screen row `row` from column `col`.
inline std::string cells(const Screen& s, int row, int col, int len) {
    return s.row_text(row).substr(static_cast<size_t>(col), static_cast<size_t>(len));
}

// Before the keys run: the index in screen_at of the key queued next (the
// number queued so far).
inline size_t next_key(const Harness& h) { return h.backend.keys_left(); }
// The screen presented when key `i` was read.
inline const Screen& screen_at(const Harness& h, size_t i) { return h.backend.screens_at_keys().at(i); }

// The texts shown with ".. press any key .." while the keys were read: row 0
// of the message window, blanks at either end removed.
inline std::vector<std::string> waited_messages(const Harness& h) {
    std::vector<std::string> out;
    for (const Screen& s : h.backend.screens_at_keys()) {
        if (s.row_text(23).find(".. press any key ..") == std::string::npos) continue;
        std::string t = s.row_text(22).substr(1, 78);
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        out.push_back(t);
    }
    return out;
}

// Clears the current field with F3, types `text` and takes it with Enter.
inline void put(Harness& h, const std::string& text) { h.key(KEY_F3).type(text).key(KEY_ENTER_CODE); }
