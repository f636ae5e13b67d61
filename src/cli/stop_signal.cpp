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

StopOnTerm::StopOnTerm() {
    g_termed = false;
    ignored_ = !catch_signal(SIGTERM, on_term, &old_);
}

StopOnTerm::~StopOnTerm() {
    if (!ignored_) restore_signal(SIGTERM, old_);
}

const std::atomic<bool>& StopOnTerm::flag() { return g_termed; }

void StopOnTerm::end_by_signal() {
    if (!ignored_) restore_signal(SIGTERM, old_);
    ignored_ = true;
    ::raise(SIGTERM);
    // A handler that came back (none of ours does): end as the signal would.
    std::_Exit(128 + SIGTERM);
}
