// program --changed-only end to end: the real binary against zeprad-radiosim
// on pseudo-terminals. One changed channel sends, after the read, exactly the
// model test, the level refresh, that channel's command and its query (the
// line's transcript shows it); the backup is that read; a second run sends
// nothing and is recorded as unchanged; --plan --changed-only lists the
// commands by field; with two ports each radio gets only what it lacks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "support/radiosim_process.h"

namespace {

// The commands a transcript shows sent ("-> C11,...\x0D" gives "C11,..."),
// from the first after `from` (a line of the transcript) on.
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
        const size_t cr = c.find("\\x0D");
        if (cr != std::string::npos) c.resize(cr);
        if (!c.empty()) out.push_back(c);
    }
    return out;
}

// The runs the store holds, oldest first, as `zeprad history --json` gives them.
std::vector<nlohmann::json> history(const ScratchDir& state) {
    std::vector<nlohmann::json> out;
    CliRun shown = run_cli({"history", "--json"}, {.dir = state.path, .stateHome = state.path});
    EXPECT_EQ(shown.exit, 0) << shown.err;
    if (shown.exit != 0) return out;
    const nlohmann::json j = nlohmann::json::parse(shown.out);
    for (const auto& e : j["entries"]) out.push_back(e);
    return out;
}

TEST(CliChangedOnly, OneChannelSentVerifiedThenNothingToSend) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir, state;
    RadioRecord file = demo();
    file.txFreqMHz[11] = 158.6375;
    dir.write("fleet.dat", image_of(file));
    ASSERT_EQ(run_cli({"read", "--port", radio.path(), "-o", "held.dat", "--no-history"}, {.dir = dir.path}).exit, 0);

    // The plan: the one command, by field; nothing sent.
    CliRun plan = run_cli({"program", "fleet.dat", "--port", radio.path(), "--plan", "--changed-only", "--no-history"},
                          {.dir = dir.path});
    EXPECT_EQ(plan.exit, 0) << plan.err;
    char held[32];
    std::snprintf(held, sizeof held, "%.5f", demo().txFreqMHz[11]);
    EXPECT_EQ(plan.out, "C11: channel 12 Tx freq: " + std::string(held) + " MHz -> 158.63750 MHz\n");
    EXPECT_EQ(radio.memory(), "") << "a plan sends no programming command";

    CliRun run = run_cli({"program", "fleet.dat", "--port", radio.path(), "--changed-only", "--backup", "before.dat",
                          "--log", "line.log", "--json"},
                         {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    nlohmann::json j = parse(run.out);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["changed_only"], true);
    EXPECT_EQ(j["unchanged"], false);
    ASSERT_EQ(j["commands_planned"].size(), 1u) << j.dump(2);
    EXPECT_EQ(j["commands_planned"][0]["command"], "C11");
    EXPECT_EQ(j["commands_planned"][0]["fields"][0]["field"], "channel[12].tx_mhz");
    EXPECT_EQ(j["commands_planned"][0]["fields"][0]["b"], 158.6375);
    EXPECT_EQ(dir.read("before.dat"), dir.read("held.dat")) << "the first read is the backup";
    char command[64];
    std::snprintf(command, sizeof command, "C11,158.63750,%09.5f,", file.rxFreqMHz[11]);
    const std::vector<std::string> sent = sent_after(dir.read("line.log"), "writing data to radio");
    ASSERT_EQ(sent.size(), 4u) << dir.read("line.log");
    EXPECT_EQ(sent[0], "I");
    EXPECT_EQ(sent[1], "V");
    EXPECT_EQ(sent[2].rfind(command, 0), 0u) << sent[2];
    EXPECT_EQ(sent[3], "C11");

    // The radio now holds the file: a full verification agrees.
    EXPECT_EQ(run_cli({"verify", "fleet.dat", "--port", radio.path(), "--no-history"}, {.dir = dir.path}).exit, 0);

    // Again: nothing is sent after the read, and the run is recorded as unchanged.
    const std::string memory = radio.memory();
    CliRun again =
        run_cli({"program", "fleet.dat", "--port", radio.path(), "--changed-only", "--log", "again.log", "--json"},
                {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(parse(again.out)["unchanged"], true);
    EXPECT_EQ(radio.memory(), memory);
    const std::string log = dir.read("again.log");
    EXPECT_EQ(log.find("writing data to radio"), std::string::npos) << log;
    const auto h = history(state);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0]["result"], "verified");
    EXPECT_EQ(h[1]["result"], "unchanged");
}

TEST(CliChangedOnly, TwoPortsEachGetWhatTheyLack) {
    ScratchDir dir, state;
    RadioRecord file = demo();
    file.txTimerSec = 60;
    dir.write("fleet.dat", image_of(file));
    Radio same, other;
    ASSERT_FALSE(same.path().empty());
    ASSERT_FALSE(other.path().empty());
    // One radio holds the file already; the other the demo configuration.
    ASSERT_EQ(run_cli({"program", "fleet.dat", "--port", same.path(), "--no-history"}, {.dir = dir.path}).exit, 0);
    dir.write("demo.dat", image_of(demo()));
    ASSERT_EQ(run_cli({"program", "demo.dat", "--port", other.path(), "--no-history"}, {.dir = dir.path}).exit, 0);
    const std::string sameMemory = same.memory();

    CliRun run =
        run_cli({"program", "fleet.dat", "--port", same.path(), "--port", other.path(), "--changed-only", "--json"},
                {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    nlohmann::json j = parse(run.out);
    ASSERT_EQ(j["radios"].size(), 2u) << run.out;
    for (const auto& r : j["radios"]) {
        const bool isSame = r["port"] == same.path();
        EXPECT_EQ(r["result"], isSame ? "unchanged" : "verified") << r.dump(2);
        if (!isSame) {
            ASSERT_EQ(r["commands_planned"].size(), 1u) << r.dump(2);
            EXPECT_EQ(r["commands_planned"][0]["fields"][0]["field"], "radio.tx_timer_sec");
        }
    }
    EXPECT_EQ(same.memory(), sameMemory);
    EXPECT_EQ(other.memory(), same.memory()) << "both radios hold the file";
}

// verify compares what programming makes of the file: the ANI position
// "RL" goes as the bit pattern the radio gives back as "LR".
TEST(CliVerify, TheFileAsProgrammingMakesIt) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    RadioRecord file = demo();
    std::snprintf(file.aniPosition, sizeof file.aniPosition, "%s", "RL");
    dir.write("fleet.dat", image_of(file));
    ASSERT_EQ(run_cli({"program", "fleet.dat", "--port", radio.path(), "--no-history"}, {.dir = dir.path}).exit, 0);
    CliRun v = run_cli({"verify", "fleet.dat", "--port", radio.path(), "--no-history", "--json"}, {.dir = dir.path});
    EXPECT_EQ(v.exit, 0) << v.err;
    EXPECT_EQ(parse(v.out)["differences"].size(), 0u) << v.out;
    CliRun plan = run_cli({"program", "fleet.dat", "--port", radio.path(), "--plan", "--changed-only", "--no-history"},
                          {.dir = dir.path});
    EXPECT_EQ(plan.exit, 0) << plan.err;
    EXPECT_EQ(plan.out, "") << "nothing to send";
}

}  // namespace
