// A scripted serial line for the link tests: the bytes the program writes go
// to a responder (usually a SimRadio, answering at once), the answers wait in
// an inbox until the program reads them, and a test can inject bytes, line
// errors, hang-ups and open failures. Waiting advances the fake clock to the
// deadline, so a test never sleeps.
#pragma once

#include "shell/radio_menu.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen/screen.h"

#include "radio/serial_device.h"
#include "radio/sim_radio.h"
#include "support/harness.h"

struct FakeLine {
    FakeClock* clock = nullptr;
    SimRadio* radio = nullptr;  // answers every byte written, when set
    // Called for every byte written (after the radio, if any); may push to inbox.
    std::function<void(FakeLine&, uint8_t)> on_write;

    std::deque<uint8_t> inbox;  // readable by the program
    // Bytes that arrive later: (program clock ms, bytes), in time order.
    std::deque<std::pair<int64_t, std::string>> later;
    std::string written;        // every byte the program wrote
    int lineErrors = 0;         // reported once by take_line_errors
    bool hungUp = false;        // waits and reads report a hang-up
    bool refuseWrites = false;  // write_byte fails (output stuck)

    // Open results, one per open (the last repeats); Ok when empty.
    std::vector<DeviceStatus> openResults;
    std::string openReason = "simulated failure";
    int opens = 0;           // open calls
    int openNow = 0;         // devices open right now
    std::vector<int> ports;  // port asked of the factory, per device
    LineParams params;       // as given to the last open
    std::string name = "/dev/ttyFAKE0";

    void push(const std::string& bytes) {
        for (char c : bytes) inbox.push_back(static_cast<uint8_t>(c));
    }
    void push_at(int64_t when_ms, const std::string& bytes) { later.emplace_back(when_ms, bytes); }
    // Move what has arrived by now into the inbox.
    void deliver_due() {
        while (!later.empty() && clock && later.front().first <= clock->now) {
            push(later.front().second);
            later.pop_front();
        }
    }
};

class FakeDevice : public SerialDevice {
public:
    explicit FakeDevice(FakeLine& line) : line_(line) {}
    ~FakeDevice() override { close(); }

    DeviceStatus open(const LineParams& params, std::string* reason) override {
        FakeLine& l = line_;
        DeviceStatus st = DeviceStatus::Ok;
        if (!l.openResults.empty()) {
            size_t i = static_cast<size_t>(l.opens) < l.openResults.size() ? static_cast<size_t>(l.opens)
                                                                           : l.openResults.size() - 1;
            st = l.openResults[i];
        }
        l.opens++;
        l.params = params;
        if (st != DeviceStatus::Ok) {
            if (reason) *reason = l.openReason;
            return st;
        }
        open_ = true;
        l.openNow++;
        return DeviceStatus::Ok;
    }
    void close() override {
        if (!open_) return;
        open_ = false;
        line_.openNow--;
    }
    DeviceStatus write_byte(uint8_t byte) override {
        FakeLine& l = line_;
        if (l.hungUp) return DeviceStatus::Hangup;
        if (l.refuseWrites) return DeviceStatus::IoError;
        l.written += static_cast<char>(byte);
        if (l.radio) l.push(l.radio->receive(byte));
        if (l.on_write) l.on_write(l, byte);
        return DeviceStatus::Ok;
    }
    DeviceStatus wait_readable(int64_t deadline_ms) override {
        FakeLine& l = line_;
        l.deliver_due();
        if (!l.inbox.empty()) return DeviceStatus::Ok;
        if (l.hungUp) return DeviceStatus::Hangup;
        if (l.clock && !l.later.empty() && l.later.front().first <= deadline_ms) {
            if (l.clock->now < l.later.front().first) l.clock->now = l.later.front().first;
            l.deliver_due();
            return DeviceStatus::Ok;
        }
        if (l.clock && l.clock->now < deadline_ms) l.clock->now = deadline_ms;
        return DeviceStatus::Timeout;
    }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        FakeLine& l = line_;
        l.deliver_due();
        *got = 0;
        while (*got < max && !l.inbox.empty()) {
            buf[(*got)++] = l.inbox.front();
            l.inbox.pop_front();
        }
        if (*got == 0 && l.hungUp) return DeviceStatus::Hangup;
        return DeviceStatus::Ok;
    }
    int take_line_errors() override {
        int n = line_.lineErrors;
        line_.lineErrors = 0;
        return n;
    }
    std::string name() const override { return line_.name; }

private:
    FakeLine& line_;
    bool open_ = false;
};

// A device factory whose COM1 / COM2 are a FakeDevice on `line`.
inline DeviceFactory fake_factory(FakeLine& line) {
    return [&line](int port) {
        line.ports.push_back(port);
        return std::make_unique<FakeDevice>(line);
    };
}

// Makes the interactive program's COM1 / COM2 open a FakeDevice on `line`
// while it lives.
struct FakeLineInstalled {
    explicit FakeLineInstalled(FakeLine& line) { set_device_factory(fake_factory(line)); }
    ~FakeLineInstalled() { set_device_factory(nullptr); }
};
