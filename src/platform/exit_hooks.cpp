// Exit hooks and the signal handlers that run them (see exit_hooks.h).
//
// The table is a fixed array of atomic pointers so that a signal handler can
// walk it at any moment without locks or allocation.
#include "platform/exit_hooks.h"

#include <atomic>
#include <cstdlib>

#include "platform/exit_hooks_system.h"

namespace {

constexpr int HOOK_SLOTS = 16;
using Hook = void (*)();

std::atomic<Hook> hooks[HOOK_SLOTS];
std::atomic<unsigned> hook_order[HOOK_SLOTS];  // when each slot was filled
std::atomic<unsigned> next_order{1};
std::atomic<Hook> restore_fn{nullptr};
std::atomic<bool> installed{false};

void run_restore() {
    Hook r = restore_fn.load();
    if (r != nullptr) r();
}

extern "C" void at_normal_exit() {
    run_exit_hooks();
    run_restore();
}

}  // namespace

void run_exit_restore() { run_restore(); }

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
    install_system_exit_handlers();
    std::atexit(at_normal_exit);
}
