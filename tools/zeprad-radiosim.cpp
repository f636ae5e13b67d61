// zeprad-radiosim: a simulated V400 radio on a serial line.
//
// By default it serves on a new pseudo-terminal and prints the path of its
// device side as the first line of its standard output; with --device it
// serves on the given serial device instead. It runs until SIGTERM or
// SIGINT, or, with --once, until the program on the other side has closed
// the line.
//
// With --timing real every byte takes its time on the line (11 bits at 4800
// baud) in each direction; the waits block in poll, nothing spins.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_line.h"
#include "radio/sim_radio.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
constexpr int64_t DROP_GRACE_NS = 500'000'000;  // between the last reply and the dropped line
constexpr int64_t WAKE_AHEAD_NS = 150'000;      // a long wait ends this much early (see below)
void on_signal(int) { stop_requested = 1; }

const char USAGE[] = "Usage: zeprad-radiosim [options]\n"
                     "A simulated V400 radio. Serves on a new pseudo-terminal (its path is the\n"
                     "first line of output) or on a given device, until SIGTERM or SIGINT.\n"
                     "\n"
                     "  --pty                  serve on a new pseudo-terminal (the default)\n"
                     "  --device PATH          serve on this serial device instead of a pseudo-terminal\n"
                     "  --model V410|V460|V480 the radio model (default V460)\n"
                     "  --version TEXT         software version, first character the level 1, 2 or 3 (default 310)\n"
                     "  --channels N           channel capacity 0..100, 0 when the radio does not tell (default 100)\n"
                     "  --login | --no-login   whether the radio waits for the login byte \"#\" (default --no-login)\n"
                     "  --timing real|none     4800-baud 8N2 line timing, or none (default none)\n"
                     "  --demo-config          hold the demo configuration (a V460 with channels, scan\n"
                     "                         groups, memory keys and selcall) instead of a factory-fresh one\n"
                     "  --memory FILE          load the radio memory from FILE if it exists; save it\n"
                     "                         there after every programming command\n"
                     "  --once                 end when the other side has closed the line\n"
                     "Faults:\n"
                     "  --no-echo              do not echo received bytes\n"
                     "  --wrong-echo           echo every byte as a different byte\n"
                     "  --err-on CMD           answer \"*ERR\" to commands beginning with CMD (repeatable)\n"
                     "  --never-end CMD        never end the reply to commands beginning with CMD (repeatable)\n"
                     "  --garble N             put a noise byte into the reply to the N-th command\n"
                     "  --garble-on CMD        put a noise byte into every reply to the command CMD (repeatable)\n"
                     "  --disconnect-after N   drop the line after answering N commands\n"
                     "  --wrong-greeting       greet without the \"#\" after the login\n"
                     "  --help                 this text\n";

int64_t mono_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool parse_count(const char* text, int lo, int hi, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// Raw 8N2 at 4800 baud, no flow control, modem lines ignored.
bool set_raw(int fd, std::string* error) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

enum class Sent { Ok, Lost, Failed };

// Put bytes on the line. With nobody on the other side (EIO on a
// pseudo-terminal) or a line that stays full for a second, the bytes are
// lost, as on a real line; any other error is a failure of the tool.
Sent write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                if (poll(&out, 1, 1000) <= 0) return Sent::Lost;
                continue;
            }
            return errno == EIO ? Sent::Lost : Sent::Failed;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return Sent::Ok;
}

// How long a byte takes through the pseudo-terminal itself, in each
// direction, measured on the held device side before the program comes:
// the shortest of a few round trips, so that a byte is never put out
// earlier than its time. Bytes are taken as sent that much before they were
// read, and are written that much before they are due, so that on the other
// side they become readable when they have crossed the simulated line, not
// later by the pseudo-terminal's own delivery.
struct Transport {
    int64_t in = 0;   // program -> simulator
    int64_t out = 0;  // simulator -> program
};

