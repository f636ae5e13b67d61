// Where a radio's cable is: a port address. Either a serial device of this
// machine (a path, with its stable name under /dev/serial/by-id where it has
// one), or a serial line on another machine behind a network serial server:
//
//     /dev/ttyUSB0                  a device of this machine
//     rfc2217://bench2:4001         Telnet with COM port control (RFC 2217);
//                                   the program sets the line itself
//     tcp://bench2:4001             raw TCP; the line is set on the server
//
// The device of an address is made in one place (make_port_device); the
// names that come from a port (file stems, clash checks, the history) come
// from its address, never from the text as a path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "radio/serial_device.h"

enum class PortKind {
    Device,   // a serial device of this machine
    Rfc2217,  // rfc2217://HOST:PORT
    Tcp,      // tcp://HOST:PORT
    Invalid,  // text that is no address (error() says why)
};

class PortAddress {
public:
    PortAddress() = default;
    // The address a text stands for: "scheme://HOST:PORT" for a remote
    // line, anything else a device path. A text that cannot be an address
    // (an unknown scheme, no host, a port that is no number from 1 to
    // 65535) gives an Invalid address.
    static PortAddress parse(std::string_view text);

    PortKind kind() const { return kind_; }
    bool valid() const { return kind_ != PortKind::Invalid; }
    bool remote() const { return kind_ == PortKind::Rfc2217 || kind_ == PortKind::Tcp; }
    // Why the text is no address (Invalid only).
    const std::string& error() const { return error_; }
    // The text as given: what messages, transcripts and the history show.
    const std::string& text() const { return text_; }
    // A device's path (Device only).
    const std::string& path() const { return text_; }
    // A remote line's host (a name, or an address; an IPv6 address
    // without its brackets) and TCP port.
    const std::string& host() const { return host_; }
    int tcp_port() const { return port_; }

    // The part of a file name that stands for the port: the device's last
    // path element ("ttyUSB0"), or host and port ("bench2-4001").
    std::string stem() const;
    // The device's stable name under /dev/serial/by-id (that name itself
    // when it is one), or empty: for a remote line, or a device without one.
    std::string by_id() const;
    // Whether two addresses lead to one cable: the same device under any of
    // its names (links, by-id), or the same host and TCP port.
    bool same_port(const PortAddress& other) const;
    // The file descriptors its device takes to open and holds while open:
    // the device's one; for a remote line its connection, its event loop
    // and one that looking up the address uses for a moment.
    int descriptors() const { return remote() ? 3 : 1; }

private:
    PortKind kind_ = PortKind::Invalid;
    std::string text_;
    std::string host_;
    int port_ = 0;
    std::string error_ = "no port given";
};

// The device of an address: the termios device for a device path, the
// network serial device for a remote line; for an Invalid address a device
// whose open fails with the reason.
std::unique_ptr<SerialDevice> make_port_device(const PortAddress& address);
// The same, from the text of an address.
std::unique_ptr<SerialDevice> make_port_device(const std::string& text);
// A factory giving the device of com1 for port 1 and of com2 for port 2.
DeviceFactory port_factory(const std::string& com1, const std::string& com2);

// The first pair of ports that cannot be used together, in words ("the port
// P is given twice (as Q)", "the ports P and Q would give their files one
// name (S)"), or empty.
std::string port_clash(const std::vector<std::string>& ports);
