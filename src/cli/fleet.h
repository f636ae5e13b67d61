// Many radios at once: read, program or verify on every port given, each
// radio on its own link in its own thread, each doing what the one-port
// command does. A radio that fails never holds up the others; its port is
// released as soon as its run ends. With --repeat every port goes on with
// the next radio connected to it (a bench), until Ctrl-C or SIGTERM.
//
// On standard error: while it runs on a terminal, one line per port redrawn
// in place (its phase and progress bar, or that it waits for the next
// radio); otherwise one line per radio when it ends. At the end a summary
// table, one row per radio. --json: one object with a `radios` array of the
// one-port result objects on standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"

// The name a port's files are given: the last part of its path
// ("/dev/ttyUSB0" -> "ttyUSB0", a /dev/serial/by-id link -> its own name).
std::string port_file_stem(const std::string& port);

// The file of radio n (1, 2, ... on a bench) of a port: in the folder given
// when there are several ports (stem + ".dat"), the name given itself for
// one port; from the second radio on with "-n" before its extension.
std::string fleet_file_name(const std::string& given, bool folder, const std::string& stem, int n);

// Two names given with --port for one device, or two ports whose files
// would have one name: the usage error's text, or empty.
std::string fleet_port_clash(const std::vector<std::string>& ports);

// Run the request on all its ports (several, or one with --repeat); the exit
// status: 0 when every radio succeeded, 1 otherwise, 2 a usage error found
// before any radio was asked.
class ResultWriter;
struct RunContext;
int run_fleet(const CliRequest& request, const RunContext& shared, std::FILE* err);
