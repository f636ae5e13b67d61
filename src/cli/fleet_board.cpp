/*
 * Draws one line per port over the previous drawing with terminal escape codes, keeping in drawn_
 * how many lines the cursor must go back up.
 */
#include "cli/fleet_board.h"

#include <algorithm>

#include "cli/notifier.h"
#include "platform/clock.h"
#include "platform/terminal_size.h"

int terminal_width(std::FILE* err) {
    int columns = 0, rows = 0;
    if (terminal_size(fileno(err), &columns, &rows) && columns >= 20) return columns;
    return 80;
}

std::string port_line(const PortState& s, size_t nameWidth, int width, int64_t nowMs) {
    std::string line = s.shown;
    // nameWidth must be at least the name's size, as the subtraction is unsigned; a name of 4 at
    // width 6 gets 4 spaces.
    line.append(nameWidth - s.shown.size() + 2, ' ');
    const int room = std::max(10, width - static_cast<int>(line.size()));
    if (s.phase == PortPhase::Running && s.hasStep)
        line += progress_line(s.step, nowMs - s.startMs, room);
    else
        line += s.text;
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
    return line;
}

Board::Board(std::FILE* err, bool quiet, size_t lines) : err_(err) {
    live_ = !quiet && is_terminal(fileno(err));
    int columns = 0, rows = 0;
    // Two rows are kept spare: 24 rows take at most 22 lines. An unknown height leaves the board
    // live.
    if (live_ && terminal_size(fileno(err), &columns, &rows) && rows > 0 && lines + 2 > static_cast<size_t>(rows))
        live_ = false;
}

void Board::draw(const std::vector<PortState>& ports) {
    if (!live_) return;
    const int width = terminal_width(err_) - 1;  // never into the last column: no wrap
    size_t nameWidth = 0;
    for (const PortState& p : ports) nameWidth = std::max(nameWidth, p.shown.size());
    const int64_t now = monotonic_ms();
    if (drawn_ > 0) std::fprintf(err_, "\033[%zuA", drawn_);
    for (const PortState& s : ports) std::fprintf(err_, "\r%s\033[K\n", port_line(s, nameWidth, width, now).c_str());
    drawn_ = ports.size();
    std::fflush(err_);
}

void Board::clear() {
    if (live_ && drawn_ > 0) {
        std::fprintf(err_, "\033[%zuA\r\033[J", drawn_);
        // With drawn_ back at 0, the next draw starts at the cursor instead of moving up.
        drawn_ = 0;
    }
}
