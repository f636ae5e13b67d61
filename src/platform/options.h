// Command-line options (the devices of this machine).
#pragma once

#include <string>

// The system's defaults: /dev/ttyS0, /dev/ttyS1 and /dev/lp0 on Linux;
// COM1, COM2 and the default printer of the spooler on Windows.
extern const char* const DEFAULT_COM1;
extern const char* const DEFAULT_COM2;
extern const char* const DEFAULT_PRINTER;

struct ProgramOptions {
    std::string com1 = DEFAULT_COM1;
    std::string com2 = DEFAULT_COM2;
    std::string printer = DEFAULT_PRINTER;
    std::string port;   // the command line's default --port (empty: none)
    std::string store;  // the command line's store URL (empty: the default store)
    bool demo = false;  // talk to the built-in simulated radio instead of a port
};

// The options of this run (defaults until main has parsed the command line).
ProgramOptions& program_options();
