// The Windows build has no network serial lines: gensio, which speaks
// Telnet with RFC 2217 for them, is not built for Windows. An rfc2217:// or
// tcp:// port is refused at its open with the reason.
#include <utility>

#include "radio/serial_network.h"

namespace {
constexpr const char* NOT_ON_WINDOWS =
    "network serial lines (rfc2217:// and tcp://) are not available in the Windows build; "
    "use a COM port";
}

NetworkSerialDevice::NetworkSerialDevice(PortAddress address) : address_(std::move(address)), clock_(&clock_now()) {}

NetworkSerialDevice::~NetworkSerialDevice() = default;

DeviceStatus NetworkSerialDevice::open(const LineParams&, std::string* reason) {
    if (reason) *reason = NOT_ON_WINDOWS;
    return DeviceStatus::NoDevice;
}

void NetworkSerialDevice::close() {}
DeviceStatus NetworkSerialDevice::write_byte(uint8_t) { return DeviceStatus::IoError; }
DeviceStatus NetworkSerialDevice::wait_readable(int64_t) { return DeviceStatus::IoError; }
DeviceStatus NetworkSerialDevice::read_available(uint8_t*, int, int* got) {
    *got = 0;
    return DeviceStatus::IoError;
}
int NetworkSerialDevice::take_line_errors() { return 0; }
