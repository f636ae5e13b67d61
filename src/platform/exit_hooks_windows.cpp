// What ends the program on Windows runs the exit hooks (see exit_hooks.h):
// Ctrl-C and Ctrl-Break (SIGINT, SIGBREAK), SIGTERM, a crash (SIGSEGV,
// SIGILL, SIGFPE, SIGABRT), and the console's close, log-off and shut-down
// events, which give the program a few seconds before Windows ends it.
#include <windows.h>

#include <csignal>

#include "platform/exit_hooks.h"
#include "platform/exit_hooks_system.h"

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGBREAK, SIGTERM, SIGSEGV, SIGILL, SIGFPE, SIGABRT};

extern "C" void on_exit_signal(int sig) {
    run_exit_hooks();
    run_exit_restore();
    // The C library has put the default action back before calling this
    // handler; raised again, the signal ends the program with its status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

BOOL WINAPI on_console_end(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        run_exit_hooks();
        run_exit_restore();
        return FALSE;       // the next handler (the system's) ends the process
    default: return FALSE;  // Ctrl-C and Ctrl-Break reach the SIGINT handler
    }
}

}  // namespace

void install_system_exit_handlers() {
    for (int s : ENDING_SIGNALS) {
        const auto old = std::signal(s, on_exit_signal);
        if (old == SIG_IGN && (s == SIGINT || s == SIGBREAK || s == SIGTERM)) std::signal(s, SIG_IGN);
    }
    SetConsoleCtrlHandler(on_console_end, TRUE);
}
