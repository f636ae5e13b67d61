// The serial ports of this machine on Windows: the COM ports SetupAPI lists
// with their friendly names ("USB Serial Port (COM3)"), and those of the
// registry's SERIALCOMM map that it does not (a port Wine maps). No port is
// opened.
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/wide_text.h"
#include "radio/ports.h"

namespace {

// "COM3" for "COM3", "com3" and "\\.\COM3"; empty for any other name.
std::string com_name(std::string text) {
    if (text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
    // Three letters and one to three digits, so COM1 to COM999 can pass.
    if (text.size() < 4 || text.size() > 6) return {};
    for (size_t i = 0; i < 3; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (text.compare(0, 3, "COM") != 0) return {};
    for (size_t i = 3; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return {};
    // With no leading zeros each port has a single spelling, which lets add_port find duplicates
    // by comparing strings; "COM03" and "COM0" give an empty name.
    if (text[3] == '0') return {};
    return text;
}

// Expects a name that com_name let through: the number is read from the fourth character on.
int com_number(const std::string& name) { return std::atoi(name.c_str() + 3); }

std::string registry_text(HKEY key, const wchar_t* value) {
    wchar_t buf[256];
    // One character is held back, because a registry string may be stored without its terminator.
    DWORD size = sizeof buf - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // The call has set size to the bytes read: "COM3" with its terminator is 10 bytes, so the
    // extra NUL goes to index 5.
    buf[size / sizeof(wchar_t)] = L'\0';
    return narrow(buf);
}

// Merges by name: the first entry for a port stays, and a later one only fills in a product text
// that is still empty. An empty name, as com_name gives for anything but a COM port, adds nothing.
void add_port(std::vector<SerialPortInfo>& ports, const std::string& name, const std::string& product) {
    if (name.empty()) return;
    for (SerialPortInfo& p : ports)
        if (p.name == name) {
            if (p.product.empty()) p.product = product;
            return;
        }
    SerialPortInfo p;
    p.name = name;
    // The same bare form that resolve_device_path returns, so the two can be compared.
    p.path = name;
    p.product = product;
    p.mayOpen = true;
    ports.push_back(p);
}

void from_setupapi(std::vector<SerialPortInfo>& ports) {
    static const GUID PORTS_CLASS = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = SetupDiGetClassDevsW(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA info{};
    // SetupAPI refuses the structure unless its size is set before the first call.
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        std::string name;
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        // Failure here is INVALID_HANDLE_VALUE, not null; the name then stays empty and add_port
        // drops the device.
        if (key != INVALID_HANDLE_VALUE) {
            name = com_name(registry_text(key, L"PortName"));
            RegCloseKey(key);
        }
        // Zeroed, and one character larger than the size passed on, so the text is terminated
        // whatever the call stores.
        wchar_t friendly[256] = {};
        DWORD type = 0;
        std::string product;
        if (SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            product = narrow(friendly);
        add_port(ports, name, product);
    }
    SetupDiDestroyDeviceInfoList(set);
}

void from_serialcomm(std::vector<SerialPortInfo>& ports) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        // Both lengths are overwritten by each call, so they are set anew for every entry; this
        // one counts characters, dataSize counts bytes.
        DWORD valueLength = 255;
        wchar_t data[64];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r =
            RegEnumValueW(key, i, value, &valueLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // An entry that is too long or not a string is passed over and the next index tried.
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        add_port(ports, com_name(narrow(data)), std::string());
    }
    RegCloseKey(key);
}

}  // namespace

std::string resolve_device_path(const std::string& path) {
    const std::string name = com_name(path);
    return name.empty() ? path : name;
}

std::vector<SerialPortInfo> list_serial_ports(const PortScanRoots&) {
    std::vector<SerialPortInfo> ports;
    from_setupapi(ports);
    // Brings no product texts, so it only adds ports that SetupAPI did not list.
    from_serialcomm(ports);
    // By number, since as text COM10 would come before COM2.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo& a, const SerialPortInfo& b) { return com_number(a.name) < com_number(b.name); });
    return ports;
}
