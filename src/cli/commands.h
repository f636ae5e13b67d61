// The subcommands of the command line.
#pragma once

#include <functional>
#include <string>

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"

class ResultWriter;
class Transcript;

// Run the parsed request, telling the user through notifier and filling
// result; the exit status. transcript: the --log transcript, or nullptr.
int run_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);

// The handlers of read, program (a file, a fleet's unit or --plan), verify,
// validate, report and ports in the command table (command_table.h).
int command_read(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);
int command_program(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);
int command_verify(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);
int command_validate(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result);
int command_report(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);
int command_ports(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result);

// The ports listing: one line per serial device.
struct SerialPortInfo;
std::string port_line(const SerialPortInfo& port, const std::string& probe);

// Shared by the subcommands.
struct RadioRecord;
// Load a data file as the interactive program's "load a file" does, with its
// messages: EXIT_DONE, or EXIT_USAGE for a file that cannot be read or is
// not a configuration. *blocks (when given): the blocks the file holds.
int load_input(const std::string& path, RadioRecord& r, CliNotifier& notifier, CommandResult& result,
               int* blocks = nullptr);
// The whole text of a file ("-": standard input), with the words the load
// of a data file uses when it cannot be read; no FIFO, device or folder by
// name and nothing above the text input limit. EXIT_DONE or EXIT_USAGE.
int read_text(const std::string& path, std::string& text, CliNotifier& notifier);
// The message for an input that does not exist, naming it as given.
std::string missing_input_message(const std::string& path);
// An output's check or write told: EXIT_DONE when it can be (or was)
// written, else its message and EXIT_USAGE, the one status of an output that
// exists without --force or cannot be written, in every subcommand.
struct OutputResult;
int tell_output(const OutputResult& r, CliNotifier& notifier);
// A command's text result (an export, a report): to -o when given, else into
// the JSON result as `member` with --json, else to standard output.
int deliver_text(ResultWriter& out, const CliRequest& request, const std::string& text, const char* member,
                 CliNotifier& notifier, CommandResult& result);
// A record as a freshly started program holds it: the defaults, every other byte zero.
void fresh_record(RadioRecord& r);

// The radio of a request's port (or the demo radio) for a command that does
// several runs on it (the fleet's: a read, then programming). Each run
// opens the port and closes it again, as the one-run commands do.
class RadioSession;
// Run body on the request's radio: EXIT_FAILED (its notice told) when there
// is no radio to ask, otherwise body's exit status.
int with_radio(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result,
               const std::function<int(RadioSession&)>& body);
