// Ports on other machines: the addresses, and the serial lines behind ser2net
// (started by the tests on loopback in front of simulated radios on
// pseudo-terminals). What crosses the line over ser2net is byte for byte
// what crosses a local port; the line settings reach the server; a refused,
// a silent and a cut connection each end in their notice with nothing left
// open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/notify.h"
#include "radio/demo_config.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/run.h"
#include "screen/kit.h"
#include "support/harness.h"
#include "support/radiosim_process.h"
#include "support/ser2net_process.h"

namespace {

// The line's traffic of a transcript: its lines without their times, and
// without the lines that name the device.
std::string traffic(const std::string& transcript) {
    std::istringstream in(transcript);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.size() < 11) continue;
        const std::string tag = line.substr(9, 2);
        if (tag == "->" || tag == "<-") out += line.substr(9) + "\n";
    }
    return out;
}

// The file descriptors this process has open.
std::vector<std::string> open_fds() {
    std::vector<std::string> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            char target[512] = {};
            const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target).rfind("/proc/", 0) == 0) continue;  // the listing's own
            fds.push_back(name + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
        }
        ::closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<std::string> notice_texts(const RecordingNotifier& n) {
    std::vector<std::string> texts;
    for (const auto& e : n.notices)
        if (e.kind != NoticeKind::Status) texts.push_back(e.text);
    return texts;
}

// ---------------------------------------------------------------- addresses

struct AddressCase {
    const char* text;
    PortKind kind;
    const char* stem;   // empty for an Invalid address
    const char* error;  // a part of the error, for an Invalid address
};

TEST(PortAddressTable, KindsStemsAndErrors) {
    const AddressCase cases[] = {
        {"/dev/ttyUSB0", PortKind::Device, "ttyUSB0", ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", PortKind::Device, "usb-FTDI_FT232R-if00-port0", ""},
        {"ttyS0", PortKind::Device, "ttyS0", ""},
        {"/dev/pts/3/", PortKind::Device, "3", ""},
        {"rfc2217://bench2:4001", PortKind::Rfc2217, "bench2-4001", ""},
        {"RFC2217://Bench2.shop.lan:4001/", PortKind::Rfc2217, "Bench2.shop.lan-4001", ""},
        {"tcp://192.168.7.20:2001", PortKind::Tcp, "192.168.7.20-2001", ""},
        {"tcp://[fd00::7]:4001", PortKind::Tcp, "fd00__7-4001", ""},
        {"rfc2217://bench2", PortKind::Invalid, "", "needs a TCP port"},
        {"rfc2217://:4001", PortKind::Invalid, "", "needs a host"},
        {"rfc2217://bench2:0", PortKind::Invalid, "", "1 to 65535"},
        {"rfc2217://bench2:65536", PortKind::Invalid, "", "1 to 65535"},
        {"tcp://bench2:40x1", PortKind::Invalid, "", "1 to 65535"},
        {"tcp://bench 2:4001", PortKind::Invalid, "", "not a host name"},
        {"tcp://bench\x1b[2J:4001", PortKind::Invalid, "", "not a host name: bench\\x1b[2J"},
        {"tcp://[fd00::7:4001", PortKind::Invalid, "", "brackets"},
        {"ssh://bench2:22", PortKind::Invalid, "", "not a port address"},
        {"", PortKind::Invalid, "", "no port"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.text);
        const PortAddress a = PortAddress::parse(c.text);
        EXPECT_EQ(a.kind(), c.kind);
        EXPECT_EQ(a.text(), c.text);
        if (c.kind == PortKind::Invalid) {
            EXPECT_NE(a.error().find(c.error), std::string::npos) << a.error();
        } else {
            EXPECT_EQ(a.stem(), c.stem);
            EXPECT_TRUE(a.error().empty());
        }
    }
    const PortAddress b = PortAddress::parse("rfc2217://bench2:4001");
    EXPECT_EQ(b.host(), "bench2");
    EXPECT_EQ(b.tcp_port(), 4001);
    EXPECT_EQ(b.by_id(), "") << "a remote line has no by-id name";
}

TEST(PortAddressTable, ClashesOfRemoteAndLocalPorts) {
    struct Case {
        std::vector<std::string> ports;
        const char* says;  // empty: no clash
    };
    const Case cases[] = {
        {{"rfc2217://bench2:4001", "rfc2217://bench2:4002"}, ""},
        {{"rfc2217://bench2:4001", "rfc2217://bench2:4001"}, "is given twice"},
        {{"rfc2217://bench2:4001", "tcp://BENCH2:4001"}, "is given twice (as rfc2217://bench2:4001)"},
        {{"rfc2217://bench2:4001", "/dev/serial/bench2-4001"}, "one name (bench2-4001)"},
        {{"/dev/ttyUSB0", "rfc2217://ttyUSB0:1"}, ""},
    };
    for (const Case& c : cases) {
        const std::string clash = port_clash(c.ports);
        if (*c.says == '\0')
            EXPECT_EQ(clash, "") << c.ports[1];
        else
            EXPECT_NE(clash.find(c.says), std::string::npos) << clash;
    }
}

TEST(PortAddressCli, AnAddressThatIsNoneIsAUsageError) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"read", "--port", "rfc2217://bench2", "-o", "x.dat"},
         "--port rfc2217://bench2: the address needs a TCP port"},
        {{"verify", "x.dat", "--port", "telnet://bench2:23"}, "not a port address"},
        {{"read", "--port", "rfc2217://bench2:4001", "--port", "tcp://bench2:4001", "-o", "x"}, "given twice"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // The interactive program refuses such a COM1 before its screen opens.
    CliRun shell = run_cli({"--com1", "rfc2217://bench2:99999"}, {.dir = dir.path});
    EXPECT_EQ(shell.exit, 2);
    EXPECT_NE(shell.err.find("COM1 rfc2217://bench2:99999"), std::string::npos) << shell.err;
}

