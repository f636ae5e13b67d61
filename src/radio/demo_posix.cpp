// --demo: the standalone simulated radio as a child process on a new
// pseudo-terminal, taken as COM1 for the rest of the run.
#include "radio/serial_device.h"
#include "radio/demo.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"

namespace {

constexpr const char* SIMULATOR = "zeprad-radiosim";
constexpr int64_t START_WAIT_MS = 5000;  // for the simulator to tell its device
constexpr int STOP_WAIT_MS = 2000;       // for it to end after SIGTERM

pid_t child = -1;
std::string tool_override;

std::string simulator_path() {
    if (!tool_override.empty()) return tool_override;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return SIMULATOR;
    buf[n] = '\0';
    std::string exe(buf);
    size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + SIMULATOR;
}

// Wait (blocking in the OS) until the child has ended or ms have passed.
bool wait_child_exit(pid_t pid, int ms) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
#ifdef SYS_pidfd_open
    int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pfd >= 0) {
        pollfd p{pfd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        ::close(pfd);
        return waitpid(pid, &status, WNOHANG) == pid;
    }
#endif
    // No process descriptors: give it the time once, then look.
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1'000'000L
    };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    return waitpid(pid, &status, WNOHANG) == pid;
}

// The first line the child writes, within the start wait; false on end of
// output, an error or the deadline.
bool read_first_line(int fd, std::string* line) {
    const int64_t deadline = clock_now().now_ms() + START_WAIT_MS;
    line->clear();
    for (;;) {
        int64_t left = deadline - clock_now().now_ms();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return !line->empty();
        if (c == '\n') return true;
        if (line->size() < 4096) line->push_back(c);
    }
}

}  // namespace

// Tests run the simulator from the build tree.
void demo_set_simulator(const std::string& path) { tool_override = path; }

int demo_start(std::string* reason) {
    demo_stop();
    const std::string tool = simulator_path();
    if (access(tool.c_str(), X_OK) != 0) {
        if (reason) *reason = "cannot find the simulated radio " + tool;
        return 0;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        if (reason) *reason = std::string("cannot start the simulated radio: ") + errno_text(errno);
        return 0;
    }
    // The radio holds the demo configuration (a V460 of a small fleet).
    std::vector<std::string> args = {SIMULATOR, "--pty", "--timing", "real", "--demo-config"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        if (reason) *reason = std::string("cannot start the simulated radio: ") + errno_text(errno);
        return 0;
    }
    if (pid == 0) {
        // The simulator ends with the program, however the program ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // Its output after the first line goes nowhere: later writes fail
        // quietly instead of stopping it.
        signal(SIGPIPE, SIG_IGN);
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    child = pid;
    std::string line;
    bool got = read_first_line(out[0], &line);
    ::close(out[0]);
    if (!got || line.empty() || line[0] != '/') {
        demo_stop();
        if (reason) {
            *reason = "the simulated radio did not start";
            if (!line.empty()) *reason += ": " + line;
        }
        return 0;
    }
    program_options().com1 = line;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(demo_stop);
    }
    return 1;
}

void demo_stop() {
    if (child <= 0) return;
    pid_t pid = child;
    child = -1;
    kill(pid, SIGTERM);
    if (!wait_child_exit(pid, STOP_WAIT_MS)) {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
}
