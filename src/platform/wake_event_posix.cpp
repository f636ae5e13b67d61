/*
 * Wakes waiters through a pipe: notify writes a byte and wait polls the read end without taking it
 * out, so one byte can wake several waiters.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/wake_event.h"

namespace {
int g_wake[2] = {-1, -1};
}

void wake_event_prepare() {
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
}

void wake_event_notify() {
    // The write may change errno, which the code interrupted by the signal may still need.
    const int saved = errno;
    const char c = 1;
    (void)!::write(g_wake[1], &c, 1);
    errno = saved;
}

bool wake_event_wait(int64_t ms) {
    if (g_wake[0] < 0) {
        // Without a pipe the whole time is slept through.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    pollfd p{g_wake[0], POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(std::max<int64_t>(ms, 0))) > 0;
}
