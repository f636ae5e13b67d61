// The result of one command: its exit status and, with --json, the one JSON
// object printed on standard output when the command ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/notifier.h"
#include "config/record_diff.h"

// Exit statuses of the command line.
enum CliExit : int {
    EXIT_DONE = 0,    // success
    EXIT_FAILED = 1,  // the operation failed: the radio did not answer or refused,
                      // the read-back differs, the configuration fails its tests
    EXIT_USAGE = 2,   // a usage error, an input that cannot be read or is not a
                      // configuration, an output that exists without --force
};

// What a radio run did.
enum class RunAction : uint8_t { None, Read, Program, Verify, Plan, Audit, Restore };

// What came of a radio run: the one list of its words, as the history, the
// summary, the fleet's JSON and the store give them.
enum class RunVerdict : uint8_t {
    None,       // no radio run (yet)
    Read,       // read whole
    Verified,   // programmed (or compared) and read back as it should be
    Planned,    // program --plan: compared, nothing sent
    Unchanged,  // program --changed-only: nothing differed, nothing sent
    Differs,    // the radio reads back (or holds) differently
    Failed,     // the radio did not answer, refused, or the run could not go on
    Stopped,    // failed once its stop had come (Ctrl-C, SIGTERM, a fleet's)
    Conforms,   // audit: the radio holds its unit's current configuration
    OutOfDate,  // audit: it holds an earlier plan version exactly
    Drift,      // audit: fields differ from the unit's configuration
    Unknown,    // audit: an identity of no unit, or none
};

// "verified", "out of date", ...; "" for None.
std::string_view verdict_word(RunVerdict v);
// The verdict of a word; nullopt for one that is none.
std::optional<RunVerdict> verdict_named(std::string_view word);
// Whether the run did what it was asked (read, verified, planned,
// unchanged, conforms): such a run tells no reason.
bool verdict_succeeded(RunVerdict v);

// Where a run's record went.
enum class RecordState : uint8_t {
    None,     // no record (none asked, or not yet known)
    Stored,   // in the store
    Waiting,  // in this station's journal, for the store
    Lost,     // in neither
};

// The outcome of one radio run, typed: what was done and what came of it,
// the differences by catalogue key with their values, the unit, identity
// and plan version of a fleet's radio, the store's run, the failure and the
// advice. Everything that decides what happened reads it; its JSON members
// are made from it at the output only (result_json), in the order the run
// came to them.
class RunOutcome {
public:
    RunAction action = RunAction::None;
    // The configuration images of the run, for its record: what was sent
    // (or compared with), what the radio held before (the backup), what it
    // gave back. Empty: none.
    std::string sentImage, backupImage, readBackImage;
    // The id of the run's record (made on the station), once it has one.
    std::string runUuid;
    // The verdict the run came to; a command of one radio that tells none
    // (read, program, verify) has it from outcome_verdict at its end.
    RunVerdict verdict = RunVerdict::None;

