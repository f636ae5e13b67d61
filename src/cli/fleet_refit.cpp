/*
 * Programs a fleet radio by its difference from a read made earlier, or works that difference out
 * without sending. refit_radio gives the radio session the wanted record, the first read and the
 * identity's query, and passes the plan it gets back into the result. plan_refit compares the same
 * two records itself, prints and stores the commands, and records the run as a plan. Both turn
 * their commands into JSON through change_plan_json.
 */
#include "cli/fleet_refit.h"

#include "cli/fleet_context.h"
#include "radio/plan.h"

using namespace fleet;

namespace {

// The query (and its index) that reads back the identity key's field: the
// one reply a re-fit asks again whatever it sends.
std::vector<std::pair<int, int>> identity_queries(const std::string& key) {
    int number = 0;
    const CatalogueField* f = find_field(key, &number);
    const FieldCarrier* c = f ? carrier_of(*f) : nullptr;
    if (!c || c->query < 0) return {};
    // A carrier's option byte is the index where there is one. Otherwise a numbered section counts
    // from zero, so number 3 asks index 2, and other fields ask index 0.
    const int index = c->optionByte >= 0 ? c->optionByte : section_numbered(f->section) ? number - 1 : 0;
    return {{c->query, index}};
}

}  // namespace

RunResult refit_radio(RadioSession& radio, const FleetContext& ctx, RadioRecord& target, const FirstRead& first,
                      RadioRecord& readback, CommandResult& result) {
    ChangePlan plan;
    RunResult run = radio.program_changed_after(target, first.held, first.log, first.version, readback, &plan,
                                                identity_queries(ctx.fleet.identityKey));
    result.outcome.set_changed_only(run.unchanged);
    if (plan.ok) result.outcome.set_commands_planned(change_plan_json(plan));
    return run;
}

int plan_refit(ResultWriter& out, FleetContext& ctx, const CliRequest& request, const Claim& claim, RadioRecord& target,
               const FirstRead& first, RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0) {
    // Nothing is sent: the unit goes back as it was.
    if (StoreStatus s = ctx.store->release_claim(claim); !s)
        notifier.say(NoticeKind::Warning, "Warning, the claim of " + claim.unit + " could not be let go (" + s.message +
                                              "): it ends with its lease.");
    // The version's first character is the level, so 5.2 gives '5'; without a version '3' is used.
    const char level = first.version.empty() ? '3' : first.version[0];
    // As the verification after programming would compare them, from the
    // radio's value to the unit's; and the commands a re-fit would send.
    RadioRecord programmed;
    const std::vector<FieldDifference> diffs = compare_as_programmed(target, first.held, level, &programmed);
    std::vector<FieldChange> changes = difference_changes(programmed, first.held, diffs);
    // Both pairs are swapped together, so that a and va stay on one side of the change.
    for (FieldChange& c : changes) {
        std::swap(c.a, c.b);
        std::swap(c.va, c.vb);
    }
    // Planned from programmed, which the comparison filled in, and not from target: commands and
    // listed changes then rest on the same values.
    const ChangePlan plan = plan_changes(programmed, first.held, first.log, level);
    const std::string unit = escape_control(claim.unit);
    if (!request.json) {
        std::string text;
        for (const PlannedCommand& p : plan.commands) {
            const std::string head = unit + ": " + command_name(p.command) + ": ";
            // A command without fields still gets a line, with its reason, or the list would hide
            // that it is sent.
            if (p.fields.empty()) text += head + plan_reason_text(p.why) + "\n";
            for (const FieldChange& f : p.fields) text += head + f.line() + "\n";
        }
        // One radio's lines together, whatever the other ports print.
        out.put(text);
        out.flush();
    }
    result.outcome.action = RunAction::Plan;
    result.extra["plan"] = true;
    result.extra["changes"] = field_changes_json(changes);
    result.outcome.note_differences(changes);
    result.extra["commands"] = change_plan_json(plan);
    const size_t n = plan.commands.size();
    if (n == 0)
        notifier.status(unit + ": the radio holds plan version " + std::to_string(ctx.current.version) +
                        " already; nothing was sent.");
    else
        notifier.status(unit + ": --changed-only would send " + std::to_string(n) +
                        (n == 1 ? " command" : " commands") + " after its read; nothing was sent.");
    run.command = "plan";
    run.result = "planned";
    run.sentImage = image_of(target);
    // A plan has no read-back, so the first read takes its place beside the image that would be
    // sent.
    run.readBackImage = image_of(first.held);
    run.differences = static_cast<int>(changes.size());
    finish_run(run, result, notifier, t0);
    record_run(ctx, run, notifier, result);
    result.seconds = now_seconds() - t0;
    return EXIT_DONE;
}

std::string refit_usage(const CliRequest& r) {
    const opts::Program& o = r.options<opts::Program>();
    if (o.plan && !o.labelPrinter.empty()) return "--plan sends nothing: it takes no --label-printer";
    return std::string();
}
