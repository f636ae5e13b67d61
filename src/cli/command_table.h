// The subcommands of the command line, one row each: its name, its one-line
// help, the options it adds, its handler and what kind of command it is.
// The parser is built from the rows, dispatch finds the handler in them,
// and the tests hold the man page and the bash completion to them.
//
// Adding a subcommand: a row in command_table.cpp (a function that adds its
// options, its own options' struct in cli.h when it has options no other
// command has, its check, its handler, its traits), a section in doc/zeprad.1.scd and its
// options in tools/completion/zeprad.bash; the docs tests name whatever of
// the row the page or the completion lacks.
#pragma once

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/result.h"

namespace CLI {
class App;
}
class CliNotifier;
class ResultWriter;
class Transcript;
struct CommandResult;

// What a subcommand is beyond its options (bits of CommandRow::traits).
enum CommandTrait : unsigned {
    // --port names a radio (an address, checked as one when parsed); without
    // --port or --demo the settings file's port is taken.
    RadioPort = 1u << 0,
    // Takes --port DEVICE... or --demo, --repeat and --no-history.
    PortOrDemo = 1u << 1,
    // A run on radios: the hash library is started before any port, the run
    // is recorded in the store, Ctrl-C and SIGTERM stop it once the command
    // on the line has gone out whole, and several ports (or --repeat) make
    // it a run on every port at once.
    RadioRun = 1u << 2,
    // Its --help lists -h before the options every subcommand has (the
    // fleet's actions, as they always have).
    HelpBeforeCommon = 1u << 3,
    // Its FILE is loaded once, as `validate` loads it, before the radios of
    // several ports are asked: a file that cannot be used asks none.
    FileFirst = 1u << 4,
    // With FileFirst: a file that fails the checks programming makes asks
    // no radio either.
    FileMustPass = 1u << 5,
    // A run that writes what it read (-o): its record names that file, not
    // a configuration it was given.
    RecordsOutput = 1u << 6,
    // Sends a whole configuration: a run cut short (out of memory) says the
    // radio may hold part of it.
    Programs = 1u << 7,
};

// Adds the row's options to its CLI11 subcommand before the parse: those
// several commands have going into the request, the row's own into own
// (which it makes the kind of its own options).
using CommandOptions = void (*)(CLI::App* sub, CliRequest& r, OwnOptions& own);
// What the parse cannot check of a row's options: the usage error's text
// (without "zeprad COMMAND: "), or empty for none.
using CommandCheck = std::string (*)(const CliRequest& r);
// Whether a request of the row asks a radio though no --port names one
// (a diff with a port: side); rows with RadioPort always do.
using AsksRadio = bool (*)(const CliRequest& r);
// Runs a parsed request, telling the user through the notifier; the exit status.
using CommandHandler = int (*)(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                               CommandResult& result);
// A command that writes its own output and messages (history, store).
// Its results go through out, whose every write is checked.
using DirectHandler = int (*)(const CliRequest& request, ResultWriter& out, std::FILE* err);

struct CommandRow {
    const char* name;
    const char* help;                  // one line, as --help lists it
    CommandOptions options = nullptr;  // none: only the options every subcommand has
    unsigned traits = 0;               // CommandTrait bits
    // Its usage checks after the parse; an action's run before its
    // subcommand's.
    CommandCheck check = nullptr;
    AsksRadio asksRadio = nullptr;
    // What a radio run of the row does, for its outcome (program --plan
    // plans); None for a command that runs no radio.
    RunAction runAction = RunAction::None;
    // One of the two for a subcommand without actions and for each action;
    // none for a subcommand with actions (its action runs).
    CommandHandler run = nullptr;
    DirectHandler direct = nullptr;
    // A second word, one of these, is required (fleet create, store copy);
    // its name goes into the request's member `action`. Adding an action is
    // adding its row.
    std::span<const CommandRow> actions = {};
    std::string CliRequest::*action = nullptr;

    constexpr bool has(CommandTrait t) const { return (traits & t) != 0; }
};

// Every subcommand, in the order --help lists them.
std::span<const CommandRow> command_table();

// The row of a subcommand; nullptr for a word that names none.
const CommandRow* find_command(std::string_view name);

// The row whose handler runs a parsed request: its subcommand's, or the
// action's of a subcommand with actions; nullptr for none.
const CommandRow* handling_row(const CliRequest& r);

// The usage error of a parsed request its rows find (the action's, then its
// subcommand's), without "zeprad COMMAND: "; empty for none.
std::string row_usage_error(const CliRequest& r);

// Whether the request asks a radio on its own (a command whose --port names
// a radio, and a diff with a port: side): such a run is stopped by Ctrl-C
// and SIGTERM through the session's stop wrapper.
bool asks_a_radio(const CliRequest& r);

// The own options of every row while the command line is parsed: CLI11
// binds them before the parse, one slot a row; after it the slot of the
// row parsed becomes the request's own.
class OptionSlots {
public:
    OwnOptions& slot(const CommandRow& row);
    // The slot of row (nothing for a row without one), moved out.
    OwnOptions take(const CommandRow* row);

private:
    std::vector<std::pair<const CommandRow*, std::unique_ptr<OwnOptions>>> slots_;
};

// After a failed parse: for a subcommand with actions whose second word is
// missing or names none of them, the message that names the actions there
// are; empty otherwise.
std::string unknown_action_message(int argc, char** argv);

// Adds every subcommand of the table to app, each with its options, those
// every subcommand has and its help flag.
void add_commands(CLI::App& app, CliRequest& r, OptionSlots& slots);

// After a parse: the request's command (and action) from the subcommand
// app holds, and the command's own options.
void take_command(const CLI::App& app, CliRequest& r, OptionSlots& slots);
