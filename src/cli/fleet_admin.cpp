/*
 * Creates and changes fleets in a store, and lists, shows or exports them. fleet_create and
 * fleet_update read and check the plan and the roster in full before the one store call that
 * writes, so refused input changes no fleet. An update then splits: a plan equal byte for byte to
 * the current one goes to update_roster_only, and a different one becomes a new plan version.
 * fleet_list and fleet_show build the JSON list and the table rows in the same pass over what the
 * store returns, while fleet_export writes one unit's whole configuration to a file.
 */
#include "cli/fleet_context.h"

using namespace fleet;

// ---------------------------------------------------------------- fleet create, update

int fleet_create(const CliRequest& request, CliNotifier& notifier, const RunContext&, CommandResult& result) {
    const opts::FleetPlan& own = request.options<opts::FleetPlan>();
    const std::string key = own.identity.empty() ? DEFAULT_IDENTITY_KEY : own.identity;
    RadioRecord plan;
    // The plan comes first because the roster is checked against it. Both come before open_store,
    // so a bad input file ends the command without the store being opened.
    if (int e = load_plan(own.planFile, plan, notifier, result)) return e;
    Roster roster;
    if (int e = read_roster_file(own.roster, plan, key, roster, notifier, result)) return e;
    std::unique_ptr<Store> store = open_store(request, notifier);
    if (!store) return EXIT_USAGE;
    FleetInfo fleet;
    fleet.name = request.fleet;
    fleet.identityKey = key;
    PlanVersion v;
    v.format = "dat";
    v.plan = image_of(plan);
    v.message = own.message;
    // The fleet, its first plan version and its units go in through one call. Nothing here sets
    // v.version: the number told below is what v holds after the call.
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

namespace {

std::string names(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& n : list) out += (out.empty() ? "" : ", ") + escape_control(n);
    return out;
}

// A radio is known by its identity: one whose unit's identity changed
// shows the old one until it is programmed as its unit by name.
void tell_new_identities(const std::vector<UnitInfo>& existing, const std::vector<UnitInfo>& infos,
                         CliNotifier& notifier) {
    // Units are paired by exact name: one stored with identity 21001 and now given 21009 is warned
    // of, while a renamed unit matches nothing and gives no warning. existing must be the units as
    // read before the store call, or the old identities are lost.
    for (const UnitInfo& was : existing) {
        if (was.state == UNIT_WAITING || was.retired) continue;
        for (const UnitInfo& now : infos)
            if (now.name == was.name && !now.retired && now.identity != was.identity)
                notifier.say(NoticeKind::Warning, "Warning, " + escape_control(was.name) +
                                                      "'s radio holds the identity " + escape_control(was.identity) +
                                                      ", no longer its unit's (" + escape_control(now.identity) +
                                                      "): program it with --unit " + escape_control(was.name) + ".");
    }
}

// A roster change on the plan the fleet has: no new plan version; the units
// added, retired or given new values are the only ones touched.
int update_roster_only(FleetContext& ctx, const std::vector<UnitInfo>& existing, const std::vector<UnitInfo>& infos,
                       size_t count, CliNotifier& notifier, CommandResult& result) {
    RosterChanges changes;
    if (StoreStatus s = ctx.store->update_roster(ctx.fleet.name, infos, &changes); !s) {
        notifier.say(NoticeKind::Error, "Error, " + s.message + ". Nothing was stored.");
        return EXIT_USAGE;
    }
    result.extra["fleet"] = ctx.fleet.name;
    result.extra["version"] = ctx.current.version;
    result.extra["units"] = count;
    result.extra["new_version"] = false;
    result.extra["added"] = changes.added;
    result.extra["retired"] = changes.retired;
    result.extra["changed"] = changes.changed;
    const std::string head = "Fleet " + ctx.fleet.name + ": plan version " + std::to_string(ctx.current.version);
    // The result fields are set before this return, so an update that changes nothing still
    // reports the version and three empty lists.
    if (changes.added.empty() && changes.retired.empty() && changes.changed.empty()) {
        notifier.status(head + " with " + std::to_string(count) + " units: nothing changed, nothing was stored.");
        return EXIT_DONE;
    }
    // Told only once the store has taken the change, since a refused update leaves the old
    // identities in force.
    tell_new_identities(existing, infos, notifier);
    std::string what;
    if (!changes.added.empty()) what += "; added " + names(changes.added);
    if (!changes.retired.empty()) what += "; retired " + names(changes.retired);
    if (!changes.changed.empty()) what += "; new values for " + names(changes.changed);
    notifier.status(head + " kept, " + std::to_string(count) + " units" + what + "; the other units as they were.");
    return EXIT_DONE;
}

}  // namespace

