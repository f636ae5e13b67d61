#include "cli/fleet_context.h"
#include "cli/fleet_refit.h"

using namespace fleet;

namespace {

// One radio of `program --fleet`, step by step: its backup and the identity
// it shows, the unit it becomes (a claim), that unit's configuration, the
// run on the record, programming under the claim's lease, the label.
//
// The identity the radio shows, and its unit's, are held in the store
// while the run lasts: of two radios of one identity (on two ports or two
// stations) one goes on and the other is told where the first is; a radio
// that shows no unit's identity leaves a unit whose identity another radio
// shows to that radio (it takes the next one).
class ProgramRun {
public:
    ProgramRun(ResultWriter& out, const CliRequest& request, FleetSession& session, FleetContext& ctx,
               RadioSession& radio, CliNotifier& notifier, CommandResult& result, GateRead& gate)
        : out_(out), request_(request), session_(session), ctx_(ctx), radio_(radio), notifier_(notifier),
          result_(result), gate_(gate), t0_(now_seconds()), run_(begin_run(radio.port(), "program", ctx)),
          holds_(*ctx.store) {}

    // The exit status of the radio's run; *verdict what came of it (a
    // radio verified whose label was not printed is verified, and fails).
    int run(RunVerdict* verdict);

private:
    int steps();
    bool read_backup();
    // The unit the radio asks for by its identity (or --unit), or none;
    // false on a store error (told).
    bool preferred_unit(std::optional<std::string>* preferred);
    // The unit claimed, with its identity held.
    StoreStatus claim(const std::optional<std::string>& preferred);
    StoreStatus hold_unit_identity();
    int claim_refused(const StoreStatus& c, const std::optional<std::string>& preferred);
    int configuration_refused(const std::string& why);
    int start_refused(const StoreStatus& started);
    int program();
    int label();

