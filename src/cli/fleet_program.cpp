#include "cli/fleet_context.h"
#include "cli/fleet_refit.h"

using namespace fleet;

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
        FirstRead first;
        RadioRecord& held = first.held;
        const RunResult read = radio.read(held, nullptr, &first.log);
        first.version = read.version;
        if (!read.ok) {
            notifier.say(NoticeKind::Error, "Error, the radio was not programmed: it could not be read first.");
            return record_failed(ctx, run, notifier, result, t0);
        }
        run.backupImage = image_of(held);
        const std::string identity = identity_of(held, ctx.fleet.identityKey);
        std::optional<std::string> preferred;
        UnitInfo own;
        const StoreStatus byId = store.find_unit_by_identity(fleet, identity, &own);
        if (!request.unit.empty()) {
            preferred = request.unit;
            if (byId.ok() && own.name != request.unit)
                notifier.say(NoticeKind::Warning, "Warning, the radio holds the identity " + escape_control(identity) +
                                                      " of unit " + own.name + "; it becomes unit " +
                                                      escape_control(request.unit) + ".");
        } else if (byId.ok()) {
            preferred = own.name;
            notifier.status("The radio holds the identity " + escape_control(identity) + " of unit " + own.name +
                            ": it is programmed as " + own.name + " again.");
        } else if (byId.code != StoreCode::NotFound) {
            store_error(notifier, byId);
            return EXIT_FAILED;
        }

        if (!preferred) {
            // The radios read at the same time that hold an identity take their units first.
            gate.end();
            g_identifyGate.wait_reads(std::chrono::minutes(2));
        }
        Claim claim;
        const StoreStatus c =
            store.claim_unit(fleet, run.station, radio.port(), fleet_lease_seconds(), preferred, &claim);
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
            return c.code == StoreCode::NotFound ? EXIT_USAGE : failed;
        }
        result.outcome.set_unit(claim.unit);
        run.unit = claim.unit;

        RadioRecord data;
        std::string why;
        if (!unit_record(ctx, claim.unit, 0, data, &why) || !programming_accepts(data, notifier, result)) {
            if (!why.empty()) notifier.say(NoticeKind::Error, "Error, " + why + ".");
            run.result = verdict_word(RunVerdict::Failed);
            finish_run(run, result, notifier, t0);
            bool still = true;
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            end_claim_told(ended, still, claim, notifier);
            result.outcome.set_run_id(ended.ok() ? run.id : 0);
            result.seconds = now_seconds() - t0;
            return EXIT_FAILED;
        }
        const std::string unitIdentity = identity_of(data, ctx.fleet.identityKey);
        result.outcome.set_identity(unitIdentity);
        // "version" is the radio's software version, as in every result.
        result.outcome.set_plan_version(ctx.current.version);
        if (request.plan) return plan_refit(ctx, request, claim, data, first, run, notifier, result, t0);
        // The run is on the record, and the unit marked, before anything is sent.
        if (const StoreStatus started = start_claimed_run(ctx, claim, run, result); !started) {
            notifier.say(NoticeKind::Error,
                         started.code == StoreCode::LeaseLost
                             ? "Error, the claim of " + claim.unit + " was lost before programming: " +
                                   started.message + "; this radio was not programmed."
                             : "Error, the store did not take the start of " + claim.unit + "'s run (" +
                                   started.message + "): this radio was not programmed.");
            run.result = verdict_word(RunVerdict::Failed);
            finish_run(run, result, notifier, t0);
            bool still = true;
            const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
            result.outcome.set_run_id(ended.ok() ? run.id : 0);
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
            LeaseKeeper keeper(store, claim, fleet_lease_seconds());
            prog = request.changedOnly ? refit_radio(radio, ctx, data, first, readback, result)
                                       : radio.program(data, readback);
        }
        bool still = true;
        const StoreStatus done = end_programming(ctx, claim, ctx.current.version, prog, std::move(sent), readback, run,
                                                 result, notifier, t0, &still);
        result.outcome.set_run_id(done.ok() ? run.id : 0);
        result.seconds = now_seconds() - t0;
        if (prog.partlyProgrammed && !prog.ok) {
            // What to do with a radio that holds part of the unit's configuration.
            const std::string advice = "the radio holds part of " + claim.unit +
                                       "'s configuration: program it again with --fleet " + fleet + " --unit " +
                                       claim.unit +
                                       (done.ok() ? ", or put back what it held with restore --fleet " + fleet +
                                                        " --unit " + claim.unit + " --run " + std::to_string(run.id)
                                                  : std::string());
            notifier.say(NoticeKind::Error, "Error, " + advice + ".");
            result.outcome.set_advice(advice);
        }
        if (!prog.ok || !still) return EXIT_FAILED;
        if (!request.labelPrinter.empty()) {
            const std::string why = print_label(request, ctx, claim.unit, unitIdentity);
            if (!why.empty()) {
                labelFailed = true;
                notifier.status(escape_control(claim.unit) + ": programmed, verified");
                notifier.say(NoticeKind::Error, "Error, the label of " + escape_control(claim.unit) +
                                                    " could not be printed on " + shown_name(request.labelPrinter) +
                                                    ": " + why + ".");
                return EXIT_FAILED;
            }
        }
        notifier.status(escape_control(claim.unit) +
                        (prog.unchanged ? ": unchanged, verified" : ": programmed, verified") + ": label the radio");
        return EXIT_DONE;
    });
    finish_records(ctx, notifier);
    // The radio's word, as a fleet's result gives it for each radio.
    CommandResult seen;
    seen.command = result.command;
    seen.exit = labelFailed ? EXIT_DONE : status;
    seen.outcome = result.outcome;
    result.outcome.show_verdict(outcome_verdict(seen, result.stopped));
    return status;
}
