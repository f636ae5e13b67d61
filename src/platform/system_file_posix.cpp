/*
 * Opens inputs by POSIX calls, trying again when a signal interrupts the open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_file.h"

const char* const NULL_DEVICE = "/dev/null";

int open_for_reading(const std::string& name) {
    int fd;
    // O_NOCTTY keeps a terminal opened by name from becoming the controlling one.
    do { fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
    return fd;
}

int standard_input_bytes() { return STDIN_FILENO; }
