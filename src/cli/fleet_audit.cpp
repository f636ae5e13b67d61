#include "cli/fleet_context.h"

using namespace fleet;

namespace {

// A field an audit finds the radio holding differently: nothing was sent,
// so the unit's value stands against the radio's.
// "selcall RXDECODE code: the unit has 21001, the radio holds 21009"
std::string audit_line(const FieldChange& c) { return c.label + ": the unit has " + c.a + ", the radio holds " + c.b; }

// What an audit found of one radio, in the history's words: conforms, out
// of date (holdsVersion), drift (changes) or unknown.
struct AuditFinding {
    RunVerdict verdict = RunVerdict::None;
    std::string reason;  // for the record: what differs, which version it holds, why no unit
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
    if (image) *image = image_of(expected);
    RadioRecord programmed;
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
    if (!audit_compare(ctx, unit.name, 0, held, &changes, &why, sentImage)) {
        notifier.say(NoticeKind::Error, "Error, " + why + ".");
        *failed = true;
        return f;
    }
    const std::string name = escape_control(unit.name);
    if (changes.empty()) {
        f.verdict = RunVerdict::Conforms;
        notifier.status(name + ": conforms to plan version " + std::to_string(ctx.current.version));
        return f;
    }
    for (int v = ctx.current.version - 1; v >= 1; --v) {
        std::vector<FieldChange> older;
        if (!audit_compare(ctx, unit.name, v, held, &older, &why) || !older.empty()) continue;
        f.verdict = RunVerdict::OutOfDate;
        f.holdsVersion = v;
        f.reason = "it holds plan version " + std::to_string(v) + " of " + std::to_string(ctx.current.version);
        notifier.say(NoticeKind::Error, "Error, " + name + ": out of date: " + f.reason + ".");
        return f;
    }
    f.verdict = RunVerdict::Drift;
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
void record_audit(const FleetSession& session, FleetContext& ctx, RunRecord& run, const UnitInfo* unit,
                  const AuditFinding& f, CliNotifier& notifier, CommandResult& result) {
    Store& store = *ctx.store;
    const bool shown =
        unit && unit->state == UNIT_PROGRAMMED && unit->onRadioVersion == ctx.current.version && unit->reason.empty();
    if (unit && f.verdict == RunVerdict::Conforms && !shown && !unit->retired) {
        Claim claim;
        const StoreStatus c = session.claim_unit(store, ctx.fleet.name, run.station, run.port, unit->name, &claim);
        if (c.ok()) {
            bool still = true;
            if (store.complete_claim(claim, ctx.current.version, run, &still).ok()) {
                result.outcome.set_run_id(run.id);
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
    if (!unit || f.verdict != RunVerdict::Drift) return;
    const int64_t id = result.outcome.run_id();
    if (StoreStatus s = store.set_unit_state(ctx.fleet.name, unit->name, UNIT_DRIFT, run.reason, id); !s)
        notifier.say(NoticeKind::Warning, "Warning, the unit's state could not be stored: " + s.message);
}

// One identity on two radios of this audit: told for both, once every
// port has read its radio (the gate). True when it was.
bool told_twice(FleetSession& session, const FleetContext& ctx, const std::string& identity, const std::string& port,
                GateRead& gate, CliNotifier& notifier, CommandResult& result) {
    if (identity.empty()) return false;
    (void)session.ports_holding(ctx.fleet.name, identity, port);
    gate.end_and_wait(std::chrono::minutes(2));
    const std::vector<std::string> ports = session.ports_seen(ctx.fleet.name, identity);
    if (ports.size() <= 1) return false;
    std::string list;
    for (size_t i = 0; i < ports.size(); ++i)
        list += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + shown_name(ports[i]);
    const std::string key = ctx.fleet.identityKey == "selcall.ani_code" ? "ANI" : ctx.fleet.identityKey;
    notifier.say(NoticeKind::Error, "Error, " + key + " " + escape_control(identity) + " is on " +
                                        (ports.size() == 2 ? "two" : std::to_string(ports.size())) +
                                        " radios: " + list + ".");
    std::vector<std::string> shown;
    for (const std::string& p : ports) shown.push_back(shown_name(p));
    result.outcome.set_same_identity(std::move(shown));
    return true;
}

// A radio of no unit of the fleet: unknown, told with why.
AuditFinding unknown_radio(const FleetContext& ctx, const std::string& identity, CliNotifier& notifier) {
    AuditFinding f;
    f.verdict = RunVerdict::Unknown;
    if (identity.empty()) {
        int number = 0;
        const CatalogueField* key = find_field(ctx.fleet.identityKey, &number);
        f.reason = "the radio has no identity (" + (key ? std::string(key->label) : ctx.fleet.identityKey) + " empty)";
    } else {
        f.reason = "the radio's identity " + ctx.fleet.identityKey + " " + escape_control(identity) +
                   " is no unit's of fleet " + escape_control(ctx.fleet.name);
    }
    notifier.say(NoticeKind::Error, "Error, " + f.reason + ".");
    return f;
}

// The radio of an audit: read, its identity checked against the other
// ports', its unit found and compared, the finding recorded.
int audit_radio(FleetSession& session, FleetContext& ctx, GateRead& gate, RadioSession& radio, CliNotifier& notifier,
                CommandResult& result) {
    const double t0 = now_seconds();
    RunRecord run = begin_run(radio.port(), "audit", ctx);
    RadioRecord held;
    if (!radio.read(held).ok) return record_failed(ctx, run, notifier, result, t0);
    run.readBackImage = image_of(held);
    const std::string identity = identity_of(held, ctx.fleet.identityKey);
    result.outcome.set_identity(identity);
    const bool twice = told_twice(session, ctx, identity, radio.port(), gate, notifier, result);
    gate.end();
    UnitInfo unit;
    const StoreStatus found = identity.empty() ? StoreStatus::fail(StoreCode::NotFound, "no identity")
                                               : ctx.store->find_unit_by_identity(ctx.fleet.name, identity, &unit);
    AuditFinding f;
    if (found.code == StoreCode::NotFound) {
        f = unknown_radio(ctx, identity, notifier);
    } else if (!found) {
        store_error(notifier, found);
        return EXIT_FAILED;
    } else {
        run.unit = unit.name;
        result.outcome.set_unit(unit.name);
        bool failed = false;
        std::string expected;
        f = audit_unit(ctx, unit, held, notifier, &expected, &failed);
        if (failed) return EXIT_FAILED;
        run.sentImage = std::move(expected);
        if (f.holdsVersion) {
            run.planVersion = f.holdsVersion;
            result.outcome.set_holds_version(f.holdsVersion);
        }
        run.differences = static_cast<int>(f.changes.size());
        // A line per field where several radios share the output.
        for (const FieldChange& c : f.changes) result.details.push_back(audit_line(c));
    }
    run.result = verdict_word(f.verdict);
    run.reason = f.reason;
    finish_run(run, result, notifier, t0);
    record_audit(session, ctx, run, found.ok() ? &unit : nullptr, f, notifier, result);
    result.outcome.show_verdict(f.verdict);
    // As every difference is given: a what the unit should hold, b the radio.
    result.outcome.set_differences(f.changes);
    result.seconds = now_seconds() - t0;
    return f.verdict == RunVerdict::Conforms && !twice ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace

int run_audit_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                      CommandResult& result) {
    result.extra["fleet"] = request.fleet;
    std::optional<FleetSession> own;
    FleetSession& session = FleetSession::of(context, own);
    GateRead gate(session.audit_gate());  // from the start: the ports of an audit start at once
    FleetContext ctx;
    if (int e = open_fleet(request, context.records, notifier, ctx)) return e;
    const int status = with_radio(request, notifier, context, result, [&](RadioSession& radio) -> int {
        return audit_radio(session, ctx, gate, radio, notifier, result);
    });
    finish_records(ctx, notifier);
    return status;
}
