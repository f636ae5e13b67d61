// A fleet re-fitted by what differs, end to end: the real binary, simulated
// radios on pseudo-terminals, and the store on SQLite in a scratch folder and
// on the PostgreSQL server the tests start. program --fleet --changed-only
// sends a radio only the commands its unit's configuration differs in (the
// line's transcript shows them), a radio that holds its unit already gets
// none, and --plan lists per radio what would go; a roster update touches
// only the units it changes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim_radio.h"
#include "support/pg_server.h"

namespace {

// The commands a transcript shows sent ("-> T090\x0D" gives "T090") from
// the line holding `from` on.
std::vector<std::string> sent_after(const std::string& log, const std::string& from) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (line.find(from) != std::string::npos) on = true;
        const size_t arrow = line.find("-> ");
        if (!on || arrow == std::string::npos) continue;
        std::string c = line.substr(arrow + 3);
        if (const size_t cr = c.find("\\x0D"); cr != std::string::npos) c.resize(cr);
        if (!c.empty()) out.push_back(c);
    }
    return out;
}

// A shop's store, its plan (the demo configuration) and a roster of three.
class Refit : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "postgresql") {
            PgServer* pg = PgServer::shared();
            if (!pg->ok()) GTEST_SKIP() << pg->reason();
            store_ = pg->fresh_database();
            ASSERT_FALSE(store_.empty()) << pg->reason();
        } else {
            store_ = "sqlite:" + dir_.file("shop.sqlite");
        }
        dir_.write("plan.dat", demo_image());
        dir_.write("roster.csv", "unit,selcall.ani_code,selcall.rxdecode_code\n"
                                 "UNIT-1,21001,21001\n"
                                 "UNIT-2,21002,21002\n"
                                 "UNIT-3,21003,21003\n");
        const CliRun r = run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    CliRun run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--store", store_});
        return run_cli(args, {.dir = dir_.path, .stateHome = state_.path});
    }
    // unit -> its row of fleet show --json
    std::map<std::string, nlohmann::json> units() const {
        const CliRun r = run({"fleet", "show", "depot", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::map<std::string, nlohmann::json> out;
        const nlohmann::json j = parse(r);
        for (const auto& u : j["units"]) out[u["unit"].get<std::string>()] = u;
        return out;
    }
    int version() const { return parse(run({"fleet", "show", "depot", "--json"}))["version"]; }
    // The runs the store holds, oldest first.
    nlohmann::json history() const {
        const CliRun r = run({"history", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        return parse(r)["entries"];
    }
    // A new plan version: the demo configuration with its Tx timer at `seconds`.
    void new_plan(int seconds) const {
        RadioRecord plan = demo();
        plan.txTimerSec = seconds;
        dir_.write("plan2.dat", image_of(plan));
        const CliRun r = run({"fleet", "update", "depot", "--plan", "plan2.dat"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }

    ScratchDir dir_, state_;
    std::string store_;
};

// After a one-field plan change, the radio of unit 1 gets the model test,
// the level refresh, that field's command and the read-back of it and of the
// identity; it then holds the unit whole. Again: nothing is sent, unchanged.
TEST_P(Refit, SendsOnlyWhatDiffersThenNothing) {
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    CliRun r = run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path()});
    ASSERT_EQ(r.exit, 0) << r.err;
    new_plan(90);
    EXPECT_EQ(units()["UNIT-1"]["state"], "out of date");

    r = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--changed-only", "--log", "line.log",
             "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    nlohmann::json j = parse(r);
    EXPECT_EQ(j["unit"], "UNIT-1");
    EXPECT_EQ(j["result"], "verified");
    EXPECT_EQ(j["unchanged"], false);
    ASSERT_EQ(j["commands_planned"].size(), 1u) << j.dump(2);
    EXPECT_EQ(j["commands_planned"][0]["fields"][0]["field"], "radio.tx_timer_sec");
    const std::vector<std::string> sent = sent_after(dir_.read("line.log"), "writing data to radio");
    EXPECT_EQ(sent, (std::vector<std::string>{"I", "V", "T090", "T", "LN"})) << dir_.read("line.log");
    auto u = units()["UNIT-1"];
    EXPECT_EQ(u["state"], "programmed");
    EXPECT_EQ(u["on_radio_version"], 2);
    // The radio holds the unit's configuration whole, as a full verification finds.
    ASSERT_EQ(run({"fleet", "export", "depot", "UNIT-1", "-o", "unit1.dat"}).exit, 0);
    EXPECT_EQ(run_cli({"verify", "unit1.dat", "--port", radio.path(), "--no-history"}, {.dir = dir_.path}).exit, 0);

    const std::string memory = radio.memory();
    r = run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--changed-only", "--log",
             "again.log", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    j = parse(r);
    EXPECT_EQ(j["result"], "unchanged");
    EXPECT_EQ(j["unchanged"], true);
    EXPECT_EQ(dir_.read("again.log").find("writing data to radio"), std::string::npos) << dir_.read("again.log");
    EXPECT_EQ(radio.memory(), memory);
    EXPECT_EQ(history().back()["result"], "unchanged");
    EXPECT_EQ(units()["UNIT-1"]["state"], "programmed");
}

// A radio that holds its unit's configuration already (put there by hand)
// gets no programming command: its waiting unit becomes programmed on the
// current version. A radio holding another plan is read and re-fitted as
// its identity's unit.
TEST_P(Refit, AMatchingRadioGetsNoCommand) {
    new_plan(90);
    ASSERT_EQ(run({"fleet", "export", "depot", "UNIT-2", "-o", "unit2.dat"}).exit, 0);
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    ASSERT_EQ(run_cli({"program", "unit2.dat", "--port", radio.path(), "--no-history"}, {.dir = dir_.path}).exit, 0);
    const std::string memory = radio.memory();
    EXPECT_EQ(units()["UNIT-2"]["state"], "waiting");

    CliRun r = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--changed-only", "--log",
                    "line.log", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json j = parse(r);
    EXPECT_EQ(j["unit"], "UNIT-2");
    EXPECT_EQ(j["result"], "unchanged");
    EXPECT_EQ(j["commands_planned"], nlohmann::json::array());
    EXPECT_EQ(sent_after(dir_.read("line.log"), "successfully read radio data"), std::vector<std::string>{})
        << dir_.read("line.log");
    EXPECT_EQ(radio.memory(), memory);
    const auto u = units()["UNIT-2"];
    EXPECT_EQ(u["state"], "programmed");
    EXPECT_EQ(u["on_radio_version"], 2);
    const nlohmann::json h = history();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back()["unit"], "UNIT-2");
    EXPECT_EQ(h.back()["result"], "unchanged");
}

// --plan with --fleet sends nothing and lists, after the unit's name, what
// a re-fit would send; the unit stays as it was; the run is a plan's.
TEST_P(Refit, PlanListsWhatWouldBeSent) {
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    ASSERT_EQ(run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path()}).exit, 0);
    new_plan(60);
    const std::string memory = radio.memory();
    CliRun r = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--plan", "--log", "plan.log"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "UNIT-1: T: Tx timer: 120 s -> 60 s\n");
    EXPECT_NE(r.err.find("UNIT-1: --changed-only would send 1 command after its read; nothing was sent."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(radio.memory(), memory);
    EXPECT_EQ(dir_.read("plan.log").find("writing data to radio"), std::string::npos);
    const auto u = units()["UNIT-1"];
    EXPECT_EQ(u["state"], "out of date");
    EXPECT_EQ(u["on_radio_version"], 1);
    const nlohmann::json h = history();
    EXPECT_EQ(h.back()["command"], "plan");
    EXPECT_EQ(h.back()["result"], "planned");

    r = run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--plan", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json j = parse(r);
    EXPECT_EQ(j["result"], "planned");
    ASSERT_EQ(j["commands"].size(), 1u) << j.dump(2);
    EXPECT_EQ(j["commands"][0]["text"], "T060");
    ASSERT_EQ(j["changes"].size(), 1u);
    EXPECT_EQ(j["changes"][0]["field"], "radio.tx_timer_sec");
    // A plan ends its claim: the unit can be programmed at once.
    EXPECT_EQ(units()["UNIT-1"].count("taken_by"), 0u);
}

// A roster that only adds a unit, or only retires one, keeps the plan
// version, and the programmed unit stays programmed; a changed value puts
// that unit alone out of date, and a re-fit sends it that value alone.
TEST_P(Refit, ARosterChangeTouchesOnlyItsUnits) {
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    ASSERT_EQ(run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path()}).exit, 0);
    // The plan the fleet has already: no new version.
    CliRun same = run({"fleet", "update", "depot", "--plan", "plan.dat"});
    ASSERT_EQ(same.exit, 0) << same.err;
    EXPECT_NE(same.err.find("is plan version 1's: no new version"), std::string::npos) << same.err;
    EXPECT_EQ(version(), 1);
    EXPECT_EQ(units()["UNIT-1"]["state"], "programmed");
    const std::string head = "unit,selcall.ani_code,selcall.rxdecode_code\n";
    const std::string one = "UNIT-1,21001,21001\n", two = "UNIT-2,21002,21002\n";
    dir_.write("four.csv", head + one + two + "UNIT-3,21003,21003\nUNIT-4,21004,21004\n");
    CliRun r = run({"fleet", "update", "depot", "--roster", "four.csv", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    nlohmann::json j = parse(r);
    EXPECT_EQ(j["new_version"], false);
    EXPECT_EQ(j["added"], nlohmann::json::array({"UNIT-4"}));
    EXPECT_EQ(j["changed"], nlohmann::json::array());
    EXPECT_EQ(version(), 1);
    auto u = units();
    EXPECT_EQ(u["UNIT-1"]["state"], "programmed");
    EXPECT_EQ(u["UNIT-4"]["state"], "waiting");

    // Unit 3, never programmed, goes: the others stay.
    dir_.write("three.csv", head + one + two + "UNIT-4,21004,21004\n");
    r = run({"fleet", "update", "depot", "--roster", "three.csv", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r)["retired"], nlohmann::json::array({"UNIT-3"}));
    u = units();
    EXPECT_EQ(u["UNIT-1"]["state"], "programmed");
    EXPECT_EQ(u["UNIT-3"]["state"], "retired");
    EXPECT_EQ(version(), 1);

    // Unit 1's rxdecode code changes: unit 1 alone is out of date.
    dir_.write("changed.csv", head + "UNIT-1,21001,21011\n" + two + "UNIT-4,21004,21004\n");
    r = run({"fleet", "update", "depot", "--roster", "changed.csv", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r)["changed"], nlohmann::json::array({"UNIT-1"}));
    EXPECT_EQ(version(), 1);
    u = units();
    EXPECT_EQ(u["UNIT-1"]["state"], "out of date");
    EXPECT_EQ(u["UNIT-1"]["reason"], "its values changed: selcall.rxdecode_code");
    EXPECT_EQ(u["UNIT-2"]["state"], "waiting");
    EXPECT_EQ(u["UNIT-4"]["state"], "waiting");

    r = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--changed-only", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    j = parse(r);
    EXPECT_EQ(j["unit"], "UNIT-1");
    ASSERT_EQ(j["commands_planned"].size(), 1u) << j.dump(2);
    ASSERT_EQ(j["commands_planned"][0]["fields"].size(), 1u) << j.dump(2);
    EXPECT_EQ(j["commands_planned"][0]["fields"][0]["field"], "selcall.rxdecode_code");
    u = units();
    EXPECT_EQ(u["UNIT-1"]["state"], "programmed");
    EXPECT_EQ(u["UNIT-1"]["reason"], "");

    // A new identity for a programmed unit: its radio is known by the old one.
    dir_.write("renumbered.csv", head + "UNIT-1,21031,21011\n" + two + "UNIT-4,21004,21004\n");
    r = run({"fleet", "update", "depot", "--roster", "renumbered.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("Warning, UNIT-1's radio holds the identity 21001, no longer its unit's (21031): program it "
                         "with --unit UNIT-1."),
              std::string::npos)
        << r.err;
    r = run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--changed-only", "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(units()["UNIT-1"]["identity"], "21031");

    // The same roster again changes nothing.
    r = run({"fleet", "update", "depot", "--roster", "renumbered.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("nothing changed, nothing was stored"), std::string::npos) << r.err;
    EXPECT_EQ(units()["UNIT-1"]["state"], "programmed");
}

INSTANTIATE_TEST_SUITE_P(Store, Refit, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(RefitUsage, BackupAndLabelsRefused) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"program", "--fleet", "f", "--next", "--port", "p", "--changed-only", "--backup", "b.dat"},
         "zeprad program: --fleet keeps each radio's backup in the store: it takes no --backup"},
        {{"program", "--fleet", "f", "--next", "--port", "p", "--plan", "--label-printer", "l.txt"},
         "zeprad program: --plan sends nothing: it takes no --label-printer"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const CliRun r = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(r.exit, 2) << joined_args(c.args);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

}  // namespace
