/*
 * Turns a finished command's result into one JSON object and derives a run's verdict from its
 * outcome and exit status. result_json writes the fixed members, then the command's extra ones,
 * then those of RunOutcome in the order the outcome holds them; a key written twice keeps its
 * first place and takes the last value. Names from outside are escaped on the way.
 * print_result_json sends the object through a ResultWriter, which remembers a failed write.
 */
#include "cli/result.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "cli/cmd_formats.h"
#include "cli/output.h"
#include "platform/text_escape.h"

namespace {

// The members of a result that hold a name from outside.
bool is_name(std::string_view key) {
    for (std::string_view k : {"file", "output", "input", "into", "backup", "a", "b", "printer", "history"})
        if (key == k) return true;
    return false;
}

// The members that hold a fleet's or a unit's name: shown as the tables
// show them (a byte that is not UTF-8 as "\xHH", never U+FFFD).
bool is_store_name(std::string_view key) { return key == "fleet" || key == "unit"; }

// The verdicts' words, in the enum's order.
constexpr std::array<std::pair<RunVerdict, std::string_view>, 12> VERDICT_WORDS{{
    {RunVerdict::None, ""},
    {RunVerdict::Read, "read"},
    {RunVerdict::Verified, "verified"},
    {RunVerdict::Planned, "planned"},
    {RunVerdict::Unchanged, "unchanged"},
    {RunVerdict::Differs, "differs"},
    {RunVerdict::Failed, "failed"},
    {RunVerdict::Stopped, "stopped"},
    {RunVerdict::Conforms, "conforms"},
    {RunVerdict::OutOfDate, "out of date"},
    {RunVerdict::Drift, "drift"},
    {RunVerdict::Unknown, "unknown"},
}};
// Checked while compiling, because verdict_word uses a verdict's value as the index: a word out of
// place would be told for the wrong verdict.
constexpr bool words_in_order() {
    for (size_t i = 0; i < VERDICT_WORDS.size(); ++i)
        if (static_cast<size_t>(VERDICT_WORDS[i].first) != i) return false;
    return true;
}
static_assert(words_in_order(), "a verdict's word stands at its value");
// Unknown has to stay the last verdict: its value 11 plus 1 matches the table's 12 entries. A
// verdict put in before it without a word stops the build here.
static_assert(static_cast<size_t>(RunVerdict::Unknown) + 1 == VERDICT_WORDS.size(), "every verdict has its word");

}  // namespace

std::string_view verdict_word(RunVerdict v) { return VERDICT_WORDS[static_cast<size_t>(v)].second; }

// The match is exact, so "out of date" needs its spaces. None is passed over and an unknown word
// gives nullopt, so a caller never gets None back.
std::optional<RunVerdict> verdict_named(std::string_view word) {
    for (const auto& [v, w] : VERDICT_WORDS)
        if (v != RunVerdict::None && w == word) return v;
    return std::nullopt;
}

bool verdict_succeeded(RunVerdict v) {
    return v == RunVerdict::Read || v == RunVerdict::Verified || v == RunVerdict::Planned ||
           v == RunVerdict::Unchanged || v == RunVerdict::Conforms;
}

bool RunOutcome::shown(Key k) const { return std::find(order_.begin(), order_.end(), k) != order_.end(); }

// Whether a member appears rests on order_ and not on its value: a count of 0 or a false whose key
// is there is still written.
void RunOutcome::add_json(nlohmann::ordered_json& j) const {
    for (Key k : order_) {
        switch (k) {
        case Key::Failure: j["failure"] = failure_; break;
        case Key::Rule: j["rule"] = rule_; break;
        case Key::PartlyProgrammed: j["partly_programmed"] = partly_; break;
        case Key::Advice: j["advice"] = advice_; break;
        case Key::ChangedOnly: j["changed_only"] = changedOnly_; break;
        case Key::Unchanged: j["unchanged"] = unchanged_; break;
        case Key::CommandsPlanned: j["commands_planned"] = commandsPlanned_; break;
        case Key::Differences: j["differences"] = field_changes_json(differences_); break;
        // A unit's name as the tables show it (a byte that is not UTF-8 as "\xHH").
        case Key::Unit: j["unit"] = escape_control(unit_); break;
        case Key::Identity: j["identity"] = identity_; break;
        case Key::SameIdentity: j["same_identity"] = sameIdentity_; break;
        case Key::PlanVersion: j["plan_version"] = planVersion_; break;
        case Key::HoldsVersion: j["holds_version"] = holdsVersion_; break;
        case Key::Run: j["run"] = runId_; break;
        case Key::Result: j["result"] = verdict_word(verdict); break;
        case Key::Radio: j["radio"] = radioNumber_; break;
        case Key::Stopped: j["stopped"] = stopped_; break;
        case Key::Recorded:
            // This member has two types: the text "waiting", or true for Stored and false for the
            // other states. None writes nothing, even with its key in order_.
            if (recorded_ == RecordState::Waiting)
                j["recorded"] = "waiting";
            else if (recorded_ != RecordState::None)
                j["recorded"] = recorded_ == RecordState::Stored;
            break;
        }
    }
}

// A stop outranks everything, then a verdict that is already set, then the exit status. A plan
// that ended in EXIT_DONE with nothing to change is Unchanged, not Planned; an action other than
// Read or Plan comes out as Verified.
RunVerdict outcome_verdict(const CommandResult& r, bool stopped) {
    if (stopped) return RunVerdict::Stopped;
    if (r.outcome.verdict != RunVerdict::None) return r.outcome.verdict;
    if (r.exit == EXIT_DONE) {
        if (r.outcome.unchanged()) return RunVerdict::Unchanged;
        return r.outcome.action == RunAction::Read   ? RunVerdict::Read
               : r.outcome.action == RunAction::Plan ? RunVerdict::Planned
                                                     : RunVerdict::Verified;
    }
    return r.outcome.differences().empty() ? RunVerdict::Failed : RunVerdict::Differs;
}

nlohmann::ordered_json result_json(const CommandResult& r, const std::vector<CliMessage>& messages) {
    using json = nlohmann::ordered_json;
    json j = json::object();
    j["command"] = r.command;
    j["ok"] = r.exit == EXIT_DONE;
    j["exit"] = r.exit;
    json list = json::array();
    // Two pairs that each begin with a string become an object in this library, not an array of
    // arrays.
    for (const CliMessage& m : messages) list.push_back({{"level", message_level(m.kind)}, {"text", m.text}});
    j["messages"] = std::move(list);
    if (r.radio) {
        j["port"] = shown_name(r.port);
        j["model"] = r.model;
        j["version"] = r.version;
        j["commands"] = r.commands;
        // Rounded to milliseconds: 12.34567 becomes 12345.67, then 12346, then 12.346.
        j["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
    }
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it) {
        // Only text is escaped; a name member that holds null or another type is copied as it is.
        if (is_name(it.key()) && it.value().is_string())
            j[it.key()] = shown_name(it.value().get<std::string>());
        else if (is_store_name(it.key()) && it.value().is_string())
            j[it.key()] = escape_control(it.value().get<std::string>());
        else
            j[it.key()] = it.value();
    }
    r.outcome.add_json(j);
    return j;
}

void print_result_json(ResultWriter& out, const nlohmann::ordered_json& j) {
    // Any other text that is not UTF-8 is replaced, never a reason to lose the result.
    out.line(j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // The return value is not looked at here: a failure stays in out, where checked_exit finds it.
    out.flush();
}
