// The signals that end the program run the exit hooks (see exit_hooks.h).
#include <csignal>

#include "platform/exit_hooks.h"
#include "platform/exit_hooks_system.h"

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

extern "C" void on_exit_signal(int sig) {
    run_exit_hooks();
    run_exit_restore();
    // SA_RESETHAND has put the default action back; the signal stays pending
    // (it is blocked while this handler runs) and ends the program as soon as
    // the handler returns. A crash signal from a real fault comes back at
    // once when the faulting instruction runs again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install(int sig, bool keep_ignored) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    if (keep_ignored && old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = on_exit_signal;
    sa.sa_flags = SA_RESETHAND;
    // While one is handled the termination signals wait, so that the
    // clean-up is not cut short by a second one. The crash signals are not
    // held back: a hook that faults comes back here at once, and the rest
    // of the hooks and the restore still run before the program ends.
    sigemptyset(&sa.sa_mask);
    for (int s : TERMINATION_SIGNALS) sigaddset(&sa.sa_mask, s);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_system_exit_handlers() {
    for (int s : TERMINATION_SIGNALS) install(s, true);
    for (int s : CRASH_SIGNALS) install(s, false);
}
