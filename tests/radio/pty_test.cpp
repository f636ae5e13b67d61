// The termios serial device on real pseudo-terminals, and whole read runs
// over a pseudo-terminal served by the standalone simulated radio.
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_link.h"
#include "radio/com.h"
#include "radio/demo.h"
#include "radio/demo_config.h"
#include "radio/radio.h"
#include "radio/serial_posix.h"
#include "radio/sim_device.h"
#include "platform/exit_hooks.h"
#include "radio_fixture.h"
#include "screen/kit.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "support/harness.h"
#include "support/radiosim_process.h"
#include "support/tmux_session.h"
#include "forms/working.h"

namespace {

// Checks the termios device from the outside: each device test makes a pseudo-terminal, opens a
// PosixSerialDevice on its path and watches the effect through the master side or a second
// descriptor on the same terminal. The later read tests put a simulator process behind the
// pseudo-terminal, drive the program by keys and compare the saved radio.dat, byte for byte, with
// the encoded record the radio should have given. Waits here are real, so the in-process tests
// call set_clock(nullptr) once their Harness exists. Line settings belong to the terminal and not
// to a descriptor, which is why another holder can see both the change and the restoration.
const std::string SIMULATOR = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

// A pseudo-terminal whose device side the test can open.
struct Pty {
    // -1 stands for no open master; close_master and the destructor rely on it.
    int master = -1;
    std::string path;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // On failure the path stays empty, which is what a test can check for; a master that did
        // open is still closed by the destructor. The slave side can be opened only after grantpt
        // and unlockpt.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        // ptsname hands back a static buffer that the next call overwrites, so the name is copied
        // at once.
        path = ptsname(master);
    }
    ~Pty() { close_master(); }
    void close_master() {
        if (master >= 0) ::close(master);
        // Makes a second close do nothing, so the destructor cannot close a descriptor number that
        // something else has been given since.
        master = -1;
    }
    // Blocks with no time limit until `want` bytes are in, so ask only for bytes already sent. One
    // read takes up to 64 bytes, so the result can be longer than `want`; it is shorter when the
    // line ends or fails.
    std::string read_master(size_t want) {
        std::string got;
        while (got.size() < want) {
            char buf[64];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

// The line settings as another holder of the device sees them.
termios settings_of(int fd) {
    // Zeroed first, so the result has defined contents even if tcgetattr fails.
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

struct PosixDeviceTest : ::testing::Test {
    Harness h;  // fresh state; the clock is not used for real waits below
    // The member h is built before this body runs, so this call has the last word over any clock
    // the Harness set up.
    PosixDeviceTest() { set_clock(nullptr); }
};

TEST_F(PosixDeviceTest, RawLineWithTheLinksSettingsThenPutBack) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    // Opened before the device, since an open port is exclusive and would refuse a later open.
    int holder = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    termios before = settings_of(holder);
    // The terminal starts out as the opposite of a raw line, at 9600 baud, so that a flag the
    // device failed to clear, or failed to put back, shows up in the comparisons.
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= IXON | ICRNL;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &before), 0);
    // Read back after setting, because a terminal may not keep every bit it is asked for; the
    // comparison must be with what it really holds.
    before = settings_of(holder);

    // (A pseudo-terminal keeps no parity bits, so parity is not looked at.)
    struct Case {
        LineParams params;
        speed_t speed;
    };
    // The rows give baud, data bits, stop bits and parity. A rate that is not listed falls back to
    // 4800: 19200 is expected to come out as B4800, the same as the first row.
    const Case cases[] = {
        {{4800, 8, 2, 0}, B4800},
        {{19200, 8, 2, 0}, B4800},  // unlisted rate
        {{9600, 8, 2, 1}, B9600},
        {{1200, 8, 2, 2}, B1200},
    };
    // All rows share one pseudo-terminal, so each round also depends on the one before having
    // restored the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.baud);
        PosixSerialDevice dev(pty.path);
        std::string why;
        ASSERT_EQ(dev.open(c.params, &why), DeviceStatus::Ok) << why;
        termios t = settings_of(holder);
        // With these on, the terminal would hold input until a line end, echo the radio's bytes
        // back to it and turn some byte values into signals or editing keys.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // ICRNL would turn the carriage return that ends a radio line into a newline, IXON and
        // IXOFF would give two byte values to flow control, and ISTRIP would cut the eighth bit.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(t.c_cflag & CSTOPB);
        // With CLOCAL the modem control lines are ignored, so a cable without a carrier signal
        // does not block the port.
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        if (c.params.parity == 0) { EXPECT_FALSE(t.c_cflag & PARENB); }
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // Zero in both makes a read return at once with whatever is there, even nothing. The
        // waiting is left to wait_readable and its deadline.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        dev.close();
        termios after = settings_of(holder);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(cfgetospeed(&after), B9600);
    }
    ::close(holder);
}

