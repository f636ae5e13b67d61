// The history of radio runs: lines appended by runs that end at the same
// moment stay whole, a damaged line is skipped with a warning, and the
// history command shows what the runs wrote, filtered by port and date.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/history.h"
#include "cli_run.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

std::string demo_image() {
    RadioRecord r;
    demo_record(r);
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A line of an earlier version's history.jsonl.
std::string old_line(const std::string& time, const std::string& port, const std::string& result,
                     double seconds = 2.5) {
    nlohmann::ordered_json j = {{"time", time},        {"port", port},     {"by_id", ""},
                                {"model", "V460"},     {"version", "310"}, {"command", "program"},
                                {"file", "fleet.dat"}, {"sha256", ""},     {"result", result},
                                {"reason", ""},        {"differences", 0}, {"seconds", seconds}};
    return j.dump() + "\n";
}

std::string store_of(const ScratchDir& state) { return "sqlite:" + state.path + "/zeprad/zeprad.sqlite"; }

}  // namespace

TEST(History, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Processes (and threads in each) that record runs at the same moment into
// one store: every run is there, whole.
TEST(HistoryStoreThreads, RunsOfProcessesEndingAtOnceAreAllRecordedWhole) {
    ScratchDir dir;
    const std::string url = "sqlite:" + dir.file("deep/er/zeprad.sqlite");
    {
        StoreStatus s;
        ASSERT_TRUE(Store::open(url, {}, &s)) << s.message;  // made once, before the processes start
    }
    constexpr int PROCESSES = 4, RUNS = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            StoreStatus s;
            StoreOpenOptions o;
            o.busyTimeoutMs = 20000;
            auto store = Store::open(url, o, &s);
            bool ok = store != nullptr;
            std::vector<std::thread> threads;
            for (int t = 0; ok && t < 2; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < RUNS; ++i) {
                        RunRecord r;
                        r.port = "/dev/ttyUSB" + std::to_string(p);
                        r.command = "program";
                        r.result = "failed";
                        r.reason = std::string(3000 + 97 * i, static_cast<char>('a' + (p * 2 + t) % 26));
                        if (!store->add_run(r).ok()) ok = false;
                    }
                });
            }
            for (auto& t : threads) t.join();
            store.reset();
            _exit(ok ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    StoreStatus s;
    auto store = Store::open(url, {}, &s);
    ASSERT_TRUE(store) << s.message;
    std::vector<RunRecord> runs;
    ASSERT_TRUE(store->runs({}, &runs));
    EXPECT_EQ(runs.size(), static_cast<size_t>(PROCESSES * 2 * RUNS));
    for (const RunRecord& r : runs) {
        ASSERT_FALSE(r.reason.empty());
        EXPECT_EQ(r.reason.find_first_not_of(r.reason[0]), std::string::npos) << "run " << r.id << " mixed";
    }
}

// Four radios read at once, and a program and a verify of one alone: the
// history holds a line for each, with the file and its digest, and the
// history command shows them, filtered by port.
TEST(History, RunsOfTheCommandLineAreRecordedAndShown) {
    std::vector<std::unique_ptr<RadiosimProcess>> sims;
    std::vector<std::string> args = {"read"};
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<RadiosimProcess>(SIMULATOR, std::vector<std::string>{"--demo-config"}));
        ASSERT_FALSE(sims.back()->path.empty());
        args.insert(args.end(), {"--port", sims.back()->path});
    }
    args.insert(args.end(), {"-o", "fleet"});
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    ASSERT_EQ(run_cli(args, opts).exit, 0);
    const std::string one = sims[0]->path;
    ASSERT_EQ(run_cli({"program", "fleet.dat", "--port", one}, opts).exit, 0);
    ASSERT_EQ(run_cli({"verify", "fleet.dat", "--port", one}, opts).exit, 0);
    ASSERT_EQ(run_cli({"verify", "fleet.dat", "--port", one, "--no-history"}, opts).exit, 0);

    CliRun shown = run_cli({"history", "--json"}, opts);
    ASSERT_EQ(shown.exit, 0) << shown.err;
    nlohmann::json j = nlohmann::json::parse(shown.out);
    const auto& entries = j["entries"];
    ASSERT_EQ(entries.size(), 6u) << shown.out;
    int reads = 0;
    for (const auto& e : entries) {
        EXPECT_EQ(e["model"], "V460");
        if (e["command"] == "read") {
            ++reads;
            EXPECT_EQ(e["result"], "read");
            const std::string file = e["file"];
            EXPECT_EQ(e["sha256"], sha256_hex(dir.read(file))) << file;
        } else {
            EXPECT_EQ(e["port"], one);
            EXPECT_EQ(e["result"], "verified");
            EXPECT_EQ(e["sha256"], sha256_hex(demo_image()));
        }
    }
    EXPECT_EQ(reads, 4);

    CliRun byPort = run_cli({"history", "--port", one}, opts);
    ASSERT_EQ(byPort.exit, 0);
    const auto rows = lines_of(byPort.out);
    ASSERT_EQ(rows.size(), 4u) << byPort.out;  // the heading, a read, a program and a verify
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i].find(one), std::string::npos) << rows[i];
}

