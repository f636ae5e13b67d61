// The serial port driver of a radio link: the port's device (made by the
// link's factory: a real port, or the simulated radio in tests), with a
// 256-byte receive ring filled from the device whenever the exchange layer
// looks at it.
#pragma once

#include <cstdint>
#include <string>

#include "radio/link.h"

// Open the device of port (1 the first, 2 the second, other values the
// first) with the line's parameters. A rate the radios do not use opens at
// 4800, other data bits at 8, stop bits other than 2 at 1, an unknown parity
// as none. Ok, or why it failed (the system's words: com_open_failure).
DeviceStatus com_open(RadioLink& link, int port, const LineParams& params = {});
void com_close(RadioLink& link);  // restores the device's settings and releases it (idempotent)
// Send one byte: Ok, Hangup (the line error is set), NoDevice when the port
// is not open, or the device's refusal.
DeviceStatus com_put(RadioLink& link, uint8_t byte);
int com_get(RadioLink& link);  // the oldest received byte, NO_BYTE when nothing is there
void com_flush_rx(RadioLink& link);
bool com_reply_complete(RadioLink& link);  // the two bytes stored last are CR and "."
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
