// The standalone simulated radio, zeprad-radiosim, run as the program meets
// it: a child process serving on a pseudo-terminal (or on a given device),
// answering over a real line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_link.h"
#include "radio/sim_line.h"
#include "support/radiosim_process.h"

namespace {

const std::string TOOL = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The tool as a child process, started with the given arguments.
class Tool : public RadiosimProcess {
public:
    bool start(const std::vector<std::string>& args, std::string* line) {
        return RadiosimProcess::start(TOOL, args, line);
    }
};

void make_raw(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

int open_line(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) make_raw(fd);
    return fd;
}

// Send bytes, then collect what comes back until it ends with `end` or the
// time runs out (a missing answer shows up as a wrong text, never a hang).
std::string exchange(int fd, const std::string& bytes, const std::string& end = "\r.", int64_t within_ms = 5000) {
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return "<write failed>";
    std::string got;
    int64_t deadline = now_ms() + within_ms;
    while (now_ms() < deadline) {
        if (!end.empty() && got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadline - now_ms())) <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "/zeprad_radiosim_" + name + "_" + std::to_string(getpid());
}

}  // namespace

TEST(RadioSimTool, AnswersTheProbeAndQueriesOnAPseudoTerminal) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--pty", "--timing", "real"}, &path));
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\r", "\r"), "\r");
    EXPECT_EQ(exchange(fd, "V\r"), "V\r310\r.");
    EXPECT_EQ(exchange(fd, "C00\r"), "C00\r00,000.00000,000.00000,000.0,000.0,3,01\r.");
    ::close(fd);
    EXPECT_EQ(tool.stop(), 0);
}

TEST(RadioSimTool, FixedPropertiesFromTheCommandLine) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--model", "V480", "--channels", "40", "--version", "215"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "I\r"), "I\r480,0,040\r.");
    EXPECT_EQ(exchange(fd, "V\r"), "V\r215\r.");
    EXPECT_EQ(exchange(fd, "F\r"), "F\r00,0\r.");
    EXPECT_EQ(exchange(fd, "D\r"), "D\r*ERR\r.");
    EXPECT_EQ(exchange(fd, "N041\r"), "N041\r*ERR\r.");
    ::close(fd);
}

TEST(RadioSimTool, LoginRadioIsSilentUntilTheHash) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--login", "--timing", "real"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\r", "", 300), "");
    std::string greeting = exchange(fd, "#");
    ASSERT_GE(greeting.size(), 4u) << greeting;
    EXPECT_NE(greeting[0], '#');
    EXPECT_NE(greeting.find('#', 1), std::string::npos) << greeting;
    EXPECT_EQ(greeting.substr(greeting.size() - 2), "\r.");
    EXPECT_EQ(exchange(fd, "\r", "\r"), "\r");
    ::close(fd);
}

