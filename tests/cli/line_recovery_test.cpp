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
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include <nlohmann/json.hpp>
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

// A read killed at each of these moments (as its progress line shows them:
// in the opening, in the first queries, among the channels, near its end),
// then the next read of the same radio must succeed at its first try.
TEST(LineRecovery, AReadKilledAtAnyMomentLeavesTheNextRunWorking) {
    RadiosimProcess radio(SIMULATOR, {"--pty", "--demo-config", "--timing", "real"});
    ASSERT_FALSE(radio.path.empty());
    for (const char* moment :
         {"reading radio data", "reading          5 commands", "reading        2", "reading        5"}) {
        SCOPED_TRACE(moment);
        ScratchDir dir;
        CliRun killed =
            run_cli({"read", "--port", radio.path, "-o", "killed.dat", "--no-history"},
                    {.stderrTerminal = true, .dir = dir.path, .killSignal = SIGKILL, .killWhenShown = {moment}});
        EXPECT_EQ(killed.exit, 128 + SIGKILL) << killed.err;
        CliRun next = run_cli({"read", "--port", radio.path, "-o", "next.dat", "--no-history"}, {.dir = dir.path});
        EXPECT_EQ(next.exit, 0) << next.err;
        EXPECT_TRUE(dir.exists("next.dat"));
    }
}
// Runs zeprad as the unprivileged user nobody (the exclusive mode of a
// terminal does not hold root back), from a copy in `home` (a folder nobody
// may enter: the clone, and the program built in it, may sit in one only
// root may enter), with its settings and state folders there too; its
// standard error, or "" when it could not be run.
std::string run_as_nobody(const std::vector<std::string>& args, const std::string& home, int* status) {
    const std::string binary = home + "/zeprad";
    {
        std::ifstream from(ZEPRAD_BINARY, std::ios::binary);
        std::ofstream to(binary, std::ios::binary);
        to << from.rdbuf();
        if (!from || !to) return "";
    }
    if (::chmod(binary.c_str(), 0755) != 0 || ::chmod(home.c_str(), 0777) != 0) return "";
    int pipefd[2];
    if (::pipe(pipefd) != 0) return "";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 2);
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        std::vector<std::string> all = {
            "runuser", "-u", "nobody", "--", "/usr/bin/env", "XDG_CONFIG_HOME=" + home, "XDG_STATE_HOME=" + home,
            binary};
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
    for (const Case& c :
         {Case{"left by a killed run", false, "left exclusive by an earlier run; unplug and replug the adapter"},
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
        if (c.lockHeld) { ASSERT_EQ(::flock(slave, LOCK_EX | LOCK_NB), 0); }
        ASSERT_EQ(::ioctl(slave, TIOCEXCL), 0);
        if (!c.lockHeld) {
            ::close(slave);  // as a kill -9 would: the flag stays, the lock goes
            slave = -1;
        }
        ScratchDir dir;
        int status = -1;
        const std::string err =
            run_as_nobody({"read", "--port", path, "-o", dir.file("radio.dat"), "--no-history"}, dir.path, &status);
        EXPECT_EQ(status, 1) << err;
        EXPECT_NE(err.find(path + ": " + c.says), std::string::npos) << err;
        if (slave >= 0) ::close(slave);
        ::close(master);
    }
}

// A transcript without its time column: what crossed the line, in order.
std::string without_times(const std::string& log) {
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        const size_t after = at == std::string::npos ? std::string::npos : line.find(' ', at);
        out += (after == std::string::npos ? line : line.substr(after + 1)) + "\n";
    }
    return out;
}