    ResultWriter& out_;
    const CliRequest& request_;
    FleetSession& session_;
    FleetContext& ctx_;
    RadioSession& radio_;
    CliNotifier& notifier_;
    CommandResult& result_;
    GateRead& gate_;
    const double t0_;
    RunRecord run_;
    FirstRead first_;  // what the radio held (its backup), as the first read found it
    Claim claim_;
    RadioRecord data_;  // the unit's configuration
    std::string unitIdentity_;
    IdentityHolds holds_;
    bool byIdentity_ = false;  // the unit is the one whose identity the radio shows
    RunVerdict verdict_ = RunVerdict::Failed;
    bool unchanged_ = false;  // the radio held its unit already: nothing was sent
};

// How long a radio that shows a unit's identity waits for that unit while
// another radio holds it a moment (and gives it up).
constexpr int64_t IDENTITY_WAIT_MS = 3000;
constexpr int64_t IDENTITY_PAUSE_MS = 200;

bool ProgramRun::read_backup() {
    const RunResult read = radio_.read(first_.held, nullptr, &first_.log);
    first_.version = read.version;
    if (!read.ok) {
        notifier_.say(NoticeKind::Error, "Error, the radio was not programmed: it could not be read first.");
        return false;
    }
    run_.backupImage = image_of(first_.held);
    return true;
}

bool ProgramRun::preferred_unit(std::optional<std::string>* preferred) {
    const std::string identity = identity_of(first_.held, ctx_.fleet.identityKey);
    UnitInfo own;
    const StoreStatus byId = ctx_.store->find_unit_by_identity(ctx_.fleet.name, identity, &own);
    if (!request_.unit.empty()) {
        *preferred = request_.unit;
        if (byId.ok() && own.name != request_.unit)
            notifier_.say(NoticeKind::Warning, "Warning, the radio holds the identity " + escape_control(identity) +
                                                   " of unit " + own.name + "; it becomes unit " +
                                                   escape_control(request_.unit) + ".");
    } else if (byId.ok()) {
        *preferred = own.name;
        byIdentity_ = true;
        notifier_.status("The radio holds the identity " + escape_control(identity) + " of unit " + own.name +
                         ": it is programmed as " + own.name + " again.");
    } else if (byId.code != StoreCode::NotFound) {
        store_error(notifier_, byId);
        return false;
    }
    return true;
}

StoreStatus ProgramRun::hold_unit_identity() {
    UnitInfo unit;
    if (const StoreStatus s = ctx_.store->find_unit(ctx_.fleet.name, claim_.unit, &unit); !s) return s;
    if (unit.identity.empty()) return StoreStatus::good();
    return session_.hold_identity(*ctx_.store, ctx_.fleet.name, unit.identity, run_, holds_);
}

StoreStatus ProgramRun::claim(const std::optional<std::string>& preferred) {
    Clock& clock = clock_now();
    const int64_t end = clock.now_ms() + IDENTITY_WAIT_MS;
    // The units whose identity another radio shows: held while the next
    // is looked for, then given up.
    std::vector<Claim> skipped;
    StoreStatus c;
    for (;;) {
        c = session_.claim_unit(*ctx_.store, ctx_.fleet.name, run_.station, radio_.port(), preferred, &claim_);
        if (c.ok()) {
            c = hold_unit_identity();
            if (c.ok()) break;
            skipped.push_back(claim_);
            claim_ = Claim{};
            if (c.code != StoreCode::Held || preferred) break;
            continue;  // the next waiting unit
        }
        // A radio that shows no identity of the unit holds it a moment only.
        if (c.code != StoreCode::Held || !byIdentity_ || clock.now_ms() >= end) break;
        clock.sleep_ms(IDENTITY_PAUSE_MS);
    }
    for (const Claim& s : skipped) (void)ctx_.store->release_claim(s);
    return c;
}

int ProgramRun::claim_refused(const StoreStatus& c, const std::optional<std::string>& preferred) {
    const std::string& fleet = ctx_.fleet.name;
    if (c.code == StoreCode::NothingToClaim)
        notifier_.say(NoticeKind::Error,
                      "Error, fleet " + fleet + " has no waiting unit left for this radio: it was not programmed.");
    else if (c.code == StoreCode::Held)
        notifier_.say(NoticeKind::Error, "Error, " + c.message + ": this radio was not programmed.");
    else if (c.code == StoreCode::NotFound)
        notifier_.say(NoticeKind::Error, "Error, fleet " + fleet + " has no unit " + escape_control(*preferred) + ".");
    else if (c.code == StoreCode::Invalid)
        notifier_.say(NoticeKind::Error, "Error, unit " + escape_control(preferred.value_or("")) +
                                             " is retired: this radio was not programmed.");
    else
        store_error(notifier_, c);
    const int failed = record_failed(ctx_, run_, notifier_, result_, t0_);
    return c.code == StoreCode::NotFound ? EXIT_USAGE : failed;
}

int ProgramRun::configuration_refused(const std::string& why) {
    if (!why.empty()) notifier_.say(NoticeKind::Error, "Error, " + why + ".");
    return end_unprogrammed(ctx_, claim_, run_, notifier_, result_, t0_, true);
}

int ProgramRun::start_refused(const StoreStatus& started) {
    notifier_.say(NoticeKind::Error, started.code == StoreCode::LeaseLost
                                         ? "Error, the claim of " + claim_.unit + " was lost before programming: " +
                                               started.message + "; this radio was not programmed."
                                         : "Error, the store did not take the start of " + claim_.unit + "'s run (" +
                                               started.message + "): this radio was not programmed.");
    return end_unprogrammed(ctx_, claim_, run_, notifier_, result_, t0_, false);
}

int ProgramRun::program() {
    notifier_.status(claim_.unit + ": programming plan version " + std::to_string(ctx_.current.version) + ", " +
                     ctx_.fleet.identityKey + " " + escape_control(unitIdentity_));
    const ClaimedProgramming p =
        program_claimed(session_, ctx_, radio_, claim_, &holds_, ctx_.current.version, data_, run_, notifier_, result_,
                        t0_, request_.options<opts::Program>().changedOnly ? &first_ : nullptr);
    if (p.run.partlyProgrammed && !p.run.ok) {
        // What to do with a radio that holds part of the unit's configuration.
        const std::string& fleet = ctx_.fleet.name;
        const std::string advice = "the radio holds part of " + claim_.unit +
                                   "'s configuration: program it again with --fleet " + fleet + " --unit " +
                                   claim_.unit +
                                   (p.recorded.ok() ? ", or put back what it held with restore --fleet " + fleet +
                                                          " --unit " + claim_.unit + " --run " + std::to_string(run_.id)
                                                    : std::string());
        notifier_.say(NoticeKind::Error, "Error, " + advice + ".");
        result_.outcome.set_advice(advice);
    }
    unchanged_ = p.run.unchanged;
    if (p.run.ok && p.stillHeld) return verdict_ = unchanged_ ? RunVerdict::Unchanged : RunVerdict::Verified, EXIT_DONE;
    verdict_ = p.run.differences.empty() ? RunVerdict::Failed : RunVerdict::Differs;
    return EXIT_FAILED;
}

int ProgramRun::label() {
    if (!request_.options<opts::Program>().labelPrinter.empty()) {
        const std::string why = print_label(session_, request_, ctx_, claim_.unit, unitIdentity_);
        if (!why.empty()) {
            notifier_.status(escape_control(claim_.unit) + ": programmed, verified");
            notifier_.say(NoticeKind::Error,
                          "Error, the label of " + escape_control(claim_.unit) + " could not be printed on " +
                              shown_name(request_.options<opts::Program>().labelPrinter) + ": " + why + ".");
            return EXIT_FAILED;
        }
    }
    notifier_.status(escape_control(claim_.unit) + (unchanged_ ? ": unchanged, verified" : ": programmed, verified") +
                     ": label the radio");
    return EXIT_DONE;
}

int ProgramRun::run(RunVerdict* verdict) {
    const int status = steps();
    *verdict = verdict_;
    return status;
}

int ProgramRun::steps() {
    if (!read_backup()) return record_failed(ctx_, run_, notifier_, result_, t0_);
    if (const std::string shown = identity_of(first_.held, ctx_.fleet.identityKey); !shown.empty()) {
        const StoreStatus h = session_.hold_identity(*ctx_.store, ctx_.fleet.name, shown, run_, holds_);
        if (h.code == StoreCode::Held) {
            notifier_.say(NoticeKind::Error, "Error, " + h.message + ": this radio was not programmed.");
            return record_failed(ctx_, run_, notifier_, result_, t0_);
        }
        if (!h) return store_error(notifier_, h), record_failed(ctx_, run_, notifier_, result_, t0_);
    }
    std::optional<std::string> preferred;
    if (!preferred_unit(&preferred)) return EXIT_FAILED;
    // The radios read at the same time that hold an identity take their units first.
    if (!preferred) gate_.end_and_wait(std::chrono::minutes(2));
    const StoreStatus c = claim(preferred);
    gate_.end();
    if (!c) return claim_refused(c, preferred);
    result_.outcome.set_unit(claim_.unit);
    run_.unit = claim_.unit;

    std::string why;
    if (!unit_record(ctx_, claim_.unit, 0, data_, &why) || !programming_accepts(data_, notifier_, result_))
        return configuration_refused(why);
    unitIdentity_ = identity_of(data_, ctx_.fleet.identityKey);
    result_.outcome.set_identity(unitIdentity_);
    // "version" is the radio's software version, as in every result.
    result_.outcome.set_plan_version(ctx_.current.version);
    if (request_.options<opts::Program>().plan) {
        const int planned = plan_refit(out_, ctx_, request_, claim_, data_, first_, run_, notifier_, result_, t0_);
        verdict_ = planned == EXIT_DONE ? RunVerdict::Planned : RunVerdict::Failed;
        return planned;
    }
    // The run is on the record, and the unit marked, before anything is sent.
    if (const StoreStatus started = start_claimed_run(ctx_, session_, claim_, run_, result_); !started)
        return start_refused(started);
    if (const int e = program()) return e;
    return label();
}

}  // namespace

int run_fleet_program(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                      CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    std::optional<FleetSession> own;
    FleetSession& session = FleetSession::of(context, own);
    GateRead gate(session.program_gate());  // from the start: the ports of a fleet start at once
    FleetContext ctx;
    if (int e = open_fleet(request, context.records, notifier, ctx)) return e;
    if (int e = label_printer_ready(request, notifier)) return e;
    RunVerdict verdict = RunVerdict::Failed;
    const int status = with_radio(request, notifier, context, result, [&](RadioSession& radio) -> int {
        return ProgramRun(*context.out, request, session, ctx, radio, notifier, result, gate).run(&verdict);
    });
    finish_records(ctx, notifier);
    // The radio's word, as a fleet's result gives it for each radio.
    result.outcome.show_verdict(result.stopped ? RunVerdict::Stopped : verdict);
    return status;
}
