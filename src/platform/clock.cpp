/*
 * Reads the system clocks through one replaceable Clock: clock_now hands out whatever set_clock
 * installed last, while monotonic_ms and utc_time_now bypass it.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
class SystemClock : public Clock {
public:
    int64_t now_ms() override { return monotonic_ms(); }
    void sleep_ms(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    CalendarDate today() override {
        // struct tm counts months from 0 and years from 1900, so 24 December 2026 arrives as 11
        // and 126.
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
    }
};
SystemClock system_clock;
Clock* current = &system_clock;
}  // namespace

Clock& clock_now() { return *current; }
// Only the pointer is kept, so the installed clock must outlive its use.
void set_clock(Clock* clock) { current = clock ? clock : &system_clock; }

std::string utc_time_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}
