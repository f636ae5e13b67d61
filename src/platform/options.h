// Command-line options (the devices of this machine).
#pragma once

#include <string>

struct ProgramOptions {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    std::string printer = "/dev/lp0";
    std::string port;   // the command line's default --port (empty: none)
    std::string store;  // the command line's store URL (empty: the default store)
    bool demo = false;  // talk to the built-in simulated radio instead of a port
};

// The options of this run (defaults until main has parsed the command line).
ProgramOptions& program_options();
