// The serial devices of this machine, from sysfs, /dev, /proc and the lock
// files (see ports.h).
#include "radio/ports.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "radio/port_address.h"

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