// ---------------------------------------------------------------- over ser2net

// A read and a program+verify over ser2net (RFC 2217 and raw TCP) send and
// receive exactly what the same runs over the local pseudo-terminal do, and
// leave the radio holding the same memory.
TEST(RemoteLine, ReadAndProgramAreByteForByteWhatALocalPortGives) {
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
        Radio local, remote;
        ASSERT_FALSE(local.path().empty());
        ASSERT_FALSE(remote.path().empty());
        // A raw TCP server sets the line itself.
        Ser2netProcess server({{remote.path(), rfc2217, rfc2217 ? "9600n81" : "4800n82"}});
        if (!server.ok()) GTEST_SKIP() << server.why();
        ScratchDir dir;
        dir.write("fleet.dat", demo_image());
        struct Step {
            std::vector<std::string> args;
        };
        const Step steps[] = {
            {{"read", "-o", "PORT-before.dat"}},
            {{"program", "fleet.dat"}},
            {{"verify", "fleet.dat"}},
            {{"read", "-o", "PORT-after.dat"}},
        };
        for (const Step& s : steps) {
            std::string texts[2];
            for (int side = 0; side < 2; ++side) {
                const std::string port = side == 0 ? local.path() : server.address(0);
                const std::string name = side == 0 ? "local" : "remote";
                std::vector<std::string> args = s.args;
                for (std::string& a : args)
                    if (a.rfind("PORT-", 0) == 0) a = name + a.substr(4);
                const std::string log = name + "-" + args[0] + ".log";
                ::unlink(dir.file(log).c_str());
                args.insert(args.end(), {"--port", port, "--log", log, "--no-history"});
                if (args[0] == "read") args.push_back("--force");
                CliRun run = run_cli(args, {.dir = dir.path});
                ASSERT_EQ(run.exit, 0) << port << "\n" << run.err;
                texts[side] = traffic(dir.read(log));
            }
            EXPECT_FALSE(texts[0].empty());
            EXPECT_EQ(texts[1], texts[0]) << s.args[0];
        }
        EXPECT_EQ(dir.read("remote-before.dat"), dir.read("local-before.dat"));
        EXPECT_EQ(dir.read("remote-after.dat"), dir.read("local-after.dat"));
        EXPECT_EQ(remote.memory(), local.memory());
        EXPECT_FALSE(remote.memory().empty());
    }
}

