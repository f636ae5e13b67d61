/*
 * Opens the store, loads a fleet with its current plan into a FleetContext, and checks plans and
 * rosters before a command stores them. open_fleet comes first: it fills the context from which
 * unit_record builds one unit's configuration for a plan version. A new plan goes through
 * load_plan before read_roster_file, which checks the roster against it. Most failures are told to
 * the notifier where they occur, so callers just pass the status on; plan_record and unit_record
 * give back false and a reason for the caller to tell.
 */
#include "cli/fleet_context.h"

namespace fleet {

// ---------------------------------------------------------------- the store and the fleet

std::unique_ptr<Store> open_store(const CliRequest& request, CliNotifier& notifier, std::string* urlUsed) {
    std::string url, why;
    if (!store_url_for(request, &url, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return nullptr;
    }
    StoreStatus status;
    std::unique_ptr<Store> store = Store::open(url, command_store_options(), &status);
    // A null store means the reason has been told already, so callers only need to return a
    // status.
    if (!store) {
        notifier.say(NoticeKind::Error,
                     "Error, the store " + mask_store_url(url) + " cannot be used: " + status.message);
        return store;
    }
    // What waited in this station's journal goes in first.
    std::vector<std::string> notes;
    flush_station_journal(*store, url, &notes);
    for (const std::string& n : notes) notifier.status(n);
    // Set only on success. open_fleet needs the url itself, not the masked form, to find the
    // journal's folder.
    if (urlUsed) *urlUsed = url;
    return store;
}

void store_error(CliNotifier& notifier, const StoreStatus& s) {
    notifier.say(NoticeKind::Error, "Error, " + s.message);
}

// A plan as the store keeps it back into a configuration.
bool plan_record(const PlanVersion& v, RadioRecord& out, std::string* why) {
    fresh_record(out);
    int blocks = 6;
    const auto* bytes = reinterpret_cast<const uint8_t*>(v.plan.data());
    // The format is tested first, so bytes of another kind are not parsed; "dat" is what fleet
    // create and fleet update write. why must not be null, as it is written without a test.
    if (v.format != "dat" || !record_from_data_file({bytes, v.plan.size()}, out, blocks)) {
        *why = "plan version " + std::to_string(v.version) + " is damaged in the store";
        return false;
    }
    return true;
}

// Open the store and find the fleet with its current plan: EXIT_DONE or the status.
int open_fleet(const CliRequest& request, CliNotifier& notifier, FleetContext& ctx) {
    // A radio command has opened the store of its records already: one
    // connection serves both.
    if (request.records && request.records->store() && request.records->recorder()) {
        ctx.store = request.records->store();
        ctx.recorder = request.records->recorder();
        ctx.shownStore = request.records->shown();
    } else {
        std::string url;
        ctx.owned = open_store(request, notifier, &url);
        ctx.store = ctx.owned.get();
        if (ctx.store) {
            // The recorder is given plain pointers to the store and the journal, so ctx owns all
            // three and must outlive the use of ctx.recorder.
            ctx.ownedJournal = std::make_unique<RunJournal>(RunJournal::folder_for(url));
            ctx.ownedRecorder = std::make_unique<RunRecorder>(ctx.store, ctx.ownedJournal.get());
            ctx.recorder = ctx.ownedRecorder.get();
            ctx.shownStore = ctx.store->shown_url();
        }
    }
    if (!ctx.store) return EXIT_USAGE;
    ctx.stamp = run_stamp(request);
    StoreStatus s = ctx.store->find_fleet(request.fleet, &ctx.fleet);
    if (s.code == StoreCode::NotFound) {
        notifier.say(NoticeKind::Error, "Error, there is no fleet " + escape_control(request.fleet) +
                                            " in the store (zeprad fleet list shows them).");
        return EXIT_USAGE;
    }
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    // Version 0 stands for the current one. ctx.current then serves unit_record and the comparison
    // in fleet update.
    s = ctx.store->plan_version(ctx.fleet.name, 0, &ctx.current);
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    std::string why;
    if (!plan_record(ctx.current, ctx.plan, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return EXIT_USAGE;
    }
    return EXIT_DONE;
}

// A unit's configuration for a plan version (0: the current one).
bool unit_record(FleetContext& ctx, const std::string& unit, int version, RadioRecord& out, std::string* why) {
    // Version 0 and the current number use the plan already loaded, without another read: with 4
    // current, 0 and 4 take ctx.current and 2 is fetched.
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
    // Asked with v.version, the real number even when 0 was passed in, so the values belong to the
    // same version as the plan.
    if (StoreStatus s = ctx.store->unit_values(ctx.fleet.name, unit, v.version, &overrides, &identity); !s) {
        *why = s.code == StoreCode::NotFound
                   ? "unit " + escape_control(unit) + " has no values for plan version " + std::to_string(v.version)
                   : s.message;
        return false;
    }
    std::vector<UnitValueIssue> issues;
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
    Format f;
    if (format_of_name(path, &f) && (f == Format::Toml || f == Format::Json)) {
        std::string text;
        if (int e = read_text(path, text, notifier)) return e;
        // All refusals are told before giving up, and warnings only for an import that succeeded.
        const ImportResult imported = import_record(text, f, path, nullptr, plan);
        for (const ImportIssue& i : imported.refusals) notifier.say(NoticeKind::Error, "Error, " + i.text());
        if (!imported.ok()) return EXIT_USAGE;
        for (const std::string& w : imported.warnings) notifier.say(NoticeKind::Warning, "Warning, " + w);
    } else if (int e = load_input(path, plan, notifier, result)) {
        return e;
    }
    // The test's messages are held back here. Its errors are passed on when the plan is refused;
    // messages of other kinds are dropped.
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
    std::vector<RosterIssue> out;
    for (const RosterUnit& u : units) {
        RadioRecord config;
        unit_configuration(plan, u.overrides, config);
        // Each unit gets its own notifier and result, so the test adds nothing to the command's.
        // What comes out is one issue per refused unit, with the last error as its reason.
        KeptNotifier check;
        CommandResult r;
        if (programming_accepts(config, *check, r)) continue;
        std::string why;
        for (const CliMessage& m : check.messages())
            if (m.kind == NoticeKind::Error) why = m.text;
        out.push_back({input, u.line, u.line ? 1 : 0,
                       "unit " + escape_control(u.name) + ": its configuration cannot be programmed: " + why});
    }
    return out;
}

constexpr size_t MAX_REFUSALS_SHOWN = 50;

int tell_refusals(const std::vector<RosterIssue>& refusals, CliNotifier& notifier, CommandResult& result) {
    json list = json::array();
    for (size_t i = 0; i < refusals.size(); ++i) {
        const RosterIssue& r = refusals[i];
        list.push_back({{"input", r.input}, {"line", r.line}, {"column", r.column}, {"text", r.text}});
        if (i < MAX_REFUSALS_SHOWN) notifier.say(NoticeKind::Error, "Error, " + r.message());
    }
    // With 120 refusals, 50 are told one by one and this line counts 70 more, while the JSON list
    // holds all 120.
    if (refusals.size() > MAX_REFUSALS_SHOWN)
        notifier.say(NoticeKind::Error,
                     "Error, and " + std::to_string(refusals.size() - MAX_REFUSALS_SHOWN) + " more refusals.");
    notifier.say(NoticeKind::Error, "Error, nothing was stored.");
    result.extra["refusals"] = std::move(list);
    return EXIT_USAGE;
}

int read_roster_file(const std::string& path, const RadioRecord& plan, const std::string& key, Roster& roster,
                     CliNotifier& notifier, CommandResult& result) {
    std::string text;
    if (int e = read_text(path, text, notifier)) return e;  // the roster refuses one above its limit
    roster = read_roster(text, path, plan, key);
    // The programming test runs only on a roster without refusals, so configurations are built
    // from values read_roster has accepted.
    if (roster.ok()) {
        const auto more = units_programmable(plan, roster.units, path);
        roster.refusals.insert(roster.refusals.end(), more.begin(), more.end());
    }
    if (!roster.ok()) return tell_refusals(roster.refusals, notifier, result);
    return EXIT_DONE;
}

std::vector<UnitInfo> unit_infos(const std::vector<RosterUnit>& units) {
    std::vector<UnitInfo> out;
    // Only these three fields are set. State, run history and the retired mark stay at UnitInfo's
    // defaults, which is why fleet_update copies the stored record for the units it retires.
    for (const RosterUnit& u : units) {
        UnitInfo i;
        i.name = u.name;
        i.overrides = u.overrides;
        i.identity = u.identity;
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace fleet
