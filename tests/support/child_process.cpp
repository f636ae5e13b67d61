/*
 * Forks a child that execs the program, and reaps it with waitpid in running() or end(). Either
 * one then sets pid_ to -1, so later calls, the destructor's included, signal nothing.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

int status_of(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    // A child ended by SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& dir) {
    // The pointers in list point into args; both are built before the fork so the child need not
    // allocate.
    std::vector<std::string> args = argv;
    std::vector<char*> list;
    for (std::string& a : args) list.push_back(a.data());
    list.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Exit status 126 marks a failed setup, 127 a failed execv.
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(list[0], list.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() { (void)end(SIGKILL); }

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == 0) return true;
    if (w == pid_) status_ = status_of(st);
    pid_ = -1;
    return false;
}

int ChildProcess::end(int sig) {
    if (!running()) return status_;
    ::kill(pid_, sig);
    int st = 0;
    pid_t w;
    while ((w = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {}
    if (w == pid_) status_ = status_of(st);
    pid_ = -1;
    return status_;
}
