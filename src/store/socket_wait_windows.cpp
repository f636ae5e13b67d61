/*
 * Waits on one socket with WSAPoll; an error or hang-up also counts as Ready, for the caller's
 * next read or write to meet.
 */
#include <winsock2.h>

#include "store/socket_wait.h"

SocketWait socket_wait(int64_t socket, bool write, int ms) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(socket);
    p.events = static_cast<SHORT>(POLLRDNORM | (write ? POLLWRNORM : 0));
    const int rc = WSAPoll(&p, 1, ms);
    if (rc > 0) return SocketWait::Ready;
    if (rc == SOCKET_ERROR) return SocketWait::Failed;
    return SocketWait::TimedOut;
}
