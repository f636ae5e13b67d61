// Catching a signal for a while and giving the handler found back: SIGINT
// (Ctrl-C) and SIGTERM by the system's calls. On Windows SIGTERM also comes
// when the console is closed, or the user logs off or the machine shuts
// down: the program then has a few seconds to end its run as it would on
// SIGTERM.
#pragma once

#include <csignal>

// The handling of a signal as found, to be put back.
struct SavedSignal {
    alignas(16) unsigned char bytes[256] = {};  // the system's record of it
    bool ignored = false;                       // it was ignored (nohup)
};

// Catch sig with handler, unless the signal was ignored when the program
// started (nohup): then it stays ignored and the answer is false. *before
// gets the handling found first, so a handler may put it back at once.
bool catch_signal(int sig, void (*handler)(int), SavedSignal* before);
// Put the handling found back (a handler may call it).
void restore_signal(int sig, const SavedSignal& before);

// A write to a connection the other side has closed (a network serial
// server, a pipe, a printer's FIFO) fails with EPIPE and is told as a
// failed write; it never ends the program. Called once at the start,
// before any thread. (Windows has no such signal: nothing to do.)
void ignore_broken_pipes();