// Three radios at once, each behind its own ser2net line: each port's
// traffic is what the same fleet over local ports gives, and the files and
// the history are named by the addresses.
TEST(RemoteLine, AFleetOfThreeOverSer2netIsWhatLocalPortsGive) {
    std::vector<std::unique_ptr<Radio>> local, remote;
    std::vector<Ser2netProcess::Line> lines;
    for (int i = 0; i < 3; ++i) {
        local.push_back(std::make_unique<Radio>());
        remote.push_back(std::make_unique<Radio>());
        ASSERT_FALSE(local.back()->path().empty());
        ASSERT_FALSE(remote.back()->path().empty());
        lines.push_back({remote.back()->path()});
    }
    Ser2netProcess server(lines);
    if (!server.ok()) GTEST_SKIP() << server.why();
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    for (int side = 0; side < 2; ++side) {
        std::vector<std::string> args = {"program", "fleet.dat"};
        for (int i = 0; i < 3; ++i)
            args.insert(args.end(), {"--port", side == 0 ? local[i]->path() : server.address(i)});
        const std::string name = side == 0 ? "local" : "remote";
        args.insert(args.end(), {"--backup", name + "-before", "--log", name + "-logs", "--json"});
        if (side == 0) args.push_back("--no-history");
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        ASSERT_EQ(run.exit, 0) << run.err;
    }
    for (int i = 0; i < 3; ++i) {
        const std::string localStem = PortAddress::parse(local[i]->path()).stem();
        const std::string remoteStem = "127.0.0.1-" + std::to_string(server.tcp_port(i));
        EXPECT_EQ(PortAddress::parse(server.address(i)).stem(), remoteStem);
        const std::string l = traffic(dir.read("local-logs/" + localStem + ".log"));
        const std::string r = traffic(dir.read("remote-logs/" + remoteStem + ".log"));
        EXPECT_FALSE(l.empty());
        EXPECT_EQ(r, l) << server.address(i);
        EXPECT_EQ(dir.read("remote-before/" + remoteStem + ".dat"), dir.read("local-before/" + localStem + ".dat"));
        EXPECT_EQ(remote[i]->memory(), local[i]->memory());
    }
    // The history names the remote radios by their addresses and finds
    // them by their stems.
    CliRun history = run_cli({"history", "--port", "127.0.0.1-" + std::to_string(server.tcp_port(1)), "--json"},
                             {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(history.exit, 0) << history.err;
    const nlohmann::json h = nlohmann::json::parse(history.out);
    ASSERT_EQ(h["entries"].size(), 1u) << history.out;
    EXPECT_EQ(h["entries"][0]["port"], server.address(1));
    EXPECT_EQ(h["entries"][0]["by_id"], "");
}

// A bench on a remote line: the radio behind it is programmed once and the
// bench waits for it to go; ended by SIGTERM, it reports that one radio.
TEST(RemoteLine, ABenchRepeatsOnARemoteLine) {
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    Ser2netProcess server({{radio.path()}});
    if (!server.ok()) GTEST_SKIP() << server.why();
    ScratchDir dir;
    dir.write("fleet.dat", demo_image());
    CliRun run = run_cli({"program", "fleet.dat", "--repeat", "--port", server.address(0), "--json", "--no-history"},
                         {.dir = dir.path, .killWhenShown = {" #1: verified"}});  // once the radio is done
    const nlohmann::json j = nlohmann::json::parse(run.out);
    ASSERT_EQ(j["radios"].size(), 1u) << run.out << run.err;
    EXPECT_EQ(j["radios"][0]["result"], "verified") << run.out;
    EXPECT_EQ(j["radios"][0]["port"], server.address(0));
    EXPECT_FALSE(radio.memory().empty());
}

// The interactive program's COM1 on a remote line: Radio / read radio and
// Disk / save a file give the file a local COM1 gives.
TEST(RemoteLine, TheInteractiveProgramsCom1CanBeARemoteLine) {
    Radio local({"--demo-config"}), remote({"--demo-config"});
    ASSERT_FALSE(local.path().empty());
    ASSERT_FALSE(remote.path().empty());
    Ser2netProcess server({{remote.path()}});
    if (!server.ok()) GTEST_SKIP() << server.why();
    std::string files[2];
    for (int side = 0; side < 2; ++side) {
        Harness h;
        h.key('x');                                                   // banner
        h.key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);                    // Radio / read radio
        h.key(KEY_ENTER_CODE).key(' ');                               // COM1, the read's notice
        h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
        h.key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);
        h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
        set_clock(nullptr);                        // real waits on a real line
        EXPECT_EQ(h.run({"--com1", side == 0 ? local.path() : server.address(0)}), 0);
        EXPECT_TRUE(h.ever_showed("successfully read radio data"));
        files[side] = h.read_file("radio.dat");
    }
    EXPECT_EQ(files[0].size(), 9643u);
    EXPECT_EQ(files[1], files[0]);
}

