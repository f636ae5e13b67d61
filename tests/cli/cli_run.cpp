/*
 * Starts the built program as a child process and gathers what it wrote and how it ended. run_cli
 * prepares capture files or a pseudo-terminal, forks, and then loops: it looks for the child's
 * end, enforces the time limit, asks whether the moment for the signal has come, and waits
 * briefly. Terminal output is drained on each turn of that loop, because the stopping conditions
 * look at run.err as it grows; what goes to the capture files is put into the result after the
 * child has ended.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"

#ifndef ZEPRAD_BINARY
#error ZEPRAD_BINARY must name the built program
#endif

namespace {

int64_t mono_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Rewinds first, and the child shares this offset through fork and dup2, so run_cli calls it only
// once the child has been reaped.
std::string slurp_fd(int fd) {
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Needs a non-blocking descriptor: on a blocking one the read after the last waiting byte would
// hang instead of ending with EAGAIN.
void drain(int fd, std::string* into) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into->append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN, EIO (the other side closed) or end
    }
}

// What a file has gained since *seen, read without moving the offset the
// child writes at.
void read_new(int fd, std::string* seen) {
    char buf[4096];
    for (;;) {
        // The text gathered so far doubles as the position: with 120 bytes in *seen the next read
        // starts at byte 120, so nothing else may be added to that string.
        const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(seen->size()));
        if (n > 0) {
            seen->append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// The texts may appear in any order. An empty list counts as shown, which is why run_cli tests for
// an empty killWhenShown before asking.
bool shows_all(const std::string& text, const std::vector<std::string>& wanted) {
    for (const std::string& w : wanted)
        if (text.find(w) == std::string::npos) return false;
    return true;
}

}  // namespace

CliRun run_cli(const std::vector<std::string>& args, const CliRunOptions& options) {
    CliRun run;
    char outName[] = "/tmp/zeprad-cli-out-XXXXXX";
    char errName[] = "/tmp/zeprad-cli-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    // The names go at once; the open descriptors keep the files alive until they are closed, so
    // nothing stays in /tmp even if the test dies.
    unlink(outName);
    unlink(errName);
    int master = -1, slave = -1;
    if (options.stderrTerminal) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return run;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::string> all = {ZEPRAD_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Made on the first call and shared by later runs of the same test program, so runs without a
    // stateHome of their own see the state earlier ones left.
    static const ScratchDir scratchState;
    const std::string state = scratchState.path;
    pid_t pid = fork();
    if (pid == 0) {
        // A failure before the program starts has a status of its own: 126 for the directory, 125
        // for the stdoutTo file, 127 for execv. _exit skips the exit handlers and static
        // destructors, which belong to the parent.
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        // The machine's own settings file stays out of the test.
        const std::string config = options.configHome.empty() ? std::string("/nonexistent") : options.configHome;
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Nor does the history of the machine's user get the test's runs.
        setenv("XDG_STATE_HOME", options.stateHome.empty() ? state.c_str() : options.stateHome.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (!options.stdoutTo.empty()) {
            const int to = open(options.stdoutTo.c_str(), O_WRONLY);
            if (to < 0) _exit(125);
            dup2(to, 1);
        } else {
            dup2(outFd, 1);
        }
        dup2(options.stderrTerminal ? slave : errFd, 2);
        if (options.stderrTerminal) {
            setsid();  // the pty is the terminal of the child alone
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (slave >= 0) close(slave);
    const int64_t start = mono_ms();
    // Keeps the signal to one per run; the loop then goes on until the child ends or the time
    // limit is reached.
    bool signalled = false;
    std::string errSeen;  // standard error so far, when it goes to a file
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        const int64_t now = mono_ms();
        if (now - start > options.timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.exit = -1;
            if (master >= 0) {
                drain(master, &run.err);
                close(master);
            }
            run.out = slurp_fd(outFd);
            close(outFd);
            close(errFd);
            return run;
        }
        if (!signalled && !options.killWhenShown.empty()) {
            if (master < 0) read_new(errFd, &errSeen);
            if (shows_all(master >= 0 ? run.err : errSeen, options.killWhenShown)) {
                kill(pid, options.killSignal);
                signalled = true;
            }
        }
        if (!signalled && options.killWhen) {
            if (master < 0) read_new(errFd, &errSeen);
            if (options.killWhen(master >= 0 ? run.err : errSeen)) {
                kill(pid, options.killSignal);
                signalled = true;
            }
        }
        // Wait for terminal output or a short while; the child's end shows
        // at the next waitpid.
        if (master >= 0) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, 20);
            drain(master, &run.err);
        } else {
            timespec ts{0, 10'000'000};
            nanosleep(&ts, nullptr);
        }
    }
    // A child ended by SIGTERM gives 128 + 15 = 143; one that catches the signal and exits gives
    // the status it chose.
    if (WIFEXITED(status))
        run.exit = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exit = 128 + WTERMSIG(status);
    if (master >= 0) {
        // The loop breaks before it drains, so whatever the child wrote in its last moments is
        // still waiting here.
        drain(master, &run.err);
        close(master);
    } else {
        run.err = slurp_fd(errFd);
    }
    run.out = slurp_fd(outFd);
    close(outFd);
    close(errFd);
    return run;
}

std::string joined_args(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    return line;
}

std::string demo_data_file() {
    RadioRecord r;
    demo_record(r);
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}
