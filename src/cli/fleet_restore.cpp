/*
 * Puts an earlier configuration back on one unit's radio, taken from a run's stored backup or from
 * a plan version. The source is fetched and tested before the radio is asked, so a bad choice ends
 * without touching it. The radio is then read, its identity compared with the fleet's units, the
 * unit claimed and the run started in the store before programming begins. The run record is
 * filled along the way, so that failures in those steps are recorded with what was known by then.
 */
#include "cli/fleet_context.h"

using namespace fleet;

namespace {

// What a restore puts on the radio, found before the radio is asked.
struct RestoreSource {
    RadioRecord data;
    int planVersion = 0;  // 0: a backup, no plan version
    std::string what;     // "the backup of run 12", "plan version 2"
};

// The backup of run --run: EXIT_DONE, or EXIT_USAGE told.
int backup_of_run(const CliRequest& request, FleetContext& ctx, const UnitInfo& unit, CliNotifier& notifier,
                  RestoreSource& src) {
    RunRecord from;
    StoreStatus s = ctx.store->find_run(request.runId, &from);
    if (!s) {
        notifier.say(NoticeKind::Error, s.code == StoreCode::NotFound
                                            ? "Error, the store holds no run " + std::to_string(request.runId) + "."
                                            : "Error, " + s.message);
        return EXIT_USAGE;
    }
    // The run has to be of this fleet and this unit, and to have kept a backup. Without the first
    // two tests a mistyped run number could put another unit's configuration on the radio.
    if (from.fleet != ctx.fleet.name || from.unit != unit.name || from.backupSha256.empty()) {
        notifier.say(NoticeKind::Error, "Error, run " + std::to_string(request.runId) + " holds no backup of unit " +
                                            unit.name + " of fleet " + ctx.fleet.name + ".");
        return EXIT_USAGE;
    }
    std::string bytes;
    if (s = ctx.store->get_image(from.backupSha256, &bytes); !s) return store_error(notifier, s), EXIT_USAGE;
    int blocks = 6;
    // The record is reset before the image is laid into it, so that nothing depends on what
    // src.data held before.
    fresh_record(src.data);
    if (!record_from_data_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, src.data, blocks)) {
        notifier.say(NoticeKind::Error, "Error, the backup of run " + std::to_string(request.runId) + " is damaged.");
        return EXIT_USAGE;
    }
    src.what = "the backup of run " + std::to_string(request.runId);
    return EXIT_DONE;
}

