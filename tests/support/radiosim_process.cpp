/*
 * Runs a tool as a child process with its standard output on a pipe, and takes the first whole
 * line on that pipe as the sign that it is ready. start() fills pid_ and out_; wait_exit() reaps
 * the child, closes the pipe and stores status_, and stop() calls it after each signal. A pid_
 * above zero marks a child still to be waited for, so once it is -1 both methods just return the
 * stored status.
 */
#include "support/radiosim_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

RadiosimProcess::RadiosimProcess(const std::string& tool, const std::vector<std::string>& options) {
    std::string line;
    if (start(tool, options, &line)) path = line;
}

bool RadiosimProcess::start(const std::string& tool, const std::vector<std::string>& options, std::string* line) {
    line->clear();
    int out[2];
    if (pipe(out) != 0) return false;
    std::vector<std::string> all = {tool};
    all.insert(all.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    if (pid_ == 0) {
        dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    ::close(out[1]);
    // The read end stays open while the process lives, so that what it
    // prints later never meets a closed pipe.
    out_ = out[0];
    const int64_t deadline = now_ms() + 10'000;
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the pipe. A read of
        // 0 means that the output ended before the line was whole.
        const ssize_t n = ::read(out_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

int RadiosimProcess::wait_exit(int64_t within_ms) {
    if (pid_ <= 0) return status_;
    const int64_t deadline = now_ms() + within_ms;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            if (out_ >= 0) ::close(out_);
            out_ = -1;
            return status_;
        }
        if (r < 0 && errno != EINTR) {  // not our child (any more): nothing to wait for
            pid_ = -1;
            if (out_ >= 0) ::close(out_);
            out_ = -1;
            return status_;
        }
        if (now_ms() >= deadline) return -1;
        poll(nullptr, 0, 10);
    }
}

int RadiosimProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (wait_exit(10'000) < 0) {
            kill(pid_, SIGKILL);
            wait_exit(10'000);
        }
    }
    return status_;
}
