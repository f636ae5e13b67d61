// Exit hooks and the signal handlers that run them (see exit_hooks.h).
//
// The table is a fixed array of atomic pointers so that a signal handler can
// walk it at any moment without locks or allocation.
#include "platform/exit_hooks.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

constexpr int HOOK_SLOTS = 16;
using Hook = void (*)();

std::atomic<Hook> hooks[HOOK_SLOTS];
std::atomic<unsigned> hook_order[HOOK_SLOTS];  // when each slot was filled
std::atomic<unsigned> next_order{1};
std::atomic<Hook> restore_fn{nullptr};
std::atomic<bool> installed{false};

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

void run_restore() {
    Hook r = restore_fn.load();
    if (r != nullptr) r();
}

extern "C" void on_exit_signal(int sig) {
    run_exit_hooks();
    run_restore();
    // SA_RESETHAND has put the default action back; the signal stays pending
    // (it is blocked while this handler runs) and ends the program as soon as
    // the handler returns. A crash signal from a real fault comes back at
    // once when the faulting instruction runs again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void at_normal_exit() {
    run_exit_hooks();
    run_restore();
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

bool add_exit_hook(void (*hook)()) {
    if (hook == nullptr) return false;
    for (auto& slot : hooks)
        if (slot.load() == hook) return true;
    for (auto& slot : hooks) {
        Hook empty = nullptr;
        if (slot.compare_exchange_strong(empty, hook)) {
            hook_order[&slot - hooks].store(next_order.fetch_add(1));
            return true;
        }
    }
    return false;
}

void remove_exit_hook(void (*hook)()) {
    if (hook == nullptr) return;
    for (auto& slot : hooks) {
        Hook h = hook;
        slot.compare_exchange_strong(h, nullptr);
    }
}

void run_exit_hooks() {
    // Newest first; each hook is taken out of its slot before it runs, so a
    // hook that faults (and brings us back here) is not run twice.
    for (;;) {
        int newest = -1;
        unsigned newest_order = 0;
        for (int i = 0; i < HOOK_SLOTS; ++i) {
            if (hooks[i].load() == nullptr) continue;
            unsigned o = hook_order[i].load();
            if (newest < 0 || o > newest_order) {
                newest = i;
                newest_order = o;
            }
        }
        if (newest < 0) return;
        Hook h = hooks[newest].exchange(nullptr);
        if (h != nullptr) h();
    }
}

void install_exit_handlers(void (*restore)()) {
    restore_fn.store(restore);
    if (installed.exchange(true)) return;
    for (int s : TERMINATION_SIGNALS) install(s, true);
    for (int s : CRASH_SIGNALS) install(s, false);
    std::atexit(at_normal_exit);
}
