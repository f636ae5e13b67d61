#include "cli/stop_signal.h"

#include <cerrno>
#include <cstdlib>

#include "platform/wake_event.h"

namespace {

// The signal flags, and what the handler needs of the command's handling.
std::atomic<bool> g_finish{false};
std::atomic<bool> g_stopNow{false};
std::atomic<bool> g_termed{false};
std::atomic<int> g_interrupts{0};
std::atomic<bool> g_fleet{false};
SavedSignal g_intBefore{};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    if (sig == SIGTERM) g_termed.store(true);
    const bool fleet = g_fleet.load();
    // A fleet's first Ctrl-C only asks it to finish; a run's stops it, and
    // the next one is as before.
    if (sig != SIGINT || !fleet || g_interrupts.fetch_add(1) >= 1) g_stopNow.store(true);
    if (sig == SIGINT && !fleet) restore_signal(SIGINT, g_intBefore);
    g_finish.store(true);
    if (fleet) wake_event_notify();
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(Mode mode) {
    g_finish = false;
    g_stopNow = false;
    g_termed = false;
    g_interrupts = 0;
    g_fleet = mode == Mode::Fleet;
    if (mode == Mode::Fleet) wake_event_prepare();
    // The handler may put SIGINT's handling back from its first call on.
    intCaught_ = catch_signal(SIGINT, on_stop_signal, &g_intBefore);
    oldInt_ = g_intBefore;
    termCaught_ = catch_signal(SIGTERM, on_stop_signal, &oldTerm_);
}

StopSignals::~StopSignals() {
    release_interrupt();
    if (termCaught_) restore_signal(SIGTERM, oldTerm_);
}

bool StopSignals::finish() { return g_finish.load(); }

const std::atomic<bool>& StopSignals::stop_now() { return g_stopNow; }

bool StopSignals::termed() { return g_termed.load(); }

void StopSignals::release_interrupt() {
    if (intCaught_) restore_signal(SIGINT, oldInt_);
    intCaught_ = false;
}

void StopSignals::end_by_signal() {
    release_interrupt();
    if (termCaught_) restore_signal(SIGTERM, oldTerm_);
    termCaught_ = false;
    ::raise(SIGTERM);
    // A handler that came back (none of ours does): end as the signal would.
    std::_Exit(128 + SIGTERM);
}

bool wait_finish(int64_t ms) {
    if (g_finish) return true;
    (void)wake_event_wait(ms);
    return g_finish;
}