TEST_F(PosixDeviceTest, ExitHooksPutTheSettingsBackWhileThePortIsHeld) {
    Pty pty;
    int holder = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    termios before = settings_of(holder);
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &before), 0);
    before = settings_of(holder);
    {
        PosixSerialDevice dev(pty.path);
        ASSERT_EQ(dev.open(LineParams{}, nullptr), DeviceStatus::Ok);
        // Shows that the line really was changed; without this the equal settings after the hook
        // would prove nothing.
        ASSERT_EQ(settings_of(holder).c_lflag & ICANON, 0u);
        // -1 is neither answer of the ioctl, so a value that was never filled in cannot pass for 0
        // or 1.
        int exclusive = -1;
        ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        // The device is still open here and its destructor runs afterwards, so closing must also
        // work on a port the hook has already put back.
        run_exit_hooks();  // what a signal that ends the program does
        termios after = settings_of(holder);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "the port is no longer exclusive";
    }
    ::close(holder);
}

TEST_F(PosixDeviceTest, SecondUserOfThePortIsRefused) {
    Pty pty;
    // Two device objects in one process stand in for two programs; the refusal does not depend on
    // separate processes.
    PosixSerialDevice first(pty.path), second(pty.path);
    std::string why;
    ASSERT_EQ(first.open(LineParams{}, &why), DeviceStatus::Ok) << why;
    EXPECT_EQ(second.open(LineParams{}, &why), DeviceStatus::Busy);
    EXPECT_EQ(why, "in use by another program");
    first.close();
    // The object that was refused is used again: a failed open must leave it fit for another try
    // once the port is free.
    EXPECT_EQ(second.open(LineParams{}, &why), DeviceStatus::Ok) << why;
}

TEST_F(PosixDeviceTest, PathsThatAreNoSerialPort) {
    const std::string file = h.dir + "/plain.txt";
    std::ofstream(file) << "x";
    struct Case {
        std::string path;
        DeviceStatus want;
    };
    // Two kinds of failure are kept apart: something exists but is no terminal, or nothing is
    // there. /dev/null is a character device, so being one is not enough to count as a port.
    const Case cases[] = {
        {"/dev/null", DeviceStatus::NotATerminal},
        {file, DeviceStatus::NotATerminal},
        {h.dir + "/no-such-port", DeviceStatus::NoDevice},
        {"/dev/ttyZEPRAD-none", DeviceStatus::NoDevice},
    };
    for (const Case& c : cases) {
        PosixSerialDevice dev(c.path);
        std::string why;
        EXPECT_EQ(dev.open(LineParams{}, &why), c.want) << c.path;
        EXPECT_FALSE(why.empty()) << c.path;
        EXPECT_EQ(dev.name(), c.path);
        EXPECT_NE(dev.write_byte('A'), DeviceStatus::Ok) << "a device that did not open takes nothing";
    }
}

TEST_F(PosixDeviceTest, BytesBothWaysAndWaits) {
    Pty pty;
    PosixSerialDevice dev(pty.path);
    ASSERT_EQ(dev.open(LineParams{}, nullptr), DeviceStatus::Ok);
    for (char c : std::string("V\r")) ASSERT_EQ(dev.write_byte(static_cast<uint8_t>(c)), DeviceStatus::Ok);
    // The carriage return arrives unchanged because output processing is off.
    EXPECT_EQ(pty.read_master(2), "V\r");

    // The argument is a point in time and not a length, so the current time is added. Nothing has
    // been sent to the device, and an echo of its own two bytes would show here as readable.
    EXPECT_EQ(dev.wait_readable(clock_now().now_ms() + 20), DeviceStatus::Timeout);
    uint8_t buf[16];
    // Preset to -1 so that the 0 below must have been written by the call.
    int got = -1;
    // A quiet line is a success with zero bytes; only a lost line gives Hangup, as the next test
    // checks.
    EXPECT_EQ(dev.read_available(buf, sizeof buf, &got), DeviceStatus::Ok);
    EXPECT_EQ(got, 0);

    ASSERT_EQ(::write(pty.master, "310\r.", 5), 5);
    ASSERT_EQ(dev.wait_readable(clock_now().now_ms() + 2000), DeviceStatus::Ok);
    std::string in;
    // The five bytes may come in pieces, so they are gathered until complete. Each wait gets a new
    // two-second deadline, and the loop gives up at the first wait that is not Ok.
    while (in.size() < 5 && dev.wait_readable(clock_now().now_ms() + 2000) == DeviceStatus::Ok) {
        ASSERT_EQ(dev.read_available(buf, sizeof buf, &got), DeviceStatus::Ok);
        in.append(reinterpret_cast<char*>(buf), static_cast<size_t>(got));
    }
    EXPECT_EQ(in, "310\r.");
    EXPECT_EQ(dev.take_line_errors(), 0);
}

