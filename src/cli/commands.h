// The subcommands of the command line.
#pragma once

#include <functional>
#include <string>

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"

class Transcript;

// Run the parsed request, telling the user through notifier and filling
// result; the exit status. transcript: the --log transcript, or nullptr.
int run_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);

// The handlers of read, program (a file, a fleet's unit or --plan), verify,
// validate, report and ports in the command table (command_table.h).
int command_read(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int command_program(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int command_verify(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int command_validate(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int command_report(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int command_ports(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);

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
// The message for an input that does not exist, naming it as given.
std::string missing_input_message(const std::string& path);
// An output's check or write told: EXIT_DONE when it can be (or was)
// written, else its message and EXIT_USAGE, the one status of an output that
// exists without --force or cannot be written, in every subcommand.
struct OutputResult;
int tell_output(const OutputResult& r, CliNotifier& notifier);
// A command's text result (an export, a report): to -o when given, else into
// the JSON result as `member` with --json, else to standard output.
int deliver_text(const CliRequest& request, const std::string& text, const char* member, CliNotifier& notifier,
                 CommandResult& result);
// A record as a freshly started program holds it: the defaults, every other byte zero.
void fresh_record(RadioRecord& r);

// The tests programming applies before anything is sent (the whole
// configuration's rules, then that every value fits its command), with
// their messages; true when the configuration may be programmed.
bool programming_accepts(const RadioRecord& r, CliNotifier& notifier, CommandResult& result);

// The radio of a request's port (or the demo radio) for a command that does
// several runs on it (the fleet's: a read, then programming). Each run
// opens the port and closes it again, as the one-run commands do, and what
// it told goes into the result (model, version, commands, differences).
struct RunResult;
class RadioAccess {
public:
    virtual ~RadioAccess() = default;
    // Read the whole radio, from the configuration a fresh program holds.
    virtual RunResult read(RadioRecord& out) = 0;
    // Program data, read it back and compare (data.radioVersion and
    // data.aniPosition are refreshed as the radio keeps them); each field
    // the radio holds differently is told.
    virtual RunResult program(RadioRecord& data, RadioRecord& readback) = 0;
    // The device's name as the port was given.
    virtual const std::string& path() const = 0;
};
// Run body on the request's radio: EXIT_FAILED (its notice told) when the
// radio's port cannot be made, otherwise body's exit status.
int with_radio(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result,
               const std::function<int(RadioAccess&)>& body);
