// Files are opened by their wide (UTF-16) names and always in binary mode:
// no byte of a data file is ever translated.
#include <fcntl.h>
#include <io.h>

#include "platform/system_file.h"
#include "platform/wide_text.h"

const char* const NULL_DEVICE = "NUL";

int open_for_reading(const std::string& name) {
    return ::_wopen(widen(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int standard_input_bytes() {
    ::_setmode(0, _O_BINARY);
    return 0;
}