TEST_F(PosixDeviceTest, OtherSideGoneIsAHangup) {
    Pty pty;
    PosixSerialDevice dev(pty.path);
    ASSERT_EQ(dev.open(LineParams{}, nullptr), DeviceStatus::Ok);
    // Closing the master hangs up the slave side, much as pulling out a USB adapter does to a real
    // port.
    pty.close_master();
    DeviceStatus woke = dev.wait_readable(clock_now().now_ms() + 2000);
    // Either answer is accepted, since a poll can report a hung-up terminal as readable too. The
    // read that follows must settle it.
    EXPECT_TRUE(woke == DeviceStatus::Ok || woke == DeviceStatus::Hangup);
    uint8_t buf[8];
    int got = -1;
    EXPECT_EQ(dev.read_available(buf, sizeof buf, &got), DeviceStatus::Hangup);
    EXPECT_EQ(got, 0);
    // After the read has seen the hangup, waiting must say so as well instead of running to its
    // deadline.
    EXPECT_EQ(dev.wait_readable(clock_now().now_ms() + 2000), DeviceStatus::Hangup);
    EXPECT_EQ(dev.write_byte('A'), DeviceStatus::Hangup);
    dev.close();
}

TEST_F(PosixDeviceTest, DefaultFactoryOpensTheConfiguredPaths) {
    Pty one, two;
    program_options().com1 = one.path;
    program_options().com2 = two.path;
    // nullptr brings back the default factory, which takes its paths from the options set above.
    // The devices are only asked for their names and are not opened.
    set_device_factory(nullptr);
    EXPECT_EQ(make_interactive_device(1)->name(), one.path);
    EXPECT_EQ(make_interactive_device(2)->name(), two.path);
}

// ---------------------------------------------------------------- simulator

// Radio / read radio from the main menu (with `notices` keys for its
// notices), then Disk / save a file as radio.dat, then Quit / exit.
void script_read_then_save(Harness& h, int notices) {
    // The keys are queued before the program runs, so their number must match the screens exactly:
    // with one notice more or fewer, the later keys land in the wrong place.
    h.key('x');                                                   // banner
    h.key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);                    // Radio / read radio
    h.key(KEY_ENTER_CODE).key(' ', notices);                      // COM1, the notices
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
    h.key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
}

TEST(ReadOverPty, ProgramReadsTheSimulatorsRadioAndSavesItExactly) {
    Harness h;
    // What the radio holds, in the simulator's memory file.
    const RadioRecord given = sample_record(true);
    SimRadio radio;
    give_to(radio, given, "310");
    // This file carries the configuration from the SimRadio in this process to the simulator,
    // which is a process of its own.
    const std::string memory = h.dir + "/radio.mem";
    std::string error;
    ASSERT_TRUE(radio.memory().save_file(memory, &error)) << error;

    RadiosimProcess sim(SIMULATOR, {"--pty", "--memory", memory, "--login"});
    ASSERT_FALSE(sim.path.empty()) << "the simulator did not start";
    set_clock(nullptr);           // real waits on a real line
    script_read_then_save(h, 2);  // the login notice, then the read's
    EXPECT_EQ(h.run({"--com1", sim.path}), 0);
    EXPECT_TRUE(h.ever_showed("connect the radio to the PC now"));
    EXPECT_TRUE(h.ever_showed("successfully read radio data"));
    const auto image = encode_record(given);
    // Built from a begin and end pair, as the image may hold zero bytes that would cut a C string
    // short.
    EXPECT_EQ(h.read_file("radio.dat"), std::string(image.begin(), image.end()));
}

