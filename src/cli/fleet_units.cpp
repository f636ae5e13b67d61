/*
 * Keeps radios programmed from one stored plan plus each unit's own values: it creates and updates
 * plan versions, lists, shows and exports them, and programs, audits and restores radios. Commands
 * on an existing fleet go through open_fleet, which fills a FleetContext with the store, the run
 * recorder and the decoded current plan; unit_record then merges a unit's values into a plan
 * version. A run that programs reads the radio, claims the unit, records the start, programs while
 * a LeaseKeeper renews the claim, and ends claim and run together. That order must hold, because
 * the store has to know of the run before the radio changes. Ports working at once share the
 * process-wide gates, the list of seen identities and the label lock.
 */
#include "cli/fleet_units.h"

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

namespace {

using json = nlohmann::ordered_json;

// A notifier whose messages are only kept (for a test whose messages are
// told in other words).
class KeptNotifier {
public:
    // When /dev/null cannot be opened, sink_ is null and the notifier is given stderr, so that it
    // has a stream in any case. The quiet option is set on both paths.
    KeptNotifier() : sink_(std::fopen("/dev/null", "w")), notifier_(sink_ ? sink_ : stderr, options()) {}
    ~KeptNotifier() {
        // A null sink_ means that stderr was lent to the notifier, and that stream belongs to the
        // process and has to stay open.
        if (sink_) std::fclose(sink_);
    }
    // Lends the notifier where a CliNotifier& is wanted, as in programming_accepts(plan, *check,
    // result). The reference is good only as long as this object lives.
    CliNotifier& operator*() { return notifier_; }
    std::vector<CliMessage> messages() const { return notifier_.messages(); }

private:
    static CliNotifier::Options options() {
        CliNotifier::Options o;
        o.quiet = true;
        return o;
    }
    // Has to stay declared before notifier_: members are built in the order of their declaration,
    // and the notifier is built from this stream.
    std::FILE* sink_;
    CliNotifier notifier_;
};

// ---------------------------------------------------------------- the store and the fleet

std::unique_ptr<Store> open_store(const CliRequest& request, CliNotifier& notifier, std::string* urlUsed = nullptr) {
    // A null return means that the reason has been told already, so callers only return their
    // status. *urlUsed is written on success alone.
    std::string url, why;
    if (!store_url_for(request, &url, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return nullptr;
    }
    StoreStatus status;
    std::unique_ptr<Store> store = Store::open(url, command_store_options(), &status);
    if (!store) {
        notifier.say(NoticeKind::Error,
                     "Error, the store " + mask_store_url(url) + " cannot be used: " + status.message);
        return store;
    }
    // What waited in this station's journal goes in first.
    std::vector<std::string> notes;
    // Done before the command reads anything, so that what it then sees of the units includes the
    // runs that were waiting. The outcome is not tested: the notes are told as status lines and
    // the command goes on with the open store.
    flush_station_journal(*store, url, &notes);
    for (const std::string& n : notes) notifier.status(n);
    if (urlUsed) *urlUsed = url;
    return store;
}

// Returns nothing, so that callers can write "return store_error(notifier, s), EXIT_USAGE": the
// comma operator tells the error first and then yields the status.
void store_error(CliNotifier& notifier, const StoreStatus& s) {
    notifier.say(NoticeKind::Error, "Error, " + s.message);
}

// A plan as the store keeps it back into a configuration.
bool plan_record(const PlanVersion& v, RadioRecord& out, std::string* why) {
    // out may have been changed even when false is returned, so a caller may use it only after
    // true.
    fresh_record(out);
    int blocks = 6;
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.plan.data());
    // fleet_create and fleet_update store the format "dat" alone, so another word counts as damage
    // just as bytes that do not decode. The word is tested first, which keeps bytes of another
    // format from being parsed as a data file.
    if (v.format != "dat" || !record_from_data_file({bytes, v.plan.size()}, out, blocks)) {
        *why = "plan version " + std::to_string(v.version) + " is damaged in the store";
        return false;
    }
    return true;
}

// What a command on one fleet works with, filled by open_fleet. store and recorder only point:
// into request.records when the command has them, else into owned and ownedRecorder. Members are
// destroyed in reverse order, so ownedRecorder goes before the journal and the store it was built
// on; keep the declarations in this order. plan is the decoded form of current.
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
    RadioRecord plan{};
};

