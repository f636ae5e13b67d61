// fleet release, rename and delete: tidying the fleets of a store.
#include "cli/fleet_context.h"

using namespace fleet;

namespace {

// Only exactly 1 takes the singular: 0 gives "0 units", 1 gives "1 unit".
std::string count_of(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the store knows of a unit's claim, as JSON and as lines for the user.
json claim_json(const UnitClaim& c) {
    json j = {{"unit", escape_control(c.unit)},
              {"state", c.state},
              {"claimed", c.claimed},
              {"lease_alive", c.live},
              {"programming_began", c.programmingBegan}};
    // The claim and run parts are left out when there is none, so a reader of the JSON must test
    // for the key. A runId of 0 or below counts as no run.
    if (c.claimed)
        j["claim"] = {{"station", escape_control(c.station)},
                      {"port", shown_name(c.port)},
                      {"since", c.since},
                      {"lease_until", c.leaseUntil}};
    if (c.runId > 0)
        j["run"] = {{"id", c.runId},
                    {"time", c.runTime},
                    {"station", escape_control(c.runStation)},
                    {"port", shown_name(c.runPort)},
                    {"result", c.runResult}};
    return j;
}

// Tells who holds or held the unit, then whether a radio may already carry its identity. A release
// uses it both when refused and when done.
void tell_claim(const UnitClaim& c, const std::string& fleetName, CliNotifier& notifier) {
    const std::string unit = escape_control(c.unit) + " of fleet " + escape_control(fleetName);
    if (c.claimed)
        notifier.status(unit + " was claimed at " + escape_control(c.station) + " " + escape_control(c.port) +
                        " since " + c.since + "; its lease " + (c.live ? "holds until " : "ran out at ") +
                        c.leaseUntil + (c.live ? " (that run may still be going on)." : "."));
    else
        notifier.status(unit + " is held by no claim; it is " + c.state + ".");
    // An unclaimed unit whose programming had begun goes on: a radio may hold its identity
    // although no claim is left.
    if (!c.claimed && !c.programmingBegan) return;
    if (!c.programmingBegan) {
        notifier.status("Programming had not begun: no radio holds it from that run.");
        return;
    }
    // The text grows with what is known: run 7 with a time gives "run #7 at" that time with
    // station, port and result, while no id and no time leave just "its run".
    std::string run = c.runId > 0 ? "run #" + std::to_string(c.runId) : std::string("its run");
    if (!c.runTime.empty())
        run += " at " + c.runTime + " on " + escape_control(c.runStation) + " " + escape_control(c.runPort) + " (" +
               c.runResult + ")";
    notifier.status("Programming had begun (" + run + "): the radio of that run may hold the unit's identity.");
}

}  // namespace

// One store call decides on the release and also reports the claim through before, so the refused
// and the successful path tell the same facts with claim_json and tell_claim. A missing unit, a
// refusal and a store error end in EXIT_USAGE; a failure of open_fleet returns its own code.
int fleet_release(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    result.extra["fleet"] = escape_control(ctx.fleet.name);
    result.extra["unit"] = escape_control(request.unit);
    UnitClaim before;
    StoreStatus s = ctx.store->release_unit(ctx.fleet.name, request.unit, request.force, &before);
    if (s.code == StoreCode::NotFound) {
        notifier.say(NoticeKind::Error, "Error, the fleet " + escape_control(ctx.fleet.name) + " has no unit " +
                                            escape_control(request.unit) + " (zeprad fleet show lists them).");
        return EXIT_USAGE;
    }
    if (s.code == StoreCode::Held || s.code == StoreCode::Invalid) {
        // Refused: what the store knows is told, and nothing changed.
        result.extra["known"] = claim_json(before);
        result.extra["released"] = false;
        tell_claim(before, ctx.fleet.name, notifier);
        // The --force advice is for a claim whose lease is alive; a Held unit without a live lease
        // gets the store's message alone.
        if (s.code == StoreCode::Held && before.live)
            notifier.say(NoticeKind::Error, "Error, " + s.message +
                                                ". Its claim is alive: release it only once that station is known to "
                                                "be gone (--force). Nothing was changed.");
        else
            notifier.say(NoticeKind::Error, "Error, " + s.message + ". Nothing was changed.");
        return EXIT_USAGE;
    }
    // The comma runs store_error for its message, then yields EXIT_USAGE as the value returned.
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    result.extra["known"] = claim_json(before);
    result.extra["released"] = true;
    UnitInfo after;
    // The state is read back for the result alone: when this lookup fails the key is missing and
    // the release still counts as done.
    if (ctx.store->find_unit(ctx.fleet.name, request.unit, &after).ok()) result.extra["state"] = after.state;
    tell_claim(before, ctx.fleet.name, notifier);
    notifier.status(escape_control(request.unit) + " is released" +
                    (before.programmingBegan ? ": it waits for a radio again." : "."));
    return EXIT_DONE;
}

// ctx was opened under the old name and keeps it, so lookups after the rename have to use
// request.newName, while ctx.fleet.name serves as the former name in the result and the message.
int fleet_rename(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    const StoreStatus s = ctx.store->rename_fleet(ctx.fleet.name, request.newName);
    if (s.code == StoreCode::Exists) {
        notifier.say(NoticeKind::Error, "Error, the store holds a fleet " + escape_control(request.newName) +
                                            " already. Nothing was changed.");
        return EXIT_USAGE;
    }
    if (s.code == StoreCode::Held) {
        notifier.say(NoticeKind::Error, "Error, " + s.message + ". Nothing was changed.");
        return EXIT_USAGE;
    }
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    std::vector<UnitInfo> units;
    std::vector<PlanVersion> versions;
    std::vector<RunRecord> runs;
    RunFilter f;
    f.fleet = request.newName;
    // The three lookups stand or fall together: the first that fails skips the rest and no count
    // is told. The rename has been made by then, so the command still ends in EXIT_DONE.
    const bool counted = ctx.store->units(request.newName, &units).ok() &&
                         ctx.store->plan_versions(request.newName, &versions).ok() && ctx.store->runs(f, &runs).ok();
    result.extra["fleet"] = escape_control(request.newName);
    result.extra["was"] = escape_control(ctx.fleet.name);
    if (counted) {
        result.extra["units"] = units.size();
        result.extra["plan_versions"] = versions.size();
        result.extra["runs"] = runs.size();
    }
    notifier.status("Fleet " + escape_control(ctx.fleet.name) + " is now " + escape_control(request.newName) +
                    (counted ? ", with its " + count_of(units.size(), "unit", "units") + ", " +
                                   count_of(versions.size(), "plan version", "plan versions") + " and " +
                                   count_of(runs.size(), "run", "runs") + "."
                             : "."));
    return EXIT_DONE;
}

// Runs on record hold a fleet back: that refusal sets the deleted key to false and gives the run
// count, while the Held and store error paths leave both keys out.
int fleet_delete(const CliRequest& request, CliNotifier& notifier, Transcript*, CommandResult& result) {
    FleetContext ctx;
    if (int e = open_fleet(request, notifier, ctx)) return e;
    result.extra["fleet"] = escape_control(ctx.fleet.name);
    int64_t runs = 0;
    const StoreStatus s = ctx.store->delete_fleet(ctx.fleet.name, &runs);
    // Invalid alone does not say why, so the count filled in by the store picks this message;
    // Invalid with 0 runs falls through to the plain store error below.
    if (s.code == StoreCode::Invalid && runs > 0) {
        result.extra["deleted"] = false;
        result.extra["runs"] = runs;
        notifier.say(NoticeKind::Error,
                     "Error, the fleet " + escape_control(ctx.fleet.name) + " has " + std::to_string(runs) +
                         (runs == 1 ? " run" : " runs") +
                         ": the shop's record of its radios is kept. A fleet no longer in service stays; "
                         "fleet update --roster with its units left out and --retire retires them. Nothing "
                         "was deleted.");
        return EXIT_USAGE;
    }
    if (s.code == StoreCode::Held) {
        notifier.say(NoticeKind::Error, "Error, " + s.message + ". Nothing was deleted.");
        return EXIT_USAGE;
    }
    if (!s) return store_error(notifier, s), EXIT_USAGE;
    result.extra["deleted"] = true;
    notifier.status("Fleet " + escape_control(ctx.fleet.name) + " is deleted (it had no runs).");
    return EXIT_DONE;
}
