// The serial devices of this machine, for finding the programming cable:
// each device's path, its stable name under /dev/serial/by-id, the USB
// vendor and product of the adapter where it is one, the driver, whether
// this user may open it and whether another program holds it. Everything
// comes from sysfs, /dev, /proc and the lock files; no device is opened.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
    std::string name;      // "ttyUSB0"
    std::string path;      // "/dev/ttyUSB0"
    std::string byId;      // "/dev/serial/by-id/usb-FTDI_..." or empty
    std::string usbId;     // vendor:product, "0403:6001", or empty
    std::string product;   // the adapter's product name, or empty
    std::string driver;    // "ftdi_sio", "cdc_acm", "serial8250", ... or empty
    bool mayOpen = false;  // this user may open it for reading and writing
    bool held = false;     // another program has it open or locked
    std::string heldBy;    // "minicom (pid 1234)" when known
};

// Where the scan looks (tests point these into a scratch tree).
struct PortScanRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
    std::vector<std::string> locks = {"/var/lock", "/run/lock"};
};

// The serial devices in a natural order (ttyS2 before ttyS10). On-board
// ports that the kernel lists but that have no UART behind them are left out.
std::vector<SerialPortInfo> list_serial_ports(const PortScanRoots& roots = {});

// The same device under another name (a by-id link, a symbolic link of the
// user's): the path it stands for, or the path itself when it is no link.
std::string resolve_device_path(const std::string& path);

// What a probe of a port found: whether a V400 answered (it echoes, or greets
// after its login byte, and tells its model and software version), and if
// not, why in a few words.
struct PortProbe {
    bool answered = false;
    std::string model;    // "V460"
    std::string version;  // "310"
    std::string reason;   // "silent", "something answers, not a V400", the open failure
    // The time from a byte sent to its echo, the median of the bytes the
    // probe sent (ms; -1 when nothing echoed). On a remote line it is the
    // network's round trip that every byte of a run pays.
    double echoMs = -1;
    // A remote line only: the server holds a small packet back until the
    // one before it is acknowledged (its accepter's TCP lacks nodelay). This
    // program acknowledges at once, so its runs do not wait for it; other
    // clients of the server may.
    bool holdsSmallPackets = false;
};
// What to add to a server's accepter that holds small packets back.
inline constexpr const char* NODELAY_ADVICE =
    "add nodelay to its accepter's tcp, e.g. telnet(rfc2217),tcp(nodelay),4001";

// Ask the port (a device path or a remote address, port_address.h) whether
// a V400 answers, within about a second. Sends only the probe CR, the login
// byte and the "V" and "I" queries; the port gets its settings back
// afterwards.
PortProbe probe_port(const std::string& port);
