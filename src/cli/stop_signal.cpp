/*
 * Installs a handler only where the signal was not ignored, and turns SIGTERM into a flag until
 * end_by_signal puts the former handler back and raises the signal again.
 */
#include "cli/stop_signal.h"

#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> g_termed{false};

extern "C" void on_term(int) {
    const int saved = errno;
    g_termed.store(true);
    errno = saved;
}

}  // namespace

bool catch_signal(int sig, void (*handler)(int), struct sigaction* before) {
    ::sigaction(sig, nullptr, before);
    if (before->sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR,
    // so the flag is what tells of the signal.
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
    return true;
}

StopOnTerm::StopOnTerm() {
    g_termed = false;
    ignored_ = !catch_signal(SIGTERM, on_term, &old_);
}

StopOnTerm::~StopOnTerm() {
    if (!ignored_) ::sigaction(SIGTERM, &old_, nullptr);
}

const std::atomic<bool>& StopOnTerm::flag() { return g_termed; }

void StopOnTerm::end_by_signal() {
    if (!ignored_) ::sigaction(SIGTERM, &old_, nullptr);
    ignored_ = true;
    ::raise(SIGTERM);
    // A handler that came back (none of ours does): end as the signal would.
    std::_Exit(128 + SIGTERM);
}
