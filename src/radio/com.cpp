// The serial port driver: the receive ring over a SerialDevice.
//
// The device's own input queue plays the part of the receive interrupt: every
// look at the ring (com_get, com_reply_complete, com_flush_rx, com_wait)
// first takes whatever the device holds into the ring, byte by byte, with
// the same rules as a receive interrupt (a byte that finds 256 unread is
// dropped and flags a line error). Bytes are sent straight to the device.
#include "radio/com.h"

#include <cstring>
#include <memory>

#include "radio/precise_timers.h"

namespace {

void store_byte(RadioLink& link, uint8_t b) {
    if (!link.rx.store(b)) link.lineError = 1;  // no room: the byte is lost
}

void line_gone(RadioLink& link) { link.hungUp = true; }

// Take everything the device holds into the ring.
void pull(RadioLink& link) {
    SerialDevice* dev = link.device.get();
    if (!dev || link.hungUp) return;
    uint8_t buf[128];
    // A bounded amount per look: a device that never falls silent cannot
    // hold the caller here (the callers' deadlines end their waits).
    for (int chunk = 0; chunk < 2 * RING_SIZE / static_cast<int>(sizeof buf); chunk++) {
        int got = 0;
        DeviceStatus st = dev->read_available(buf, static_cast<int>(sizeof buf), &got);
        for (int i = 0; i < got; i++) store_byte(link, buf[i]);
        if (st != DeviceStatus::Ok) {
            line_gone(link);
            break;
        }
        if (got < static_cast<int>(sizeof buf)) break;
    }
    if (dev->take_line_errors() > 0) link.lineError = 1;
}

// Throw away whatever else the device holds. A port left unread for a while
// (a notice waiting for its key) can hold far more than the ring; all of it
// has arrived before the flush and goes with it. Bounded in reads, so that a
// line that never falls silent cannot hold the caller.
void discard_held(RadioLink& link) {
    SerialDevice* dev = link.device.get();
    if (!dev || link.hungUp) return;
    constexpr int DISCARD_READS = 256;  // 256 KiB: more than any driver buffers
    uint8_t buf[1024];
    for (int i = 0; i < DISCARD_READS; i++) {
        int got = 0;
        DeviceStatus st = dev->read_available(buf, static_cast<int>(sizeof buf), &got);
        if (st != DeviceStatus::Ok) {
            line_gone(link);
            break;
        }
        if (got < static_cast<int>(sizeof buf)) break;
    }
    // Errors of the bytes thrown away belong to the time before the flush.
    if (dev->take_line_errors() > 0) link.lineError = 1;
}

int listed_baud(int baud) {
    switch (baud) {
    case 110:
    case 150:
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600: return baud;
    default: return 4800;
    }
}

}  // namespace

DeviceStatus com_open(RadioLink& link, int port, const LineParams& asked) {
    com_close(link);
    RadioLink& sp = link;
    sp.openStatus = DeviceStatus::Ok;
    sp.openReason.clear();
    std::unique_ptr<SerialDevice> dev = link.factory ? link.factory(port == 2 ? 2 : 1) : nullptr;
    if (!dev) {
        sp.openStatus = DeviceStatus::NoDevice;
        sp.openReason = "no serial device for this port";
        sp.deviceName = port == 2 ? "COM2" : "COM1";
        return sp.openStatus;
    }
    dev->use_clock(link.clock);
    sp.deviceName = dev->name();
    LineParams params;
    params.baud = listed_baud(asked.baud);
    params.dataBits = asked.dataBits == 7 ? 7 : 8;
    params.stopBits = asked.stopBits == 2 ? 2 : 1;
    params.parity = (asked.parity == 1 || asked.parity == 2) ? asked.parity : 0;
    std::string reason;
    DeviceStatus st = dev->open(params, &reason);
    if (st != DeviceStatus::Ok) {
        dev->close();
        sp.openStatus = st;
        sp.openReason = reason;
        return st;
    }
    link.device = std::move(dev);
    link.hungUp = false;
    precise_timers(link);
    link.rx.clear();
    return DeviceStatus::Ok;
}

void com_close(RadioLink& link) {
    if (link.device) {
        link.device->close();
        link.device.reset();
    }
    usual_timers(link);
    link.hungUp = false;
}

DeviceStatus com_put(RadioLink& link, uint8_t byte) {
    SerialDevice* dev = link.device.get();
    if (!dev) return DeviceStatus::NoDevice;
    if (!link.hungUp) {
        DeviceStatus st = dev->write_byte(byte);
        if (st != DeviceStatus::Hangup) return st;
        line_gone(link);
    }
    link.lineError = 1;
    return DeviceStatus::Hangup;
}

int com_get(RadioLink& link) {
    pull(link);
    uint8_t b = 0;
    if (!link.rx.take(&b)) return NO_BYTE;
    return b;
}

void com_flush_rx(RadioLink& link) {
    pull(link);  // what has arrived so far is thrown away with the ring
    discard_held(link);
    link.rx.clear();
}

bool com_reply_complete(RadioLink& link) {
    pull(link);
    return link.rx.ends_with_reply_end();
}

bool com_wait(RadioLink& link, int64_t deadline_ms, bool quiet) {
    SerialDevice* dev = link.device.get();
    if (!dev) return false;
    if (!link.hungUp) {
        DeviceStatus st = quiet ? dev->wait_quiet(deadline_ms) : dev->wait_readable(deadline_ms);
        if (st == DeviceStatus::Timeout) return false;
        if (st == DeviceStatus::Ok) {
            const int before = link.rx.count();
            pull(link);
            if (!link.hungUp || link.rx.count() != before) return true;
        } else {
            line_gone(link);
        }
    }
    link.lineError = 1;  // waiting on a line that has gone
    return false;
}

int com_rx_count(RadioLink& link) {
    pull(link);
    return link.rx.count();
}

int com_take_all(RadioLink& link, char* out, int max) {
    int n = 0;
    uint8_t b = 0;
    while (n < max && link.rx.take(&b)) out[n++] = static_cast<char>(b);
    return n;
}

DeviceStatus com_open_failure(const RadioLink& link, std::string* text) {
    if (text) *text = link.openReason;
    return link.openStatus;
}
