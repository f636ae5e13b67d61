/*
 * Wraps a serial device so that a flag set from outside ends its run between two command lines.
 * Calls go through to the inner device until stop_ is set; write_byte notes in midLine_ whether a
 * command is half sent, and while it is, writes, waits and reads still pass. After that they
 * return Hangup, while close still reaches the port.
 */
#include "cli/stop.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

class StoppableDevice : public SerialDevice {
public:
    StoppableDevice(std::unique_ptr<SerialDevice> inner, const std::atomic<bool>& stop)
        : inner_(std::move(inner)), stop_(stop) {}
    DeviceStatus open(const LineParams& p, std::string* reason) override {
        // Reads the flag itself, not stopped(): a midLine_ left true by an earlier line must not
        // let a stopped run open its port again.
        if (stop_) {
            if (reason) *reason = "stopped";
            return DeviceStatus::IoError;
        }
        midLine_ = false;
        return inner_->open(p, reason);
    }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override {
        if (stopped()) return DeviceStatus::Hangup;
        const DeviceStatus st = inner_->write_byte(b);
        // A lone "#" is the login byte, no part of a command line.
        if (st == DeviceStatus::Ok) midLine_ = b != '\r' && (midLine_ || b != '#');
        return st;
    }
    DeviceStatus wait_readable(int64_t deadline) override { return sliced(deadline, false); }
    DeviceStatus wait_quiet(int64_t deadline) override { return sliced(deadline, true); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        if (stopped()) {
            *got = 0;
            return DeviceStatus::Hangup;
        }
        return inner_->read_available(buf, max, got);
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }
    // The deadlines in sliced are compared with clock_, so both devices must share one clock.
    void use_clock(Clock& c) override {
        clock_ = &c;
        inner_->use_clock(c);
    }

private:
    // Stopped, and no command is half sent.
    bool stopped() const { return stop_.load() && !midLine_; }

    // A wait of 250 ms becomes slices ending at 100, 200 and 250: the first two use wait_quiet,
    // the last the caller's own kind. A result other than Timeout ends the wait at once.
    DeviceStatus sliced(int64_t deadline, bool quiet) {
        for (;;) {
            if (stopped()) return DeviceStatus::Hangup;
            const int64_t slice = std::min(deadline, clock_->now_ms() + SLICE_MS);
            // Only the last slice is the wait the caller asked for.
            const DeviceStatus s = quiet || slice < deadline ? inner_->wait_quiet(slice) : inner_->wait_readable(slice);
            if (s != DeviceStatus::Timeout || slice >= deadline) return s;
        }
    }

    static constexpr int64_t SLICE_MS = 100;
    std::unique_ptr<SerialDevice> inner_;
    const std::atomic<bool>& stop_;
    Clock* clock_ = &clock_now();
    bool midLine_ = false;
};

}  // namespace

DeviceWrapper stoppable_devices(const std::atomic<bool>& stop) {
    return [&stop](std::unique_ptr<SerialDevice> d) -> std::unique_ptr<SerialDevice> {
        return std::make_unique<StoppableDevice>(std::move(d), stop);
    };
}