TEST(ReadOverPty, DemoRadioIsReadAndEndsWithTheProgram) {
    // What the demo radio (a V460 holding the demo configuration) reads
    // as, in-process.
    RadioRecord expected;
    {
        Harness in;
        in.start();
        SimRadio factory;
        RadioRecord demo;
        demo_record(demo);
        ASSERT_TRUE(factory.load_record(demo));
        set_device_factory(sim_device_factory(factory));
        in.key(KEY_ENTER_CODE).key(' ');
        ASSERT_TRUE(in.call([] { ASSERT_EQ(radio_run(READ_RUN), 1); }));
        set_device_factory(nullptr);
        expected = RadioData;
    }
    Harness h;
    demo_set_simulator(SIMULATOR);
    std::string why;
    ASSERT_EQ(demo_start(&why), 1) << why;
    const std::string path = program_options().com1;
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    struct stat served {};
    ASSERT_EQ(stat(path.c_str(), &served), 0) << path;
    set_clock(nullptr);
    script_read_then_save(h, 1);
    EXPECT_EQ(h.run({"--com1", path}), 0);
    demo_stop();
    const auto image = encode_record(expected);
    EXPECT_EQ(h.read_file("radio.dat"), std::string(image.begin(), image.end()));
    // The simulator's pseudo-terminal is gone. Tests running beside this one
    // may open a new one under the same number at once: that one was made
    // after this one, so its node's change time is another.
    struct stat st {};
    const bool gone = stat(path.c_str(), &st) != 0 || st.st_ctim.tv_sec != served.st_ctim.tv_sec ||
                      st.st_ctim.tv_nsec != served.st_ctim.tv_nsec;
    EXPECT_TRUE(gone) << "the simulator's pseudo-terminal " << path << " is still there";
    demo_stop();  // a second stop is harmless
}

TEST(ReadOverPty, DemoWithoutItsSimulatorSaysWhy) {
    Harness h;
    // The scratch directory holds no such program, so the start has to fail.
    demo_set_simulator(h.dir + "/zeprad-radiosim");
    std::string why;
    EXPECT_EQ(demo_start(&why), 0);
    EXPECT_NE(why.find("zeprad-radiosim"), std::string::npos) << why;
    // The setting is global and would otherwise stay in force for later tests in the same process.
    demo_set_simulator(SIMULATOR);
}

}  // namespace