// The unit and what goes to its radio (--run's backup or --version's
// configuration), which must pass programming's tests.
int restore_source(const CliRequest& request, FleetContext& ctx, UnitInfo& unit, CliNotifier& notifier,
                   CommandResult& result, RestoreSource& src) {
    if (StoreStatus s = ctx.store->find_unit(ctx.fleet.name, request.unit, &unit); !s) {
        notifier.say(NoticeKind::Error,
                     s.code == StoreCode::NotFound
                         ? "Error, fleet " + ctx.fleet.name + " has no unit " + escape_control(request.unit) + "."
                         : "Error, " + s.message);
        return EXIT_USAGE;
    }
    // A positive run number picks the backup; otherwise the version option decides. Only the
    // version branch sets planVersion, so a backup keeps 0, which restore_radio later uses to tell
    // the two apart.
    if (request.runId > 0) {
        if (const int e = backup_of_run(request, ctx, unit, notifier, src)) return e;
    } else {
        std::string why;
        if (!unit_record(ctx, unit.name, request.options<opts::Restore>().version, src.data, &why)) {
            notifier.say(NoticeKind::Error, "Error, " + why + ".");
            return EXIT_USAGE;
        }
        src.planVersion = request.options<opts::Restore>().version;
        src.what = "plan version " + std::to_string(request.options<opts::Restore>().version);
    }
    // Both sources pass through this one test, so an old backup gets no exception. Its refusal is
    // EXIT_FAILED, while a source that cannot be found or fetched is EXIT_USAGE.
    if (!programming_accepts(src.data, notifier, result)) {
        notifier.say(NoticeKind::Error, "Error, " + src.what + " cannot be programmed: the radio was not asked.");
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

// The radio's identity must be its unit's own (or none), unless --force:
// true to go on; false when the run is refused (told).
bool identity_allows(const CliRequest& request, FleetContext& ctx, const UnitInfo& unit, const RadioRecord& held,
                     CliNotifier& notifier) {
    const std::string identity = identity_of(held, ctx.fleet.identityKey);
    UnitInfo holder;
    // Three results matter. The unit itself as holder passes; another unit as holder needs
    // --force; NotFound passes, which covers an identity that no unit of the fleet has.
    const StoreStatus byId = ctx.store->find_unit_by_identity(ctx.fleet.name, identity, &holder);
    if (byId.ok() && holder.name != unit.name) {
        const std::string holds =
            "the radio holds the identity " + escape_control(identity) + " of unit " + escape_control(holder.name);
        if (!request.force) {
            notifier.say(NoticeKind::Error, "Error, " + holds + ", not " + escape_control(unit.name) +
                                                "'s: it was not programmed (--force restores it all the same).");
            return false;
        }
        notifier.say(NoticeKind::Warning, "Warning, " + holds + "; it becomes unit " + escape_control(unit.name) + ".");
    } else if (!byId.ok() && byId.code != StoreCode::NotFound) {
        store_error(notifier, byId);
        return false;
    }
    return true;
}

// The radio of a restore: its backup first (so that the restore can be
// undone too), its identity checked, the unit claimed, then programmed.
int restore_radio(const CliRequest& request, FleetSession& session, FleetContext& ctx, const UnitInfo& unit,
                  RestoreSource& src, RadioSession& radio, CliNotifier& notifier, CommandResult& result) {
    // Until the claim is taken, failures end through record_failed; once it is held they must go
    // through end_unprogrammed or program_claimed, which are given the claim.
    const double t0 = now_seconds();
    RunRecord run = begin_run(radio.port(), "restore", ctx);
    run.unit = unit.name;
    run.planVersion = src.planVersion;
    RadioRecord held;
    if (!radio.read(held).ok) {
        notifier.say(NoticeKind::Error, "Error, the radio was not programmed: it could not be read first.");
        return record_failed(ctx, run, notifier, result, t0);
    }
    // Put in the run before the identity check, so the record of a refused restore also carries
    // what the radio held.
    run.backupImage = image_of(held);
    if (!identity_allows(request, ctx, unit, held, notifier)) return record_failed(ctx, run, notifier, result, t0);
    Claim claim;
    if (const StoreStatus c =
            session.claim_unit(*ctx.store, ctx.fleet.name, run.station, radio.port(), unit.name, &claim);
        !c) {
        notifier.say(NoticeKind::Error, c.code == StoreCode::Held
                                            ? "Error, " + c.message + ": this radio was not programmed."
                                            : "Error, " + c.message);
        return record_failed(ctx, run, notifier, result, t0);
    }
    // The start goes into the store before anything is sent; if the store does not take it, the
    // radio is left as it was.
    if (const StoreStatus started = start_claimed_run(ctx, session, claim, run, result); !started) {
        notifier.say(NoticeKind::Error, "Error, the store did not take the start of " + unit.name + "'s run (" +
                                            started.message + "): this radio was not programmed.");
        return end_unprogrammed(ctx, claim, run, notifier, result, t0, false);
    }
    notifier.status(unit.name + ": programming " + src.what);
    const ClaimedProgramming p =
        program_claimed(session, ctx, radio, claim, nullptr, src.planVersion, src.data, run, notifier, result, t0);
    // A good programming run is not enough: if the claim was no longer held at the end, the
    // restore counts as failed and the unit's state is left alone here.
    if (!p.run.ok || !p.stillHeld) return EXIT_FAILED;
    // A backup is no plan version: the unit holds something of its own.
    if (src.planVersion == 0 && p.recorded.ok()) {
        const StoreStatus s =
            ctx.store->set_unit_state(ctx.fleet.name, unit.name, UNIT_DRIFT, "restored from " + src.what, run.id);
        // Only a warning, since the radio is already programmed and verified; the command still
        // ends with EXIT_DONE.
        if (!s) notifier.say(NoticeKind::Warning, "Warning, the unit's state could not be stored: " + s.message);
    }
    notifier.status(unit.name + ": " + src.what + " programmed, verified");
    return EXIT_DONE;
}

}  // namespace

int run_restore_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                        CommandResult& result) {
    // Fleet and unit are named in the result first, so that the early returns below carry them
    // too.
    result.extra["fleet"] = request.fleet;
    result.extra["unit"] = request.unit;
    result.outcome.name_unit(request.unit);
    // Declared before session, which may refer to it, and kept until the function ends.
    std::optional<FleetSession> own;
    FleetSession& session = FleetSession::of(context, own);
    FleetContext ctx;
    if (int e = open_fleet(request, context.records, notifier, ctx)) return e;
    UnitInfo unit;
    RestoreSource src;
    // Comes before with_radio, so an unknown unit, a wrong run number or an unacceptable
    // configuration ends the command before a radio session is asked for.
    if (const int e = restore_source(request, ctx, unit, notifier, result, src)) return e;
    const int status = with_radio(request, notifier, context, result, [&](RadioSession& radio) -> int {
        return restore_radio(request, session, ctx, unit, src, radio, notifier, result);
    });
    // Runs after success and failure alike, which is why the status is held in a variable and not
    // returned directly from with_radio.
    finish_records(ctx, notifier);
    return status;
}
