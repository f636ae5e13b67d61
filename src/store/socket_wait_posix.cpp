/*
 * Waits on one socket with poll; an error or hang-up also counts as Ready, for the caller's next
 * read or write to meet.
 */
#include <poll.h>

#include <cerrno>

#include "store/socket_wait.h"

SocketWait socket_wait(int64_t socket, bool write, int ms) {
    pollfd p{static_cast<int>(socket), static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    const int rc = ::poll(&p, 1, ms);
    if (rc > 0) return SocketWait::Ready;
    if (rc < 0 && errno != EINTR) return SocketWait::Failed;
    return SocketWait::TimedOut;
}
