#include "platform/errno_text.h"

#include <cstring>

namespace {

// Both forms of strerror_r: the XSI one returns a status, the GNU one the text.
[[maybe_unused]] const char* error_words(int result, const char* buf) { return result == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* error_words(const char* result, const char*) { return result; }

}  // namespace

std::string errno_text(int err) {
    char buf[128] = {};
    return error_words(strerror_r(err, buf, sizeof buf), buf);
}
