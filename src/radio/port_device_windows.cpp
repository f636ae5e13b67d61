#include "radio/demo_device.h"
#include "radio/port_device.h"
#include "radio/ports.h"
#include "radio/serial_windows.h"

std::unique_ptr<SerialDevice> make_local_device(const std::string& path) {
    if (auto demo = demo_device(path)) return demo;
    return std::make_unique<WindowsSerialDevice>(path);
}

std::string device_stem(const std::string& path) {
    // "COM3" for COM3 and \\.\COM3; the last part of any other path.
    const std::string device = resolve_device_path(path);
    const size_t slash = device.find_last_of("\\/");
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

// Windows keeps a port's number with its adapter: the COM name is the
// stable one.
std::string stable_device_name(const std::string&) { return std::string(); }
