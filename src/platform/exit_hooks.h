// Clean-up that must happen however the program ends.
//
// A subsystem that leaves something behind while it works (the serial port
// with changed settings, a temporary data file) registers a hook while it
// holds the thing and removes it when it lets go. The hooks run, newest first
// and each at most once, when the program is ended by a signal (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, or a crash: SIGSEGV, SIGBUS, SIGFPE, SIGABRT) and
// when it calls exit() with a hook still registered. They run before the
// terminal is put back.
//
// A hook may run inside a signal handler, in the middle of anything: keep it
// to plain system calls (close, tcsetattr, unlink) on data prepared before.
#pragma once

// Register `hook` (registering it twice keeps one entry). Returns false if
// the table (16 entries) is full.
bool add_exit_hook(void (*hook)());
// Remove `hook`; nothing happens if it is not registered.
void remove_exit_hook(void (*hook)());
// Run and remove every registered hook, newest first.
void run_exit_hooks();

// Install the handlers that make the above happen: for each signal above, run
// the hooks, then `restore` (the terminal), then end the program by the same
// signal with its default action, so the exit status tells the signal. Also
// registers the same with atexit(). A termination signal that was being
// ignored when this is called (nohup) stays ignored. Calling it again only
// replaces `restore`.
void install_exit_handlers(void (*restore)());