int64_t one_way_ns(int from, int to) {
    constexpr int SAMPLES = 16;
    int64_t best = -1;
    for (int i = 0; i < SAMPLES; ++i) {
        const uint8_t probe = 0x55;
        const int64_t t0 = mono_ns();
        if (write(from, &probe, 1) != 1) return 0;
        pollfd p{to, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) return 0;
        const int64_t t1 = mono_ns();
        uint8_t sink[16];
        if (read(to, sink, sizeof sink) != 1) return 0;
        if (best < 0 || t1 - t0 < best) best = t1 - t0;
    }
    return best < 0 ? 0 : best;
}

Transport measure_transport(int master, int slave) {
    Transport t;
    t.out = one_way_ns(master, slave);
    t.in = one_way_ns(slave, master);
    tcflush(slave, TCIOFLUSH);
    tcflush(master, TCIOFLUSH);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    SimConfig config;
    SimFaults faults;
    std::string device, memoryFile;
    bool timing = false, once = false, demoConfig = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zeprad-radiosim: %s needs %s\n", a.c_str(), what);
                std::exit(2);
            }
            return argv[++i];
        };
        auto bad = [&](const char* v) {
            std::fprintf(stderr, "zeprad-radiosim: bad value for %s: %s\n", a.c_str(), v);
            std::exit(2);
        };
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--pty") {
            device.clear();
        } else if (a == "--device") {
            device = value("a path");
        } else if (a == "--model") {
            std::string m = value("a model");
            if (m != "V410" && m != "V460" && m != "V480") bad(m.c_str());
            config.model = m;
        } else if (a == "--version") {
            std::string v = value("a text");
            bool ok = !v.empty() && v.size() <= 15;
            for (char c : v) ok = ok && c > 0x20 && c < 0x7F && c != ',' && c != '*';
            if (!ok) bad(v.c_str());
            config.version = v;
        } else if (a == "--channels") {
            const char* v = value("a number");
            if (!parse_count(v, 0, 100, &config.capacity)) bad(v);
        } else if (a == "--login") {
            config.loginNeeded = true;
        } else if (a == "--no-login") {
            config.loginNeeded = false;
        } else if (a == "--timing") {
            std::string v = value("real or none");
            if (v == "real")
                timing = true;
            else if (v == "none")
                timing = false;
            else
                bad(v.c_str());
        } else if (a == "--demo-config") {
            demoConfig = true;
        } else if (a == "--memory") {
            memoryFile = value("a file");
        } else if (a == "--once") {
            once = true;
        } else if (a == "--no-echo") {
            faults.noEcho = true;
        } else if (a == "--wrong-echo") {
            faults.wrongEcho = true;
        } else if (a == "--err-on") {
            faults.errOn.push_back(value("a command"));
        } else if (a == "--never-end") {
            faults.neverEndOn.push_back(value("a command"));
        } else if (a == "--garble") {
            const char* v = value("a number");
            if (!parse_count(v, 1, 1'000'000, &faults.garbleReply)) bad(v);
        } else if (a == "--garble-on") {
            faults.garbleOn.push_back(value("a command"));
        } else if (a == "--disconnect-after") {
            const char* v = value("a number");
            if (!parse_count(v, 1, 1'000'000, &faults.disconnectAfter)) bad(v);
        } else if (a == "--wrong-greeting") {
            faults.wrongGreeting = true;
        } else {
            std::fprintf(stderr, "zeprad-radiosim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }

    // With real timing every byte is due at its moment on the line: the
    // waits for it end then, not up to the default timer slack (50 us a
    // wake, twice a byte) later.
    if (timing) (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    SimRadio radio(config);
    radio.faults() = faults;
    if (demoConfig) {
        if (config.model != "V460") {
            std::fprintf(stderr, "zeprad-radiosim: the demo configuration is for a V460\n");
            return 2;
        }
        RadioRecord demo;
        demo_record(demo);
        std::string error;
        if (!radio.load_record(demo, &error)) {
            std::fprintf(stderr, "zeprad-radiosim: the demo configuration: %s\n", error.c_str());
            return 1;
        }
    }
    if (!memoryFile.empty()) {
        struct stat st {};
        if (stat(memoryFile.c_str(), &st) == 0) {
            std::string error;
            if (!radio.memory().load_file(memoryFile, &error)) {
                // Refuse to start rather than overwrite a damaged memory file.
                std::fprintf(stderr, "zeprad-radiosim: %s\n", error.c_str());
                return 1;
            }
        }
        radio.on_programmed = [&radio, &memoryFile] {
            std::string error;
            if (!radio.memory().save_file(memoryFile, &error))
                std::fprintf(stderr, "zeprad-radiosim: memory not saved: %s\n", error.c_str());
        };
    }

    // Signals end the loop; they are delivered only inside ppoll.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    int fd = -1;
    int heldSlave = -1;  // keeps a pseudo-terminal from hanging up before the program opens it
    std::string path;
    std::string error;
    if (device.empty()) {
        fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || !ptsname(fd)) {
            std::fprintf(stderr, "zeprad-radiosim: no pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        path = ptsname(fd);
        heldSlave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (heldSlave < 0 || !set_raw(heldSlave, &error)) {
            std::fprintf(stderr, "zeprad-radiosim: %s: %s\n", path.c_str(),
                         error.empty() ? std::strerror(errno) : error.c_str());
            return 1;
        }
    } else {
        path = device;
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            std::fprintf(stderr, "zeprad-radiosim: %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        if (isatty(fd) && !set_raw(fd, &error)) {
            std::fprintf(stderr, "zeprad-radiosim: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    Transport transport;
    if (timing && heldSlave >= 0) {
        int slaveFlags = fcntl(heldSlave, F_GETFL);
        if (slaveFlags >= 0) fcntl(heldSlave, F_SETFL, slaveFlags | O_NONBLOCK);
        transport = measure_transport(fd, heldSlave);
        if (slaveFlags >= 0) fcntl(heldSlave, F_SETFL, slaveFlags);
    }

    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    SimLine line(radio, timing);
    int64_t droppedAt = 0;
    int status = 0;
    uint8_t buf[256];
    while (!stop_requested) {
        int64_t now = mono_ns();
        line.advance(now);
        // Put on the line what has crossed it by the time it can be read.
        int n;
        while ((n = line.take(buf, sizeof buf, now + transport.out)) > 0) {
            Sent sent = write_all(fd, buf, static_cast<size_t>(n));
            if (sent == Sent::Failed) {
                std::fprintf(stderr, "zeprad-radiosim: write: %s\n", std::strerror(errno));
                status = 1;
                stop_requested = 1;
                break;
            }
        }
        if (stop_requested) break;
        if (radio.disconnected() && line.idle()) {
            // The last reply has been written; give the other side time to
            // take it before the line goes away (input meanwhile is lost).
            if (droppedAt == 0) droppedAt = mono_ns();
            if (mono_ns() - droppedAt >= DROP_GRACE_NS) {
                std::fprintf(stderr, "zeprad-radiosim: line dropped after %d commands\n", faults.disconnectAfter);
                break;
            }
        }

        timespec timeout{};
        timespec* tp = nullptr;
        std::optional<int64_t> next = line.next_event_ns();
        if (next) *next -= transport.out;  // written ahead by the delivery time
        if (droppedAt != 0) next = droppedAt + DROP_GRACE_NS;
        if (next) {
            int64_t wait = *next - mono_ns();
            if (wait < 0) wait = 0;
            // A long wait ends a little early and the rest is waited from
            // there: waking an idle processor takes far longer than a short
            // wait on one that has just woken, and the byte is due on time.
            if (timing && wait > 2 * WAKE_AHEAD_NS) wait -= WAKE_AHEAD_NS;
            timeout.tv_sec = static_cast<time_t>(wait / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait % 1'000'000'000);
            tp = &timeout;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ppoll(&p, 1, tp, &waitMask);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "zeprad-radiosim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (r == 0) continue;
        bool closed = false;
        if (p.revents & POLLIN) {
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                int64_t at = mono_ns() - transport.in;
                for (ssize_t i = 0; i < got; ++i) line.send(buf[i], at);
                if (once && heldSlave >= 0) {
                    // The program is there: from now on its close is a hang-up.
                    ::close(heldSlave);
                    heldSlave = -1;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closed = true;
            }
        } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            closed = true;
        }
        if (closed) {
            if (once || !device.empty()) break;
            // Cannot happen while the slave is held; do not spin if it does.
            timespec pause{0, 100'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (heldSlave >= 0) ::close(heldSlave);
    ::close(fd);
    return status;
}
