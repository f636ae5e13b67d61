// Runs the real zeprad binary with a command line, in a scratch directory,
// and collects its exit status, standard output and standard error. Standard
// error goes to a file, or to a pseudo-terminal when the test asks for one
// (the progress line is drawn only on a terminal). Every run has a time limit.
// A run can be stopped by a signal once its standard error shows given
// texts, or once the test sees a moment come (never after a time, which a
// loaded machine stretches).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"

struct CliRun {
    int exit = -1;    // exit status; 128 + signal when a signal ended it; -1 timed out
    std::string out;  // standard output
    std::string err;  // standard error (what the terminal received, with a pty)
};

struct CliRunOptions {
    bool stderrTerminal = false;
    int timeoutMs = 120'000;
    std::string dir;           // current directory (scratch) of the run
    std::string configHome{};  // XDG_CONFIG_HOME of the run (none: no settings file)
    std::string stateHome{};   // XDG_STATE_HOME of the run (none: a scratch one of the test program)
    int killSignal = 15;       // the signal of killWhenShown and killWhen (SIGTERM)
    std::string stdoutTo{};    // standard output to this file (/dev/full) instead of run.out
    // Send killSignal once standard error (or the terminal) has shown every
    // one of these texts: a run stopped in its middle, whatever the load.
    std::vector<std::string> killWhenShown{};
    // Send killSignal once this says so: asked every few milliseconds with
    // standard error (or what the terminal showed) so far, it may look at
    // anything the test sees (a file, a store's row).
    std::function<bool(const std::string& shown)> killWhen{};
};

CliRun run_cli(const std::vector<std::string>& args, const CliRunOptions& options);

// The arguments as one line, for a test's trace.
std::string joined_args(const std::vector<std::string>& args);
// The demo radio's configuration as a data file.
std::string demo_data_file();
