// A wake-up that a signal handler may give and any thread wait for, blocked
// in the system with a time limit (a pipe on POSIX, an event on Windows).
#pragma once

#include <cstdint>

// Made on the first use; safe to call again.
void wake_event_prepare();
// Wake every waiter (a signal handler may call it).
void wake_event_notify();
// Wait up to ms for a wake-up (true) or not (false, also when there is none).
bool wake_event_wait(int64_t ms);
