// Ctrl-C and SIGTERM while the command line asks radios: caught here, once,
// for a single radio run and for a fleet of ports. The handler only sets
// flags (see platform/exit_hooks.h for what may run in a handler) and, for
// a fleet, writes a byte to a pipe that every waiting thread polls; the
// runs stop through stoppable_devices (stop.h): the command being sent goes
// out whole, then the device fails, so that the run unwinds, its port is
// closed and given its settings back, and its record is written.
//
// One radio run: the first Ctrl-C stops it (and puts the handler found
// before back, so that a second Ctrl-C ends the program as it would have);
// SIGTERM stops it too, and once the run is recorded the program ends by
// the signal, as it would have.
//
// A fleet: Ctrl-C asks it to finish (no port starts another radio, the
// runs in progress go on to their end); a second Ctrl-C, or SIGTERM, stops
// the runs in progress too, and those radios are recorded as stopped.
//
// A signal ignored when the program started (nohup) stays ignored.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/signal_catch.h"

class StopSignals {
public:
    enum class Mode { Run, Fleet };
    // SIGINT and SIGTERM are the command's while it lives; the flags start cleared.
    explicit StopSignals(Mode mode);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A fleet is asked to finish: no port starts another radio.
    static bool finish();
    // The runs in progress are to stop (for stoppable_devices).
    static const std::atomic<bool>& stop_now();
    // The stop came by SIGTERM.
    static bool termed();

    // The run is over: SIGINT's handler found before is put back.
    void release_interrupt();
    // The handlers found before put back, then the program ended by SIGTERM.
    [[noreturn]] void end_by_signal();

private:
    SavedSignal oldInt_{}, oldTerm_{};
    bool intCaught_ = false, termCaught_ = false;
};

// Wait up to ms for a fleet to be asked to finish; true when it was.
bool wait_finish(int64_t ms);
