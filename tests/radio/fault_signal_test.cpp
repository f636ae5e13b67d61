// Signals that end the real program (the built binary in a tmux pane, COM1
// a pseudo-terminal served by zeprad-radiosim) in the middle of a radio run
// and in the middle of a form: the program ends by that signal, the terminal
// is put back, the serial device gets back the settings it had, and no
// partial data file is left behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string SIMULATOR = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

// Runs argv with its standard output collected; the exit status, -1 when it
// could not run.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool tmux_available() { return run({"tmux", "-V"}) == 0; }

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The simulated radio on a new pseudo-terminal, until the test ends.
struct Simulator {
    pid_t pid = -1;
    std::string path;  // the device side, COM1 of the program
    explicit Simulator(const std::vector<std::string>& options) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> argv = {SIMULATOR};
            argv.insert(argv.end(), options.begin(), options.end());
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        // The first line of its output names the device.
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 5000) > 0) {
            char buf[256];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (line.find('\n') != std::string::npos) path = line.substr(0, line.find('\n'));
    }
    ~Simulator() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

// The program in a detached tmux pane of 80 x 25 with its own tmux server.
// The pane's shell writes the program's process id to a file, and when the
// program has ended prints "EXITED <status>" and the terminal's settings.
class Pane {
public:
    Pane(const std::string& dir, const std::vector<std::string>& args) : dir_(dir) {
        static int counter = 0;
        socket_ = "zeprad-signal-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        std::string program = quote(ZEPRAD_BINARY);
        for (const std::string& a : args) program += " " + quote(a);
        const std::string script = "cd " + quote(dir) + " && sh -c 'echo $$ > .pid; exec \"$0\" \"$@\"' " +
                                   program + "; echo EXITED $?; stty -a; sleep 600";
        ok_ = tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "p", "env", "TERM=tmux-256color",
                    "sh", "-c", script}) == 0;
    }
    ~Pane() { tmux({"kill-server"}); }
    bool ok() const { return ok_; }

    std::string capture() const {
        std::string out;
        tmux({"capture-pane", "-p", "-t", "p"}, &out);
        return out;
    }
    bool wait_for(const std::string& text, int timeout_ms = 10000) const {
        for (int waited = 0;; waited += 50) {
            if (capture().find(text) != std::string::npos) return true;
            if (waited >= timeout_ms) return false;
            pause_ms(50);
        }
    }
    void keys(const std::vector<std::string>& keys) const {
        std::vector<std::string> argv = {"send-keys", "-t", "p"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        tmux(argv);
    }
    pid_t program_pid() const {
        std::ifstream in(dir_ + "/.pid");
        long pid = 0;
        in >> pid;
        return static_cast<pid_t>(pid);
    }
    // The status the pane's shell reported, -1 when the program has not ended.
    int exit_status(int timeout_ms = 10000) const {
        for (int waited = 0;; waited += 50) {
            std::string screen = capture();
            size_t at = screen.find("EXITED ");
            if (at != std::string::npos) return std::atoi(screen.c_str() + at + 7);
            if (waited >= timeout_ms) return -1;
            pause_ms(50);
        }
    }
    // The terminal's settings after the program: canonical input and echo on.
    bool terminal_put_back() const {
        std::string screen = capture();
        auto has = [&](const std::string& word) {
            size_t at = 0;
            while ((at = screen.find(word, at)) != std::string::npos) {
                bool start = at == 0 || screen[at - 1] == ' ' || screen[at - 1] == '\n';
                bool end = at + word.size() >= screen.size() || screen[at + word.size()] == ' ' ||
                           screen[at + word.size()] == '\n' || screen[at + word.size()] == ';';
                if (start && end) return true;
                at += word.size();
            }
            return false;
        };
        return has("icanon") && has("echo") && !has("-icanon") && !has("-echo");
    }
    std::string alternate_screen() const {
        std::string out;
        tmux({"display-message", "-p", "-t", "p", "#{alternate_on}"}, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

private:
    int tmux(std::vector<std::string> args, std::string* out = nullptr) const {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return run(args, out);
    }
    std::string dir_;
    std::string socket_;
    bool ok_ = false;
};

struct Scratch {
    std::string path;
    Scratch() {
        std::string t = std::filesystem::temp_directory_path().string() + "/zeprad-signal-XXXXXX";
        if (mkdtemp(t.data())) path = t;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    bool partial_save_left() const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path, ec))
            if (e.path().filename().string().rfind(".zeprad-save-", 0) == 0) return true;
        return false;
    }
};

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

enum class Where { RadioRun, Form };

struct SignalCase {
    const char* what;
    int signal;
    Where where;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class SignalEndsTheProgram : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEndsTheProgram, TerminalAndDevicePutBackNoPartialFile) {
    const SignalCase& c = GetParam();
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    if (access(SIMULATOR.c_str(), X_OK) != 0) GTEST_SKIP() << "zeprad-radiosim is not built";

    // The radio never ends its reply to the first channel query, so that a
    // read run is still waiting on the line when the signal comes.
    Simulator sim({"--never-end", "C00"});
    ASSERT_FALSE(sim.path.empty()) << "the simulated radio gave no device";
    int holder = ::open(sim.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    termios before = holder_settings(holder);
    ASSERT_EQ(tcsetattr(holder, TCSANOW, &before), 0);
    tcgetattr(holder, &before);

    Scratch dir;
    ASSERT_FALSE(dir.path.empty());
    Pane pane(dir.path, {"--com1", sim.path});
    ASSERT_TRUE(pane.ok());
    ASSERT_TRUE(pane.wait_for("V400 Radio Programmer")) << pane.capture();
    pane.keys({"x"});
    ASSERT_TRUE(pane.wait_for(" load a file ")) << pane.capture();
    if (c.where == Where::RadioRun) {
        pane.keys({"Right"});
        ASSERT_TRUE(pane.wait_for(" read radio ")) << pane.capture();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for("COM PORT #1")) << pane.capture();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for("reading radio data, please wait")) << pane.capture();
        // The link is open: the device has the link's settings now.
        termios during{};
        tcgetattr(holder, &during);
        EXPECT_EQ(during.c_lflag & ICANON, 0u) << "the run has the device in raw mode";
    } else {
        pane.keys({"Right", "Right"});
        ASSERT_TRUE(pane.wait_for("RADIO   - specifications")) << pane.capture();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for("Selcall active")) << pane.capture();
    }

    const pid_t pid = pane.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
    EXPECT_EQ(pane.exit_status(), 128 + c.signal) << pane.capture();
    EXPECT_TRUE(pane.terminal_put_back()) << pane.capture();
    EXPECT_EQ(pane.alternate_screen(), "0");
    EXPECT_FALSE(dir.partial_save_left());

    termios after{};
    tcgetattr(holder, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the device's settings are put back";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (ioctl(holder, TIOCGEXCL, &exclusive) == 0) {
        EXPECT_EQ(exclusive, 0) << "the device is not left exclusive";
    }
#endif
    ::close(holder);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalEndsTheProgram,
    ::testing::Values(SignalCase{"SIGTERM during a radio run", SIGTERM, Where::RadioRun},
                      SignalCase{"SIGHUP during a radio run", SIGHUP, Where::RadioRun},
                      SignalCase{"SIGINT during a radio run", SIGINT, Where::RadioRun},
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
