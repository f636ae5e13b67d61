// The board of a fleet on a terminal: one line per port (its phase and
// progress bar, or that it waits for the next radio), drawn over itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/notify.h"

enum class PortPhase { Waiting, Running, Done, Gone };

// What a port's line shows.
struct PortState {
    std::string port, stem;
    std::string shown;  // the stem as a table shows it: escaped, cut
    PortPhase phase = PortPhase::Waiting;
    std::string text;  // what the line says when no progress is shown
    bool hasStep = false;
    ProgressStep step{RunPhase::Reading, 0, 0};
    int64_t startMs = 0;
    int done = 0;  // radios finished on it
};

// The columns of the terminal err is (80 when it cannot tell).
int terminal_width(std::FILE* err);

// The line of a port on a board whose names are nameWidth wide, at most
// width long; nowMs for the time its run has taken.
std::string port_line(const PortState& s, size_t nameWidth, int width, int64_t nowMs);

class Board {
public:
    // Drawn when err is a terminal and the board of lines lines fits on it
    // (a board taller than the terminal cannot be drawn over itself).
    Board(std::FILE* err, bool quiet, size_t lines);
    bool live() const { return live_; }

    // The ports' lines, over the board drawn before; nothing when not live.
    void draw(const std::vector<PortState>& ports);
    // The board wiped, so that a line can be printed where it stood (the
    // next draw puts the board below it).
    void clear();
    // The board left as it is: what follows is printed below it.
    void keep() { drawn_ = 0; }

private:
    std::FILE* err_;
    bool live_ = false;
    size_t drawn_ = 0;  // lines of the board on the terminal
};
