/*
 * Turns the text of a port into an address, and an address into the device that serves it. A text
 * that is no address still parses, to an Invalid PortAddress that carries the reason;
 * make_port_device then gives a device whose open reports that reason, so a bad address reaches
 * the caller as an ordinary open failure. The factory and the clash check both go through parse,
 * so an address is taken apart in one place.
 */
#include "radio/port_address.h"

#include <cctype>
#include <utility>

#include "platform/text_escape.h"
#include "radio/ports.h"
#include "radio/serial_network.h"
#include "radio/port_device.h"

namespace {

struct Scheme {
    const char* prefix;
    PortKind kind;
};
constexpr Scheme SCHEMES[] = {
    {"rfc2217://", PortKind::Rfc2217},
    {"tcp://", PortKind::Tcp},
};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A host name's or address's characters (letters, digits, '.', '-', '_').
bool host_text(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// Checks characters only, not the grouping. The '.' admits an IPv4 tail, as in ::ffff:10.0.0.1.
bool ipv6_text(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

std::string lower(std::string s) {
    // The cast matters: tolower on a negative char is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The device behind a path's links (a by-id name, a link of the user's).
std::string device_of(const std::string& path) { return resolve_device_path(path); }

// A device that cannot be opened: what an Invalid address makes.
class NoSuchPort : public SerialDevice {
public:
    NoSuchPort(std::string name, std::string why) : name_(std::move(name)), why_(std::move(why)) {}
    DeviceStatus open(const LineParams&, std::string* reason) override {
        if (reason) *reason = why_;
        return DeviceStatus::NoDevice;
    }
    void close() override {}
    DeviceStatus write_byte(uint8_t) override { return DeviceStatus::IoError; }
    DeviceStatus wait_readable(int64_t) override { return DeviceStatus::IoError; }
    // Sets the count even though it fails: EchoTimer looks at *got whatever the status.
    DeviceStatus read_available(uint8_t*, int, int* got) override {
        *got = 0;
        return DeviceStatus::IoError;
    }
    int take_line_errors() override { return 0; }
    std::string name() const override { return name_; }

private:
    std::string name_, why_;
};

}  // namespace

PortAddress PortAddress::parse(std::string_view text) {
    // Starts out Invalid, so each early return below only has to set the error.
    PortAddress a;
    a.text_ = std::string(text);
    if (text.empty()) {
        a.error_ = "no port given";
        return a;
    }
    // Without "://" the text is taken as a device path unchecked, even one like bench2:4001.
    const size_t sep = text.find("://");
    if (sep == std::string_view::npos) {
        a.kind_ = PortKind::Device;
        a.error_.clear();
        return a;
    }
    const Scheme* scheme = nullptr;
    for (const Scheme& s : SCHEMES) {
        const std::string_view p(s.prefix);
        if (text.size() >= p.size() && lower(std::string(text.substr(0, p.size()))) == p) scheme = &s;
    }
    if (!scheme) {
        a.error_ = "not a port address (a device path, rfc2217://HOST:PORT or tcp://HOST:PORT)";
        return a;
    }
    std::string_view rest = text.substr(std::string_view(scheme->prefix).size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host, port;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        // The size test comes before rest[close + 1], which would otherwise read past the end for
        // "[::1]". With "[::1]:4001" close is 4, the host "::1" and the port "4001".
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            a.error_ = "an IPv6 address goes in brackets before the port: [ADDRESS]:PORT";
            return a;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (!ipv6_text(host)) {
            a.error_ = "not an IPv6 address: " + escape_control(host);
            return a;
        }
    } else {
        // Splits at the last colon, so an IPv6 address without brackets leaves colons in the host
        // and host_text refuses it.
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            a.error_ = "the address needs a TCP port: HOST:PORT";
            return a;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!host_text(host)) {
            a.error_ =
                host.empty() ? "the address needs a host: HOST:PORT" : "not a host name: " + escape_control(host);
            return a;
        }
    }
    // The order keeps stoi from throwing: by then the text is one to five digits, at most 99999,
    // which fits an int. 65536 passes the length test and fails the range.
    if (!all_digits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 ||
        std::stoi(std::string(port)) > 65535) {
        a.error_ = "the TCP port must be a number from 1 to 65535";
        return a;
    }
    a.kind_ = scheme->kind;
    a.host_ = std::string(host);
    a.port_ = std::stoi(std::string(port));
    a.error_.clear();
    return a;
}

std::string PortAddress::stem() const {
    if (remote()) {
        // Host ::1 with port 4001 becomes "__1-4001". Different hosts can end up with one stem,
        // which port_clash looks for.
        std::string s = host_ + "-" + std::to_string(port_);
        // A file name's characters only (an IPv6 address has colons).
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
        return s;
    }
    return device_stem(text_);
}

std::string PortAddress::by_id() const {
    if (kind_ != PortKind::Device) return std::string();
    return stable_device_name(text_);
}

bool PortAddress::same_port(const PortAddress& other) const {
    if (text_ == other.text_) return true;
    if (remote() && other.remote()) return lower(host_) == lower(other.host_) && port_ == other.port_;
    if (kind_ == PortKind::Device && other.kind_ == PortKind::Device) return device_of(text_) == device_of(other.text_);
    return false;
}

std::unique_ptr<SerialDevice> make_port_device(const PortAddress& address) {
    switch (address.kind()) {
    case PortKind::Device: return make_local_device(address.path());
    case PortKind::Rfc2217:
    case PortKind::Tcp: return std::make_unique<NetworkSerialDevice>(address);
    case PortKind::Invalid: break;
    }
    return std::make_unique<NoSuchPort>(address.text(), address.error());
}

std::unique_ptr<SerialDevice> make_port_device(const std::string& text) {
    return make_port_device(PortAddress::parse(text));
}

DeviceFactory port_factory(const std::string& com1, const std::string& com2) {
    // Both addresses are parsed once and held by value, so the factory does not depend on the
    // caller's strings. Any port number but 2 gets com1.
    return [a = PortAddress::parse(com1), b = PortAddress::parse(com2)](int port) {
        return make_port_device(port == 2 ? b : a);
    };
}

std::string port_clash(const std::vector<std::string>& ports) {
    std::vector<PortAddress> a;
    for (const std::string& p : ports) a.push_back(PortAddress::parse(p));
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Tested before the stems, as one port given twice would usually share its stem as
            // well and get the less exact message.
            if (a[i].same_port(a[j]))
                return "the port " + ports[i] + " is given twice" +
                       (ports[i] == ports[j] ? std::string() : " (as " + ports[j] + ")");
            if (a[i].stem() == a[j].stem())
                return "the ports " + ports[j] + " and " + ports[i] + " would give their files one name (" +
                       a[i].stem() + ")";
        }
    }
    return std::string();
}
