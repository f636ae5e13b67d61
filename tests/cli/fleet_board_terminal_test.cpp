// A fleet's board drawn on a pseudo-terminal of a given size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/fleet_board.h"

namespace {

PortState running(const std::string& shown) {
    PortState s;
    s.shown = shown;
    s.phase = PortPhase::Running;
    s.hasStep = true;
    s.step = ProgressStep{RunPhase::Writing, 40, 100};
    s.startMs = 0;
    return s;
}

// A pseudo-terminal of the given size, for a board that is drawn.
struct Pty {
    int master = -1;
    std::FILE* slave = nullptr;
    Pty(unsigned short cols, unsigned short rows) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const int fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (fd < 0) return;
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        (void)::ioctl(fd, TIOCSWINSZ, &ws);
        slave = ::fdopen(fd, "w");
    }
    ~Pty() {
        if (slave) std::fclose(slave);
        if (master >= 0) ::close(master);
    }
    std::string drain() const {
        std::string got;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

TEST(FleetBoard, TheBoardNeverWritesIntoTheTerminalsLastColumn) {
    Pty pty(40, 24);
    if (!pty.slave) GTEST_SKIP() << "no pseudo-terminal";
    Board board(pty.slave, false, 2);
    ASSERT_TRUE(board.live());
    PortState waiting;
    waiting.shown = "a-port-with-a-long-name";
    waiting.text = std::string(60, 'w');
    const std::vector<PortState> ports = {waiting, running("ttyUSB1")};
    board.draw(ports);
    board.draw(ports);  // over itself: up two lines first
    const std::string out = pty.drain();
    EXPECT_NE(out.find("\033[2A"), std::string::npos);
    // Each line between its "\r" and the end of line erase fits in 39 columns.
    size_t lines = 0;
    for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        const size_t end = out.find("\033[K", at);
        if (end == std::string::npos) break;
        if (out.find('\n', at) < end) continue;  // the terminal's own "\r\n"
        EXPECT_LE(end - at - 1, 39u) << out.substr(at + 1, end - at - 1);
        ++lines;
    }
    EXPECT_EQ(lines, 4u);
    // A board taller than the terminal is not drawn at all.
    EXPECT_FALSE(Board(pty.slave, false, 23).live());
    EXPECT_FALSE(Board(pty.slave, true, 2).live());
}

}  // namespace