    // The link's account of a failure, which names its cause ("failure").
    void set_failure(std::string text) { set(Key::Failure, failure_, std::move(text)); }
    const std::string& failure() const { return failure_; }
    // The broken rule of a configuration that may not be programmed ("rule").
    void set_rule(std::string text) { set(Key::Rule, rule_, std::move(text)); }
    const std::string& rule() const { return rule_; }
    // A program that failed once programming began ("partly_programmed").
    void set_partly_programmed() { set(Key::PartlyProgrammed, partly_, true); }
    bool partly_programmed() const { return partly_; }
    // What to do with the radio ("advice").
    void set_advice(std::string text) { set(Key::Advice, advice_, std::move(text)); }
    const std::string& advice() const { return advice_; }
    // program --changed-only: whether nothing differed ("changed_only",
    // "unchanged"), and the commands it planned ("commands_planned").
    void set_changed_only(bool unchanged) {
        set(Key::ChangedOnly, changedOnly_, true);
        set(Key::Unchanged, unchanged_, unchanged);
    }
    bool changed_only() const { return changedOnly_; }
    bool unchanged() const { return unchanged_; }
    void set_commands_planned(nlohmann::ordered_json commands) {
        set(Key::CommandsPlanned, commandsPlanned_, std::move(commands));
    }
    // Each field the radio holds differently: a what was sent (or the unit
    // should hold), b the radio ("differences").
    void set_differences(std::vector<FieldChange> changes) { set(Key::Differences, differences_, std::move(changes)); }
    // Differences known (for the record and the verdict) that this
    // command's output gives under its own name (program --plan's "changes").
    void note_differences(std::vector<FieldChange> changes) { differences_ = std::move(changes); }
    const std::vector<FieldChange>& differences() const { return differences_; }
    // A fleet's radio: its unit, the identity it holds or is given, the
    // plan version it is given ("plan_version") or holds ("holds_version").
    void set_unit(std::string name) { set(Key::Unit, unit_, std::move(name)); }
    const std::string& unit() const { return unit_; }
    // The unit a command names, which it shows as its own (restore --unit).
    void name_unit(std::string name) { unit_ = std::move(name); }
    void set_identity(std::string identity) { set(Key::Identity, identity_, std::move(identity)); }
    const std::string& identity() const { return identity_; }
    // Radios audited at once that hold one identity: their ports, as shown.
    void set_same_identity(std::vector<std::string> ports) { set(Key::SameIdentity, sameIdentity_, std::move(ports)); }
    const std::vector<std::string>& same_identity() const { return sameIdentity_; }
    void set_plan_version(int version) { set(Key::PlanVersion, planVersion_, version); }
    int plan_version() const { return planVersion_; }
    void set_holds_version(int version) { set(Key::HoldsVersion, holdsVersion_, version); }
    int holds_version() const { return holdsVersion_; }
    // The store's id of the run's record, 0 while it waits ("run"): a run
    // that recorded itself (a fleet's).
    void set_run_id(int64_t id) { set(Key::Run, runId_, id); }
    int64_t run_id() const { return runId_; }
    bool recorded_itself() const { return shown(Key::Run); }
    // The verdict given in the output ("result"), as a fleet gives it.
    void show_verdict(RunVerdict v) { set(Key::Result, verdict, v); }
    // The radio's number on its port, on a bench ("radio").
    void set_radio_number(int number) { set(Key::Radio, radioNumber_, number); }
    // A run stopped by Ctrl-C or SIGTERM ("stopped").
    void set_stopped() { set(Key::Stopped, stopped_, true); }
    // Where the run's record went ("recorded": true, "waiting", false).
    void set_recorded(RecordState state) { set(Key::Recorded, recorded_, state); }
    RecordState recorded() const { return recorded_; }

    // The members as JSON, in the order they were set, onto j.
    void add_json(nlohmann::ordered_json& j) const;

private:
    enum class Key : uint8_t {
        Failure,
        Rule,
        PartlyProgrammed,
        Advice,
        ChangedOnly,
        Unchanged,
        CommandsPlanned,
        Differences,
        Unit,
        Identity,
        SameIdentity,
        PlanVersion,
        HoldsVersion,
        Run,
        Result,
        Radio,
        Stopped,
        Recorded,
    };
    template <class T, class V>
    void set(Key k, T& member, V&& value) {
        member = std::forward<V>(value);
        if (!shown(k)) order_.push_back(k);
    }
    bool shown(Key k) const;

    std::string failure_, rule_, advice_, unit_, identity_;
    bool partly_ = false, changedOnly_ = false, unchanged_ = false, stopped_ = false;
    nlohmann::ordered_json commandsPlanned_;
    std::vector<FieldChange> differences_;
    std::vector<std::string> sameIdentity_;
    int planVersion_ = 0, holdsVersion_ = 0, radioNumber_ = 0;
    int64_t runId_ = 0;
    RecordState recorded_ = RecordState::None;
    std::vector<Key> order_;  // the members to show, in the order they were set
};

struct CommandResult {
    std::string command;  // "read", "program", ...
    int exit = EXIT_DONE;
    // Radio commands.
    bool radio = false;
    std::string port;      // the device (or "demo")
    std::string model;     // as the radio told it
    std::string version;   // the radio's software version
    int commands = 0;      // commands sent
    double seconds = 0;    // the run's time
    bool stopped = false;  // a radio run failed once its stop had come (Ctrl-C, SIGTERM, a fleet's)
    // Lines that go with the radio's outcome where the radios of a fleet
    // share the output (each field that differs, with its values); a
    // command of one radio has told them as they came.
    std::vector<std::string> details;
    // What the radio run did and what came of it.
    RunOutcome outcome;
    // What else the command has to tell that nobody reads back ("file",
    // "ports", ...): shown before the outcome's members.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The verdict of a radio run from what it did and how it ended (stopped: a
// stop had come and the run failed): read, verified, planned, unchanged,
// differs, failed or stopped; one that came to its own (an audit's) keeps it.
RunVerdict outcome_verdict(const CommandResult& r, bool stopped);

// The JSON object: command, ok, exit, messages (level, text), for radio
// commands port, model, version, commands and seconds, then the extras,
// then the outcome's members.
// Names (the port, files) are shown as shown_name() shows them, so that a
// name that is not UTF-8 keeps its bytes.
nlohmann::ordered_json result_json(const CommandResult& result, const std::vector<CliMessage>& messages);

class ResultWriter;
// The JSON object on standard output (through the checked writer), indented,
// on lines of its own.
void print_result_json(ResultWriter& out, const nlohmann::ordered_json& j);
