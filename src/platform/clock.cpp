/*
 * Supplies intervals from the steady clock and dates from the system time. Callers reach the clock
 * in use through one shared pointer, which set_clock redirects; monotonic_ms and utc_time_now
 * bypass that pointer, so a fake clock does not alter them.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/system_time.h"

int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
class SystemClock : public Clock {
public:
    int64_t now_ms() override { return monotonic_ms(); }
    int64_t now_us() override {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep_ms(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    CalendarDate today() override {
        const std::tm tm = local_calendar(std::time(nullptr));
        // tm counts months from 0 and years from 1900, so 11 and 126 become 12 and 2026.
        return {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
    }
};
SystemClock system_clock;
Clock* current = &system_clock;
}  // namespace

Clock& clock_now() { return *current; }
// Only the pointer is kept, so an installed clock must outlive its use here.
void set_clock(Clock* clock) { current = clock ? clock : &system_clock; }

std::string utc_time_now() {
    const std::tm tm = utc_calendar(std::time(nullptr));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}