int fleet_update(const CliRequest& request, CliNotifier& notifier, const RunContext&, CommandResult& result) {
    const opts::FleetPlan& own = request.options<opts::FleetPlan>();
    FleetContext ctx;
    if (int e = open_fleet(request, nullptr, notifier, ctx)) return e;
    // A reference into ctx, so it must not outlive it. The key is the one the fleet was created
    // with: an identity option given with an update is not read.
    const std::string& key = ctx.fleet.identityKey;
    RadioRecord plan = ctx.plan;
    if (!own.planFile.empty())
        if (int e = load_plan(own.planFile, plan, notifier, result)) return e;
    std::vector<UnitInfo> existing;
    if (StoreStatus s = ctx.store->units(ctx.fleet.name, &existing); !s) return store_error(notifier, s), EXIT_USAGE;

    std::vector<RosterUnit> units;
    if (!own.roster.empty()) {
        Roster roster;
        if (int e = read_roster_file(own.roster, plan, key, roster, notifier, result)) return e;
        units = roster.units;
    } else {
        // The units as they are, on the new plan.
        for (const UnitInfo& u : existing) {
            // Retired units stay out of the checks, so old values of theirs that do not fit the
            // new plan cannot hold up the update.
            if (u.retired) continue;
            RosterUnit r;
            r.name = u.name;
            r.overrides = u.overrides;
            units.push_back(std::move(r));
        }
        // The stored overrides have not been checked against this plan yet. Both checks run
        // whatever the first one finds, so all refusals are told together, with the fleet's name
        // where a roster's path would stand.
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
        if (named.count(u.name)) continue;
        // One of the three signs is enough: a unit with lastRunId 12 counts as programmed even if
        // its state is still waiting and onRadioVersion is 0.
        const bool programmed = u.onRadioVersion > 0 || u.lastRunId > 0 || u.state != UNIT_WAITING;
        // Without --retire, a programmed and active unit missing from the roster stops the update.
        // One never programmed is retired without the option, and one retired earlier stays so.
        // When no roster is given, units holds all the active ones, so none can end up in dropped.
        if (programmed && !u.retired && !own.retire) {
            dropped.push_back(u.name);
            continue;
        }
        // The whole stored record is copied, so the unit goes back to the store with its values,
        // identity and run history, and only the mark differs.
        UnitInfo kept = u;
        kept.retired = true;
        if (!u.retired)
            notifier.status("Unit " + u.name + (programmed ? " is retired." : " was never programmed: it is retired."));
        infos.push_back(std::move(kept));
    }
    // Tested after the loop so that one message names all the missing units, and before either
    // store call so that nothing has been written yet.
    if (!dropped.empty()) {
        std::string names;
        for (const std::string& d : dropped) names += (names.empty() ? "" : ", ") + escape_control(d);
        notifier.say(NoticeKind::Error, "Error, the roster " + own.roster + " lacks units that were programmed (" +
                                            names +
                                            "); a programmed unit is never dropped: --retire marks them "
                                            "retired. Nothing was stored.");
        return EXIT_USAGE;
    }
    PlanVersion v;
    v.format = "dat";
    // The plan is compared by its image, not by its file: a TOML or JSON plan whose image equals
    // the stored one makes no new version.
    v.plan = image_of(plan);
    v.message = own.message;
    // The same plan: the roster's changes touch only their units.
    if (v.plan == ctx.current.plan) {
        if (!own.planFile.empty())
            notifier.status("The plan " + own.planFile + " is plan version " + std::to_string(ctx.current.version) +
                            "'s: no new version.");
        return update_roster_only(ctx, existing, infos, units.size(), notifier, result);
    }
    // The units go in together with the plan because their values belong to a version: unit_record
    // later asks for them by version number. infos also carries the retired units, so it can be
    // longer than the count told below.
    if (StoreStatus s = ctx.store->add_plan_version(ctx.fleet.name, v, infos); !s)
        return store_error(notifier, s), EXIT_USAGE;
    tell_new_identities(existing, infos, notifier);
    result.extra["fleet"] = ctx.fleet.name;
    result.extra["version"] = v.version;
    result.extra["units"] = units.size();
    result.extra["new_version"] = true;
    notifier.status("Fleet " + ctx.fleet.name + ": plan version " + std::to_string(v.version) + " with " +
                    std::to_string(units.size()) + " units.");
    return EXIT_DONE;
}

