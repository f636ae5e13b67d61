// The C library's signal() on Windows. Its handler is reset to the default
// before it runs, as SA_RESETHAND would; a handler that wants the next one
// too catches it again. SIGTERM is raised by no other program on Windows:
// the console's close, log-off and shut-down events stand for it here.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/signal_catch.h"

namespace {

using Handler = void (*)(int);
std::atomic<Handler> term_handler{nullptr};

// The handlers caught, behind one that catches the signal again first (the
// library has put the default back), so that a second Ctrl-C comes to the
// handler too, as with sigaction.
constexpr int SIGNALS = NSIG;
std::atomic<Handler> handlers[SIGNALS];

extern "C" void rearming_handler(int sig) {
    if (sig < 0 || sig >= SIGNALS) return;
    std::signal(sig, rearming_handler);
    if (Handler h = handlers[sig].load()) h(sig);
}

BOOL WINAPI on_console_end(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    Handler h = term_handler.load();
    if (h == nullptr) return FALSE;
    h(SIGTERM);
    // The run ends and the program with it while this thread waits; the
    // system ends the process after its grace (some 5 seconds) in any case.
    Sleep(10000);
    return TRUE;
}

}  // namespace

bool catch_signal(int sig, void (*handler)(int), SavedSignal* before) {
    if (sig < 0 || sig >= SIGNALS) return false;
    handlers[sig].store(handler);
    const Handler old = std::signal(sig, rearming_handler);
    std::memcpy(before->bytes, &old, sizeof old);
    before->ignored = old == SIG_IGN;
    if (before->ignored) {
        std::signal(sig, SIG_IGN);
        return false;
    }
    if (sig == SIGTERM) {
        term_handler.store(handler);
        SetConsoleCtrlHandler(on_console_end, TRUE);
    }
    return true;
}

void restore_signal(int sig, const SavedSignal& before) {
    Handler old;
    std::memcpy(&old, before.bytes, sizeof old);
    std::signal(sig, old);
    if (sig == SIGTERM) {
        term_handler.store(nullptr);
        SetConsoleCtrlHandler(on_console_end, FALSE);
    }
}

void ignore_broken_pipes() {}
