// The configuration as text on the command line, and what differs:
//   zeprad export FILE [-o OUT] [--format toml|json|csv|chirp-csv] [--force]
//   zeprad import INPUT -o FILE [--into BASE] [--format ...] [--model M] [--skip-refused] [--force]
//   zeprad diff A B [--all]            (A, B: a data file, a TOML or JSON export, or port:DEVICE)
//   zeprad program FILE --port DEVICE --plan
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"
#include "config/export_text.h"
#include "config/record_diff.h"

namespace CLI {
class ResultWriter;
class App;
}  // namespace CLI
class Transcript;

// The options of export, import and diff (their rows in command_table.cpp).
void add_export_options(CLI::App* exp, CliRequest& r, OwnOptions& own);
void add_import_options(CLI::App* imp, CliRequest& r, OwnOptions& own);
void add_diff_options(CLI::App* diff, CliRequest& r, OwnOptions& own);

// What the parse cannot check of export and import (their rows' checks): a
// format that cannot be told from a file name, -o naming the input, --into
// or --model where they mean nothing, an unknown model. The usage error, or
// empty.
std::string check_export_request(const CliRequest& r);
std::string check_import_request(const CliRequest& r);

// Whether a diff asks a radio: a side is port:DEVICE.
bool diff_asks_radio(const CliRequest& r);

// The format a file name's extension names (.toml, .json, .csv); false when
// it names none.
bool format_of_name(const std::string& path, Format* format);

// Exit statuses as the commands give them: export and import 0 done, 1 the
// content breaks a rule, 2 an input that cannot be read or parsed or an
// output that exists without --force; diff 0 the same, 1 they differ, 2
// trouble; program --plan 0 the plan was printed (nothing was sent), 1 the
// file fails programming's tests or the radio could not be read.
// Differences as JSON, one shape everywhere: {"field": key, "label", "unit",
// "a", "b"}, the values as JSON numbers, strings or booleans (a group's
// members a list of channel numbers).
nlohmann::ordered_json field_changes_json(const std::vector<FieldChange>& changes);
struct ChangePlan;
// A changed-only plan as JSON: one entry per command, its name, why it is
// sent and the fields it changes.
nlohmann::ordered_json change_plan_json(const ChangePlan& plan);

int run_export_command(ResultWriter& out, const CliRequest& request, CliNotifier& notifier, CommandResult& result);
int run_import_command(const CliRequest& request, CliNotifier& notifier, CommandResult& result);
int run_diff_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result);
int run_plan_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result);
