/*
 * Starts ser2net on a configuration written for the given lines and waits until it listens on
 * every chosen port. The constructor picks a port for each line, writes the YAML, forks and then
 * polls; a failure puts its message in why_, which ok() needs empty. lines_ and ports_ run in
 * parallel, so one index names the same line in both. pid_ stays positive only while there is a
 * child to reap, so stop() and kill_now() can be called again and do nothing.
 */
#include "support/ser2net_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The monotonic clock keeps the deadlines right when the system's time is changed.
int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The ser2net program on the PATH's usual places, or empty.
std::string find_ser2net() {
    for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

// Whether something listens on 127.0.0.1:port (from /proc/net/tcp).
bool listening(int port) {
    std::ifstream f("/proc/net/tcp");
    std::string line;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::getline(f, line);  // the heading
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state;
        in >> slot >> local >> remote >> state;
        // 0A is the LISTEN state; a connection on the same local port has another state and does
        // not count.
        if (local == want && state == "0A") return true;
    }
    return false;
}

// waitpid gives 0 while the child runs. Once the child has ended this call reaps it, so the caller
// must then forget the pid.
bool alive(pid_t pid) {
    int st = 0;
    return ::waitpid(pid, &st, WNOHANG) == 0;
}

}  // namespace

int free_tcp_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system choose a free port, which getsockname reads back.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

Ser2netProcess::Ser2netProcess(const std::vector<Line>& lines) : lines_(lines) {
    const std::string program = find_ser2net();
    if (program.empty()) {
        why_ = "ser2net is not installed (Debian package ser2net)";
        return;
    }
    char dir[] = "/tmp/zeprad-ser2net-XXXXXX";
    if (!::mkdtemp(dir)) {
        why_ = "no scratch folder for ser2net";
        return;
    }
    dir_ = dir;
    std::ostringstream yaml;
    yaml << "%YAML 1.1\n---\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        const int port = free_tcp_port();
        if (port <= 0) {
            why_ = "no free TCP port for ser2net";
            return;
        }
        ports_.push_back(port);
        yaml << "connection: &line" << i << "\n"
             << "  accepter: " << (lines_[i].rfc2217 ? "telnet(rfc2217)," : "")
             << (lines_[i].nodelay ? "tcp(nodelay)," : "tcp,") << "127.0.0.1," << port << "\n"
             << "  connector: serialdev," << lines_[i].device << "," << lines_[i].settings << ",local\n"
             << "  options:\n"
             << "    chardelay: false\n";
    }
    {
        // The block closes the file, and so flushes it, before ser2net reads it.
        std::ofstream f(dir_ + "/ser2net.yaml");
        f << yaml.str();
    }
    // The paths are built before the fork, so the child has only system calls to make before
    // execl.
    const std::string config = dir_ + "/ser2net.yaml";
    const std::string pidFile = dir_ + "/ser2net.pid";
    const std::string logFile = dir_ + "/ser2net.log";
    pid_ = ::fork();
    if (pid_ < 0) {
        why_ = "fork failed";
        return;
    }
    if (pid_ == 0) {
        // A test program that is killed takes its ser2net with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        // -n: in the foreground; -u: no UUCP lock files; -P: its pid file here.
        ::execl(program.c_str(), program.c_str(), "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int64_t deadline = now_ms() + 10'000;
    for (;;) {
        bool all = true;
        for (int port : ports_) all = all && listening(port);
        if (all) return;
        // A failed execl ends up here too, as the child then exits with 127. alive() has reaped
        // it, so pid_ is dropped.
        if (!alive(pid_)) {
            pid_ = -1;
            why_ = "ser2net did not start: " + log();
            return;
        }
        if (now_ms() >= deadline) {
            why_ = "ser2net did not listen within 10 seconds: " + log();
            stop();
            return;
        }
        ::poll(nullptr, 0, 20);
    }
}

Ser2netProcess::~Ser2netProcess() {
    stop();
    if (!dir_.empty()) {
        // rmdir removes only an empty folder, so any further file made in it must join this list.
        for (const char* f : {"/ser2net.yaml", "/ser2net.pid", "/ser2net.log"}) ::unlink((dir_ + f).c_str());
        ::rmdir(dir_.c_str());
    }
}

std::string Ser2netProcess::address(size_t i) const {
    return std::string(lines_[i].rfc2217 ? "rfc2217://" : "tcp://") + "127.0.0.1:" + std::to_string(ports_[i]);
}

std::string Ser2netProcess::log() const {
    std::ifstream f(dir_ + "/ser2net.log");
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void Ser2netProcess::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    // A signal can interrupt the wait; it is repeated so that the killed child is reaped.
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

void Ser2netProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const int64_t deadline = now_ms() + 5'000;
    // alive() reaps the child when it ends, so no further wait follows the loop.
    while (alive(pid_)) {
        if (now_ms() >= deadline) {
            kill_now();
            return;
        }
        ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
}
