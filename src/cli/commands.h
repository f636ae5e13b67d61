// The subcommands of the command line.
#pragma once

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"

class Transcript;

// Run the parsed request, telling the user through notifier and filling
// result; the exit status. transcript: the --log transcript, or nullptr.
int run_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                CommandResult& result);

// The ports listing: one line per serial device.
struct SerialPortInfo;
std::string port_line(const SerialPortInfo& port, const std::string& probe);
