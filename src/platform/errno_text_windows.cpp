/*
 * Turns an error number into text through strerror_s and a local buffer.
 */
#include "platform/errno_text.h"

#include <cstring>

std::string errno_text(int err) {
    char buf[128] = {};
    if (strerror_s(buf, sizeof buf, err) != 0) return "unknown error";
    return buf;
}
