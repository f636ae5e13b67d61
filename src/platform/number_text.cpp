/*
 * Formats a double through std::to_chars, without regard to the locale.
 */
#include "platform/number_text.h"

#include <charconv>

std::string shortest_number(double v, bool point) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // The n catches inf and nan, which take no ".0".
    if (point && s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}
