// What the message line showed each time the program waited for a key on
// it, with the beeps sounded by then: the order of a routine's messages.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/harness.h"

struct MessageWait {
    std::string text;  // row 0 of the message window, trimmed
    int beeps;         // beeps sounded so far when the wait began
    bool operator==(const MessageWait&) const = default;
};

inline std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Screen row 22 is the first text row of the message window; ".. press any
// key .." on row 23 marks a wait for a key.
inline std::vector<MessageWait> message_waits(const Harness& h, int beepsBefore = 0) {
    std::vector<MessageWait> out;
    const auto& screens = h.backend.screens_at_keys();
    const auto& beeps = h.backend.beeps_at_keys();
    for (size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].row_text(23).find(".. press any key ..") == std::string::npos) continue;
        out.push_back(
            {trimmed(screens[i].row_text(22).substr(1, 78)), (i < beeps.size() ? beeps[i] : 0) - beepsBefore});
    }
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const MessageWait& w) {
    return os << "{\"" << w.text << "\", beeps " << w.beeps << "}";
}
