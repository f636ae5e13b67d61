#include "cli/resources.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "cli/history.h"
#include "platform/system_file.h"
#include "radio/serial_device.h"

bool start_hash_library(std::string* why) {
    // The library opens a file of the system when it starts and ends the
    // program if that fails: it starts only once a descriptor is free.
    DescriptorReserve spare;
    if (!spare.take(2, why)) return false;
    spare.release();
    try {
        (void)sha256_hex("");
    } catch (const std::bad_alloc&) {
        if (why) *why = errno_text(ENOMEM);
        return false;
    }
    return true;
}

bool DescriptorReserve::take(int n, std::string* why) {
    std::vector<int> got;
    for (int i = 0; i < n; ++i) {
        const int fd = open_for_reading(NULL_DEVICE);
        if (fd < 0) {
            const int err = errno;
            for (int f : got) ::close(f);
            if (why) *why = errno_text(err);
            return false;
        }
        got.push_back(fd);
    }
    try {
        fds_.insert(fds_.end(), got.begin(), got.end());
    } catch (const std::bad_alloc&) {
        for (int f : got) ::close(f);
        if (why) *why = errno_text(ENOMEM);
        return false;
    }
    return true;
}

void DescriptorReserve::release(int n) {
    while (!fds_.empty() && n != 0) {
        ::close(fds_.back());
        fds_.pop_back();
        if (n > 0) --n;
    }
}
