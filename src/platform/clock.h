// The program's clock: deadlines of the radio link, its pauses, and the date
// of the printed report. Tests install a fake one.
#pragma once

#include <cstdint>
#include <string>

struct CalendarDate {
    int day;
    int month;  // 1..12
    int year;   // four digits
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;  // monotonic milliseconds
    // The same time in microseconds, for measuring what takes a few
    // milliseconds (a clock that keeps only milliseconds gives those).
    virtual int64_t now_us() { return now_ms() * 1000; }
    virtual void sleep_ms(int64_t ms) = 0;  // pause (blocks in the OS)
    virtual CalendarDate today() = 0;       // local date
};

// The system's monotonic clock in milliseconds, never a fake one: for the
// time a run takes and for redraws, which tests do not steer.
int64_t monotonic_ms();

// "now" in UTC as runs and the store keep times: "2026-12-24T20:41:07Z".
std::string utc_time_now();

Clock& clock_now();            // the clock in use (the system clock by default)
void set_clock(Clock* clock);  // nullptr: back to the system clock
