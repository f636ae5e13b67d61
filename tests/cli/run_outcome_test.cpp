// A radio run's outcome: its verdict's one list of words, and its JSON
// members in the order the run came to them (the order every --json output
// has always had).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/result.h"

TEST(RunOutcome, EveryVerdictHasOneWordThatNamesItBack) {
    const struct {
        RunVerdict verdict;
        const char* word;
        bool success;
    } table[] = {
        {RunVerdict::Read, "read", true},
        {RunVerdict::Verified, "verified", true},
        {RunVerdict::Planned, "planned", true},
        {RunVerdict::Unchanged, "unchanged", true},
        {RunVerdict::Differs, "differs", false},
        {RunVerdict::Failed, "failed", false},
        {RunVerdict::Stopped, "stopped", false},
        {RunVerdict::Conforms, "conforms", true},
        {RunVerdict::OutOfDate, "out of date", false},
        {RunVerdict::Drift, "drift", false},
        {RunVerdict::Unknown, "unknown", false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(verdict_word(row.verdict), row.word);
        EXPECT_EQ(verdict_named(row.word), row.verdict) << row.word;
        EXPECT_EQ(verdict_succeeded(row.verdict), row.success) << row.word;
    }
    EXPECT_FALSE(verdict_named("running").has_value());
    EXPECT_FALSE(verdict_named("").has_value());
}

// The members come after the command's own, in the order they were first
// set; setting one again keeps its place (a fleet's "run" is 0 while the
// record waits and its id once it is stored).
TEST(RunOutcome, MembersAreShownInTheOrderTheRunSetThem) {
    CommandResult r;
    r.command = "program";
    r.extra["fleet"] = "depot";
    r.outcome.set_unit("VAN-\x01");
    r.outcome.set_run_id(0);
    r.outcome.set_identity("21001");
    r.outcome.set_run_id(7);
    r.outcome.show_verdict(RunVerdict::Verified);
    r.outcome.set_recorded(RecordState::Waiting);
    const nlohmann::ordered_json j = result_json(r, {});
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"command", "ok", "exit", "messages", "fleet", "unit", "run", "identity",
                                              "result", "recorded"}));
    EXPECT_EQ(j["unit"], "VAN-\\x01");
    EXPECT_EQ(j["run"], 7);
    EXPECT_EQ(j["result"], "verified");
    EXPECT_EQ(j["recorded"], "waiting");
}

// What decides a run's word is the typed outcome, never the output's keys.
TEST(RunOutcome, TheVerdictComesFromWhatTheRunDid) {
    const struct {
        const char* command;
        int exit;
        RunAction action;
        bool unchanged, differs, stopped;
        RunVerdict verdict;
    } table[] = {
        {"read", EXIT_DONE, RunAction::Read, false, false, false, RunVerdict::Read},
        {"program", EXIT_DONE, RunAction::Program, false, false, false, RunVerdict::Verified},
        {"program", EXIT_DONE, RunAction::Plan, false, false, false, RunVerdict::Planned},
        {"program", EXIT_DONE, RunAction::Program, true, false, false, RunVerdict::Unchanged},
        {"verify", EXIT_FAILED, RunAction::Verify, false, true, false, RunVerdict::Differs},
        {"verify", EXIT_FAILED, RunAction::Verify, false, false, false, RunVerdict::Failed},
        {"program", EXIT_FAILED, RunAction::Program, false, true, true, RunVerdict::Stopped},
    };
    for (const auto& row : table) {
        CommandResult r;
        r.command = row.command;
        r.exit = row.exit;
        r.outcome.action = row.action;
        if (row.unchanged) r.outcome.set_changed_only(true);
        if (row.differs) r.outcome.set_differences({FieldChange{}});
        EXPECT_EQ(outcome_verdict(r, row.stopped), row.verdict) << row.command << " " << row.exit;
    }
}