namespace {

// ---------------------------------------------------------------- fleet list, show, export

void print_table(ResultWriter& out, const std::vector<std::vector<std::string>>& rows) {
    // The first row sets the number of columns. No later row may have more cells, or width would
    // be indexed past its end.
    if (rows.empty()) return;
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the widest cell plus two spaces: in a column 7 wide, a cell of 5 gets 4. The
            // last cell gets none, and the loop below strips what empty end cells leave behind.
            if (c + 1 < row.size()) line.append(width[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.line(line);
    }
    out.flush();
}

}  // namespace

int fleet_list(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    std::unique_ptr<Store> store = open_store(request, notifier);
    if (!store) return EXIT_USAGE;
    std::vector<FleetInfo> fleets;
    if (StoreStatus s = store->list_fleets(&fleets); !s) return store_error(notifier, s), EXIT_USAGE;
    json list = json::array();
    std::vector<std::vector<std::string>> rows{{"fleet", "version", "units", "identity", "created"}};
    for (const FleetInfo& f : fleets) {
        std::vector<UnitInfo> units;
        (void)store->units(f.name, &units);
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
    if (!request.json) {
        if (fleets.empty())
            notifier.status("The store holds no fleet yet (zeprad fleet create makes one).");
        else
            print_table(*context.out, rows);
    }
    return EXIT_DONE;
}

namespace {

std::string unit_state(const UnitInfo& u, int current) {
    // Retired wins over the other states. With current at 3, a programmed unit at version 2 shows
    // as out of date, and so does one at version 3 with a reason set. Other states, drift among
    // them, are shown as stored.
    if (u.retired) return "retired";
    // An earlier plan version on its radio, or values changed since.
    if (u.state == UNIT_PROGRAMMED && (u.onRadioVersion < current || !u.reason.empty())) return "out of date";
    return u.state;
}

}  // namespace

int fleet_show(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, nullptr, notifier, ctx)) return e;
    std::vector<UnitInfo> units;
    if (StoreStatus s = ctx.store->units(ctx.fleet.name, &units); !s) return store_error(notifier, s), EXIT_USAGE;
    json list = json::array();
    std::vector<std::vector<std::string>> rows{
        {"unit", "identity", "state", "on radio", "last run", "port", "station", ""}};
    for (const UnitInfo& u : units) {
        RunRecord run;
        // The run's fields are used only when the store found the run. Otherwise they are empty
        // strings in the JSON and dashes in the table, and the command goes on.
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
        // With a claim and no reason the note ends in a space, which print_table strips because
        // this is the last column.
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
        context.out->line("Fleet " + escape_control(ctx.fleet.name) + ", plan version " +
                          std::to_string(ctx.fleet.currentVersion) + ", units told apart by " + ctx.fleet.identityKey);
        print_table(*context.out, rows);
    }
    return EXIT_DONE;
}

int fleet_export(const CliRequest& request, CliNotifier& notifier, const RunContext&, CommandResult& result) {
    result.extra["output"] = request.output;
    // Checked before the store is opened, so an output that cannot be used ends the command early.
    // The write itself can still fail and has its own test below.
    if (int e = tell_output(check_output(request.output, request.force), notifier)) return e;
    FleetContext ctx;
    if (int e = open_fleet(request, nullptr, notifier, ctx)) return e;
    RadioRecord data;
    std::string why;
    // Version 0 asks for the current plan version. data comes back as that plan with the unit's
    // own values applied.
    if (!unit_record(ctx, request.unit, 0, data, &why)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        return EXIT_USAGE;
    }
    Format f;
    // f is read only after format_of_name returned true, so it needs no starting value. A name
    // that stands for neither TOML nor JSON gets the plain data image.
    const std::string bytes = format_of_name(request.output, &f) && (f == Format::Toml || f == Format::Json)
                                  ? export_record(data, f)
                                  : image_of(data);
    // An output that cannot be written is status 2, as in every command.
    if (int e = tell_output(write_output(request.output, bytes, request.force), notifier)) return e;
    result.extra["unit"] = request.unit;
    result.extra["version"] = ctx.current.version;
    return EXIT_DONE;
}
