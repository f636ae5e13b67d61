// The name a port is known by beside its address: the name its files are
// given, which the history takes too.
#include <cctype>
#include <string>

#include "store/store.h"

namespace {

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool host_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

// HOST-PORT of rfc2217://HOST:PORT or tcp://HOST:PORT ([ADDRESS]:PORT for
// IPv6), with what a file name cannot hold as '_'; empty when address is
// no such line.
std::string line_name(std::string_view address) {
    const size_t sep = address.find("://");
    if (sep == std::string_view::npos) return std::string();
    const std::string_view scheme = address.substr(0, sep);
    if (!same_letters(scheme, "rfc2217") && !same_letters(scheme, "tcp")) return std::string();
    std::string_view rest = address.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string_view host, port;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::string();
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        for (const char c : host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::string();
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return std::string();
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        for (const char c : host)
            if (!host_character(c)) return std::string();
    }
    if (host.empty() || !digits(port) || port.size() > 5) return std::string();
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::string();
    std::string name = std::string(host) + "-" + std::to_string(number);
    for (char& c : name)
        if (!host_character(c)) c = '_';
    return name;
}

}  // namespace

std::string port_name(std::string_view address) {
    if (std::string line = line_name(address); !line.empty()) return line;
    // A device: the last part of its path.
    std::string path(address);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
#ifdef _WIN32
    const size_t slash = path.find_last_of("\\/");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
