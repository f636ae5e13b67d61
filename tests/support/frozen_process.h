// A process held still (SIGSTOP) while the object lives: a server that has
// gone silent without closing its connections. SIGCONT when it goes.
#pragma once

#include <signal.h>
#include <sys/types.h>

class FrozenProcess {
public:
    explicit FrozenProcess(int pid) : pid_(pid > 0 && ::kill(pid, SIGSTOP) == 0 ? pid : 0) {}
    ~FrozenProcess() { thaw(); }
    FrozenProcess(const FrozenProcess&) = delete;
    FrozenProcess& operator=(const FrozenProcess&) = delete;
    bool frozen() const { return pid_ != 0; }
    void thaw() {
        if (pid_) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    int pid_;
};
