#include "radio/ports.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "config/record.h"
#include "platform/notify.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/protocol.h"
#include "radio/read.h"
#include "radio/run.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// The canonical path, or empty when it does not resolve.
std::string real_path(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    std::free(r);
    return s;
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The first line of a small attribute file, without its line end.
bool read_line(const std::string& path, std::string* out) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    std::getline(f, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    *out = line;
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// ttyS2 before ttyS10: the letters, then the number at the end.
bool natural_less(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
        long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
        return std::make_pair(s.substr(0, i), n);
    };
    return split(a) < split(b);
}

// The USB device above a tty's device in sysfs: vendor:product and product.
void find_usb(const std::string& sysRoot, std::string dir, SerialPortInfo& p) {
    const std::string root = real_path(sysRoot);
    while (!dir.empty() && dir != "/" && dir.size() > root.size()) {
        std::string vendor, product;
        if (read_line(dir + "/idVendor", &vendor) && read_line(dir + "/idProduct", &product)) {
            p.usbId = vendor + ":" + product;
            read_line(dir + "/product", &p.product);
            return;
        }
        dir = parent_dir(dir);
    }
}

// The driver of a tty's device. Newer kernels put the on-board ports on a
// bus of their own ("serial-base", drivers "port" and "ctrl") below the
// device whose driver tells what the port is: that one is named.
std::string driver_of(const std::string& sysRoot, std::string dir) {
    const std::string root = real_path(sysRoot);
    while (dir.size() > root.size() && base_name(real_path(dir + "/subsystem")) == "serial-base") dir = parent_dir(dir);
    const std::string driver = real_path(dir + "/driver");
    return driver.empty() ? std::string() : base_name(driver);
}

bool pid_alive(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// UUCP lock files ("LCK..ttyUSB0"), the pid as text or as a binary int.
void check_lock_files(const PortScanRoots& roots, SerialPortInfo& p) {
    for (const std::string& dir : roots.locks) {
        std::ifstream f(dir + "/LCK.." + p.name, std::ios::binary);
        if (!f) continue;
        std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        long pid = 0;
        if (content.size() == 4 && !std::isdigit(static_cast<unsigned char>(content[0])) && content[0] != ' ') {
            int v = 0;
            for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(content[static_cast<size_t>(i)]);
            pid = v;
        } else {
            pid = std::strtol(content.c_str(), nullptr, 10);
        }
        if (pid == static_cast<long>(::getpid()) || !pid_alive(pid)) continue;  // stale
        p.held = true;
        if (p.heldBy.empty()) p.heldBy = "pid " + std::to_string(pid) + " (lock file)";
        return;
    }
}

// Programs with one of the devices open, from their file descriptors in
// /proc (as far as this user may look).
void check_open_files(const PortScanRoots& roots, std::vector<SerialPortInfo>& ports) {
    std::map<std::string, size_t> byPath;
    for (size_t i = 0; i < ports.size(); ++i) {
        byPath[ports[i].path] = i;
        std::string real = real_path(ports[i].path);
        if (!real.empty()) byPath[real] = i;
    }
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : entries(roots.proc)) {
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        if (pid == self) continue;
        const std::string fdDir = roots.proc + "/" + pid + "/fd";
        for (const std::string& fd : entries(fdDir)) {
            char target[PATH_MAX];
            ssize_t n = ::readlink((fdDir + "/" + fd).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            auto it = byPath.find(target);
            if (it == byPath.end()) continue;
            SerialPortInfo& p = ports[it->second];
            if (p.held) continue;
            p.held = true;
            std::string comm;
            read_line(roots.proc + "/" + pid + "/comm", &comm);
            p.heldBy = (comm.empty() ? std::string("pid ") + pid : comm + " (pid " + pid + ")");
        }
    }
}

}  // namespace

std::string resolve_device_path(const std::string& path) {
    std::string real = real_path(path);
    return real.empty() ? path : real;
}

std::vector<SerialPortInfo> list_serial_ports(const PortScanRoots& roots) {
    std::vector<SerialPortInfo> ports;
    const std::string classDir = roots.sys + "/class/tty";
    for (const std::string& name : entries(classDir)) {
        const std::string entry = classDir + "/" + name;
        // Only ttys with a device behind them: not the virtual consoles,
        // pseudo-terminals or the console.
        const std::string device = real_path(entry + "/device");
        if (device.empty()) continue;
        SerialPortInfo p;
        p.name = name;
        p.path = roots.dev + "/" + name;
        p.driver = driver_of(roots.sys, device);
        // The on-board ports the kernel reserves whether or not a UART is
        // fitted: a port type of 0 means there is none.
        std::string type;
        if (read_line(entry + "/type", &type) && type == "0") continue;
        if (!exists(p.path)) continue;  // no device node for it
        find_usb(roots.sys, device, p);
        p.mayOpen = ::access(p.path.c_str(), R_OK | W_OK) == 0;
        ports.push_back(std::move(p));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return natural_less(a.name, b.name); });

    // Stable names: the links under /dev/serial/by-id.
    const std::string byIdDir = roots.dev + "/serial/by-id";
    for (const std::string& link : entries(byIdDir)) {
        const std::string target = real_path(byIdDir + "/" + link);
        if (target.empty()) continue;
        for (SerialPortInfo& p : ports) {
            if (p.byId.empty() && real_path(p.path) == target) p.byId = byIdDir + "/" + link;
        }
    }
    check_open_files(roots, ports);
    for (SerialPortInfo& p : ports) {
        if (!p.held) check_lock_files(roots, p);
    }
    return ports;
}

