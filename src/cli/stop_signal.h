// A radio command on one port, ended by SIGTERM: the run is stopped at its
// next byte rather than the program at once, so that the run unwinds, its
// port is closed and given its settings back, and its record is written
// ("stopped", with what was sent); then the program ends by the signal, as
// it would have. The handler only sets a flag (see platform/exit_hooks.h
// for what may run in a handler); the record is written after the run.
#pragma once

#include <memory>
#include <signal.h>

class SerialDevice;

class StopOnTerm {
public:
    StopOnTerm();   // SIGTERM caught (unless it was ignored: nohup)
    ~StopOnTerm();  // the handler before put back
    StopOnTerm(const StopOnTerm&) = delete;
    StopOnTerm& operator=(const StopOnTerm&) = delete;

    // A device that fails at its next step once SIGTERM came.
    std::unique_ptr<SerialDevice> wrap(std::unique_ptr<SerialDevice> inner);
    bool stopped() const;
    // The handler before put back, then the program ended by SIGTERM.
    [[noreturn]] void end_by_signal();

private:
    struct sigaction old_ {};
    bool ignored_ = false;
};