// The program sets the line through RFC 2217: the pseudo-terminal behind
// ser2net, set up at 9600 8N1, is at 4800 8N2 while the port is open. 0xFF
// is data like any other byte both ways (Telnet doubles it on the wire).
TEST(RemoteLine, TheLineSettingsReachTheServerAndFFIsData) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    {
        Ser2netProcess server({{name, true, "9600n81"}});
        if (!server.ok()) {
            ::close(master);
            ::close(slave);
            GTEST_SKIP() << server.why();
        }
        std::unique_ptr<SerialDevice> device = make_port_device(server.address(0));
        std::string reason;
        ASSERT_EQ(device->open(LineParams{}, &reason), DeviceStatus::Ok) << reason;
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B4800));
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_NE(t.c_cflag & CSTOPB, 0u) << "2 stop bits";
        EXPECT_EQ(t.c_cflag & PARENB, 0u) << "no parity";
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "no flow control";

        // Out: the bytes arrive once each at the line.
        for (uint8_t b : {uint8_t{0xFF}, uint8_t{'A'}, uint8_t{0xFF}})
            ASSERT_EQ(device->write_byte(b), DeviceStatus::Ok);
        std::string got;
        for (int tries = 0; tries < 50 && got.size() < 3; ++tries) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, std::string("\xFF"
                                   "A"
                                   "\xFF"));
        // In: what the line sends arrives once each.
        ASSERT_EQ(::write(master,
                          "\xFF\xFF"
                          "B",
                          3),
                  3);
        std::string back;
        for (int tries = 0; tries < 50 && back.size() < 3; ++tries) {
            ASSERT_NE(device->wait_readable(clock_now().now_ms() + 100), DeviceStatus::Hangup);
            uint8_t buf[16];
            int n = 0;
            ASSERT_EQ(device->read_available(buf, sizeof buf, &n), DeviceStatus::Ok);
            back.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        EXPECT_EQ(back, std::string("\xFF\xFF"
                                    "B"));
        device->close();
    }
    ::close(master);
    ::close(slave);
}

// A listener that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = -1;
};

// A Telnet server that takes the COM port option and then never answers a
// line setting: it agrees to every option the client offers (and offers the
// COM port one back), and says nothing else. Serves one connection after
// another on a thread of its own until it goes.
class MuteComPortServer {
public:
    MuteComPortServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~MuteComPortServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    void serve() {
        constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, COM_PORT = 44;
        int client = -1;
        while (!stop_) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {client, POLLIN, 0}};
            if (::poll(p, client >= 0 ? 2 : 1, 50) <= 0) continue;
            if (p[0].revents & POLLIN) {
                if (client >= 0) ::close(client);
                client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            }
            if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                unsigned char buf[256];
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0) {
                    ::close(client);
                    client = -1;
                    continue;
                }
                for (ssize_t i = 0; i + 2 < n; i++) {
                    if (buf[i] != IAC || (buf[i + 1] != WILL && buf[i + 1] != DO)) continue;
                    const unsigned char opt = buf[i + 2];
                    const unsigned char answer[3] = {IAC, buf[i + 1] == WILL ? DO : (opt == COM_PORT ? WILL : WONT),
                                                     opt};
                    (void)!::write(client, answer, sizeof answer);
                    i += 2;
                }
            }
        }
        if (client >= 0) ::close(client);
    }
    int fd_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A server that takes the COM port option and never confirms the line's
// speed: the run ends with its notice, and leaves nothing open.
TEST(RemoteLine, AServerThatNeverConfirmsTheLineIsToldAndLeavesNothingOpen) {
    // gensio's one-time setup keeps a selector of its own for the life of
    // the process: a first remote port makes it, before the count.
    {
        std::unique_ptr<SerialDevice> first =
            make_port_device("rfc2217://127.0.0.1:" + std::to_string(free_tcp_port()));
        std::string why;
        (void)first->open(LineParams{}, &why);
    }
    const std::vector<std::string> before = open_fds();
    {
        MuteComPortServer server;
        ASSERT_GT(server.port(), 0);
        const std::string address = "rfc2217://127.0.0.1:" + std::to_string(server.port());
        RecordingNotifier n;
        RadioLink link(address, n);
        RadioRecord working{}, out{};
        default_record(working);
        const RunResult run = run_read(link, 1, working, out);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(notice_texts(n), (std::vector<std::string>{"Error, PC COM port initialisation error, try again.",
                                                             "Error, " + address + ": the server does not answer"}));
    }
    EXPECT_EQ(open_fds(), before) << "nothing is left open";
}

