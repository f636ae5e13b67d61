// A radio line after a run that did not end as it should: killed (kill -9)
// at any moment, with real line timing, so that the radio may be sending
// the answer to a query while the next run opens the port, or hold half a
// command line; and a port left in exclusive mode by a killed run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

// A read killed at each of these moments (milliseconds after its start: in
// the opening, in the first queries, among the channels, near its end),
// then the next read of the same radio must succeed at its first try.
TEST(LineRecovery, AReadKilledAtAnyMomentLeavesTheNextRunWorking) {
    RadiosimProcess radio(SIMULATOR, {"--pty", "--demo-config", "--timing", "real"});
    ASSERT_FALSE(radio.path.empty());
    for (const int delay : {150, 420, 1230, 2710, 3870}) {
        SCOPED_TRACE(delay);
        ScratchDir dir;
        CliRun killed = run_cli({"read", "--port", radio.path, "-o", "killed.dat", "--no-history"},
                                {.dir = dir.path, .killAfterMs = delay, .killSignal = SIGKILL});
        EXPECT_EQ(killed.exit, 128 + SIGKILL) << killed.err;
        CliRun next = run_cli({"read", "--port", radio.path, "-o", "next.dat", "--no-history"}, {.dir = dir.path});
        EXPECT_EQ(next.exit, 0) << next.err;
        EXPECT_TRUE(dir.exists("next.dat"));
    }
}
// Runs zeprad as the unprivileged user nobody (the exclusive mode of a
// terminal does not hold root back); its standard error, or "" when it
// could not be run.
std::string run_as_nobody(const std::vector<std::string>& args, int* status) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 2);
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        std::vector<std::string> all = {"runuser", "-u", "nobody", "--", ZEPRAD_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("runuser", argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// A port in exclusive mode refuses every open but root's. When no run holds
// its lock, it was left so by a run that was killed, and the message says
// what to do; when one holds it, the port is in use.
TEST(LineRecovery, APortLeftExclusiveIsToldApartFromOneInUse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a port exclusive for another user";
    if (::access("/usr/sbin/runuser", X_OK) != 0 && ::access("/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "runuser is not installed";
    struct Case {
        const char* what;
        bool lockHeld;
        const char* says;
    };
    for (const Case& c : {Case{"left by a killed run", false, "left exclusive by an earlier run; unplug and replug the adapter"},
                          Case{"held by a run", true, "in use by another program"}}) {
        SCOPED_TRACE(c.what);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const std::string path = ::ptsname(master);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        if (c.lockHeld) {
            ASSERT_EQ(::flock(slave, LOCK_EX | LOCK_NB), 0);
        }
        ASSERT_EQ(::ioctl(slave, TIOCEXCL), 0);
        if (!c.lockHeld) {
            ::close(slave);  // as a kill -9 would: the flag stays, the lock goes
            slave = -1;
        }
        ScratchDir dir;
        ::chmod(dir.path.c_str(), 0777);
        int status = -1;
        const std::string err =
            run_as_nobody({"read", "--port", path, "-o", dir.file("radio.dat"), "--no-history"}, &status);
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find(path + ": " + c.says), std::string::npos) << err;
        if (slave >= 0) ::close(slave);
        ::close(master);
    }
}

}  // namespace
