/*
 * Turns SIGINT and SIGTERM into process-wide flags: the guard clears them and prepares the wake
 * event before it catches the signals, and the handler sets them before it notifies, so that a
 * woken thread finds them set.
 */
#include "cli/fleet_signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "cli/stop_signal.h"
#include "platform/wake_event.h"

namespace {

std::atomic<bool> g_finish{false};
std::atomic<bool> g_stopNow{false};
std::atomic<int> g_interrupts{0};

extern "C" void on_fleet_signal(int sig) {
    const int saved = errno;
    // fetch_add gives the count before this signal: the first SIGINT sees 0 and just asks to
    // finish, the second sees 1 and stops the runs.
    if (sig != SIGINT || g_interrupts.fetch_add(1) >= 1) g_stopNow.store(true);
    g_finish.store(true);
    wake_event_notify();
    errno = saved;
}

}  // namespace

SignalGuard::SignalGuard() {
    g_finish = false;
    g_stopNow = false;
    g_interrupts = 0;
    wake_event_prepare();
    intCaught_ = catch_signal(SIGINT, on_fleet_signal, &oldInt_);
    termCaught_ = catch_signal(SIGTERM, on_fleet_signal, &oldTerm_);
}

SignalGuard::~SignalGuard() {
    if (intCaught_) restore_signal(SIGINT, oldInt_);
    if (termCaught_) restore_signal(SIGTERM, oldTerm_);
}

bool SignalGuard::finish() { return g_finish.load(); }

const std::atomic<bool>& SignalGuard::stop_now() { return g_stopNow; }

bool wait_finish(int64_t ms) {
    if (g_finish) return true;
    (void)wake_event_wait(ms);
    return g_finish;
}
