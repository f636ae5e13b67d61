#include "cli/fleet_context.h"

using namespace fleet;

int run_restore_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                        CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    result.extra["unit"] = request.unit;
    result.outcome.name_unit(request.unit);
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
    int planVersion = 0;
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
        if (from.fleet != ctx.fleet.name || from.unit != unit.name || from.backupSha256.empty()) {
            notifier.say(NoticeKind::Error, "Error, run " + std::to_string(request.runId) +
                                                " holds no backup of unit " + unit.name + " of fleet " +
                                                ctx.fleet.name + ".");
            return EXIT_USAGE;
        }
        std::string bytes;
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
            run.result = verdict_word(RunVerdict::Failed);
            finish_run(run, result, notifier, t0);
            bool still = true;
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            result.outcome.set_run_id(ended.ok() ? run.id : 0);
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
        result.outcome.set_run_id(done.ok() ? run.id : 0);
        result.seconds = now_seconds() - t0;
        if (!prog.ok || !still) return EXIT_FAILED;
        // A backup is no plan version: the unit holds something of its own.
        if (planVersion == 0 && done.ok()) {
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
