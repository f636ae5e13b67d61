#include "cli/stop_signal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "radio/serial_device.h"

namespace {

std::atomic<bool> g_termed{false};

extern "C" void on_term(int) {
    const int saved = errno;
    g_termed.store(true);
    errno = saved;
}

// Fails once SIGTERM came; waits in slices of a tenth of a second, so that a
// stop is seen within that time. It stands inside the transcript, which
// sees only the whole wait.
class TermStoppedDevice : public SerialDevice {
public:
    explicit TermStoppedDevice(std::unique_ptr<SerialDevice> inner) : inner_(std::move(inner)) {}
    DeviceStatus open(const LineParams& p, std::string* reason) override {
        if (g_termed) {
            if (reason) *reason = "stopped";
            return DeviceStatus::IoError;
        }
        return inner_->open(p, reason);
    }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override { return g_termed ? DeviceStatus::Hangup : inner_->write_byte(b); }
    DeviceStatus wait_readable(int64_t deadline) override {
        for (;;) {
            if (g_termed) return DeviceStatus::Hangup;
            const int64_t slice = std::min(deadline, clock_->now_ms() + 100);
            const DeviceStatus s = inner_->wait_readable(slice);
            if (s != DeviceStatus::Timeout || slice >= deadline) return s;
        }
    }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        if (g_termed) {
            *got = 0;
            return DeviceStatus::Hangup;
        }
        return inner_->read_available(buf, max, got);
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }
    void use_clock(Clock& c) override {
        clock_ = &c;
        inner_->use_clock(c);
    }

private:
    std::unique_ptr<SerialDevice> inner_;
    Clock* clock_ = &clock_now();
};

}  // namespace

StopOnTerm::StopOnTerm() {
    g_termed = false;
    ::sigaction(SIGTERM, nullptr, &old_);
    ignored_ = old_.sa_handler == SIG_IGN;
    if (ignored_) return;
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}

StopOnTerm::~StopOnTerm() {
    if (!ignored_) ::sigaction(SIGTERM, &old_, nullptr);
}

std::unique_ptr<SerialDevice> StopOnTerm::wrap(std::unique_ptr<SerialDevice> inner) {
    return std::make_unique<TermStoppedDevice>(std::move(inner));
}

bool StopOnTerm::stopped() const { return g_termed; }

void StopOnTerm::end_by_signal() {
    if (!ignored_) ::sigaction(SIGTERM, &old_, nullptr);
    ignored_ = true;
    ::raise(SIGTERM);
    // A handler that came back (none of ours does): end as the signal would.
    std::_Exit(128 + SIGTERM);
}
