// The subcommands of the command line, one row each: its name, its one-line
// help, the options it adds, its handler and what kind of command it is.
// The parser is built from the rows, dispatch finds the handler in them,
// and the tests hold the man page and the bash completion to them.
//
// Adding a subcommand: a row in command_table.cpp (a function that adds its
// options, its handler, its traits), a section in doc/zeprad.1.scd and its
// options in tools/completion/zeprad.bash; the docs tests name whatever of
// the row the page or the completion lacks.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli.h"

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
};

// Adds the row's own options to its CLI11 subcommand, their values going
// into the request.
using CommandOptions = void (*)(CLI::App* sub, CliRequest& r);
// Runs a parsed request, telling the user through the notifier; the exit status.
using CommandHandler = int (*)(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                               CommandResult& result);
// A command that writes its own output and messages (history, store).
// Its results go through out, whose every write is checked.
using DirectHandler = int (*)(const CliRequest& request, ResultWriter& out, std::FILE* err);

struct CommandRow {
    const char* name;
    const char* help;                  // one line, as --help lists it
    CommandOptions options = nullptr;  // none: only the options every subcommand has
    unsigned traits = 0;               // CommandTrait bits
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

// After a failed parse: for a subcommand with actions whose second word is
// missing or names none of them, the message that names the actions there
// are; empty otherwise.
std::string unknown_action_message(int argc, char** argv);

// Adds every subcommand of the table to app, each with its options, those
// every subcommand has and its help flag.
void add_commands(CLI::App& app, CliRequest& r);

// After a parse: the request's command (and action) from the subcommand
// app holds.
void take_command(const CLI::App& app, CliRequest& r);
