#include "cli/fleet_context.h"
#include "cli/fleet_refit.h"

namespace fleet {

// ---------------------------------------------------------------- runs on radios

RunRecord begin_run(const std::string& port, const char* command, const FleetContext& ctx) {
    RunRecord run;
    run.uuid = new_run_uuid();
    run.time = utc_time_now();
    stamp_run(run, ctx.stamp);
    run.port = port;
    run.byId = by_id_name(port);
    run.command = command;
    run.fleet = ctx.fleet.name;
    run.planVersion = ctx.current.version;
    return run;
}

void finish_run(RunRecord& run, const CommandResult& result, const CliNotifier& notifier, double t0) {
    run.model = result.model;
    run.version = result.version;
    run.seconds = now_seconds() - t0;
    run.advice = run_advice(result);
    // A radio that failed because its run was stopped is recorded so, in
    // those words: the link's own error is only what the stop made of it.
    if (result.stopped && run.result == verdict_word(RunVerdict::Failed)) {
        run.result = verdict_word(RunVerdict::Stopped);
        run.reason = "stopped after " + std::to_string(result.commands) + " commands sent";
    }
    if (const auto v = verdict_named(run.result); run.reason.empty() && !(v && verdict_succeeded(*v)))
        run.reason = first_error(notifier.messages());
}

// Record a run of no claim, at once (its id goes into the result, and a
// unit's state names it); a locked or lost database is tried again for a
// moment, and a record still not written waits for the command's end.
void record_run(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result) {
    result.outcome.runUuid = run.uuid;
    const StoreStatus s = ctx.recorder->record_now(run, 1400);
    if (s.ok()) {
        result.outcome.set_run_id(run.id);
        return;
    }
    notifier.say(NoticeKind::Warning, "Warning, the run's record waits (" + s.message +
                                          "): it is tried again at the end, and kept in this station's journal.");
    result.outcome.set_run_id(0);
}

// A run that ended before the radio was programmed or compared: recorded
// as failed. EXIT_FAILED.
int record_failed(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0) {
    run.result = verdict_word(RunVerdict::Failed);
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
    for (const std::string& line : unwritten_records(*ctx.ownedRecorder, store_retry_ms()))
        notifier.say(line.rfind("Error", 0) == 0 ? NoticeKind::Error : NoticeKind::Warning, line);
}

// The end of a claim, as the run tells it: a record that waits, or a
// claim that was lost (the unit is then not this run's: EXIT_FAILED).
void end_claim_told(const StoreStatus& s, bool stillHeld, const Claim& claim, CliNotifier& notifier) {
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
    e.end = ClaimEnd{claim, programmed, touched, planVersion};
    result.outcome.runUuid = run.uuid;
    const StoreStatus s = ctx.recorder->record_entry(e, store_retry_ms(), still);
    run = e.run;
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
    tell_differences(prog, notifier, result);
    const bool touched = prog.ok || prog.partlyProgrammed || !prog.differences.empty();
    if (touched) run.sentImage = std::move(sent);
    if (prog.ok || !prog.differences.empty()) run.readBackImage = image_of(readback);
    run.differences = static_cast<int>(prog.differences.size());
    run.result = verdict_word(prog.ok ? (prog.unchanged ? RunVerdict::Unchanged : RunVerdict::Verified)
                              : !prog.differences.empty() ? RunVerdict::Differs
                                                          : RunVerdict::Failed);
    finish_run(run, result, notifier, t0);
    const StoreStatus done = end_claim_recorded(ctx, claim, prog.ok, touched, planVersion, run, result, still);
    end_claim_told(done, *still, claim, notifier);
    return done;
}

// Programming of a claimed unit begins: its run recorded "running" (with
// the backup) and the unit marked so, before anything is sent. A start the
// store does not take (tried again for a while) leaves the radio untouched.
StoreStatus start_claimed_run(FleetContext& ctx, const FleetSession& session, Claim& claim, RunRecord& run,
                              CommandResult& result) {
    result.outcome.runUuid = run.uuid;
    JournalEntry e;
    e.run = run;
    e.run.result = "running";
    e.store = ctx.shownStore;
    e.leaseSeconds = session.lease_seconds();
    std::string why;
    RunJournal* journal = ctx.recorder->journal();
    const bool journaled = journal && journal->put(e, &why);
    Clock& clock = clock_now();
    const int64_t end = clock.now_ms() + store_retry_ms();
    int pauseMs = 200;
    StoreStatus s;
    for (;;) {
        RunRecord attempt = e.run;
        s = ctx.store->start_programming(claim, attempt, session.lease_seconds());
        if (s.ok()) {
            run.id = attempt.id;
            break;
        }
        if (!s.retryable() || clock.now_ms() >= end) break;
        clock.sleep_ms(pauseMs);
        pauseMs = std::min(pauseMs * 2, 3200);
    }
    if (s.ok() && journaled) journal->remove(e);
    return s;
}

int end_unprogrammed(FleetContext& ctx, const Claim& claim, RunRecord& run, CliNotifier& notifier,
                     CommandResult& result, double t0, bool tell) {
    run.result = verdict_word(RunVerdict::Failed);
    finish_run(run, result, notifier, t0);
    bool still = true;
    const StoreStatus ended = end_claim_recorded(ctx, claim, false, false, 0, run, result, &still);
    if (tell) end_claim_told(ended, still, claim, notifier);
    result.outcome.set_run_id(ended.ok() ? run.id : 0);
    result.seconds = now_seconds() - t0;
    return EXIT_FAILED;
}

ClaimedProgramming program_claimed(const FleetSession& session, FleetContext& ctx, RadioSession& radio,
                                   const Claim& claim, const IdentityHolds* holds, int planVersion, RadioRecord& data,
                                   RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0,
                                   const FirstRead* changedFrom) {
    ClaimedProgramming p;
    RadioRecord readback;
    // The bytes sent, taken before the run (which notes the radio's level
    // in data after the read-back), named once programming began.
    std::string sent = image_of(data);
    {
        const std::unique_ptr<LeaseKeeper> keeper = session.keep_lease(*ctx.store, claim, holds);
        p.run =
            changedFrom ? refit_radio(radio, ctx, data, *changedFrom, readback, result) : radio.program(data, readback);
    }
    p.recorded = end_programming(ctx, claim, planVersion, p.run, std::move(sent), readback, run, result, notifier, t0,
                                 &p.stillHeld);
    result.outcome.set_run_id(p.recorded.ok() ? run.id : 0);
    result.seconds = now_seconds() - t0;
    return p;
}

void release_identity_of(FleetContext& ctx, const UnitClaim& released, const UnitInfo& unit) {
    IdentityClaim held;
    if (unit.identity.empty() || !released.claimed) return;
    if (!ctx.store->identity_claim(ctx.fleet.name, unit.identity, &held).ok()) return;
    if (held.station == released.station && held.port == released.port) (void)ctx.store->release_identity(held);
}

std::string join_keys(const std::vector<FieldChange>& changes) {
    std::string s;
    for (const FieldChange& c : changes) s += (s.empty() ? "" : ", ") + c.key;
    return s;
}

}  // namespace fleet