// Open the store and find the fleet with its current plan: EXIT_DONE or the status.
int open_fleet(const CliRequest& request, CliNotifier& notifier, FleetContext& ctx) {
    // A radio command has opened the store of its records already: one
    // connection serves both.
    if (request.records && request.records->store() && request.records->recorder()) {
        // On this path owned, ownedJournal and ownedRecorder stay null, and finish_records takes
        // the null ownedRecorder as the sign that the retry of waiting records is not its work.
        ctx.store = request.records->store();
        ctx.recorder = request.records->recorder();
        ctx.shownStore = request.records->shown();
    } else {
        std::string url;
        ctx.owned = open_store(request, notifier, &url);
        ctx.store = ctx.owned.get();
        if (ctx.store) {
            // The journal's folder is found from the url the store was opened with, while the
            // journal entries name the store by shownStore, the form meant for display.
            ctx.ownedJournal = std::make_unique<RunJournal>(RunJournal::folder_for(url));
            ctx.ownedRecorder = std::make_unique<RunRecorder>(ctx.store, ctx.ownedJournal.get());
            ctx.recorder = ctx.ownedRecorder.get();
            ctx.shownStore = ctx.store->shown_url();
        }
    }
    // Null is possible only after open_store failed, and that has told the reason.
    if (!ctx.store) return EXIT_USAGE;
    StoreStatus s = ctx.store->find_fleet(request.fleet, &ctx.fleet);
    if (s.code == StoreCode::NotFound) {
        notifier.say(NoticeKind::Error, "Error, there is no fleet " + escape_control(request.fleet) +
                                            " in the store (zeprad fleet list shows them).");
        return EXIT_USAGE;
    }
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    // Version 0 asks for the current plan version, the same meaning that 0 has in unit_record.
    s = ctx.store->plan_version(ctx.fleet.name, 0, &ctx.current);
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    std::string why;
    // The plan is decoded here, before a radio is asked or an output is written, so that a damaged
    // one ends the command at its start.
    if (!plan_record(ctx.current, ctx.plan, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// A unit's configuration for a plan version (0: the current one).
bool unit_record(FleetContext& ctx, const std::string& unit, int version, RadioRecord& out, std::string* why) {
    // Starts from the version open_fleet loaded and asks the store only for another one. With
    // version 5 current, 0 and 5 both use ctx.current, while 3 is fetched into v.
    PlanVersion v = ctx.current;
    if (version != 0 && version != ctx.current.version) {
        if (StoreStatus s = ctx.store->plan_version(ctx.fleet.name, version, &v); !s) {
            *why = s.code == StoreCode::NotFound
                       ? "fleet " + ctx.fleet.name + " has no plan version " + std::to_string(version)
                       : s.message;
            return false;
        }
    }
    RadioRecord plan;
    if (!plan_record(v, plan, why)) return false;
    std::map<std::string, std::string> overrides;
    std::string identity;
    // Asks with v.version, because version may be 0 here. Values are kept per plan version, so a
    // unit can lack them for some version; audit_unit counts on the false returned then to pass
    // over such a version.
    if (StoreStatus s = ctx.store->unit_values(ctx.fleet.name, unit, v.version, &overrides, &identity); !s) {
        *why = s.code == StoreCode::NotFound
                   ? "unit " + escape_control(unit) + " has no values for plan version " + std::to_string(v.version)
                   : s.message;
        return false;
    }
    std::vector<UnitValueIssue> issues;
    // Lays the unit's overrides over the plan. Only the first issue becomes the reason, and
    // front() relies on a failed merge having left at least one.
    if (!unit_configuration(plan, overrides, out, &issues)) {
        *why = "unit " + escape_control(unit) + " " + issues.front().key + ": " + issues.front().reason;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- inputs

// The plan: a data file, or a TOML or JSON export by its name's ending;
// it must pass programming's tests.
int load_plan(const std::string& path, RadioRecord& plan, CliNotifier& notifier, CommandResult& result) {
    // The name's ending picks the reader: "plan.toml" and "plan.json" are imported as text, and
    // every other name, also one format_of_name does not know, is read as a data file. f is looked
    // at only after format_of_name returned true.
    Format f;
    if (format_of_name(path, &f) && (f == Format::Toml || f == Format::Json)) {
        std::string text;
        if (int e = read_text(path, text, notifier)) return e;
        const ImportResult imported = import_record(text, f, path, nullptr, plan);
        // All refusals are told before the return, so that a file with three faults shows the
        // three at once. Warnings are told only for an import that was accepted.
        for (const ImportIssue& i : imported.refusals) notifier.say(NoticeKind::Error, "Error, " + i.text());
        if (!imported.ok()) return EXIT_USAGE;
        for (const std::string& w : imported.warnings) notifier.say(NoticeKind::Warning, "Warning, " + w);
    } else if (int e = load_input(path, plan, notifier, result)) {
        return e;
    }
    // The test writes into a notifier of its own, because its wording is meant for programming a
    // radio. Only its errors are passed on, and the last line then says what they mean here:
    // nothing was stored.
    KeptNotifier check;
    if (!programming_accepts(plan, *check, result)) {
        for (const CliMessage& m : check.messages())
            if (m.kind == NoticeKind::Error) notifier.say(NoticeKind::Error, m.text);
        notifier.say(NoticeKind::Error, "Error, the plan " + path + " cannot be programmed: nothing was stored.");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// Each unit's whole configuration must also pass programming's tests
// (every value fits its command).
std::vector<RosterIssue> units_programmable(const RadioRecord& plan, const std::vector<RosterUnit>& units,
                                            const std::string& input) {
    // Goes on after a unit that fails, so that one call lists all such units. An empty list means
    // that programming would take each unit's whole configuration.
    std::vector<RosterIssue> out;
    for (const RosterUnit& u : units) {
        RadioRecord config;
        unit_configuration(plan, u.overrides, config);
        KeptNotifier check;
        // Takes whatever the test writes into a result, so that a check repeated for each unit
        // leaves the command's own result alone.
        CommandResult r;
        if (programming_accepts(config, *check, r)) continue;
        std::string why;
        // Each error overwrites the one before, so a unit gives one refusal with the last error as
        // its reason, however many were told.
        for (const CliMessage& m : check.messages())
            if (m.kind == NoticeKind::Error) why = m.text;
        // A unit from a roster file has a line and is given column 1. One that came from the store
        // has no line, so line and column are both 0.
        out.push_back({input, u.line, u.line ? 1 : 0,
                       "unit " + escape_control(u.name) + ": its configuration cannot be programmed: " + why});
    }
    return out;
}

// Bounds what is told, not what is reported: the refusals in result.extra are complete. With 53
// refusals, 50 are told one by one, followed by "and 3 more refusals".
constexpr size_t MAX_REFUSALS_SHOWN = 50;

// Returns EXIT_USAGE in every case, so that a caller can end with it. It must be called before
// anything is written to the store, since its last message says that nothing was stored.
int tell_refusals(const std::vector<RosterIssue>& refusals, CliNotifier& notifier, CommandResult& result) {
    json list = json::array();
    for (size_t i = 0; i < refusals.size(); ++i) {
        const RosterIssue& r = refusals[i];
        list.push_back({{"input", r.input}, {"line", r.line}, {"column", r.column}, {"text", r.text}});
        if (i < MAX_REFUSALS_SHOWN) notifier.say(NoticeKind::Error, "Error, " + r.message());
    }
    if (refusals.size() > MAX_REFUSALS_SHOWN)
        notifier.say(NoticeKind::Error,
                     "Error, and " + std::to_string(refusals.size() - MAX_REFUSALS_SHOWN) + " more refusals.");
    notifier.say(NoticeKind::Error, "Error, nothing was stored.");
    result.extra["refusals"] = std::move(list);
    return EXIT_USAGE;
}

// Checks in two steps: read_roster tests the file against the plan and the identity key, and only
// a roster without refusals goes on to the test of whole configurations. The second step adds to
// the same list, which is why ok() is asked again before the refusals are told.
int read_roster_file(const std::string& path, const RadioRecord& plan, const std::string& key, Roster& roster,
                     CliNotifier& notifier, CommandResult& result) {
    std::string text;
    if (int e = read_text(path, text, notifier)) return e;  // the roster refuses one above its limit
    roster = read_roster(text, path, plan, key);
    if (roster.ok()) {
        const auto more = units_programmable(plan, roster.units, path);
        roster.refusals.insert(roster.refusals.end(), more.begin(), more.end());
    }
    if (!roster.ok()) return tell_refusals(roster.refusals, notifier, result);
    return EXIT_DONE;
}

// Carries over only what a roster knows: name, overrides and identity. State, version on the radio
// and last run stay at the defaults of UnitInfo.
std::vector<UnitInfo> unit_infos(const std::vector<RosterUnit>& units) {
    std::vector<UnitInfo> out;
    for (const RosterUnit& u : units) {
        UnitInfo i;
        i.name = u.name;
        i.overrides = u.overrides;
        i.identity = u.identity;
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- fleet create, update

int fleet_create(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    // The key is chosen once, here, and stored with the fleet. fleet_update takes it from the
    // stored fleet and not from the request, so the units of all versions are told apart in the
    // same way.
    const std::string key = request.identity.empty() ? DEFAULT_IDENTITY_KEY : request.identity;
    RadioRecord plan;
    // Plan and roster are read and checked in full before the store is opened, so a refused input
    // leaves the store as it was.
    if (int e = load_plan(request.planFile, plan, notifier, result)) return e;
    Roster roster;
    if (int e = read_roster_file(request.roster, plan, key, roster, notifier, result)) return e;
    std::unique_ptr<Store> store = open_store(request, notifier);
    if (!store) return EXIT_USAGE;
    FleetInfo fleet;
    fleet.name = request.fleet;
    fleet.identityKey = key;
    PlanVersion v;
    v.format = "dat";
    v.plan = image_of(plan);
    v.message = request.message;
    // Fleet, first plan version and units go to the store in one call. The version number told
    // below is read from v after it; nothing here sets it.
    const StoreStatus s = store->create_fleet(fleet, v, unit_infos(roster.units));
    if (s.code == StoreCode::Exists) {
        notifier.say(NoticeKind::Error, "Error, the store holds a fleet " + escape_control(fleet.name) +
                                            " already: fleet update makes its next plan version.");
        return EXIT_USAGE;
    }
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    result.extra["fleet"] = fleet.name;
    result.extra["version"] = v.version;
    result.extra["units"] = roster.units.size();
    notifier.status("Fleet " + fleet.name + ": plan version " + std::to_string(v.version) + " with " +
                    std::to_string(roster.units.size()) + " units, told apart by " + key + ".");
    return EXIT_DONE;
}

// Makes the next plan version from a full list of units. The list comes from the new roster or,
// without one, from the active stored units checked against the new plan; stored units it does not
// name are then added as retired. Nothing of it reaches the store before add_plan_version, so each
// refusal on the way leaves the fleet as it was.
int fleet_update(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    const std::string& key = ctx.fleet.identityKey;
    // A copy of the current plan, so that an update with only a roster keeps it. load_plan
    // replaces it when a plan file is given.
    RadioRecord plan = ctx.plan;
    if (!request.planFile.empty())
        if (int e = load_plan(request.planFile, plan, notifier, result)) return e;
    std::vector<UnitInfo> existing;
    if (StoreStatus s = ctx.store->units(ctx.fleet.name, &existing); !s) return store_error(notifier, s), EXIT_USAGE;

    std::vector<RosterUnit> units;
    if (!request.roster.empty()) {
        Roster roster;
        if (int e = read_roster_file(request.roster, plan, key, roster, notifier, result)) return e;
        units = roster.units;
    } else {
        // The units as they are, on the new plan.
        for (const UnitInfo& u : existing) {
            // Retired units take no part in the checks, so an old value that does not fit the new
            // plan cannot hold up the update. The loop over existing further down carries them
            // into the new version.
            if (u.retired) continue;
            RosterUnit r;
            r.name = u.name;
            r.overrides = u.overrides;
            units.push_back(std::move(r));
        }
        // Both checks run over all units and their refusals are joined, so that one attempt shows
        // everything in the stored values that the new plan does not allow.
        auto refusals = check_units(plan, units, key, "fleet " + ctx.fleet.name);
        const auto more = units_programmable(plan, units, "fleet " + ctx.fleet.name);
        refusals.insert(refusals.end(), more.begin(), more.end());
        if (!refusals.empty()) return tell_refusals(refusals, notifier, result);
    }
    std::vector<UnitInfo> infos = unit_infos(units);
    std::set<std::string> named;
    for (const RosterUnit& u : units) named.insert(u.name);
    std::vector<std::string> dropped;
    for (const UnitInfo& u : existing) {
        // Units of the new list are done. This includes a retired unit that the roster names
        // again: its entry comes from the roster and is not carried on as retired.
        if (named.count(u.name)) continue;
        // One trace of a run is enough to count as programmed: a unit still "waiting" with version
        // 0 on its radio but a last run 12 does. Only an active, programmed unit without --retire
        // holds up the update, and the loop goes on after it so that the error can name them all.
        const bool programmed = u.onRadioVersion > 0 || u.lastRunId > 0 || u.state != UNIT_WAITING;
        if (programmed && !u.retired && !request.retire) {
            dropped.push_back(u.name);
            continue;
        }
        // The stored entry is copied whole, so that a retired unit keeps its values, its identity
        // and its last run in the new version.
        UnitInfo kept = u;
        kept.retired = true;
        if (!u.retired)
            notifier.status("Unit " + u.name + (programmed ? " is retired." : " was never programmed: it is retired."));
        infos.push_back(std::move(kept));
    }
    // Stands before add_plan_version, so that a single missing unit stops the whole update.
    // Without a roster the list is empty here, as each active unit is then in named.
    if (!dropped.empty()) {
        std::string names;
        for (const std::string& d : dropped) names += (names.empty() ? "" : ", ") + escape_control(d);
        notifier.say(NoticeKind::Error, "Error, the roster " + request.roster + " lacks units that were programmed (" +
                                            names +
                                            "); a programmed unit is never dropped: --retire marks them "
                                            "retired. Nothing was stored.");
        return EXIT_USAGE;
    }
    PlanVersion v;
    v.format = "dat";
    v.plan = image_of(plan);
    v.message = request.message;
    // Plan and units are handed over together, so the new version comes with its complete list.
    // The number told below is the one found in v after this call.
    if (StoreStatus s = ctx.store->add_plan_version(ctx.fleet.name, v, infos); !s)
        return store_error(notifier, s), EXIT_USAGE;
    result.extra["fleet"] = ctx.fleet.name;
    result.extra["version"] = v.version;
    // Counts the units on the new plan; infos is longer when there are retired units.
    result.extra["units"] = units.size();
    notifier.status("Fleet " + ctx.fleet.name + ": plan version " + std::to_string(v.version) + " with " +
                    std::to_string(units.size()) + " units.");
    return EXIT_DONE;
}

namespace {

// ---------------------------------------------------------------- fleet list, show, export

void print_table(const std::vector<std::vector<std::string>>& rows) {
    // The first row, the header, fixes the number of columns. No later row may have more cells,
    // since width is indexed by the cell's position.
    if (rows.empty()) return;
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads a cell to its column's width and two spaces more, except in the last column. In
            // a column 5 wide, "ab" gets 5 - 2 + 2 = 5 spaces, so the next column starts at offset
            // 7. An empty last cell would leave that padding at the end of the line, which is why
            // trailing spaces are taken off before it is written. Widths count bytes.
            if (c + 1 < row.size()) line.append(width[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        standard_output().line(line);
    }
    standard_output().flush();
}

}  // namespace

int fleet_list(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    std::unique_ptr<Store> store = open_store(request, notifier);
    if (!store) return EXIT_USAGE;
    std::vector<FleetInfo> fleets;
    if (StoreStatus s = store->list_fleets(&fleets); !s) return store_error(notifier, s), EXIT_USAGE;
    json list = json::array();
    std::vector<std::vector<std::string>> rows{{"fleet", "version", "units", "identity", "created"}};
    for (const FleetInfo& f : fleets) {
        std::vector<UnitInfo> units;
        (void)store->units(f.name, &units);
        // The store hands back retired units with the others, so they are sorted out here;
        // units.size() would count them too.
        const size_t active = static_cast<size_t>(
            std::count_if(units.begin(), units.end(), [](const UnitInfo& u) { return !u.retired; }));
        list.push_back({{"name", escape_control(f.name)},
                        {"version", f.currentVersion},
                        {"units", active},
                        {"identity_key", f.identityKey},
                        {"created", f.created}});
        rows.push_back({escape_control(f.name), std::to_string(f.currentVersion), std::to_string(active), f.identityKey,
                        f.created});
    }
    result.extra["fleets"] = std::move(list);
    // The list is in result.extra in both cases; the table and the hint about an empty store are
    // for a reader at the terminal.
    if (!request.json) {
        if (fleets.empty())
            notifier.status("The store holds no fleet yet (zeprad fleet create makes one).");
        else
            print_table(rows);
    }
    return EXIT_DONE;
}

namespace {

// "out of date" is not read from the store but worked out here: a unit "programmed" with version 3
// shows it once the current version is 4, without its entry being changed. Retired comes before
// everything else, and other states such as drift are shown as they are stored.
std::string unit_state(const UnitInfo& u, int current) {
    if (u.retired) return "retired";
    if (u.state == UNIT_PROGRAMMED && u.onRadioVersion < current) return "out of date";
    return u.state;
}

}  // namespace

int fleet_show(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    std::vector<UnitInfo> units;
    if (StoreStatus s = ctx.store->units(ctx.fleet.name, &units); !s) return store_error(notifier, s), EXIT_USAGE;
    json list = json::array();
    std::vector<std::vector<std::string>> rows{
        {"unit", "identity", "state", "on radio", "last run", "port", "station", ""}};
    for (const UnitInfo& u : units) {
        RunRecord run;
        // A last run id of 0 is not looked up, and a run that cannot be fetched leaves hasRun
        // false. The columns then show "-" and the listing goes on.
        const bool hasRun = u.lastRunId > 0 && ctx.store->find_run(u.lastRunId, &run).ok();
        const std::string state = unit_state(u, ctx.fleet.currentVersion);
        // Names from outside as the table shows them (ports as every result shows them).
        json j = {{"unit", escape_control(u.name)},
                  {"identity", escape_control(u.identity)},
                  {"state", state},
                  {"reason", escape_control(u.reason)},
                  {"on_radio_version", u.onRadioVersion},
                  {"last_run", u.lastRunId},
                  {"last_run_time", hasRun ? run.time : std::string()},
                  {"port", hasRun ? shown_name(run.port) : std::string()},
                  {"station", hasRun ? escape_control(run.station) : std::string()}};
        if (!u.claimStation.empty())
            j["taken_by"] = {{"station", escape_control(u.claimStation)}, {"port", shown_name(u.claimPort)}};
        list.push_back(std::move(j));
        // Fills the column without a heading: the stored reason in brackets and, while a run has
        // claimed the unit, the station and port of that run before it.
        std::string note = u.reason.empty() ? std::string() : "(" + escape_control(u.reason) + ")";
        if (!u.claimStation.empty())
            note = "taken by " + escape_control(u.claimStation) + " " + escape_control(u.claimPort) + " " + note;
        rows.push_back({escape_control(u.name), escape_control(u.identity), state,
                        u.onRadioVersion ? std::to_string(u.onRadioVersion) : "-",
                        hasRun ? "#" + std::to_string(run.id) + " " + run.time : "-",
                        hasRun ? escape_control(run.port) : "-", hasRun ? escape_control(run.station) : "-", note});
    }
    result.extra["fleet"] = ctx.fleet.name;
    result.extra["version"] = ctx.fleet.currentVersion;
    result.extra["identity_key"] = ctx.fleet.identityKey;
    result.extra["units"] = std::move(list);
    if (!request.json) {
        standard_output().line("Fleet " + escape_control(ctx.fleet.name) + ", plan version " +
                               std::to_string(ctx.fleet.currentVersion) + ", units told apart by " +
                               ctx.fleet.identityKey);
        print_table(rows);
    }
    return EXIT_DONE;
}

int fleet_export(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    // Set before the first test that can fail, so that the result names the output even when the
    // export is refused.
    result.extra["output"] = request.output;
    // Tested before the store is opened, so that an existing file without --force ends the command
    // early. write_output is given the flag again, as a file can appear between the two calls.
    if (int e = tell_output(check_output(request.output, request.force), notifier)) return e;
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    RadioRecord data;
    std::string why;
    // Version 0 exports the unit as the current plan would program it, which need not be what its
    // radio holds now.
    if (!unit_record(ctx, request.unit, 0, data, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return EXIT_USAGE;
    }
    Format f;
    // Only a name ending for TOML or JSON gives a text export; other names get the same image that
    // a data file has. f is read only when format_of_name has set it.
    const std::string bytes = format_of_name(request.output, &f) && (f == Format::Toml || f == Format::Json)
                                  ? export_record(data, f)
                                  : image_of(data);
    // An output that cannot be written is status 2, as in every command.
    if (int e = tell_output(write_output(request.output, bytes, request.force), notifier)) return e;
    result.extra["unit"] = request.unit;
    result.extra["version"] = ctx.current.version;
    return EXIT_DONE;
}

namespace {

// ---------------------------------------------------------------- runs on radios

RunRecord begin_run(const std::string& port, const char* command, const FleetContext& ctx) {
    // Fills in what is known before the radio answers. The uuid is made here and names the run in
    // the journal and the result, while run.id comes from the store later. planVersion starts as
    // the current version; restore, and an audit that finds an older one, replace it.
    RunRecord run;
    run.uuid = new_run_uuid();
    run.time = utc_time_now();
    run.station = station_name();
    run.port = port;
    run.byId = by_id_name(port);
    run.command = command;
    run.fleet = ctx.fleet.name;
    run.planVersion = ctx.current.version;
    return run;
}

// run.result must be set before this call, since the reason depends on it.
void finish_run(RunRecord& run, const CommandResult& result, const CliNotifier& notifier, double t0) {
    run.model = result.model;
    run.version = result.version;
    run.seconds = now_seconds() - t0;
    // A radio that failed because its run was stopped is recorded so, in
    // those words: the link's own error is only what the stop made of it.
    if (result.stopped && run.result == "failed") {
        // Only "failed" is reworded. A run that had reached "verified" or "differs" when the stop
        // came keeps that word, as it tells what the radio holds.
        run.result = "stopped";
        run.reason = "stopped after " + std::to_string(result.commands) + " commands sent";
    }
    // A reason set earlier stands, such as the stop above or an audit's own words. Otherwise the
    // first error told so far serves, so errors have to be told before finish_run is called.
    // "verified" and "conforms" go without a reason.
    if (run.reason.empty() && run.result != "verified" && run.result != "conforms")
        run.reason = first_error(notifier.messages());
}

// Record a run of no claim, at once (its id goes into the result, and a
// unit's state names it); a locked or lost database is tried again for a
// moment, and a record still not written waits for the command's end.
void record_run(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result) {
    // Set before the store is tried, because the uuid still names the run when its id cannot be
    // given.
    result.runUuid = run.uuid;
    const StoreStatus s = ctx.recorder->record_now(run, 1400);
    if (s.ok()) {
        result.extra["run"] = run.id;
        return;
    }
    notifier.say(NoticeKind::Warning, "Warning, the run's record waits (" + s.message +
                                          "): it is tried again at the end, and kept in this station's journal.");
    // 0 means that the record is not in the store yet. record_audit reads this value back as the
    // run id for the unit's state.
    result.extra["run"] = 0;
}

// A run that ended before the radio was programmed or compared: recorded
// as failed. EXIT_FAILED.
int record_failed(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0) {
    // For runs that hold no claim, since it ends none. Tell the error before calling it:
    // finish_run takes the reason from the messages told so far.
    run.result = "failed";
    finish_run(run, result, notifier, t0);
    record_run(ctx, run, notifier, result);
    result.seconds = now_seconds() - t0;
    return EXIT_FAILED;
}

// At a command's end: the records of its own recorder that still wait are
// tried again, and each one still not written is told (the command's
// recorder is the command line's, which does that itself).
void finish_records(FleetContext& ctx, CliNotifier& notifier) {
    if (!ctx.ownedRecorder) return;
    // The lines come back worded and ready. rfind with position 0 compares only the start of a
    // line, so one that begins with "Error" is told as an error and the others as warnings.
    for (const std::string& line : unwritten_records(*ctx.ownedRecorder, store_retry_ms()))
        notifier.say(line.rfind("Error", 0) == 0 ? NoticeKind::Error : NoticeKind::Warning, line);
}

// The end of a claim, as the run tells it: a record that waits, or a
// claim that was lost (the unit is then not this run's: EXIT_FAILED).
void end_claim_told(const StoreStatus& s, bool stillHeld, const Claim& claim, CliNotifier& notifier) {
    // stillHeld says something only when the store answered. That is why the failed store is
    // tested first; at most one of the two messages is told.
    if (!s)
        notifier.say(NoticeKind::Warning, "Warning, the run of " + claim.unit + " waits for the store (" + s.message +
                                              "): it is kept in this station's journal, and the unit shows "
                                              "interrupted until the record is in the store.");
    else if (!stillHeld)
        notifier.say(NoticeKind::Error, "Error, the claim of " + claim.unit +
                                            " was lost during the run (its lease ran out and another run took the "
                                            "unit): this run is recorded, but " +
                                            claim.unit + " is not marked programmed by it.");
}

// The end of a claim with its run: made safe in the journal, then written
// through the claim, tried again with back-off while the command may wait
// (the unit must not stay free while a radio holds its identity).
StoreStatus end_claim_recorded(FleetContext& ctx, const Claim& claim, bool programmed, bool touched, int planVersion,
                               RunRecord& run, CommandResult& result, bool* still) {
    JournalEntry e;
    e.run = run;
    e.store = ctx.shownStore;
    // programmed says that the read-back was right, touched that the radio may have been changed.
    // planVersion is 0 where no plan version was put on the radio, as for a restored backup or a
    // run that sent nothing.
    e.end = ClaimEnd{claim, programmed, touched, planVersion};
    result.runUuid = run.uuid;
    const StoreStatus s = ctx.recorder->record_entry(e, store_retry_ms(), still);
    // The recorder works on the copy inside the entry, so the run is copied back for the caller to
    // see what was filled in, above all the id.
    run = e.run;
    // With true, callers do not take the claim for lost while the store is out of reach: a
    // verified radio still ends as done, and end_claim_told speaks of the waiting record instead.
    if (!s) *still = true;  // not known: the record waits
    return s;
}

// The end of a run that programmed a claimed unit: each field the radio
// holds differently told; the record keeps the bytes sent once programming
// began, what came back, the fields that differ and the result; the claim
// ends with the run in one transaction (planVersion: what the unit then
// holds), and a record or lease that went wrong is told.
StoreStatus end_programming(FleetContext& ctx, const Claim& claim, int planVersion, const RunResult& prog,
                            std::string sent, const RadioRecord& readback, RunRecord& run, CommandResult& result,
                            CliNotifier& notifier, double t0, bool* still) {
    // Comes before finish_run, so that what it tells is there when a reason is looked for among
    // the messages.
    tell_differences(prog, notifier, result);
    // True in three cases: verified, broken off part-way, or read back with differences. In any
    // other case programming had not begun, so no image is recorded as sent and the claim ends
    // with the radio counted as unchanged.
    const bool touched = prog.ok || prog.partlyProgrammed || !prog.differences.empty();
    if (touched) run.sentImage = std::move(sent);
    // A run broken off before its read-back has neither ok nor differences; readback then holds
    // nothing to keep.
    if (prog.ok || !prog.differences.empty()) run.readBackImage = image_of(readback);
    run.differences = static_cast<int>(prog.differences.size());
    // The order decides: ok first, then differences, and "failed" for a run with neither.
    // finish_run may still turn that last word, and no other, into "stopped".
    run.result = prog.ok ? "verified" : !prog.differences.empty() ? "differs" : "failed";
    finish_run(run, result, notifier, t0);
    const StoreStatus done = end_claim_recorded(ctx, claim, prog.ok, touched, planVersion, run, result, still);
    end_claim_told(done, *still, claim, notifier);
    return done;
}

// Programming of a claimed unit begins: its run recorded "running" (with
// the backup) and the unit marked so, before anything is sent. A start the
// store does not take (tried again for a while) leaves the radio untouched.
StoreStatus start_claimed_run(FleetContext& ctx, Claim& claim, RunRecord& run, CommandResult& result) {
    result.runUuid = run.uuid;
    JournalEntry e;
    e.run = run;
    // Only the entry's copy says "running". The caller's run keeps its own result, which the end
    // of the run sets.
    e.run.result = "running";
    e.store = ctx.shownStore;
    e.leaseSeconds = fleet_lease_seconds();
    std::string why;
    RunJournal* journal = ctx.recorder->journal();
    // The entry lies in the journal while the store is being tried and is taken out only after the
    // store has the start. Without a journal, or when the entry cannot be written, the run relies
    // on the store alone.
    const bool journaled = journal && journal->put(e, &why);
    Clock& clock = clock_now();
    // The limit covers all tries together, measured on the clock from clock_now.
    const int64_t end = clock.now_ms() + store_retry_ms();
    int pauseMs = 200;
    StoreStatus s;
    for (;;) {
        // Each try works on a new copy, so that a failed one leaves nothing behind in the entry.
        // Only the id from the try that succeeded goes to the caller's run.
        RunRecord attempt = e.run;
        s = ctx.store->start_programming(claim, attempt, fleet_lease_seconds());
        if (s.ok()) {
            run.id = attempt.id;
            break;
        }
        // Stops at once on an error that another try cannot mend. The time is looked at after a
        // try and not before, so at least one is made even with a limit of 0.
        if (!s.retryable() || clock.now_ms() >= end) break;
        clock.sleep_ms(pauseMs);
        // The pauses double from 200 ms: 200, 400, 800, 1600, then 3200 each time. A pause may
        // reach past the limit, and one last try follows it.
        pauseMs = std::min(pauseMs * 2, 3200);
    }
    if (s.ok() && journaled) journal->remove(e);
    return s;
}

// Ports that finish together may print to the same target. print_label holds this from opening the
// printer to closing it, so that the lines of two labels do not mix.
std::mutex g_labelMutex;

// The radios of one program read at once on several ports: a radio that
// already holds a unit's identity must get that unit, so a radio that holds
// none takes the next waiting unit only once no other port is still reading
// its radio (and those that hold an identity have taken their units).
class IdentifyGate {
public:
    // Each call needs one end_read, which GateRead sees to. A read that is never ended makes the
    // other ports wait for their whole time limit.
    void begin_read() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reading_;
    }
    // The read (and an identity's claim) is over.
    void end_read() {
        std::lock_guard<std::mutex> lock(mutex_);
        --reading_;
        // Several ports can be waiting for the same count, so all of them are woken.
        changed_.notify_all();
    }
    // Wait until no port reads, at most the time given.
    void wait_reads(std::chrono::milliseconds limit) {
        // The caller must have ended its own read first: it is in the count too, and would
        // otherwise wait for itself until the limit. A count that is already 0 returns at once.
        // Whether the limit was reached is not reported, so the caller goes on either way.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return reading_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reading_ = 0;
};

// Orders only the ports of this process. Between processes and stations, the store's claims decide
// who gets a unit.
IdentifyGate g_identifyGate;

// Keeps a claim's lease from running out while its radio is programmed (a
// slow line, a cable on a far host): renewed every quarter of the lease
// (or every ZEPRAD_LEASE_RENEW_MS; 0: never, for a test that lets a lease
// run out) from a thread of its own, so that the line's timing never waits
// on the store. The store pushes the lease out to at least a whole lease
// from each renewal.
class LeaseKeeper {
public:
    // The claim is copied: the run's own is never touched from the thread.
    LeaseKeeper(Store& store, const Claim& claim, int leaseSeconds)
        : store_(store), claim_(claim), lease_(leaseSeconds), thread_([this] { keep(); }) {}
    // done_ is set under the mutex, so that the thread cannot miss the wake-up between testing it
    // and going to sleep. join waits for a renewal under way, so after this no thread uses store_
    // or claim_.
    ~LeaseKeeper() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void keep() {
        std::unique_lock<std::mutex> lock(mutex_);
        // A quarter of the lease in milliseconds: 300 seconds give 75000 ms, 1 second gives 250
        // ms.
        int everyMs = std::max(50, lease_ * 1000 / 4);
        if (const char* e = std::getenv("ZEPRAD_LEASE_RENEW_MS")) everyMs = std::atoi(e);
        // atoi gives 0 for text that is no number, so such a value turns renewal off as well. The
        // thread then only waits for the destructor.
        if (everyMs <= 0) {
            changed_.wait(lock, [this] { return done_; });
            return;
        }
        const auto every = std::chrono::milliseconds(everyMs);
        // wait_for gives false when the time is up, which means that a renewal is due, and true
        // once done_ is set, which ends the loop without another one.
        while (!changed_.wait_for(lock, every, [this] { return done_; })) {
            // The lock is let go during the call to the store, so that the destructor can set
            // done_ while a slow store answers. The next wait tests done_ before it sleeps.
            lock.unlock();
            const StoreStatus s = store_.renew_claim(claim_, lease_);
            lock.lock();
            // Other failures are passed over and the next round tries again. At a quarter of the
            // lease per round, a single failed renewal does not let the lease run out.
            if (s.code == StoreCode::LeaseLost) return;  // the run's end tells
        }
    }
    Store& store_;
    Claim claim_;
    const int lease_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Must stay the last member: the thread starts during construction and uses the mutex, the
    // condition and done_ at once.
    std::thread thread_;
};

// Ends the read's part of the gate once, whichever way the run goes.
struct GateRead {
    IdentifyGate& gate;
    bool open = true;
    explicit GateRead(IdentifyGate& g = g_identifyGate) : gate(g) { gate.begin_read(); }
    void end() {
        // The flag makes a second call do nothing. Without it, an early end() followed by the
        // destructor would count down twice and open the gate while another port is still reading.
        if (open) gate.end_read();
        open = false;
    }
    ~GateRead() { end(); }
};

// The radios of one audit read at once: one identity on two of them is
// told for both, once every port has read its radio.
IdentifyGate g_auditGate;
std::mutex g_seenMutex;
std::map<std::string, std::vector<std::string>> g_seenIdentities;  // fleet and identity -> ports

// The ports whose radio holds identity in this command (port among them).
std::vector<std::string> ports_holding(const std::string& fleet, const std::string& identity, const std::string& port) {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    // The newline keeps the two parts apart: fleet "ab" with identity "c" is not fleet "a" with
    // "bc". A port is entered once, even when it reports the same identity again.
    std::vector<std::string>& ports = g_seenIdentities[fleet + '\n' + identity];
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
}
std::vector<std::string> ports_seen(const std::string& fleet, const std::string& identity) {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    // Meant for after the wait on g_auditGate, when the other ports have entered theirs. It
    // returns a copy, because the list can grow as soon as the lock is gone. An identity that was
    // never entered gives an empty list.
    return g_seenIdentities[fleet + '\n' + identity];
}

// A label per programmed radio: unit, identity, fleet, plan version and
// date. Empty when it was printed, else why not.
std::string print_label(const std::string& target, const FleetContext& ctx, const std::string& unit,
                        const std::string& identity) {
    const std::string date = utc_time_now().substr(0, 10);
    // Four lines of text: unit, key with identity, fleet with plan version, and date. The form
    // feed at the end closes the page, so that the next label starts on a new one.
    const std::string text = unit + "\n" + ctx.fleet.identityKey + " " + identity + "\nfleet " + ctx.fleet.name +
                             ", plan version " + std::to_string(ctx.current.version) + "\n" + date + "\n\f";
    std::lock_guard<std::mutex> lock(g_labelMutex);
    std::unique_ptr<Printer> printer = make_printer(target);
    printer->set_job_title("zeprad label " + unit);
    // An empty return means success to the caller, so a failure without words is given some here,
    // and again at the end of the function.
    if (!printer->open()) return printer->failure().empty() ? "it cannot be opened" : printer->failure();
    const bool sent = printer->write(text.data(), text.size());
    // failure() is read right after the failed write, before close() can change it. The printer is
    // closed in both cases, and a close that fails after a good write counts as a failure too,
    // since trouble may show only when the job ends.
    std::string why = sent ? std::string() : printer->failure();
    const bool closed = printer->close();
    if (sent && !closed) why = printer->failure();
    if (sent && closed) return std::string();
    return why.empty() ? "it stopped taking the label" : why;
}

std::string join_keys(const std::vector<FieldChange>& changes) {
    std::string s;
    for (const FieldChange& c : changes) s += (s.empty() ? "" : ", ") + c.key;
    return s;
}

}  // namespace

// ---------------------------------------------------------------- the command line

int fleet_lease_seconds() {
    // Values outside 1 to 3600 are passed over, and so is text that atoi reads as 0: "60" gives
    // 60, while "0", "7200" and "abc" give the 300 below.
    if (const char* e = std::getenv("ZEPRAD_LEASE_SECONDS")) {
        const int v = std::atoi(e);
        if (v >= 1 && v <= 3600) return v;
    }
    return 300;
}

void add_fleet_program_options(CLI::App* program, CliRequest& r) {
    program->add_option("--fleet", r.fleet, "program a unit of this fleet (its plan with the unit's values)")
        ->type_name("NAME");
    program->add_option("--unit", r.unit, "with --fleet: this unit")->type_name("UNIT");
    program->add_flag("--next", r.next,
                      "with --fleet: each radio its own unit again, or the next waiting unit in roster order");
    program->add_option("--label-printer", r.labelPrinter, "with --fleet: print a label per programmed radio")
        ->type_name("TARGET");
}

void add_fleet_create_options(CLI::App* create, CliRequest& r) {
    create->add_option("NAME", r.fleet, "the fleet's name")->required();
    create->add_option("--plan", r.planFile, "the plan: a data file, or a TOML or JSON export")
        ->type_name("FILE")
        ->required();
    create->add_option("--roster", r.roster, "the units: a CSV file, unit and then catalogue keys")
        ->type_name("ROSTER")
        ->required();
    create->add_option("--identity", r.identity, "the key that tells the units apart (selcall.ani_code)")
        ->type_name("KEY");
    create->add_option("-m", r.message, "a note kept with the version")->type_name("TEXT");
}

void add_fleet_update_options(CLI::App* update, CliRequest& r) {
    update->add_option("NAME", r.fleet, "the fleet's name")->required();
    update->add_option("--plan", r.planFile, "the new plan (kept when not given)")->type_name("FILE");
    update->add_option("--roster", r.roster, "the new roster (kept when not given)")->type_name("ROSTER");
    update->add_option("-m", r.message, "a note kept with the version")->type_name("TEXT");
    update->add_flag("--retire", r.retire, "retire programmed units the roster lacks (else refused)");
}

void add_fleet_show_options(CLI::App* show, CliRequest& r) {
    show->add_option("NAME", r.fleet, "the fleet's name")->required();
}

void add_fleet_export_options(CLI::App* exp, CliRequest& r) {
    exp->add_option("NAME", r.fleet, "the fleet's name")->required();
    exp->add_option("UNIT", r.unit, "the unit")->required();
    exp->add_option("-o,--output", r.output, "FILE: a data file, or .toml / .json")->type_name("FILE")->required();
    exp->add_flag("--force", r.force, "replace an existing file");
}

void add_audit_options(CLI::App* audit, CliRequest& r) {
    audit->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    audit->add_option("--port", r.ports, "a radio's serial device; given several times, every radio at once")
        ->type_name("DEVICE");
    audit->add_flag("--repeat", r.repeat, "a bench: after each radio, go on with the next one connected to the port");
}

void add_restore_options(CLI::App* restore, CliRequest& r) {
    restore->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    restore->add_option("--unit", r.unit, "the unit")->type_name("UNIT")->required();
    restore->add_option("--port", r.ports, "the radio's serial device")->type_name("DEVICE")->expected(1);
    restore->add_flag("--force", r.force,
                      "restore onto a radio that holds another unit's identity; let --log replace a FILE");
    auto* run =
        restore->add_option("--run", r.runId, "the run whose backup (what it read first) to program")->type_name("ID");
    auto* version = restore->add_option("--version", r.version, "the plan version to program")->type_name("N");
    // Rules out giving both. That neither was given shows only as two zeros, which
    // check_fleet_request refuses.
    run->excludes(version);
}

// Returns -1 when the request may go on, else EXIT_USAGE with the text in *error. It looks only at
// the request, at rules that span several options, so it can run before a store or a radio is
// involved.
int check_fleet_request(const CliRequest& r, std::string* error) {
    const std::string which = "zeprad " + r.command + ": ";
    auto usage = [&](const std::string& text) {
        *error = which + text;
        return static_cast<int>(EXIT_USAGE);
    };
    if (r.command == "program") {
        // Without --fleet this is the programming of a plain file, so FILE is required on this
        // path only, and the options that belong to a fleet are refused before that.
        if (r.fleet.empty()) {
            if (!r.unit.empty() || r.next || !r.labelPrinter.empty())
                return usage("--unit, --next and --label-printer go with --fleet NAME");
            if (r.file.empty()) return usage("FILE is required");
            return -1;
        }
        if (!r.file.empty()) return usage("--fleet programs the fleet's plan with the unit's values: it takes no FILE");
        // True for both and for neither. With both given it compares false with false, with
        // neither true with true; only exactly one of the two makes the sides differ.
        if (r.unit.empty() == !r.next) return usage("--fleet needs one of --unit UNIT and --next");
        if (r.plan || !r.backup.empty() || r.changedOnly)
            return usage(
                "--fleet keeps each radio's backup in the store: it takes no --plan, --backup or --changed-only");
        if (!r.unit.empty() && (r.ports.size() > 1 || r.repeat))
            return usage("--unit programs one radio: one --port, no --repeat (--next takes a unit per radio)");
        return -1;
    }
    if (r.command == "restore") {
        // Zero counts as not given, so this comes before the test for negative numbers: "--run -1"
        // passes here and is refused by the next line.
        if (r.runId == 0 && r.version == 0) return usage("give --run ID or --version N");
        if (r.runId < 0 || r.version < 0) return usage("--run and --version are numbers from 1");
        if (r.ports.size() > 1 || r.repeat) return usage("restore puts one radio back: one --port, no --repeat");
        return -1;
    }
    if (r.command == "fleet") {
        if (r.fleetAction == "update" && r.planFile.empty() && r.roster.empty())
            return usage("update needs --plan FILE, --roster ROSTER or both");
        if (r.fleetAction == "create" && r.fleet.empty()) return usage("the fleet needs a name");
        // The cast matters where char is signed: the bytes of an accented letter in UTF-8 would be
        // negative there and would count as below 0x20.
        for (char c : r.fleet)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return usage("a fleet's name holds no control bytes: " + escape_control(r.fleet));
        if (r.fleet.size() > 64) return usage("a fleet's name is at most 64 characters");
    }
    return -1;
}

namespace {

// The label printer of a fleet's program takes labels before any radio is
// asked: EXIT_DONE, or EXIT_USAGE with its reason told.
int label_printer_ready(const CliRequest& r, CliNotifier& notifier) {
    if (r.labelPrinter.empty()) return EXIT_DONE;
    const std::string why = printer_target_problem(r.labelPrinter);
    if (why.empty()) return EXIT_DONE;
    notifier.say(NoticeKind::Error, "Error, the label printer " + shown_name(r.labelPrinter) +
                                        " cannot take labels: " + why + "; no radio was asked.");
    return EXIT_USAGE;
}

}  // namespace

int fleet_ready(const CliRequest& r, std::string* error) {
    // Tries out, before the ports start, what each port's run will need: store, fleet and plan,
    // and for program the label printer. Everything opened here is let go at the return. -1 means
    // ready; otherwise the last error kept goes into *error.
    KeptNotifier quiet;
    FleetContext ctx;
    int e = open_fleet(r, *quiet, ctx);
    if (e == EXIT_DONE && r.command == "program") e = label_printer_ready(r, *quiet);
    if (e == EXIT_DONE) return -1;
    for (const CliMessage& m : quiet.messages())
        if (m.kind == NoticeKind::Error) *error = m.text;
    return e;
}

// For each radio: read it, choose a unit (--unit, else the one whose identity it holds, else the
// next waiting one), claim it, build its configuration, record the start, program, end the claim
// and print the label. Failures before the claim go through record_failed. After the claim each
// way out has to end it, through end_claim_recorded or end_programming; otherwise the unit stays
// taken until the lease runs out.
int run_fleet_program(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    GateRead gate;  // from the start: the ports of a fleet start at once
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    if (int e = label_printer_ready(request, notifier)) return e;
    Store& store = *ctx.store;
    const std::string& fleet = ctx.fleet.name;
    bool labelFailed = false;  // the radio was verified, its label not printed
    const int status = with_radio(request, notifier, transcript, result, [&](RadioSession& radio) -> int {
        const double t0 = now_seconds();
        RunRecord run = begin_run(radio.port(), "program", ctx);

        // What the radio holds: its backup, and the identity it shows.
        RadioRecord held;
        const RunResult read = radio.read(held);
        if (!read.ok) {
            notifier.say(NoticeKind::Error, "Error, the radio was not programmed: it could not be read first.");
            return record_failed(ctx, run, notifier, result, t0);
        }
        // Taken before anything is sent. The start of the run carries it to the store, and restore
        // --run later reads it from there.
        run.backupImage = image_of(held);
        const std::string identity = identity_of(held, ctx.fleet.identityKey);
        std::optional<std::string> preferred;
        UnitInfo own;
        // Looked up even with --unit, so that a radio about to change from one unit to another is
        // told with a warning.
        const StoreStatus byId = store.find_unit_by_identity(fleet, identity, &own);
        if (!request.unit.empty()) {
            preferred = request.unit;
            if (byId.ok() && own.name != request.unit)
                notifier.say(NoticeKind::Warning, "Warning, the radio holds the identity " + escape_control(identity) +
                                                      " of unit " + own.name + "; it becomes unit " +
                                                      escape_control(request.unit) + ".");
        } else if (byId.ok()) {
            // A radio that already is some unit gets that unit again, so programming it twice does
            // not use up a waiting one.
            preferred = own.name;
            notifier.status("The radio holds the identity " + escape_control(identity) + " of unit " + own.name +
                            ": it is programmed as " + own.name + " again.");
        } else if (byId.code != StoreCode::NotFound) {
            store_error(notifier, byId);
            return EXIT_FAILED;
        }

        // This port's own read is ended first, since the wait counts it as well. After two minutes
        // at most, the radio takes the next waiting unit even if another port is still reading.
        if (!preferred) {
            // The radios read at the same time that hold an identity take their units first.
            gate.end();
            g_identifyGate.wait_reads(std::chrono::minutes(2));
        }
        Claim claim;
        // An empty preferred asks the store for the next waiting unit; a name asks for that unit
        // and no other.
        const StoreStatus c =
            store.claim_unit(fleet, run.station, radio.port(), fleet_lease_seconds(), preferred, &claim);
        // A radio with a known unit keeps the gate shut until its claim is made, so that a waiting
        // port cannot be handed that unit as the next one. After the wait above, this call does
        // nothing.
        gate.end();
        if (!c) {
            if (c.code == StoreCode::NothingToClaim)
                notifier.say(NoticeKind::Error, "Error, fleet " + fleet +
                                                    " has no waiting unit left for this radio: it was not programmed.");
            else if (c.code == StoreCode::Held)
                notifier.say(NoticeKind::Error, "Error, " + c.message + ": this radio was not programmed.");
            else if (c.code == StoreCode::NotFound)
                notifier.say(NoticeKind::Error,
                             "Error, fleet " + fleet + " has no unit " + escape_control(*preferred) + ".");
            else if (c.code == StoreCode::Invalid)
                notifier.say(NoticeKind::Error, "Error, unit " + escape_control(preferred.value_or("")) +
                                                    " is retired: this radio was not programmed.");
            else
                store_error(notifier, c);
            const int failed = record_failed(ctx, run, notifier, result, t0);
            // The run is recorded in both cases. A unit name the fleet does not have is a fault of
            // the command line, hence the other status.
            return c.code == StoreCode::NotFound ? EXIT_USAGE : failed;
        }
        result.extra["unit"] = claim.unit;
        run.unit = claim.unit;

        RadioRecord data;
        std::string why;
        // The two tests tell their failures differently: unit_record leaves the reason in why,
        // while programming_accepts speaks to the notifier itself. An empty why therefore means
        // that the error has been told.
        if (!unit_record(ctx, claim.unit, 0, data, &why) || !programming_accepts(data, notifier, result)) {
            if (!why.empty()) notifier.say(NoticeKind::Error, "Error, " + why + ".");
            run.result = "failed";
            finish_run(run, result, notifier, t0);
            bool still = true;
            // Ends the claim as a run that sent nothing: not programmed, not touched, no plan
            // version.
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            end_claim_told(ended, still, claim, notifier);
            result.extra["run"] = ended.ok() ? run.id : 0;
            result.seconds = now_seconds() - t0;
            return EXIT_FAILED;
        }
        // Taken from the configuration about to be sent, not from what the radio held before. The
        // label prints this one too.
        const std::string unitIdentity = identity_of(data, ctx.fleet.identityKey);
        result.extra["identity"] = unitIdentity;
        // "version" is the radio's software version, as in every result.
        result.extra["plan_version"] = ctx.current.version;
        // The run is on the record, and the unit marked, before anything is sent.
        if (const StoreStatus started = start_claimed_run(ctx, claim, run, result); !started) {
            notifier.say(NoticeKind::Error,
                         started.code == StoreCode::LeaseLost
                             ? "Error, the claim of " + claim.unit + " was lost before programming: " +
                                   started.message + "; this radio was not programmed."
                             : "Error, the store did not take the start of " + claim.unit + "'s run (" +
                                   started.message + "): this radio was not programmed.");
            // The unit was claimed before the start was refused, so the claim has to be ended here
            // as well, again with nothing sent.
            run.result = "failed";
            finish_run(run, result, notifier, t0);
            bool still = true;
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            result.extra["run"] = ended.ok() ? run.id : 0;
            result.seconds = now_seconds() - t0;
            return EXIT_FAILED;
        }
        notifier.status(claim.unit + ": programming plan version " + std::to_string(ctx.current.version) + ", " +
                        ctx.fleet.identityKey + " " + escape_control(unitIdentity));
        RadioRecord readback;
        RunResult prog;
        // The bytes sent, taken before the run (which notes the radio's
        // level in data after the read-back), named once programming began.
        std::string sent = image_of(data);
        {
            // The inner block sets the keeper's life: it renews the claim while programming runs
            // and is gone before end_programming ends the same claim.
            LeaseKeeper keeper(store, claim, fleet_lease_seconds());
            prog = radio.program(data, readback);
        }
        bool still = true;
        const StoreStatus done = end_programming(ctx, claim, ctx.current.version, prog, std::move(sent), readback, run,
                                                 result, notifier, t0, &still);
        result.extra["run"] = done.ok() ? run.id : 0;
        result.seconds = now_seconds() - t0;
        // The advice to restore is given only when the record reached the store, because it needs
        // the run's id and the backup kept with it.
        if (prog.partlyProgrammed && !prog.ok) {
            // What to do with a radio that holds part of the unit's configuration.
            const std::string advice = "the radio holds part of " + claim.unit +
                                       "'s configuration: program it again with --fleet " + fleet + " --unit " +
                                       claim.unit +
                                       (done.ok() ? ", or put back what it held with restore --fleet " + fleet +
                                                        " --unit " + claim.unit + " --run " + std::to_string(run.id)
                                                  : std::string());
            notifier.say(NoticeKind::Error, "Error, " + advice + ".");
            result.extra["advice"] = advice;
        }
        // A label is printed only for a verified radio whose claim still held. If another run took
        // the unit meanwhile, a label from here could put the same unit name on two radios.
        if (!prog.ok || !still) return EXIT_FAILED;
        if (!request.labelPrinter.empty()) {
            const std::string why = print_label(request.labelPrinter, ctx, claim.unit, unitIdentity);
            if (!why.empty()) {
                // Keeps two facts apart: the radio is verified, yet the command fails for want of
                // its label.
                labelFailed = true;
                notifier.status(escape_control(claim.unit) + ": programmed, verified");
                notifier.say(NoticeKind::Error, "Error, the label of " + escape_control(claim.unit) +
                                                    " could not be printed on " + shown_name(request.labelPrinter) +
                                                    ": " + why + ".");
                return EXIT_FAILED;
            }
        }
        notifier.status(escape_control(claim.unit) + ": programmed, verified: label the radio");
        return EXIT_DONE;
    });
    finish_records(ctx, notifier);
    // The radio's word, as a fleet's result gives it for each radio.
    CommandResult seen;
    seen.command = result.command;
    // When only the label failed, the word is worked out from EXIT_DONE, so that "result" speaks
    // of the radio while the function still returns the failure.
    seen.exit = labelFailed ? EXIT_DONE : status;
    seen.extra = result.extra;
    result.extra["result"] = outcome_word(seen, result.stopped);
    return status;
}

namespace {

// A field an audit finds the radio holding differently: nothing was sent,
// so the unit's value stands against the radio's.
// "selcall RXDECODE code: the unit has 21001, the radio holds 21009"
std::string audit_line(const FieldChange& c) { return c.label + ": the unit has " + c.a + ", the radio holds " + c.b; }

// What an audit found of one radio, in the history's words: conforms, out
// of date (holdsVersion), drift (changes) or unknown.
struct AuditFinding {
    std::string word;
    std::string reason;  // for the record: what differs, which version it holds, why no unit
    // Stays 0 unless the word is "out of date"; run_audit_command uses it as that sign.
    int holdsVersion = 0;
    std::vector<FieldChange> changes;  // a: the unit's value (as programming makes it), b: the radio's
};

// The radio held compared with unit's configuration of plan version
// `version` (0: the current one) as verify compares a radio with a file;
// false when that version has no configuration of the unit.
bool audit_compare(FleetContext& ctx, const std::string& unit, int version, const RadioRecord& held,
                   std::vector<FieldChange>* changes, std::string* why, std::string* image = nullptr) {
    RadioRecord expected;
    if (!unit_record(ctx, unit, version, expected, why)) return false;
    // The radio's own software version is no field of the plan.
    std::memcpy(expected.radioVersion, held.radioVersion, sizeof held.radioVersion);
    // Taken after the radio's software version was copied in, so that the image does not differ
    // from the radio's over a field that is not in the plan.
    if (image) *image = image_of(expected);
    RadioRecord programmed;
    // The comparison is with the configuration as programming would leave it on a radio of this
    // software level. A value that programming itself changes is therefore no difference, and the
    // changes show that programmed value against the radio's.
    const auto diffs = compare_as_programmed(expected, held, software_level(held), &programmed);
    *changes = difference_changes(programmed, held, diffs);
    return true;
}

// The radio's unit compared: with its current configuration, else with
// each earlier plan version, newest first, that it may hold exactly.
AuditFinding audit_unit(FleetContext& ctx, const UnitInfo& unit, const RadioRecord& held, CliNotifier& notifier,
                        std::string* sentImage, bool* failed) {
    AuditFinding f;
    std::string why;
    std::vector<FieldChange> changes;
    // Failing here means that the unit has no usable current configuration. That is an error of
    // the audit and not a finding, so f comes back without a word and *failed is set.
    if (!audit_compare(ctx, unit.name, 0, held, &changes, &why, sentImage)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        *failed = true;
        return f;
    }
    const std::string name = escape_control(unit.name);
    if (changes.empty()) {
        f.word = "conforms";
        notifier.status(name + ": conforms to plan version " + std::to_string(ctx.current.version));
        return f;
    }
    // With version 5 current, tries 4, 3, 2 and 1 and stops at the first that matches in every
    // field. A version without a configuration for this unit is passed over like one that differs.
    // If none matches, the radio has drifted.
    for (int v = ctx.current.version - 1; v >= 1; --v) {
        std::vector<FieldChange> older;
        if (!audit_compare(ctx, unit.name, v, held, &older, &why) || !older.empty()) continue;
        f.word = "out of date";
        f.holdsVersion = v;
        f.reason = "it holds plan version " + std::to_string(v) + " of " + std::to_string(ctx.current.version);
        notifier.say(NoticeKind::Error, "Error, " + name + ": out of date: " + f.reason + ".");
        return f;
    }
    f.word = "drift";
    // Still the differences from the current version; those from older versions were dropped with
    // each round.
    f.changes = std::move(changes);
    f.reason = join_keys(f.changes);
    notifier.say(NoticeKind::Error, "Error, " + name + ": drift: " + f.reason);
    for (const FieldChange& c : f.changes) notifier.say(NoticeKind::Error, audit_line(c));
    return f;
}

// The record of an audit, and what it tells of the unit: a unit found
// conforming shows the current plan version on its radio from then on
// (ended as a claim of a moment, so that a run under way on another
// station keeps the unit); drift marks the unit with what differs.
void record_audit(FleetContext& ctx, RunRecord& run, const UnitInfo* unit, const AuditFinding& f, CliNotifier& notifier,
                  CommandResult& result) {
    Store& store = *ctx.store;
    // True when the store already says what a conforming audit would write. Such a unit needs no
    // claim and the run is simply recorded. A unit in drift, or one stored with version 3 whose
    // radio now conforms to version 4, goes through the claim.
    const bool shown = unit && unit->state == UNIT_PROGRAMMED && unit->onRadioVersion == ctx.current.version;
    if (unit && f.word == "conforms" && !shown && !unit->retired) {
        Claim claim;
        const StoreStatus c =
            store.claim_unit(ctx.fleet.name, run.station, run.port, fleet_lease_seconds(), unit->name, &claim);
        if (c.ok()) {
            bool still = true;
            if (store.complete_claim(claim, ctx.current.version, run, &still).ok()) {
                // complete_claim has written the run together with the unit's new state, so the
                // return keeps record_run from recording it a second time.
                result.extra["run"] = run.id;
                return;
            }
            // The record waits with the others; the unit stays as it was.
            (void)store.release_claim(claim);
        } else if (c.code == StoreCode::Held) {
            notifier.status(escape_control(unit->name) +
                            " is being programmed by another run: its state is left to that run.");
        }
    }
    record_run(ctx, run, notifier, result);
    // Only drift is marked on the unit. The other findings that get here leave its stored state
    // alone.
    if (!unit || f.word != "drift") return;
    // The id that record_run left in the result, or 0 while the record waits for the store.
    const int64_t id = result.extra.value("run", static_cast<int64_t>(0));
    if (StoreStatus s = store.set_unit_state(ctx.fleet.name, unit->name, UNIT_DRIFT, run.reason, id); !s)
        notifier.say(NoticeKind::Warning, "Warning, the unit's state could not be stored: " + s.message);
}

}  // namespace

// Reads each radio, waits until the other ports have read theirs so that a doubled identity is
// seen by all, finds the unit by identity, compares and records. Nothing is programmed, and a
// claim is taken only for a moment, inside record_audit.
int run_audit_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript, CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    GateRead gate(g_auditGate);  // from the start: the ports of an audit start at once
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    Store& store = *ctx.store;
    const int status = with_radio(request, notifier, transcript, result, [&](RadioSession& radio) -> int {
        const double t0 = now_seconds();
        RunRecord run = begin_run(radio.port(), "audit", ctx);
        RadioRecord held;
        if (!radio.read(held).ok) return record_failed(ctx, run, notifier, result, t0);
        run.readBackImage = image_of(held);
        const std::string identity = identity_of(held, ctx.fleet.identityKey);
        result.extra["identity"] = identity;
        // One identity on two radios: told for both.
        bool twice = false;
        // An empty identity is not entered in the list: radios without one would otherwise all
        // count as the same.
        if (!identity.empty()) {
            (void)ports_holding(ctx.fleet.name, identity, radio.port());
            // The port is entered before its read is ended. Once the count is down to 0, the list
            // therefore has the ports of all the radios read with this identity.
            gate.end();
            g_auditGate.wait_reads(std::chrono::minutes(2));
            const std::vector<std::string> ports = ports_seen(ctx.fleet.name, identity);
            if (ports.size() > 1) {
                twice = true;
                std::string list;
                // Gives "A and B" for two ports and "A, B and C" for three.
                for (size_t i = 0; i < ports.size(); ++i)
                    list += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + shown_name(ports[i]);
                const std::string key = ctx.fleet.identityKey == "selcall.ani_code" ? "ANI" : ctx.fleet.identityKey;
                notifier.say(NoticeKind::Error, "Error, " + key + " " + escape_control(identity) + " is on " +
                                                    (ports.size() == 2 ? "two" : std::to_string(ports.size())) +
                                                    " radios: " + list + ".");
                json shown = json::array();
                for (const std::string& p : ports) shown.push_back(shown_name(p));
                result.extra["same_identity"] = std::move(shown);
            }
        }
        gate.end();
        UnitInfo unit;
        // An empty identity is turned into NotFound without asking the store, so that both cases
        // end as "unknown", each with a reason of its own below.
        const StoreStatus found = identity.empty() ? StoreStatus::fail(StoreCode::NotFound, "no identity")
                                                   : store.find_unit_by_identity(ctx.fleet.name, identity, &unit);
        AuditFinding f;
        if (found.code == StoreCode::NotFound) {
            f.word = "unknown";
            if (identity.empty()) {
                int number = 0;
                const CatalogueField* key = find_field(ctx.fleet.identityKey, &number);
                f.reason =
                    "the radio has no identity (" + (key ? std::string(key->label) : ctx.fleet.identityKey) + " empty)";
            } else {
                f.reason = "the radio's identity " + ctx.fleet.identityKey + " " + escape_control(identity) +
                           " is no unit's of fleet " + escape_control(ctx.fleet.name);
            }
            notifier.say(NoticeKind::Error, "Error, " + f.reason + ".");
        } else if (!found) {
            store_error(notifier, found);
            return EXIT_FAILED;
        } else {
            run.unit = unit.name;
            result.extra["unit"] = unit.name;
            bool failed = false;
            std::string expected;
            f = audit_unit(ctx, unit, held, notifier, &expected, &failed);
            if (failed) return EXIT_FAILED;
            // An audit sends nothing: this is the configuration the unit should hold, kept beside
            // the read-back so that the record has both sides of the comparison.
            run.sentImage = std::move(expected);
            if (f.holdsVersion) {
                // The record names the version found on the radio in place of the current one that
                // begin_run set.
                run.planVersion = f.holdsVersion;
                result.extra["holds_version"] = f.holdsVersion;
            }
            run.differences = static_cast<int>(f.changes.size());
            // A line per field where several radios share the output.
            for (const FieldChange& c : f.changes) result.details.push_back(audit_line(c));
        }
        // Both are set before finish_run, which fills in a reason only where none is given and
        // leaves "conforms" without one.
        run.result = f.word;
        run.reason = f.reason;
        finish_run(run, result, notifier, t0);
        record_audit(ctx, run, found.ok() ? &unit : nullptr, f, notifier, result);
        result.extra["result"] = f.word;
        // As every difference is given: a what the unit should hold, b the radio.
        result.extra["differences"] = field_changes_json(f.changes);
        result.seconds = now_seconds() - t0;
        // A conforming radio still fails the audit when another one shows the same identity. Its
        // recorded word stays "conforms", as its own fields are right.
        return f.word == "conforms" && !twice ? EXIT_DONE : EXIT_FAILED;
    });
    finish_records(ctx, notifier);
    return status;
}

// Programs a unit's radio with the backup of an earlier run or with a plan version. What is to be
// sent is found and tested before with_radio, so a wrong id or a damaged backup ends the command
// with the radio unasked. From the claim on it follows the same steps as run_fleet_program, but
// the unit is given by name, so no gate between ports is needed.
int run_restore_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                        CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    result.extra["unit"] = request.unit;
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    Store& store = *ctx.store;
    UnitInfo unit;
    if (StoreStatus s = store.find_unit(ctx.fleet.name, request.unit, &unit); !s) {
        notifier.say(NoticeKind::Error,
                     s.code == StoreCode::NotFound
                         ? "Error, fleet " + ctx.fleet.name + " has no unit " + escape_control(request.unit) + "."
                         : "Error, " + s.message);
        return EXIT_USAGE;
    }
    // What goes to the radio, found before the radio is asked.
    RadioRecord data;
    // Stays 0 for a backup. The same 0 goes into the run's record and the end of the claim, and
    // decides at the end that the unit is marked as drift.
    int planVersion = 0;
    // Names the source in the messages and, for a backup, in the unit's stored reason: "restored
    // from the backup of run 12".
    std::string what;
    if (request.runId > 0) {
        RunRecord from;
        StoreStatus s = store.find_run(request.runId, &from);
        if (!s) {
            notifier.say(NoticeKind::Error, s.code == StoreCode::NotFound
                                                ? "Error, the store holds no run " + std::to_string(request.runId) + "."
                                                : "Error, " + s.message);
            return EXIT_USAGE;
        }
        // The run must belong to this very fleet and unit and must have read a backup. Otherwise a
        // mistyped id could put another unit's configuration, identity included, on the radio.
        if (from.fleet != ctx.fleet.name || from.unit != unit.name || from.backupSha256.empty()) {
            notifier.say(NoticeKind::Error, "Error, run " + std::to_string(request.runId) +
                                                " holds no backup of unit " + unit.name + " of fleet " +
                                                ctx.fleet.name + ".");
            return EXIT_USAGE;
        }
        std::string bytes;
        // The run's record holds only the hash of its backup; the bytes are fetched from the store
        // by that hash.
        if (s = store.get_image(from.backupSha256, &bytes); !s) return store_error(notifier, s), EXIT_USAGE;
        int blocks = 6;
        fresh_record(data);
        if (!record_from_data_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, data, blocks)) {
            notifier.say(NoticeKind::Error,
                         "Error, the backup of run " + std::to_string(request.runId) + " is damaged.");
            return EXIT_USAGE;
        }
        what = "the backup of run " + std::to_string(request.runId);
    } else {
        std::string why;
        // The version is not 0 on this path, since check_fleet_request wants one of the two
        // numbers; 0 would mean the current plan to unit_record.
        if (!unit_record(ctx, unit.name, request.version, data, &why)) {
            notifier.say(NoticeKind::Error, "Error, " + why + ".");
            return EXIT_USAGE;
        }
        planVersion = request.version;
        what = "plan version " + std::to_string(request.version);
    }
    if (!programming_accepts(data, notifier, result)) {
        notifier.say(NoticeKind::Error, "Error, " + what + " cannot be programmed: the radio was not asked.");
        return EXIT_FAILED;
    }
    const int status = with_radio(request, notifier, transcript, result, [&](RadioSession& radio) -> int {
        const double t0 = now_seconds();
        RunRecord run = begin_run(radio.port(), "restore", ctx);
        run.unit = unit.name;
        // Replaces the current version that begin_run put in with the one to be programmed, or 0
        // for a backup.
        run.planVersion = planVersion;
        // Its backup first, so that the restore can be undone too; and the
        // identity it holds, which must be the unit's own (or none).
        RadioRecord held;
        if (!radio.read(held).ok) {
            notifier.say(NoticeKind::Error, "Error, the radio was not programmed: it could not be read first.");
            return record_failed(ctx, run, notifier, result, t0);
        }
        run.backupImage = image_of(held);
        const std::string identity = identity_of(held, ctx.fleet.identityKey);
        UnitInfo holder;
        // The unit's own identity passes, and so does one that no unit has. Another unit's needs
        // --force, which turns the refusal into a warning. Any other store error ends the run,
        // because it is then unknown whose radio this is.
        if (const StoreStatus byId = store.find_unit_by_identity(ctx.fleet.name, identity, &holder);
            byId.ok() && holder.name != unit.name) {
            if (!request.force) {
                notifier.say(NoticeKind::Error, "Error, the radio holds the identity " + escape_control(identity) +
                                                    " of unit " + escape_control(holder.name) + ", not " +
                                                    escape_control(unit.name) +
                                                    "'s: it was not programmed (--force restores it all the same).");
                return record_failed(ctx, run, notifier, result, t0);
            }
            notifier.say(NoticeKind::Warning, "Warning, the radio holds the identity " + escape_control(identity) +
                                                  " of unit " + escape_control(holder.name) + "; it becomes unit " +
                                                  escape_control(unit.name) + ".");
        } else if (!byId.ok() && byId.code != StoreCode::NotFound) {
            store_error(notifier, byId);
            return record_failed(ctx, run, notifier, result, t0);
        }
        Claim claim;
        // Claimed only after the identity test, so that the refusals above leave no claim to end
        // and record_failed is enough for them.
        const StoreStatus c =
            store.claim_unit(ctx.fleet.name, run.station, radio.port(), fleet_lease_seconds(), unit.name, &claim);
        if (!c) {
            notifier.say(NoticeKind::Error, c.code == StoreCode::Held
                                                ? "Error, " + c.message + ": this radio was not programmed."
                                                : "Error, " + c.message);
            return record_failed(ctx, run, notifier, result, t0);
        }
        if (const StoreStatus started = start_claimed_run(ctx, claim, run, result); !started) {
            notifier.say(NoticeKind::Error, "Error, the store did not take the start of " + unit.name + "'s run (" +
                                                started.message + "): this radio was not programmed.");
            run.result = "failed";
            finish_run(run, result, notifier, t0);
            bool still = true;
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            result.extra["run"] = ended.ok() ? run.id : 0;
            result.seconds = now_seconds() - t0;
            return EXIT_FAILED;
        }
        notifier.status(unit.name + ": programming " + what);
        RadioRecord readback;
        std::string sent = image_of(data);
        RunResult prog;
        {
            LeaseKeeper keeper(store, claim, fleet_lease_seconds());
            prog = radio.program(data, readback);
        }
        bool still = true;
        const StoreStatus done = end_programming(ctx, claim, planVersion, prog, std::move(sent), readback, run, result,
                                                 notifier, t0, &still);
        result.extra["run"] = done.ok() ? run.id : 0;
        result.seconds = now_seconds() - t0;
        if (!prog.ok || !still) return EXIT_FAILED;
        // A backup is no plan version: the unit holds something of its own.
        if (planVersion == 0 && done.ok()) {
            // Must come after end_programming, which ended the claim as programmed: this replaces
            // that state, since the radio holds an old backup and not a plan version. It waits for
            // done.ok() because the state refers to the run by its id.
            const StoreStatus s =
                store.set_unit_state(ctx.fleet.name, unit.name, UNIT_DRIFT, "restored from " + what, run.id);
            if (!s) notifier.say(NoticeKind::Warning, "Warning, the unit's state could not be stored: " + s.message);
        }
        notifier.status(unit.name + ": " + what + " programmed, verified");
        return EXIT_DONE;
    });
    finish_records(ctx, notifier);
    return status;
}
