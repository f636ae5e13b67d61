// The system's half of the exit hooks (exit_hooks_posix.cpp,
// exit_hooks_windows.cpp): what ends the program runs the hooks.
#pragma once

// Install the handlers of the system's ending events, each of which runs
// run_exit_hooks(), then run_exit_restore(), then ends the program as that
// event would have.
void install_system_exit_handlers();
// The restore function given to install_exit_handlers, if any.
void run_exit_restore();
