/*
 * Converts through the _r calls, which fill the caller's tm instead of one shared between threads.
 */
#include "platform/system_time.h"

std::tm local_calendar(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::tm utc_calendar(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

bool parse_utc_text(const char* text, std::tm* tm) { return strptime(text, "%Y-%m-%dT%H:%M:%SZ", tm) != nullptr; }
