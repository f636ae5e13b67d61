// Signals that end the real program (the built binary in a tmux pane, COM1
// a pseudo-terminal served by zeprad-radiosim) in the middle of a read run,
// of a program run and of a form: the program ends by that signal, the terminal
// is put back, the serial device gets back the settings it had, and no
// partial data file is left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_link.h"
#include "config/layout.h"
#include "radio_fixture.h"
#include "support/radiosim_process.h"
#include "support/tmux_session.h"

namespace {

const std::string SIMULATOR = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

bool partial_save_left(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".zeprad-save-", 0) == 0) return true;
    return false;
}

// Settings a holder of the device had before the program took it: not
// those of the link, so that a device left as the program set it shows.
termios holder_settings(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

enum class Where { ReadRun, ProgramRun, Form };

struct SignalCase {
    const char* what;
    int signal;
    Where where;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class SignalEndsTheProgram : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEndsTheProgram, TerminalAndDevicePutBackNoPartialFile) {
    const SignalCase& c = GetParam();
    REQUIRE_TMUX();
    if (access(SIMULATOR.c_str(), X_OK) != 0) GTEST_SKIP() << "zeprad-radiosim is not built";

    // The radio never ends its reply to the first channel command, so that a
    // read or program run is still on the line when the signal comes.
    RadiosimProcess sim(SIMULATOR, {"--never-end", "C00"});
    ASSERT_FALSE(sim.path.empty()) << "the simulated radio gave no device";
    int holder = ::open(sim.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    termios before = holder_settings(holder);
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &before), 0);
    tcgetattr(holder, &before);

    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    TmuxSession pane(80, 25, {ZEPRAD_BINARY, "--com1", sim.path}, dir.path);
    ASSERT_TRUE(pane.ok());
    ASSERT_TRUE(pane.wait_for("V400 Radio Programmer")) << pane.capture();
    pane.send({"x"});
    ASSERT_TRUE(pane.wait_for(" load a file ")) << pane.capture();
    if (c.where == Where::ProgramRun) {
        // Disk / load a file: a configuration to program.
        const auto image = encode_record(sample_record(true));
        std::ofstream(dir.path + "/radio.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        pane.send({"Enter"});
        ASSERT_TRUE(pane.wait_for("Enter a filename")) << pane.capture();
        pane.send({"F3"});
        pane.send({"-l", "radio.dat"});
        pane.send({"Enter"});
        ASSERT_TRUE(pane.wait_for("file has been successfully read")) << pane.capture();
        pane.send({"x"});
        ASSERT_TRUE(pane.wait_for(" load a file ")) << pane.capture();
    }
    if (c.where != Where::Form) {
        pane.send({"Right"});
        ASSERT_TRUE(pane.wait_for(" read radio ")) << pane.capture();
        if (c.where == Where::ProgramRun) pane.send({"Down"});
        pane.send({"Enter"});
        ASSERT_TRUE(pane.wait_for("COM PORT #1")) << pane.capture();
        pane.send({"Enter"});
        ASSERT_TRUE(pane.wait_for(c.where == Where::ReadRun ? "reading radio data, please wait"
                                                            : "writing data to radio, please wait"))
            << pane.capture();
        // The link is open: the device has the link's settings now.
        termios during{};
        tcgetattr(holder, &during);
        EXPECT_EQ(during.c_lflag & ICANON, 0u) << "the run has the device in raw mode";
    } else {
        pane.send({"Right", "Right"});
        ASSERT_TRUE(pane.wait_for("RADIO   - specifications")) << pane.capture();
        pane.send({"Enter"});
        ASSERT_TRUE(pane.wait_for("Selcall active")) << pane.capture();
    }

    const pid_t pid = pane.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
    EXPECT_EQ(pane.exit_status(), 128 + c.signal) << pane.capture();
    EXPECT_TRUE(pane.terminal_restored()) << pane.capture();
    EXPECT_EQ(pane.display("#{alternate_on}"), "0");
    EXPECT_FALSE(partial_save_left(dir.path));

    termios after{};
    tcgetattr(holder, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the device's settings are put back";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (ioctl(holder, TIOCGEXCL, &exclusive) == 0) { EXPECT_EQ(exclusive, 0) << "the device is not left exclusive"; }
#endif
    ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsTheProgram,
                         ::testing::Values(SignalCase{"SIGTERM during a read run", SIGTERM, Where::ReadRun},
                                           SignalCase{"SIGHUP during a read run", SIGHUP, Where::ReadRun},
                                           SignalCase{"SIGINT during a read run", SIGINT, Where::ReadRun},
                                           SignalCase{"SIGTERM during a program run", SIGTERM, Where::ProgramRun},
                                           SignalCase{"SIGHUP during a program run", SIGHUP, Where::ProgramRun},
                                           SignalCase{"SIGINT during a program run", SIGINT, Where::ProgramRun},
                                           SignalCase{"SIGTERM during a form", SIGTERM, Where::Form},
                                           SignalCase{"SIGHUP during a form", SIGHUP, Where::Form},
                                           SignalCase{"SIGINT during a form", SIGINT, Where::Form}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
