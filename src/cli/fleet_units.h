// A fleet of units: one plan, a roster of radios each with its own
// identity, and a record of every unit, kept in the store.
//
//   zeprad fleet create NAME --plan FILE --roster ROSTER [--identity KEY]
//   zeprad fleet update NAME [--plan FILE] [--roster ROSTER] [-m TEXT] [--retire]
//   zeprad fleet list | show NAME | export NAME UNIT -o FILE
//   zeprad program --fleet NAME (--unit UNIT | --next) --port P [--port P2 ...] [--repeat]
//                  [--label-printer TARGET [--label-template FILE]]
//   zeprad audit --fleet NAME --port P [--port P2 ...]
//   zeprad restore --fleet NAME --unit UNIT --port P (--run ID | --version N)
//
// A radio of `program --fleet` is read first (the read is its backup, kept
// in the store); the unit it becomes is taken with a claim that holds for a
// lease, so that no two ports or stations ever take one unit; the run that
// programs it ends the claim and records the run in one transaction.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"

namespace CLI {
class App;
}
class Transcript;

// --fleet, --unit, --next, --label-printer and --store of `program`.
void add_fleet_program_options(CLI::App* program, CliRequest& r);

// The options of fleet create, update, show and export, of audit and of
// restore (their rows in command_table.cpp).
void add_fleet_create_options(CLI::App* create, CliRequest& r);
void add_fleet_update_options(CLI::App* update, CliRequest& r);
void add_fleet_show_options(CLI::App* show, CliRequest& r);
void add_fleet_export_options(CLI::App* exp, CliRequest& r);
void add_audit_options(CLI::App* audit, CliRequest& r);
void add_restore_options(CLI::App* restore, CliRequest& r);

// What the parse cannot check of them (and of `program` with or without
// --fleet): -1 to go on, or EXIT_USAGE with *error.
int check_fleet_request(const CliRequest& r, std::string* error);

// Before a radio is asked on several ports: the fleet must be there. -1 to
// go on, or the exit status with *error.
int fleet_ready(const CliRequest& r, std::string* error);

// The commands; their exit statuses as the other commands give them. The
// radio commands give the unit and the store's run id in result.outcome; a
// run with its run id is recorded in the store and nowhere else.
int fleet_create(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_update(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_list(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_show(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_export(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int run_fleet_program(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int run_audit_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result);
int run_restore_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                        CommandResult& result);

// The seconds a claim holds a unit: 300, or ZEPRAD_LEASE_SECONDS (1..3600).
int fleet_lease_seconds();

// Tidying the fleets and their report (fleet_tidy.cpp, fleet_report.cpp):
//   zeprad fleet release NAME UNIT [--force] | rename OLD NEW | delete NAME
//   zeprad fleet report NAME [--format text|csv|json] [-o FILE | --printer TARGET]
void add_fleet_release_options(CLI::App* release, CliRequest& r);
void add_fleet_rename_options(CLI::App* rename, CliRequest& r);
void add_fleet_delete_options(CLI::App* del, CliRequest& r);
void add_fleet_report_options(CLI::App* report, CliRequest& r);
int fleet_release(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_rename(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_delete(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
int fleet_report(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result);