TEST(RadioSimTool, MemoryFileKeepsWhatWasProgrammedAcrossARestart) {
    std::string memory = scratch("memory");
    std::remove(memory.c_str());
    {
        Tool tool;
        std::string path;
        ASSERT_TRUE(tool.start({"--memory", memory}, &path));
        int fd = open_line(path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(exchange(fd, "N007\r"), "N007\r\r.");
        EXPECT_EQ(exchange(fd, "C06,148.01250,152.52500,067.0,000.0,2,07\r"),
                  "C06,148.01250,152.52500,067.0,000.0,2,07\r\r.");
        ::close(fd);
        EXPECT_EQ(tool.stop(), 0);
    }
    {
        Tool tool;
        std::string path;
        ASSERT_TRUE(tool.start({"--memory", memory}, &path));
        int fd = open_line(path);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(exchange(fd, "N\r"), "N\r007\r.");
        EXPECT_EQ(exchange(fd, "C06\r"), "C06\r06,148.01250,152.52500,067.0,000.0,2,07\r.");
        ::close(fd);
    }
    std::remove(memory.c_str());
}

TEST(RadioSimTool, DamagedMemoryFileIsRefusedAndKept) {
    std::string memory = scratch("damaged");
    const std::string damaged = "N=005\nthis is not a memory line\n";
    {
        std::ofstream out(memory, std::ios::binary);
        out << damaged;
    }
    Tool tool;
    std::string path;
    EXPECT_FALSE(tool.start({"--memory", memory}, &path));
    EXPECT_EQ(tool.wait_exit(10'000), 1);
    std::ifstream in(memory, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), damaged);
    std::remove(memory.c_str());
}

TEST(RadioSimTool, OnceEndsWhenTheOtherSideCloses) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--once"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\r", "\r"), "\r");
    ::close(fd);
    EXPECT_EQ(tool.wait_exit(10'000), 0);
}

TEST(RadioSimTool, FaultsFromTheCommandLine) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--err-on", "N", "--never-end", "T", "--garble", "3", "--disconnect-after", "4"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "N\r"), "N\r*ERR\r.");
    EXPECT_EQ(exchange(fd, "T\r", "", 300), "T\r060");
    EXPECT_EQ(exchange(fd, "S\r"), "S\r\xb1\r.");
    EXPECT_EQ(exchange(fd, "V\r"), "V\r310\r.");
    // The line is gone after the fourth command: the tool has ended.
    EXPECT_EQ(tool.wait_exit(10'000), 0);
    char c;
    EXPECT_LE(read(fd, &c, 1), 0);
    ::close(fd);
}

TEST(RadioSimTool, ServesOnAGivenDevice) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--device", device, "--no-echo"}, &path));
    EXPECT_EQ(path, device);
    EXPECT_EQ(exchange(master, "V\r"), "310\r.");
    ::close(master);
}

TEST(RadioSimTool, CommandLineMistakes) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, 0},           {{"--bogus"}, 2},  {{"--model", "V470"}, 2},  {{"--channels", "101"}, 2},
        {{"--timing", "fast"}, 2}, {{"--garble"}, 2}, {{"--version", "3,1"}, 2},
    };
    for (const auto& c : cases) {
        Tool tool;
        std::string line;
        bool printed = tool.start(c.args, &line);
        EXPECT_EQ(tool.wait_exit(10'000), c.status) << c.args[0];
        if (c.status == 0)
            EXPECT_TRUE(printed && line.rfind("Usage", 0) == 0) << line;
        else
            EXPECT_FALSE(printed);
    }
}

// With real timing no byte comes back before it has crossed the line twice
// (there and back, 11 bits at 4800 baud each way), however the simulator
// makes up for its own waking and the pseudo-terminal's delivery; and the
// echo is not held much longer either.
TEST(RadioSimTool, RealTimingEchoesNeverEarlyAndSoonAfterTheLine) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--pty", "--timing", "real"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    auto now_us = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
    };
    const int64_t line_us = 2 * SIM_BYTE_NS / 1000;
    std::vector<int64_t> late;
    for (char c : std::string("V0123456789V0123456789")) {
        const int64_t t0 = now_us();
        ASSERT_EQ(write(fd, &c, 1), 1);
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 1000), 1);
        const int64_t t1 = now_us();
        char back = 0;
        ASSERT_EQ(read(fd, &back, 1), 1);
        EXPECT_EQ(back, c);
        // A few microseconds of measuring on this side are allowed for.
        EXPECT_GE(t1 - t0, line_us - 50) << "echo of '" << c << "' before its time on the line";
        late.push_back(t1 - t0 - line_us);
        usleep(3000);
    }
    std::sort(late.begin(), late.end());
    EXPECT_LT(late[late.size() / 2], 2000) << "the typical echo is held far beyond its time on the line";
    ::close(fd);
    EXPECT_EQ(tool.stop(), 0);
}

// As a radio does, the tool keeps what it has received of a line when the
// program on the other side goes (a run killed in the middle of a command):
// the next carriage return ends that line and the radio answers it.
TEST(RadioSimTool, KeepsAHalfReceivedLineWhenTheProgramGoes) {
    Tool tool;
    std::string path;
    ASSERT_TRUE(tool.start({"--pty"}, &path));
    int fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "V", "V"), "V");
    ::close(fd);
    fd = open_line(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(exchange(fd, "\r"), "\r310\r.");
    EXPECT_EQ(exchange(fd, "\r", "\r"), "\r");  // a bare CR is only echoed
    ::close(fd);
    EXPECT_EQ(tool.stop(), 0);
}
