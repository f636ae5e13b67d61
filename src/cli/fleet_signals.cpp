/*
 * Turns SIGINT and SIGTERM into process-wide flags plus a pipe byte that ends the wait of the
 * threads in wait_finish. SignalGuard installs the handler and puts the old ones back.
 */
#include "cli/fleet_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "cli/stop_signal.h"

namespace {

std::atomic<bool> g_finish{false};
std::atomic<bool> g_stopNow{false};
std::atomic<int> g_interrupts{0};
int g_wake[2] = {-1, -1};

extern "C" void on_fleet_signal(int sig) {
    const int saved = errno;
    // The first SIGINT finds 0 and only asks to finish; the second finds 1 and stops the runs.
    // SIGTERM stops at once.
    if (sig != SIGINT || g_interrupts.fetch_add(1) >= 1) g_stopNow.store(true);
    g_finish.store(true);
    const char c = 1;
    (void)!::write(g_wake[1], &c, 1);
    errno = saved;
}

}  // namespace

SignalGuard::SignalGuard() {
    g_finish = false;
    g_stopNow = false;
    g_interrupts = 0;
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    intCaught_ = catch_signal(SIGINT, on_fleet_signal, &oldInt_);
    termCaught_ = catch_signal(SIGTERM, on_fleet_signal, &oldTerm_);
}

SignalGuard::~SignalGuard() {
    if (intCaught_) ::sigaction(SIGINT, &oldInt_, nullptr);
    if (termCaught_) ::sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool SignalGuard::finish() { return g_finish.load(); }

const std::atomic<bool>& SignalGuard::stop_now() { return g_stopNow; }

bool wait_finish(int64_t ms) {
    if (g_finish) return true;
    if (g_wake[0] < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        // The byte is left unread, so the pipe stays readable and wakes every waiter, not just
        // one.
        pollfd p{g_wake[0], POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(std::max<int64_t>(ms, 0)));
    }
    return g_finish;
}
