// The serial device under the radio link driver: a real port (termios,
// serial_posix.cpp) or the in-process simulated radio. Every call returns a
// status that the caller must look at; waits block in the OS (or, for the
// simulated radio, advance the program clock) until a byte or the deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/errno_text.h"

struct LineParams {
    int baud = 4800;
    int dataBits = 8;
    int stopBits = 2;
    int parity = 0;  // 0 none, 1 odd, 2 even
};

enum class DeviceStatus {
    Ok = 0,
    Timeout,       // wait: the deadline passed with nothing to read
    Busy,          // open: another program holds the port
    NoDevice,      // open: no such device
    NoPermission,  // open: the user may not use the port
    NotATerminal,  // open: the path is not a serial device
    Hangup,        // the line went away (cable pulled, pseudo-terminal closed)
    IoError,       // any other failure
};

// The reason of a Busy open when the port is in exclusive mode but no run
// holds its lock: a run killed while it had the port left it so.
inline constexpr std::string_view PORT_LEFT_EXCLUSIVE =
    "left exclusive by an earlier run; unplug and replug the adapter";

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    // Open and set the line; `reason` gets a human-readable text on failure.
    virtual DeviceStatus open(const LineParams& params, std::string* reason) = 0;
    // Put the device's settings back as found and release it (idempotent).
    virtual void close() = 0;
    virtual DeviceStatus write_byte(uint8_t byte) = 0;
    // Block until a byte can be read or the device's clock reaches deadline_ms.
    virtual DeviceStatus wait_readable(int64_t deadline_ms) = 0;
    // The same wait where silence is what is hoped for (the line settling
    // before a run's first command): wrappers that tell trouble do not take
    // its time-out for trouble.
    virtual DeviceStatus wait_quiet(int64_t deadline_ms) { return wait_readable(deadline_ms); }
    // Read up to max bytes that are already there (never blocks); *got = count.
    virtual DeviceStatus read_available(uint8_t* buf, int max, int* got) = 0;
    // Receive line errors (framing, parity, overrun, break) since the last call.
    virtual int take_line_errors() = 0;
    // A name for messages: the device path, or "simulated radio".
    virtual std::string name() const = 0;
    // The clock the deadlines of wait_readable are on (the link's own); by
    // default the program clock in use when the device was made.
    virtual void use_clock(Clock& clock) { (void)clock; }
    // A line over a network: whether what comes in is acknowledged at once
    // (on from its open; `zeprad ports --probe` turns it off for a moment to
    // see whether the server holds small packets back). Other devices have
    // nothing to acknowledge.
    virtual void acknowledge_at_once(bool on) { (void)on; }

    // How long one byte may wait for room in the output queue (a line that
    // takes nothing for this long is stuck).
    static constexpr int64_t WRITE_WAIT_MS = 1000;
    // How long the carriage return that ends a half-sent line may take out.
    static constexpr int64_t DRAIN_WAIT_MS = 100;
};

// How a link gets the device of a port (1 COM1, 2 COM2) each time it opens
// it: the termios device on a path, or the simulated radio in tests.
using DeviceFactory = std::function<std::unique_ptr<SerialDevice>(int port)>;

// The device of a port is made from its address: make_port_device and
// port_factory (port_address.h).