namespace {

// The test's own wait for the pane (not the program's): room for a whole read
// at 4800 baud.
constexpr int WAIT_MS = 20000;

TEST(ReadOverPty, BuiltProgramInATerminalReadsAndSavesTheRadio) {
    REQUIRE_TMUX();
    Harness h;  // scratch directory
    const RadioRecord given = sample_record(true);
    SimRadio radio;
    give_to(radio, given, "310");
    const std::string memory = h.dir + "/radio.mem";
    std::string error;
    ASSERT_TRUE(radio.memory().save_file(memory, &error)) << error;
    // Started without --login, so only the notice of the read itself has to be answered.
    RadiosimProcess sim(SIMULATOR, {"--memory", memory});
    ASSERT_FALSE(sim.path.empty());

    TmuxSession program(80, 25, {ZEPRAD_BINARY, "--com1", sim.path}, h.dir, "xterm");
    ASSERT_TRUE(program.ok());
    // This is a separate process whose keys cannot be queued in advance, so the test waits for a
    // screen before sending the key meant for it.
    ASSERT_TRUE(program.wait_for("press any key", WAIT_MS)) << program.capture();
    program.send({"x"});
    ASSERT_TRUE(program.wait_for("Disk", WAIT_MS)) << program.capture();
    program.send({"Right", "Enter"});
    ASSERT_TRUE(program.wait_for("COM PORT #1", WAIT_MS)) << program.capture();
    program.send({"Enter"});
    ASSERT_TRUE(program.wait_for("successfully read radio data", WAIT_MS)) << program.capture();
    program.send({"Space"});
    program.send({"Left", "Down", "Enter"});  // Disk / save a file
    program.send({"F3"});
    // -l makes tmux send the text literally instead of looking it up as a key name.
    program.send({"-l", "radio.dat"});
    program.send({"Enter"});
    // Looks every 50 ms for up to 10 s. The file may exist before it is complete, so its contents
    // are compared only after the program has exited.
    for (int waited = 0; waited < 10000 && !h.file_exists("radio.dat"); waited += 50) usleep(50'000);
    program.send({"Left", "Enter"});
    ASSERT_TRUE(program.wait_for("EXITED 0", WAIT_MS)) << program.capture();
    const auto image = encode_record(given);
    EXPECT_EQ(h.read_file("radio.dat"), std::string(image.begin(), image.end()));
}

}  // namespace

namespace {

// Many ports held at once, opened from several threads: every one of them is
// put back when the program is ended while they are held.
TEST(HeldPorts, ManyPortsFromSeveralThreadsAreAllPutBack) {
    constexpr int PORTS = 12;
    // Held by pointer because a Pty owns a raw descriptor: if the growing vector copied one, the
    // old copy's destructor would close the master.
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<int> holders;
    std::vector<termios> before;
    for (int i = 0; i < PORTS; i++) {
        ptys.push_back(std::make_unique<Pty>());
        int fd = ::open(ptys.back()->path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t = settings_of(fd);
        t.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
        holders.push_back(fd);
        before.push_back(settings_of(fd));
    }
    // The second round opens the same ports again after the hooks have run, so nothing left from
    // the first may get in the way.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Sized in advance so that each thread fills its own slot without a lock and the vector
        // never moves.
        std::vector<std::unique_ptr<PosixSerialDevice>> devices(PORTS);
        std::vector<std::thread> threads;
        for (int i = 0; i < PORTS; i++) {
            // i is copied, as the loop changes it while the thread runs. The rest can be taken by
            // reference because the threads are joined before those variables go.
            threads.emplace_back([&, i] {
                devices[i] = std::make_unique<PosixSerialDevice>(ptys[i]->path);
                EXPECT_EQ(devices[i]->open(LineParams{}, nullptr), DeviceStatus::Ok);
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < PORTS; i++) ASSERT_EQ(settings_of(holders[i]).c_lflag & ICANON, 0u) << i;
        run_exit_hooks();  // what a signal that ends the program does
        for (int i = 0; i < PORTS; i++) {
            EXPECT_EQ(settings_of(holders[i]).c_lflag, before[i].c_lflag) << "port " << i;
            EXPECT_EQ(settings_of(holders[i]).c_cflag, before[i].c_cflag) << "port " << i;
        }
        threads.clear();
        // The devices are destroyed all at once, by other threads than opened them and after the
        // hooks have run, so the bookkeeping must not depend on the thread or the order.
        for (int i = 0; i < PORTS; i++) threads.emplace_back([&, i] { devices[i].reset(); });
        for (std::thread& t : threads) t.join();
    }
    for (int fd : holders) ::close(fd);
}

}  // namespace

// A port let go in the middle of a command (an echo that went wrong, a
// signal that ends the program) ends the radio's line with a carriage
// return; after a whole command, or the lone login byte, nothing more goes
// out.
TEST_F(PosixDeviceTest, APortLetGoInTheMiddleOfACommandEndsTheLine) {
    struct Case {
        const char* what;
        std::string sent;
        bool byHook;        // ended by the exit hook (a signal) instead of close
        std::string after;  // what the radio receives after the bytes sent
    };
    // "#" has no carriage return and still counts as complete, unlike "C05,16", which needs one to
    // end the radio's line.
    const Case cases[] = {
        {"half a command, closed", "C05,16", false, "\r"},
        {"half a command, a signal", "C05,16", true, "\r"},
        {"a whole command", "V\r", false, ""},
        {"the login byte", "#", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        // What the radio's side has read before the port goes (a flush at
        // the close takes what it has not read yet), and what comes after.
        auto read_some = [&](size_t want) {
            std::string got;
            while (got.size() < want) {
                pollfd p{pty.master, POLLIN, 0};
                // Unlike read_master this gives up after 500 ms, because some calls ask for a byte
                // that should not come.
                if (::poll(&p, 1, 500) <= 0) break;
                char buf[64];
                const ssize_t n = ::read(pty.master, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            return got;
        };
        std::string got;
        {
            PosixSerialDevice dev(pty.path);
            ASSERT_EQ(dev.open(LineParams{}, nullptr), DeviceStatus::Ok);
            for (char ch : c.sent) EXPECT_EQ(dev.write_byte(static_cast<uint8_t>(ch)), DeviceStatus::Ok);
            got = read_some(c.sent.size());
            // close still follows the hook, and the two together must send one carriage return,
            // not two.
            if (c.byHook) run_exit_hooks();
            dev.close();
        }
        // Asks for one byte more than expected, so that a surplus byte is caught: 2 where "\r" is
        // due, 1 where nothing is. A passing case therefore ends by the time limit or the hangup.
        got += read_some(c.after.size() + 1);
        EXPECT_EQ(got, c.sent + c.after);
    }
}