// ---------------------------------------------------------------- probe

namespace {
constexpr int64_t PROBE_GREETING_MS = 600;  // a radio's greeting after "#"
constexpr int64_t PROBE_REPLY_MS = 400;     // "V" and "I" are short replies
// A remote line's identity query asked this often without and with quick
// acknowledgement (the fastest of each counts); a reply slower by more than
// this without it was held back by the server (a delayed acknowledgement
// takes 40 ms or more, a byte at 4800 baud 2.3 ms).
constexpr int PACKET_PROBES = 3;
constexpr double SMALL_PACKET_HOLD_MS = 15;

// The device with the time from each byte written to the first byte read
// after it (its echo, as the link sends the next byte only after that).
struct EchoTimes {
    std::vector<double> ms;
};
class EchoTimer : public SerialDevice {
public:
    EchoTimer(std::unique_ptr<SerialDevice> inner, EchoTimes& times) : inner_(std::move(inner)), times_(times) {}
    void acknowledge_at_once(bool on) override { inner_->acknowledge_at_once(on); }
    DeviceStatus open(const LineParams& p, std::string* r) override { return inner_->open(p, r); }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override {
        sent_ = std::chrono::steady_clock::now();
        pending_ = true;
        return inner_->write_byte(b);
    }
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus wait_quiet(int64_t d) override { return inner_->wait_quiet(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        const DeviceStatus s = inner_->read_available(buf, max, got);
        if (*got > 0 && pending_) {
            pending_ = false;
            times_.ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent_).count());
        }
        return s;
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }
    void use_clock(Clock& c) override { inner_->use_clock(c); }

private:
    std::unique_ptr<SerialDevice> inner_;
    EchoTimes& times_;
    std::chrono::steady_clock::time_point sent_;
    bool pending_ = false;
};

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The probe on a link whose port is not open yet.
PortProbe probe_link(RadioLink& link, bool remote) {
    PortProbe p;
    if (!com_open(link, 1, 4, 8, 2, 0, 4800)) {
        p.reason = open_failure_notice(link);
        return p;
    }
    struct Closer {
        RadioLink& link;
        ~Closer() { com_close(link); }
    } closer{link};
    com_flush_rx(link);
    // The opening of a run: whatever line the radio held is ended and its
    // answer waited out (1 echoed, 0 silent).
    const int echo = probe_radio(link);
    if (echo == 0) {
        // A radio that waits for its login greets after "#" instead of
        // echoing it.
        com_flush_rx(link);
        const bool greeted = link_send_byte(link, '#') == LINK_WRONG_ECHO &&
                             link_await_reply(link, PROBE_GREETING_MS) == LINK_OK &&
                             std::strchr(link.replyText, '#') != nullptr;
        if (!greeted) {
            p.reason = "silent";
            return p;
        }
    } else if (echo != 1) {
        p.reason = "something answers, not a V400";
        return p;
    }
    auto ask = [&](const char* command, std::string* reply) {
        if (!link_send_command(link, command)) return false;
        if (link_await_reply(link, PROBE_REPLY_MS) != LINK_OK) return false;
        std::string r(link.replyText);
        *reply = r.substr(0, r.find('\r'));
        return true;
    };
    std::string version, identity;
    // Held to their forms, as a read holds them: no noise is shown as a model or a version.
    if (!ask("V\r", &version) || !ask("I\r", &identity) || !is_form(version, VERSION_REPLY) ||
        identity_reply_fits(identity + "\r.") != ReplyTaken::Taken ||
        model_index(("V" + identity.substr(0, 3)).c_str()) < 0) {
        p.reason = "something answers, not a V400";
        return p;
    }
    p.answered = true;
    p.model = "V" + identity.substr(0, 3);
    p.version = version.substr(0, 3);
    if (remote) {
        // The identity's reply is a few bytes the radio sends one by one: a
        // server that holds each small packet back until the one before is
        // acknowledged makes it wait on every delayed acknowledgement.
        auto reply_ms = [&](bool quick) {
            link.device->acknowledge_at_once(quick);
            double best = -1;
            for (int i = 0; i < PACKET_PROBES; i++) {
                const auto t0 = std::chrono::steady_clock::now();
                std::string ignored;
                if (!ask("I\r", &ignored)) return -1.0;
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (best < 0 || ms < best) best = ms;
            }
            return best;
        };
        const double held = reply_ms(false), quick = reply_ms(true);
        p.holdsSmallPackets = held >= 0 && quick >= 0 && held - quick > SMALL_PACKET_HOLD_MS;
    }
    return p;
}

}  // namespace

PortProbe probe_port(const std::string& port) {
    SilentNotifier quiet;
    EchoTimes times;
    PortProbe p;
    {
        RadioLink link(
            [&times, address = PortAddress::parse(port)](int) -> std::unique_ptr<SerialDevice> {
                return std::make_unique<EchoTimer>(make_port_device(address), times);
            },
            quiet);
        p = probe_link(link, PortAddress::parse(port).remote());
    }
    p.echoMs = median(times.ms);
    return p;
}
