/*
 * Converts times through the _s calls, which take the result first, and parses UTC texts with a
 * stream.
 */
#include "platform/system_time.h"

#include <iomanip>
#include <sstream>

std::tm local_calendar(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

std::tm utc_calendar(std::time_t t) {
    std::tm tm{};
    gmtime_s(&tm, &t);
    return tm;
}

bool parse_utc_text(const char* text, std::tm* tm) {
    std::istringstream in(text);
    in >> std::get_time(tm, "%Y-%m-%dT%H:%M:%S");
    // The format stops at the seconds, so the Z is read separately.
    return !in.fail() && in.get() == 'Z';
}
