// A program run as a child process in a folder, its output thrown away,
// that the test watches while it works and ends when it likes. Whatever way
// the test ends (an ASSERT on the way included), the child is killed
// (SIGKILL) and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    // argv[0] is the program's path.
    ChildProcess(const std::vector<std::string>& argv, const std::string& dir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Whether it still runs (false once it has ended, with its status kept).
    bool running();
    // Sends sig (unless it has ended) and waits for the end: the exit
    // status, 128 + the signal's number when a signal ended it, -1 when it
    // never started.
    int end(int sig);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};
