// Stopping a fleet. Ctrl-C asks the fleet to finish: no port starts another
// radio, the runs in progress go on to their end. A second Ctrl-C, or
// SIGTERM, stops the runs in progress too: their devices fail at the next
// byte (stoppable_devices), each link closes its port, and those radios are
// recorded as stopped. The handler only sets flags and writes a byte to a
// pipe that every waiting thread polls.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/signal_catch.h"

// While it lives, SIGINT and SIGTERM are the fleet's (a signal ignored when
// the program started stays ignored); the flags start cleared.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // The fleet is asked to finish: no port starts another radio.
    static bool finish();
    // The runs in progress are to stop too (for stoppable_devices).
    static const std::atomic<bool>& stop_now();

private:
    SavedSignal oldInt_{}, oldTerm_{};
    bool intCaught_ = false, termCaught_ = false;
};

// Wait up to ms for the fleet to be asked to finish; true when it was.
bool wait_finish(int64_t ms);
