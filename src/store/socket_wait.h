// A wait for a network socket (a database client's) to be readable or
// writable, blocked in the system with a time limit.
#pragma once

#include <cstdint>

enum class SocketWait { Ready, TimedOut, Failed };

// Wait up to ms for socket to be readable (or writable too, with write). A
// wait a signal cuts short is TimedOut: the caller looks at its clock.
SocketWait socket_wait(int64_t socket, bool write, int ms);