// An earlier version's history.jsonl is taken into the store once, on
// first use, and left beside it renamed: a damaged line is skipped with a
// warning then; a damaged duration is bounded; the dates, ports, fleets and
// units pick what is shown; a date that is none is a usage error.
TEST(History, AnEarlierHistoryIsImportedOnceAndFiltered) {
    ScratchDir state;
    std::filesystem::create_directories(state.path + "/zeprad");
    const std::string path = state.path + "/zeprad/history.jsonl";
    std::string text;
    text += old_line("2026-12-01T08:00:00Z", "/dev/ttyUSB0", "verified", 1e300);
    text += old_line("2026-12-20T09:30:00Z", "/dev/ttyUSB1", "failed", -4);
    text += "{\"time\":\"2026-12-21T1\n";  // cut off
    text += "not json at all\n";
    text += old_line("2026-12-22T12:00:00Z", "/dev/ttyUSB0", "differs", 4.12345);
    text += old_line("2026-12-23T09:00:00Z", "/dev/ttyUSB2", "read");
    text += "{\"time\":\"2026-12-23T08:00";  // the last line cut off, no line end
    std::ofstream(path, std::ios::binary) << text;

    ScratchDir dir;
    CliRun first = run_cli({"history", "--json"}, {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(first.exit, 0) << first.err;
    for (int line : {3, 4, 7})
        EXPECT_NE(first.err.find("line " + std::to_string(line) + " of " + path + " is damaged"), std::string::npos)
            << first.err;
    EXPECT_NE(first.err.find("(4 runs) was taken into the store"), std::string::npos) << first.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    std::ifstream kept(path + ".imported", std::ios::binary);
    std::string keptText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(keptText, text);
    nlohmann::json j = nlohmann::json::parse(first.out);
    ASSERT_EQ(j["entries"].size(), 4u) << first.out;
    const double year = 366.0 * 24 * 3600;
    EXPECT_EQ(j["entries"][0]["seconds"], year);
    EXPECT_EQ(j["entries"][1]["seconds"], 0.0);
    EXPECT_EQ(j["entries"][2]["seconds"], 4.123);

    // Two runs of a fleet, as the fleet commands record them.
    {
        StoreStatus s;
        auto store = Store::open(store_of(state), {}, &s);
        ASSERT_TRUE(store) << s.message;
        for (const char* unit : {"UNIT-1", "UNIT-2"}) {
            RunRecord r;
            r.time = "2026-12-24T10:00:00Z";
            r.port = "/dev/ttyUSB3";
            r.command = "program";
            r.fleet = "north";
            r.unit = unit;
            r.result = "verified";
            ASSERT_TRUE(store->add_run(r));
        }
    }

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> shown;  // the results of the rows shown
    };
    const std::vector<Case> cases = {
        {{"history"}, 0, {"verified", "failed", "differs", "read", "verified", "verified"}},
        {{"history", "--since", "2026-12-20"}, 0, {"failed", "differs", "read", "verified", "verified"}},
        {{"history", "--since", "2026-12-20T10:00"}, 0, {"differs", "read", "verified", "verified"}},
        {{"history", "--since", "2026-12-24T10:00:01"}, 0, {}},
        {{"history", "--port", "ttyUSB0"}, 0, {"verified", "differs"}},
        {{"history", "--port", "/dev/ttyUSB1", "--since", "2026-12-21 00:00:00"}, 0, {}},
        {{"history", "--fleet", "north"}, 0, {"verified", "verified"}},
        {{"history", "--fleet", "north", "--unit", "UNIT-2"}, 0, {"verified"}},
        {{"history", "--fleet", "south"}, 0, {}},
        {{"history", "--since", "yesterday"}, 2, {}},
        {{"history", "--since", "2026-13-01"}, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        if (c.exit != 0) continue;
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << "imported twice: " << run.err;
        nlohmann::json shown = nlohmann::json::parse(run.out);
        std::vector<std::string> results;
        for (const auto& e : shown["entries"]) results.push_back(e["result"]);
        EXPECT_EQ(results, c.shown) << run.out;
    }
    // The table too, with the unit's column.
    CliRun table = run_cli({"history"}, {.dir = dir.path, .stateHome = state.path});
    EXPECT_EQ(table.exit, 0);
    EXPECT_EQ(lines_of(table.out).size(), 7u) << table.out;
    EXPECT_NE(table.out.find("north/UNIT-2"), std::string::npos) << table.out;
}

// A store that cannot be used refuses the radio command before anything is
// sent, and history says why (a store that is a folder is no empty history).
TEST(History, AStoreThatCannotBeUsedRefusesTheCommandBeforeTheRadio) {
    RadiosimProcess sim(SIMULATOR, {});
    ASSERT_FALSE(sim.path.empty());
    ScratchDir dir, state, folder;
    dir.write("fleet.dat", demo_image());
    dir.write("junk.sqlite", std::string(4096, 'j'));
    state.write("zeprad", "a file where the folder should be");
    struct Case {
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {{"verify", "fleet.dat", "--port", sim.path}, "cannot be made"},
        {{"program", "fleet.dat", "--port", sim.path, "--store", "sqlite:" + folder.path}, "is a folder"},
        {{"history", "--store", "sqlite:" + folder.path}, "is a folder"},
        {{"history", "--store", "postgresql://ann:secret@127.0.0.1:1/x?connect_timeout=2"}, "cannot be reached"},
        // A message that begins with a file's name keeps its case.
        {{"history", "--store", "sqlite:junk.sqlite"}, "Error, junk.sqlite "},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("No entries"), std::string::npos) << run.err;
    }
    // Nothing was sent: the radio still holds nothing.
    CliRun check = run_cli({"verify", "fleet.dat", "--port", sim.path, "--no-history"}, {.dir = dir.path});
    EXPECT_EQ(check.exit, 1) << check.err;
}

// A run on one port ended by SIGTERM is stopped at its next byte, unwinds
// and is recorded as stopped with what was sent; then the program ends by
// the signal. A plan is recorded as a plan, with its own time; a program
// that never reached a radio names no image as sent.
TEST(History, AStoppedRunAndAPlanAreRecordedAsWhatTheyWere) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    {
        RadiosimProcess sim(SIMULATOR, {"--timing", "real"});
        ASSERT_FALSE(sim.path.empty());
        CliRun run = run_cli({"program", "fleet.dat", "--port", sim.path, "--json"},
                             {.stderrTerminal = true,
                              .timeoutMs = 60'000,
                              .dir = dir.path,
                              .stateHome = state.path,
                              .killWhenShown = {"writing        60/"}});  // well into the writing
        EXPECT_EQ(run.exit, 128 + SIGTERM) << run.err;
        nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << run.out;
        EXPECT_GT(j["commands"].get<int>(), 0) << run.out;
    }
    {
        RadiosimProcess sim(SIMULATOR, {"--demo-config"});
        ASSERT_FALSE(sim.path.empty());
        CliRun plan = run_cli({"program", "fleet.dat", "--port", sim.path, "--plan", "--json"},
                              {.dir = dir.path, .stateHome = state.path});
        ASSERT_EQ(plan.exit, 0) << plan.err;
        EXPECT_GT(nlohmann::json::parse(plan.out)["seconds"].get<double>(), 0.0) << plan.out;
    }
    // A program that never reached a radio names no image as sent.
    EXPECT_EQ(run_cli({"program", "fleet.dat", "--port", "/dev/null"}, {.dir = dir.path, .stateHome = state.path}).exit,
              1);
    CliRun shown = run_cli({"history", "--json"}, {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(shown.exit, 0) << shown.err;
    const auto entries = nlohmann::json::parse(shown.out)["entries"];
    ASSERT_EQ(entries.size(), 3u) << shown.out;
    EXPECT_EQ(entries[2]["result"], "failed");
    EXPECT_EQ(entries[2]["sent_sha256"], "");
    EXPECT_EQ(entries[0]["command"], "program");
    EXPECT_EQ(entries[0]["result"], "stopped");
    EXPECT_NE(entries[0]["reason"].get<std::string>(), "");
    EXPECT_EQ(entries[0]["sha256"], sha256_hex(demo_image()));  // what was being sent
    EXPECT_GT(entries[0]["seconds"].get<double>(), 1.0);
    EXPECT_EQ(entries[1]["command"], "plan");
    EXPECT_EQ(entries[1]["result"], "planned");
    EXPECT_GT(entries[1]["seconds"].get<double>(), 0.0);
}
