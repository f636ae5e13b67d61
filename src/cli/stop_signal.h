// A radio command on one port, ended by SIGTERM: the run is stopped as
// Ctrl-C stops it (stop.h: the command being sent goes out whole, then the
// device fails), rather than the program at once, so that the run unwinds,
// its port is closed and given its settings back, and its record is written
// ("stopped", with what was sent); then the program ends by the signal, as
// it would have. The handler only sets a flag (see platform/exit_hooks.h
// for what may run in a handler); the record is written after the run.
#pragma once

#include <atomic>

#include "platform/signal_catch.h"

class StopOnTerm {
public:
    StopOnTerm();   // SIGTERM caught (unless it was ignored: nohup)
    ~StopOnTerm();  // the handler before put back
    StopOnTerm(const StopOnTerm&) = delete;
    StopOnTerm& operator=(const StopOnTerm&) = delete;

    // Set once SIGTERM came (for stoppable_devices).
    static const std::atomic<bool>& flag();
    bool stopped() const { return flag().load(); }
    // The handler before put back, then the program ended by SIGTERM.
    [[noreturn]] void end_by_signal();

private:
    SavedSignal old_{};
    bool ignored_ = false;
};
