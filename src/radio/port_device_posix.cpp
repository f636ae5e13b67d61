/*
 * Makes the local device for a path and derives its names: a stem cut from the path's text, and a
 * by-id name found by searching the link directory for an entry that resolves to the same device.
 */
#include <dirent.h>

#include "radio/port_device.h"
#include "radio/ports.h"
#include "radio/serial_posix.h"

namespace {
constexpr const char* BY_ID_DIR = "/dev/serial/by-id";
}

std::unique_ptr<SerialDevice> make_local_device(const std::string& path) {
    return std::make_unique<PosixSerialDevice>(path);
}

std::string device_stem(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string stable_device_name(const std::string& path) {
    const std::string prefix = std::string(BY_ID_DIR) + "/";
    // A by-id path is its own stable name, returned without checking that it exists.
    if (path.compare(0, prefix.size(), prefix) == 0) return path;
    const std::string device = resolve_device_path(path);
    std::string found;
    // Without the directory, opendir gives null and the result stays empty.
    if (DIR* d = ::opendir(BY_ID_DIR)) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (resolve_device_path(prefix + name) == device) {
                found = prefix + name;
                break;
            }
        }
        ::closedir(d);
    }
    return found;
}
