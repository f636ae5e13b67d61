// What the fleet's commands share (fleet_units.h has the commands): the
// fleet and its store, the run records and claims of its radios, the gates
// of the radios read at once, the label.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include "cli/cmd_formats.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "config/catalogue.h"
#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "config/roster.h"
#include "platform/clock.h"
#include "platform/text_escape.h"
#include "radio/run.h"
#include "radio/verify.h"
#include "report/printer.h"
#include "store/store.h"
#include "cli/fleet_session.h"
#include "cli/fleet_label.h"
#include "cli/fleet_units.h"

struct FirstRead;

namespace fleet {

using json = nlohmann::ordered_json;

struct FleetContext {
    std::unique_ptr<Store> owned;  // only when the run has no store of its records
    Store* store = nullptr;
    // The recorder of the runs: the command's (with the store of its
    // records), else one of its own over owned.
    std::unique_ptr<RunJournal> ownedJournal;
    std::unique_ptr<RunRecorder> ownedRecorder;
    RunRecorder* recorder = nullptr;
    std::string shownStore;
    FleetInfo fleet;
    PlanVersion current;
    RunStamp stamp;  // the station, operator and work order of the command's runs
    RadioRecord plan{};
};

std::unique_ptr<Store> open_store(const CliRequest& request, CliNotifier& notifier, std::string* urlUsed = nullptr);
void store_error(CliNotifier& notifier, const StoreStatus& s);
bool plan_record(const PlanVersion& v, RadioRecord& out, std::string* why);
int open_fleet(const CliRequest& request, CliStore* records, CliNotifier& notifier, FleetContext& ctx);
bool unit_record(FleetContext& ctx, const std::string& unit, int version, RadioRecord& out, std::string* why);
int load_plan(const std::string& path, RadioRecord& plan, CliNotifier& notifier, CommandResult& result);
std::vector<RosterIssue> units_programmable(const RadioRecord& plan, const std::vector<RosterUnit>& units,
                                            const std::string& input);
int tell_refusals(const std::vector<RosterIssue>& refusals, CliNotifier& notifier, CommandResult& result);
int read_roster_file(const std::string& path, const RadioRecord& plan, const std::string& key, Roster& roster,
                     CliNotifier& notifier, CommandResult& result);
std::vector<UnitInfo> unit_infos(const std::vector<RosterUnit>& units);
RunRecord begin_run(const std::string& port, const char* command, const FleetContext& ctx);
void finish_run(RunRecord& run, const CommandResult& result, const CliNotifier& notifier, double t0);
void record_run(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result);
int record_failed(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0);
void finish_records(FleetContext& ctx, CliNotifier& notifier);
void end_claim_told(const StoreStatus& s, bool stillHeld, const Claim& claim, CliNotifier& notifier);
StoreStatus end_claim_recorded(FleetContext& ctx, const Claim& claim, bool programmed, bool touched, int planVersion,
                               RunRecord& run, CommandResult& result, bool* still);
StoreStatus end_programming(FleetContext& ctx, const Claim& claim, int planVersion, const RunResult& prog,
                            std::string sent, const RadioRecord& readback, RunRecord& run, CommandResult& result,
                            CliNotifier& notifier, double t0, bool* still);
StoreStatus start_claimed_run(FleetContext& ctx, const FleetSession& session, Claim& claim, RunRecord& run,
                              CommandResult& result);
// A claimed unit's run that ended before anything was sent: recorded as
// failed with the claim's end (told when tell). EXIT_FAILED.
int end_unprogrammed(FleetContext& ctx, const Claim& claim, RunRecord& run, CliNotifier& notifier,
                     CommandResult& result, double t0, bool tell);
// A claimed unit programmed with data under the claim's lease, and the run
// ended with the claim (end_programming).
struct ClaimedProgramming {
    RunResult run;
    StoreStatus recorded;  // the run's end as the store took it
    bool stillHeld = true;
};
ClaimedProgramming program_claimed(const FleetSession& session, FleetContext& ctx, RadioSession& radio,
                                   const Claim& claim, const IdentityHolds* holds, int planVersion, RadioRecord& data,
                                   RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0,
                                   const FirstRead* changedFrom = nullptr);
// A unit released from a dead claim lets its identity go too, when the
// claim for it is that run's (taken on the claim's station and port).
void release_identity_of(FleetContext& ctx, const UnitClaim& released, const UnitInfo& unit);
std::string join_keys(const std::vector<FieldChange>& changes);

}  // namespace fleet
