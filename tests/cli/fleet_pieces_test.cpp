// The pieces of a fleet run on their own: the summary table, the line of a
// radio that ended, the JSON result's order and a port's line on the board.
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
#include "cli/fleet_json.h"
#include "cli/fleet_summary.h"

namespace {

Outcome outcome(size_t port, int number, const std::string& name, const std::string& word,
                const std::string& reason = "") {
    Outcome o;
    o.port = port;
    o.number = number;
    o.result.command = "verify";
    o.result.radio = true;
    o.result.port = name;
    o.result.exit = word == "verified" ? 0 : 1;
    o.result.model = word == "verified" ? "V400" : "";
    o.result.version = word == "verified" ? "2.10" : "";
    o.result.seconds = word == "verified" ? 12.25 : 3;
    o.word = word;
    o.reason = reason;
    return o;
}

// Where the cell of column `heading` starts: its offset in the heading line.
size_t column(const std::vector<std::string>& lines, const std::string& heading) {
    // The first match counts, so a heading must not occur earlier in the line as part of another
    // word.
    const size_t at = lines[0].find(heading);
    EXPECT_NE(at, std::string::npos) << heading;
    return at;
}

TEST(FleetSummary, ColumnsStayAlignedWithAnEscapedPortNameAndReasonsFollow) {
    // A port name with control bytes is shown escaped, and the columns are
    // as wide as the escaped name; outcomes come in as the radios end.
    const std::string odd = "/tmp/port\x1b[2J\tx";
    const std::vector<Outcome> outcomes = {
        outcome(1, 1, odd, "failed", "Error, the radio does not answer."),
        outcome(0, 1, "/dev/ttyUSB0", "verified"),
    };
    const std::vector<std::string> lines = summary_lines(outcomes, {{"ttyUSB0", 1}, {"port\\x1b[2J\\x09x", 1}}, false);
    ASSERT_EQ(lines.size(), 3u);
    // In the order of the ports, the escaped name whole.
    EXPECT_EQ(lines[1].rfind("/dev/ttyUSB0 ", 0), 0u) << lines[1];
    // The raw name has 15 bytes and its escaped form 21, because the escape byte and the tab take
    // four characters each. Padding by the raw length would shift the later columns of this row.
    EXPECT_EQ(lines[2].rfind("/tmp/port\\x1b[2J\\x09x ", 0), 0u) << lines[2];
    for (const std::string& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    const size_t model = column(lines, "model"), result = column(lines, "result");
    EXPECT_EQ(lines[1].substr(model, 4), "V400");
    EXPECT_EQ(lines[2].substr(model, 1), "-");
    EXPECT_EQ(lines[1].substr(result, 8), "verified");
    EXPECT_EQ(lines[2].substr(result, 6), "failed");
    // Seconds right-aligned under their heading, the reason after them.
    const size_t secondsEnd = column(lines, "seconds") + 7;
    // The heading "seconds" is 7 characters wide and the value 4, so 12.2 starts three characters
    // after the heading does and ends with it.
    EXPECT_EQ(lines[1].substr(secondsEnd - 4, 4), "12.2");
    EXPECT_EQ(lines[2].substr(secondsEnd - 3, 3), "3.0");
    // A row without a reason ends with its seconds, with no trailing spaces.
    EXPECT_EQ(lines[1].size(), secondsEnd);
    EXPECT_EQ(lines[2].substr(secondsEnd), "  Error, the radio does not answer.");
}

TEST(FleetSummary, ABenchNamesEachRadioByNumberAndThePortsThatHadNone) {
    // Radio 2 comes in before radio 1, so the rows have to be sorted by number within a port as
    // well.
    const std::vector<Outcome> outcomes = {outcome(0, 2, "/dev/ttyUSB0", "verified"),
                                           outcome(0, 1, "/dev/ttyUSB0", "verified")};
    // Four lines are the heading, two radios and one row for ttyUSB1, whose count of 0 yields "no
    // radio". With the last argument true, rows carry the short name and a number instead of the
    // full path.
    const std::vector<std::string> lines = summary_lines(outcomes, {{"ttyUSB0", 2}, {"ttyUSB1", 0}}, true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("ttyUSB0 #1 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("ttyUSB0 #2 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("ttyUSB1 ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("no radio"), std::string::npos) << lines[3];
}

TEST(FleetSummary, TheLineOfARadioThatEnded) {
    // A verified radio of a program run gets the instruction to label it, and the unit's name
    // stands ahead of the result.
    Outcome unit = outcome(0, 3, "/dev/ttyUSB0", "verified");
    unit.result.command = "program";
    unit.result.extra["unit"] = "Car 7";
    EXPECT_EQ(outcome_line(unit, radio_label(unit, "ttyUSB0", true)),
              "ttyUSB0 #3: Car 7: programmed, verified: label the radio  V400 2.10  12.2 s");
    // Empty model and version leave no gap in the line, and the reason goes in parentheses at the
    // end.
    const Outcome failed = outcome(0, 1, "/dev/ttyUSB0", "failed", "no answer");
    EXPECT_EQ(outcome_line(failed, radio_label(failed, "ttyUSB0", false)), "ttyUSB0: failed  3.0 s  (no answer)");
}

TEST(FleetJson, RadiosInPortOrderWithTheirReasons) {
    // The outcomes arrive as port 1, port 0, port 0; the array has to follow the port index, not
    // the order of arrival.
    const std::vector<Outcome> outcomes = {outcome(1, 1, "/dev/ttyUSB1", "failed", "no answer"),
                                           outcome(0, 2, "/dev/ttyUSB0", "verified"),
                                           outcome(0, 1, "/dev/ttyUSB0", "verified")};
    const auto j = fleet_json("verify", 1, {{NoticeKind::Warning, "a warning"}}, outcomes);
    EXPECT_EQ(j["command"], "verify");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["exit"], 1);
    ASSERT_EQ(j["messages"].size(), 1u);
    ASSERT_EQ(j["radios"].size(), 3u);
    EXPECT_EQ(j["radios"][0]["port"], "/dev/ttyUSB0");
    EXPECT_EQ(j["radios"][0]["seconds"], 12.25);
    // A radio without a reason lacks the key altogether, so a reader has to test for it.
    EXPECT_FALSE(j["radios"][0].contains("reason"));
    EXPECT_EQ(j["radios"][2]["port"], "/dev/ttyUSB1");
    EXPECT_EQ(j["radios"][2]["reason"], "no answer");
}

// The start time is 0, so the time a test passes to port_line is also the time elapsed: 5000 means
// five seconds into the run.
PortState running(const std::string& shown) {
    PortState s;
    s.shown = shown;
    s.phase = PortPhase::Running;
    s.hasStep = true;
    s.step = ProgressStep{RunPhase::Writing, 40, 100};
    s.startMs = 0;
    return s;
}

TEST(FleetBoard, APortsLineIsCutToTheWidthWithItsNameColumn) {
    PortState waiting;
    waiting.shown = "ttyUSB0";
    waiting.text = "connect the next radio; remove it and connect the next radio as well, and then some more";
    // The name column of 12 and a gap of two put the text at offset 14; at width 200 nothing is
    // cut.
    EXPECT_EQ(port_line(waiting, 12, 200, 0), "ttyUSB0       " + waiting.text);
    for (int width : {20, 39, 79}) {
        SCOPED_TRACE(width);
        const std::string cut = port_line(waiting, 12, width, 0);
        // The waiting text is longer than 79 columns, so it fills each width exactly; a progress
        // bar may come out shorter and is only held to the limit.
        EXPECT_EQ(cut.size(), static_cast<size_t>(width));
        EXPECT_EQ(cut.substr(0, 14), "ttyUSB0       ");
        const std::string bar = port_line(running("ttyUSB0"), 12, width, 5000);
        EXPECT_LE(bar.size(), static_cast<size_t>(width)) << bar;
        EXPECT_EQ(bar.substr(0, 14), "ttyUSB0       ");
    }
}

// A pseudo-terminal of the given size, for a board that is drawn.
struct Pty {
    int master = -1;
    std::FILE* slave = nullptr;
    // A failure at any step leaves slave null, which the test takes as the sign to skip. O_NOCTTY
    // keeps the new terminal from becoming the controlling terminal of the test program.
    Pty(unsigned short cols, unsigned short rows) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const int fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (fd < 0) return;
        winsize ws{};
        ws.ws_col = cols;
        ws.ws_row = rows;
        (void)::ioctl(fd, TIOCSWINSZ, &ws);
        // From here the stream owns the descriptor, and fclose in the destructor closes both.
        slave = ::fdopen(fd, "w");
    }
    ~Pty() {
        if (slave) std::fclose(slave);
        if (master >= 0) ::close(master);
    }
    // Reads until the terminal has been silent for 200 ms. The poll before each read matters,
    // since master is blocking and a read with nothing waiting would hang.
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

// A line that reached the last column could wrap onto a second row, and moving up one row per port
// would then miss the top of the board. On 40 columns the limit is therefore 39.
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
    // The second draw moves the cursor up two rows, one for each port.
    EXPECT_NE(out.find("\033[2A"), std::string::npos);
    // Each line between its "\r" and the end of line erase fits in 39 columns.
    size_t lines = 0;
    for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        const size_t end = out.find("\033[K", at);
        if (end == std::string::npos) break;
        if (out.find('\n', at) < end) continue;  // the terminal's own "\r\n"
        // The difference counts the bytes after "\r" and before the erase sequence.
        EXPECT_LE(end - at - 1, 39u) << out.substr(at + 1, end - at - 1);
        ++lines;
    }
    // Two ports drawn twice make four lines; the count also proves that the loop found lines to
    // measure.
    EXPECT_EQ(lines, 4u);
    // A board taller than the terminal is not drawn at all.
    EXPECT_FALSE(Board(pty.slave, false, 23).live());
    // Two lines would fit into 24 rows, so it is the second argument alone that turns the board
    // off here.
    EXPECT_FALSE(Board(pty.slave, true, 2).live());
}

}  // namespace
