// The calendar of a moment, by the system's thread-safe calls.
#pragma once

#include <ctime>

std::tm local_calendar(std::time_t t);
std::tm utc_calendar(std::time_t t);

// The calendar of a UTC time written "YYYY-MM-DDTHH:MM:SSZ"; false when the
// text is not one.
bool parse_utc_text(const char* text, std::tm* tm);
