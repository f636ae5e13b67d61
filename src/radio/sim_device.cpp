/*
 * Plays a serial port in-process: bytes written go onto a SimLine, and the radio's answers are
 * taken off it once the clock says they have crossed. Nothing runs in the background; the line
 * moves on when a method tells it the present time, so wait_readable steps the clock from one line
 * event to the next. A dropped line counts as a hang-up after it has drained, so the last reply
 * can still be read. Open failures, receive errors and noise are injected here, not in the line.
 */
#include "radio/sim_device.h"

#include "platform/clock.h"

namespace {

// Whole milliseconds from now until t (at least 1 when t lies ahead).
int64_t ms_until(int64_t t_ns, int64_t now) {
    if (t_ns <= now) return 0;
    // Rounds up: one byte time of 2,291,666 ns gives 3 ms. Rounded down, a remainder under 1 ms
    // would give 0, and wait_readable would loop without sleeping.
    return (t_ns - now + 999'999) / 1'000'000;
}
}  // namespace

SimDevice::SimDevice(SimRadio& radio, SimDeviceOptions options)
    : radio_(radio), options_(std::move(options)), clock_(&clock_now()), line_(radio, options_.timing) {}

SimDevice::~SimDevice() { close(); }

DeviceStatus SimDevice::open(const LineParams& params, std::string* reason) {
    if (open_) return DeviceStatus::Ok;
    ++openAttempts_;
    // openAttempts_ already counts this attempt, so failOpens = 2 fails attempts 1 and 2 and lets
    // the third through.
    if (options_.openStatus != DeviceStatus::Ok && (options_.failOpens < 0 || openAttempts_ <= options_.failOpens)) {
        if (reason) *reason = options_.openReason;
        if (options_.log) ++options_.log->failedOpens;
        return options_.openStatus;
    }
    open_ = true;
    line_.clear();
    // The radio talks 4800 baud, 8 data bits, no parity, 2 stop bits; at
    // any other setting each side hears only noise and framing errors.
    mismatch_ = params.baud != 4800 || params.dataBits != 8 || params.parity != 0 || params.stopBits != 2;
    if (options_.log) {
        ++options_.log->opens;
        options_.log->isOpen = true;
        options_.log->params = params;
    }
    return DeviceStatus::Ok;
}

void SimDevice::close() {
    if (!open_) return;
    open_ = false;
    line_.clear();
    if (options_.log) {
        ++options_.log->closes;
        options_.log->isOpen = false;
    }
}

bool SimDevice::dead() {
    // Delivers what is due first, since the radio may drop the line on a byte still under way.
    line_.advance(now_ns_());
    return radio_.disconnected() && line_.idle();
}

DeviceStatus SimDevice::write_byte(uint8_t byte) {
    if (!open_) return DeviceStatus::IoError;
    if (dead()) return DeviceStatus::Hangup;
    line_.send(mismatch_ ? SIM_NOISE_BYTE : byte, now_ns_());
    return DeviceStatus::Ok;
}

DeviceStatus SimDevice::wait_readable(int64_t deadline_ms) {
    if (!open_) return DeviceStatus::IoError;
    Clock& clock = *clock_;
    for (;;) {
        int64_t now = now_ns_();
        if (line_.readable(now)) return DeviceStatus::Ok;
        if (dead()) return DeviceStatus::Hangup;
        int64_t now_ms = clock.now_ms();
        std::optional<int64_t> next = line_.next_event_ns();
        // Nothing happens on the line by the deadline, so one sleep covers the rest of the wait.
        if (!next || *next > deadline_ms * 1'000'000) {
            if (now_ms < deadline_ms) clock.sleep_ms(deadline_ms - now_ms);
            return line_.readable(now_ns_()) ? DeviceStatus::Ok : DeviceStatus::Timeout;
        }
        int64_t step = ms_until(*next, now);
        if (step <= 0) continue;  // due now: the next pass delivers it
        int64_t before = clock.now_ms();
        clock.sleep_ms(step);
        if (clock.now_ms() == before) {
            // A clock that does not move would make this loop spin.
            return DeviceStatus::Timeout;
        }
    }
}

DeviceStatus SimDevice::read_available(uint8_t* buf, int max, int* got) {
    *got = 0;
    if (!open_) return DeviceStatus::IoError;
    if (max <= 0) return DeviceStatus::Ok;
    int n = line_.take(buf, max, now_ns_());
    // Counts one error in the read that crosses the chosen byte: with 4 bytes read before, n = 3
    // and lineErrorAtByte = 6, 4 < 6 and 7 >= 6 hold.
    if (options_.lineErrorAtByte > 0 && bytesRead_ < options_.lineErrorAtByte &&
        bytesRead_ + n >= options_.lineErrorAtByte)
        ++lineErrors_;
    bytesRead_ += n;
    if (mismatch_ && n > 0) {
        for (int i = 0; i < n; ++i) buf[i] = SIM_NOISE_BYTE;
        ++lineErrors_;
    }
    *got = n;
    if (n == 0 && dead()) return DeviceStatus::Hangup;
    return DeviceStatus::Ok;
}

int SimDevice::take_line_errors() {
    int n = lineErrors_;
    lineErrors_ = 0;
    return n;
}

DeviceFactory sim_device_factory(SimRadio& radio, SimDeviceOptions options) {
    // Shared, so that copies of the returned function draw on one count of failures.
    auto failuresLeft = std::make_shared<int>(options.failOpens);
    return [&radio, options, failuresLeft](int) -> std::unique_ptr<SerialDevice> {
        SimDeviceOptions o = options;
        if (o.openStatus != DeviceStatus::Ok && *failuresLeft >= 0) {
            // Spread the failures over the devices the factory makes.
            if (*failuresLeft > 0) {
                --*failuresLeft;
                o.failOpens = 1;
            } else {
                o.openStatus = DeviceStatus::Ok;
            }
        }
        return std::make_unique<SimDevice>(radio, o);
    };
}
