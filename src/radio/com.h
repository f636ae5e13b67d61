// The serial port driver of a radio link: the port's device (made by the
// link's factory: a real port, or the simulated radio in tests), with a
// 256-byte receive ring filled from the device whenever the exchange layer
// looks at it.
#pragma once

#include <cstdint>
#include <string>

#include "radio/link.h"

// The line parameters of the link, fixed except the chosen port.
struct LineSettings {
    int16_t port = 0;  // 0 until chosen, then 1 (COM1) or 2 (COM2)
    uint8_t irq = 0;   // 4 for COM1, 3 for COM2
    int16_t baud = 4800;
    uint8_t dataBits = 8;
    uint8_t stopBits = 2;
    uint8_t parity = 0;  // 0 none, 1 odd, 2 even
};

// Open the device of port (1 COM1, 2 COM2, other values COM1) with the line
// parameters; 1 opened, 0 failed (see com_open_failure for why).
int com_open(RadioLink& link, int port, int irq, int dataBits, int stopBits, int parity, int baud);
void com_close(RadioLink& link);             // restores the device's settings and releases it (idempotent)
int com_put(RadioLink& link, uint8_t byte);  // 1 sent, 0 refused
int com_get(RadioLink& link);                // the oldest received byte, NO_BYTE when nothing is there
void com_flush_rx(RadioLink& link);
int com_reply_complete(RadioLink& link);  // 1 when the two bytes stored last are CR and "."
// Block until the device has something to read or deadline_ms passes, then
// take what is there into the ring. false on the deadline, and false with
// the line error set once the line has gone (hang-up, I/O error). quiet:
// silence is what is hoped for (SerialDevice::wait_quiet).
bool com_wait(RadioLink& link, int64_t deadline_ms, bool quiet = false);
// Bytes received and not yet taken by com_get (after pulling from the device).
int com_rx_count(RadioLink& link);
// Take the bytes received and not yet taken (at most max) into out, oldest
// first, without looking at the device again; the count taken. Unlike
// com_get this keeps a 0x7F byte.
int com_take_all(RadioLink& link, char* out, int max);

// Why the last com_open failed: the device status and the system's words
// for it (the device is link.deviceName).
DeviceStatus com_open_failure(const RadioLink& link, std::string* text);
