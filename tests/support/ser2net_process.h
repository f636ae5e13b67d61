// ser2net 4, the network serial server, as a child process of a test: a
// YAML configuration in a scratch folder with one accepter on 127.0.0.1 per
// line, each leading to a serial device (a simulated radio's
// pseudo-terminal). Started by the constructor, stopped (SIGTERM, then
// SIGKILL) and its folder removed by the destructor, and ended by the
// system when the test program ends without it; every wait on it has a
// time limit. A test that finds it not started skips with why().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class Ser2netProcess {
public:
    struct Line {
        std::string device;                // the serial device the accepter leads to
        bool rfc2217 = true;               // telnet(rfc2217) accepter, or raw tcp
        std::string settings = "9600n81";  // the device's settings until a client sets them
        bool nodelay = true;               // the accepter's TCP has nodelay (ser2net's default has not)
    };
    explicit Ser2netProcess(const std::vector<Line>& lines);
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess&) = delete;
    Ser2netProcess& operator=(const Ser2netProcess&) = delete;

    bool ok() const { return pid_ > 0 && why_.empty(); }
    // Why it is not running (for GTEST_SKIP).
    const std::string& why() const { return why_; }
    // The address of line i: "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
    std::string address(size_t i) const;
    int tcp_port(size_t i) const { return ports_[i]; }
    // What ser2net printed so far.
    std::string log() const;
    // Ends it at once (SIGKILL): every connection it holds is cut.
    void kill_now();
    pid_t pid() const { return pid_; }

private:
    void stop();

    std::string dir_;
    std::vector<Line> lines_;
    std::vector<int> ports_;
    pid_t pid_ = -1;
    std::string why_;
};

// A TCP port on 127.0.0.1 that nothing listens on (at the time of asking).
int free_tcp_port();