// A line opened on one thread and closed on another (a fleet's worker and
// the command that ends it) leaves every thread's signals as they were.
TEST(RemoteLine, ALineOpenedOnOneThreadAndClosedOnAnotherLeavesTheSignalsAlone) {
    SilentServer server;
    ASSERT_GT(server.port(), 0);
    auto pipe_blocked = [] {
        sigset_t now;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
        return sigismember(&now, SIGPIPE) == 1;
    };
    ASSERT_FALSE(pipe_blocked());
    std::unique_ptr<SerialDevice> device = make_port_device("tcp://127.0.0.1:" + std::to_string(server.port()));
    std::string why;
    ASSERT_EQ(device->open(LineParams{}, &why), DeviceStatus::Ok) << why;
    bool closerBlocked = true;
    std::thread([&] {
        device->close();
        device.reset();
        closerBlocked = pipe_blocked();
    }).join();
    EXPECT_FALSE(pipe_blocked()) << "the thread that opened it";
    EXPECT_FALSE(closerBlocked) << "the thread that closed it";
}

// Each way a remote line fails ends the run with its notice, and leaves no
// descriptor open in the process. A connection cut in the middle of a read
// says what a cable pulled from a local port says.
TEST(RemoteLine, RefusedSilentAndCutConnectionsEndInTheirNotices) {
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    const int refused = free_tcp_port();
    Radio cutLocal({"--demo-config", "--disconnect-after", "20"});
    Radio cutRemote({"--demo-config", "--disconnect-after", "20"});
    ASSERT_FALSE(cutLocal.path().empty());
    ASSERT_FALSE(cutRemote.path().empty());
    Ser2netProcess server({{cutRemote.path()}});
    if (!server.ok()) GTEST_SKIP() << server.why();

    // What a local cable pulled after 20 commands says.
    std::vector<std::string> pulled;
    {
        RecordingNotifier n;
        RadioLink link(cutLocal.path(), n);
        RadioRecord working{}, out{};
        default_record(working);
        out = working;
        EXPECT_FALSE(run_read(link, 1, working, out).ok);
        pulled = notice_texts(n);
        ASSERT_FALSE(pulled.empty());
    }

    struct Case {
        const char* what;
        std::string address;
        std::vector<std::string> says;
    };
    const std::string r = "rfc2217://127.0.0.1:" + std::to_string(refused);
    const std::string s = "rfc2217://127.0.0.1:" + std::to_string(silent.port());
    const Case cases[] = {
        {"connection refused",
         r,
         {"Error, PC COM port initialisation error, try again.", "Error, " + r + ": connection refused"}},
        {"a server that accepts and never answers",
         s,
         {"Error, PC COM port initialisation error, try again.",
          "Error, " + s + ": no RFC 2217 answer from the server"}},
        {"a raw TCP server that accepts and never answers",
         "tcp://127.0.0.1:" + std::to_string(silent.port()),
         {"Error, Fail to login to radio, check PC radio connection and try again."}},
        {"the connection closed in the middle of the read", server.address(0), pulled},
    };
    // gensio's one-time setup keeps a selector of its own for the life of
    // the process: a first remote port makes it, before the counts.
    {
        std::unique_ptr<SerialDevice> first = make_port_device(r);
        std::string why;
        (void)first->open(LineParams{}, &why);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = open_fds();
        {
            RecordingNotifier n;
            RadioLink link(c.address, n);
            RadioRecord working{}, out{};
            default_record(working);
            out = working;
            const RunResult run = run_read(link, 1, working, out);
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(notice_texts(n), c.says);
        }
        EXPECT_EQ(open_fds(), before) << "nothing is left open";
    }
}