// zeprad with args in dir, sent SIGINT `delay` ms after `trigger` (a file)
// appears; its exit status (128 + signal when one ended it), standard
// output and standard error. Bounded: a run that does not end is killed.
CliRun interrupt_when(const std::vector<std::string>& args, const std::string& dir, const std::string& trigger,
                      int delay) {
    CliRun r;
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // no settings file
        std::vector<std::string> all = {ZEPRAD_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ZEPRAD_BINARY, argv.data());
        ::_exit(127);
    }
    auto ended = [&](int* st) { return ::waitpid(pid, st, WNOHANG) == pid; };
    int st = 0;
    bool done = false;
    for (int i = 0; i < 600 && !done && ::access(trigger.c_str(), F_OK) != 0; ++i) {
        done = ended(&st);
        if (!done) ::usleep(50'000);
    }
    if (!done) {
        ::usleep(static_cast<useconds_t>(delay) * 1000);
        ::kill(pid, SIGINT);
        for (int i = 0; i < 600 && !done; ++i) {
            done = ended(&st);
            if (!done) ::usleep(50'000);
        }
    }
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        r.exit = -1;
    } else {
        r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    }
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// Ctrl-C in the middle of programming (once the radio has taken its first
// programming command, and then some way into the run): the command being
// sent goes out whole, the run says that the radio holds part of the
// configuration and what to do (with the backup's name), and the next run
// finds the radio holding no half line.
TEST(LineRecovery, CtrlCWhileProgrammingEndsTheCommandAndSaysWhatToDo) {
    struct Case {
        int delay;  // after the first programming command
        bool backup;
    };
    for (const Case& c : {Case{0, false}, Case{700, false}, Case{300, true}}) {
        SCOPED_TRACE(c.delay);
        ScratchDir dir, home;
        RadiosimProcess radio(SIMULATOR, {"--pty", "--timing", "real", "--memory", home.file("radio.mem")});
        ASSERT_FALSE(radio.path.empty());
        CliRun demo = run_cli({"read", "--demo", "-o", "fleet.dat", "--no-history"}, {.dir = dir.path});
        ASSERT_EQ(demo.exit, 0) << demo.err;
        std::vector<std::string> args = {"program", "fleet.dat", "--port", radio.path, "--json", "--no-history"};
        if (c.backup) args.insert(args.end(), {"--backup", "before.dat"});
        CliRun run = interrupt_when(args, dir.path, home.file("radio.mem"), c.delay);
        EXPECT_EQ(run.exit, 1) << run.err;
        std::string advice = "the radio now holds part of the configuration: program it again";
        if (c.backup) advice += " (what it held before is in before.dat)";
        EXPECT_NE(run.err.find("Error, " + advice + "."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Error, stopped by Ctrl-C."), std::string::npos) << run.err;
        nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << run.out;
        EXPECT_EQ(j.value("stopped", false), true) << run.out;
        EXPECT_EQ(j.value("partly_programmed", false), true) << run.out;
        EXPECT_EQ(j.value("advice", ""), advice) << run.out;

        CliRun next = run_cli({"read", "--port", radio.path, "-o", "after.dat", "--no-history", "--log", "next.log"},
                              {.dir = dir.path});
        EXPECT_EQ(next.exit, 0) << next.err;
        // What came back after the opening carriage return: its echo, and at
        // most the end of the last reply of the stopped run (a whole
        // command's: an empty reply); never an answer to half a line.
        const std::string log = without_times(dir.read("next.log"));
        const size_t cr = log.find("-> \\x0D\n<- ");
        ASSERT_NE(cr, std::string::npos) << log;
        std::string answer = log.substr(cr + 11, log.find('\n', cr + 11) - (cr + 11));
        for (size_t at = answer.find("\\x0D"); at != std::string::npos; at = answer.find("\\x0D")) answer.erase(at, 4);
        EXPECT_EQ(answer.find_first_not_of('.'), std::string::npos) << log;
        EXPECT_EQ(log.find("*ERR"), std::string::npos) << log;
    }
}

// The transcript of a radio in a fleet is the one its port gives alone:
// the fleet's stop, which cuts every wait into slices, adds nothing to it.
TEST(LineRecovery, AFleetRadiosTranscriptIsItsOnePortTranscript) {
    // A radio that waits for its login: the probe's wait for an echo ends
    // in a time-out, longer than a slice.
    RadiosimProcess second(SIMULATOR, {"--pty"});
    ASSERT_FALSE(second.path.empty());
    ScratchDir dir;
    RadiosimProcess again(SIMULATOR, {"--pty", "--login", "--demo-config"});
    ASSERT_FALSE(again.path.empty());
    CliRun one =
        run_cli({"read", "--port", again.path, "-o", "one.dat", "--no-history", "--log", "one.log"}, {.dir = dir.path});
    ASSERT_EQ(one.exit, 0) << one.err;
    RadiosimProcess fresh(SIMULATOR, {"--pty", "--login", "--demo-config"});
    ASSERT_FALSE(fresh.path.empty());
    ::mkdir(dir.file("logs").c_str(), 0755);
    CliRun fleet =
        run_cli({"read", "--port", fresh.path, "--port", second.path, "-o", "radios", "--no-history", "--log", "logs"},
                {.dir = dir.path});
    ASSERT_EQ(fleet.exit, 0) << fleet.err;
    const std::string stem = fresh.path.substr(fresh.path.rfind('/') + 1);
    std::string oneLog = without_times(dir.read("one.log"));
    std::string fleetLog = without_times(dir.read("logs/" + stem + ".log"));
    // The device names differ; the rest is the line.
    auto named = [](std::string log, const std::string& path) {
        for (size_t at = log.find(path); at != std::string::npos; at = log.find(path, at))
            log.replace(at, path.size(), "PORT");
        return log;
    };
    EXPECT_EQ(named(fleetLog, fresh.path), named(oneLog, again.path));
    // One time-out, the probe's, at the end of its whole wait (0.2 s): none
    // at the slices of a wait.
    size_t timeOuts = 0;
    for (size_t at = oneLog.find("!! time-out"); at != std::string::npos; at = oneLog.find("!! time-out", at + 1))
        ++timeOuts;
    EXPECT_EQ(timeOuts, 1u) << oneLog;
}

// A fleet radio that fails in the middle of its programming: its row in the
// summary, its own line and its JSON reason say what to do and where its
// backup is; the radio that was programmed says nothing of the kind.
TEST(LineRecovery, AFleetRadioLeftHalfProgrammedIsToldWithItsBackup) {
    RadiosimProcess good(SIMULATOR, {"--pty"});
    RadiosimProcess failing(SIMULATOR, {"--pty", "--err-on", "C05,"});  // refuses to program channel 5
    ASSERT_FALSE(good.path.empty());
    ASSERT_FALSE(failing.path.empty());
    ScratchDir dir;
    CliRun demo = run_cli({"read", "--demo", "-o", "fleet.dat", "--no-history"}, {.dir = dir.path});
    ASSERT_EQ(demo.exit, 0) << demo.err;
    CliRun run = run_cli({"program", "fleet.dat", "--port", good.path, "--port", failing.path, "--backup", "before",
                          "--no-history", "--json"},
                         {.dir = dir.path});
    EXPECT_EQ(run.exit, 1) << run.err;
    const std::string stem = failing.path.substr(failing.path.rfind('/') + 1);
    const std::string advice = "the radio now holds part of the configuration: program it again (what it held "
                               "before is in before/" +
                               stem + ".dat)";
    EXPECT_TRUE(dir.exists("before/" + stem + ".dat"));
    // Its line when it ends, and its row in the summary.
    size_t n = 0;
    for (size_t at = run.err.find(advice); at != std::string::npos; at = run.err.find(advice, at + 1)) ++n;
    EXPECT_GE(n, 2u) << run.err;
    nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << run.out;
    for (const auto& r : j["radios"]) {
        const bool isFailing = r.value("port", "") == failing.path;
        EXPECT_EQ(r.value("reason", "").find(advice) != std::string::npos, isFailing) << r.dump();
        EXPECT_EQ(r.value("partly_programmed", false), isFailing) << r.dump();
    }
}

}  // namespace