// ports --probe tells a server that holds small packets back (ser2net's own
// default accepter, without nodelay) and what to add to it; of one with
// nodelay it says nothing of the kind.
TEST(RemoteLine, PortsProbeTellsAServerThatHoldsSmallPacketsBack) {
    Radio a({"--demo-config", "--timing", "real"}), b({"--demo-config", "--timing", "real"});
    ASSERT_FALSE(a.path().empty());
    ASSERT_FALSE(b.path().empty());
    Ser2netProcess server({{a.path(), true, "9600n81", false}, {b.path(), true, "9600n81", true}});
    if (!server.ok()) GTEST_SKIP() << server.why();
    ScratchDir dir, config;
    ASSERT_EQ(::mkdir(config.file("zeprad").c_str(), 0700), 0);
    config.write("zeprad/config.toml",
                 "remote_ports = [\"" + server.address(0) + "\", \"" + server.address(1) + "\"]\n");
    CliRun run = run_cli({"ports", "--probe", "--json"}, {.dir = dir.path, .configHome = config.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    nlohmann::json held, prompt;
    for (const auto& p : j["ports"]) {
        if (p["path"] == server.address(0)) held = p;
        if (p["path"] == server.address(1)) prompt = p;
    }
    ASSERT_TRUE(held.is_object() && prompt.is_object()) << run.out;
    EXPECT_EQ(held["radio"]["model"], "V460") << held.dump();
    EXPECT_EQ(held["holds_small_packets"], true) << held.dump();
    EXPECT_NE(held.value("advice", "").find("add nodelay to its accepter's tcp"), std::string::npos) << held.dump();
    EXPECT_EQ(prompt["radio"]["model"], "V460") << prompt.dump();
    EXPECT_EQ(prompt["holds_small_packets"], false) << prompt.dump();
    EXPECT_FALSE(prompt.contains("advice")) << prompt.dump();
}

// ports --probe asks the remote lines of the settings file too, and tells
// the round trip a byte took.
TEST(RemoteLine, PortsProbeAsksTheSettingsFilesRemotePorts) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    Ser2netProcess server({{radio.path()}});
    if (!server.ok()) GTEST_SKIP() << server.why();
    const int refused = free_tcp_port();
    ScratchDir dir, config;
    ASSERT_EQ(::mkdir(config.file("zeprad").c_str(), 0700), 0);
    config.write("zeprad/config.toml", "remote_ports = [\"" + server.address(0) +
                                           "\", \"tcp://127.0.0.1:" + std::to_string(refused) + "\"]\n");
    CliRun run = run_cli({"ports", "--probe", "--json"}, {.dir = dir.path, .configHome = config.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);  // standard output is the JSON object alone
    nlohmann::json found, gone;
    for (const auto& p : j["ports"]) {
        if (p["path"] == server.address(0)) found = p;
        if (p["path"] == "tcp://127.0.0.1:" + std::to_string(refused)) gone = p;
    }
    ASSERT_TRUE(found.is_object()) << run.out;
    EXPECT_EQ(found["remote"], true);
    EXPECT_EQ(found["radio"]["model"], "V460");
    EXPECT_TRUE(found["round_trip_ms"].is_number()) << found.dump();
    ASSERT_TRUE(gone.is_object()) << run.out;
    EXPECT_TRUE(gone["radio"].is_null());
    EXPECT_NE(gone["reason"].get<std::string>().find("connection refused"), std::string::npos) << gone.dump();
    // Without --json, the table says the same.
    CliRun table = run_cli({"ports", "--probe"}, {.dir = dir.path, .configHome = config.path});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_NE(table.out.find(server.address(0) + "  remote  radio: V460 version 310  round trip "), std::string::npos)
        << table.out;

    // An entry that is no remote line is refused with its place in the file.
    config.write("zeprad/config.toml", "remote_ports = [\n  \"/dev/ttyUSB0\",\n]\n");
    CliRun bad = run_cli({"ports"}, {.dir = dir.path, .configHome = config.path});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("config.toml:2: remote_ports: /dev/ttyUSB0: not a remote port"), std::string::npos)
        << bad.err;
    // A text instead of a list is refused as the settings file's other faults are.
    config.write("zeprad/config.toml", "remote_ports = \"rfc2217://bench2:4001\"\n");
    CliRun text = run_cli({"ports"}, {.dir = dir.path, .configHome = config.path});
    EXPECT_EQ(text.exit, 2);
    EXPECT_NE(text.err.find("config.toml:1: remote_ports must be a list of non-empty texts in quotes"),
              std::string::npos)
        << text.err;
}

}  // namespace
