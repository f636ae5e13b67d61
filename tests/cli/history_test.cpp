// The history of radio runs: lines appended by runs that end at the same
// moment stay whole, a damaged line is skipped with a warning, and the
// history command shows what the runs wrote, filtered by port and date.
#include <gtest/gtest.h>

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

HistoryEntry entry(const std::string& time, const std::string& port, const std::string& result) {
    HistoryEntry e;
    e.time = time;
    e.port = port;
    e.command = "program";
    e.model = "V460";
    e.version = "310";
    e.file = "fleet.dat";
    e.result = result;
    return e;
}

}  // namespace

TEST(History, Sha256OfKnownTexts) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Processes that append at the same moment, each line long enough that a
// buffered write would be cut in pieces: every line whole, every line parses.
TEST(History, LinesOfRunsEndingAtOnceAreWhole) {
    ScratchDir dir;
    const std::string path = dir.file("deep/er/history.jsonl");
    constexpr int PROCESSES = 6, LINES = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            bool ok = true;
            // Threads within the process too.
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < LINES; ++i) {
                        HistoryEntry e = entry("2026-12-24T10:00:00Z", "/dev/ttyUSB" + std::to_string(p), "failed");
                        e.reason = std::string(3000 + 97 * i, static_cast<char>('a' + (p * 2 + t) % 26));
                        std::string why;
                        if (!history_append(path, e, &why)) ok = false;
                    }
                });
            }
            for (auto& t : threads) t.join();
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
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "line " << count << " is not whole";
        const std::string reason = j["reason"];
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(reason.find_first_not_of(reason[0]), std::string::npos) << "line " << count << " mixed";
    }
    EXPECT_EQ(count, PROCESSES * 2 * LINES);
    HistoryRead h = read_history(path);
    EXPECT_TRUE(h.warnings.empty());
    EXPECT_EQ(h.entries.size(), static_cast<size_t>(PROCESSES * 2 * LINES));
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

// A damaged line (a run cut off, an editor's slip) is skipped with a
// warning; the dates and ports pick what is shown; a date that is none is a
// usage error.
TEST(History, DamagedLinesSkippedAndFilters) {
    ScratchDir state;
    std::filesystem::create_directories(state.path + "/zeprad");
    const std::string path = state.path + "/zeprad/history.jsonl";
    std::string text;
    for (const HistoryEntry& e : {entry("2026-12-01T08:00:00Z", "/dev/ttyUSB0", "verified"),
                                  entry("2026-12-20T09:30:00Z", "/dev/ttyUSB1", "failed")})
        text += history_json(e).dump() + "\n";
    text += "{\"time\":\"2026-12-21T1\n";  // cut off
    text += "not json at all\n";
    text += history_json(entry("2026-12-22T12:00:00Z", "/dev/ttyUSB0", "differs")).dump() + "\n";
    text += "{\"time\":\"2026-12-23T08:00";  // the last line cut off, no line end
    std::ofstream(path, std::ios::binary) << text;
    // The next run's line is not swallowed by the cut-off one.
    std::string why;
    ASSERT_TRUE(history_append(path, entry("2026-12-23T09:00:00Z", "/dev/ttyUSB2", "read"), &why)) << why;

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::vector<std::string> shown;  // the results of the rows shown
    };
    const std::vector<Case> cases = {
        {{"history"}, 0, {"verified", "failed", "differs", "read"}},
        {{"history", "--since", "2026-12-20"}, 0, {"failed", "differs", "read"}},
        {{"history", "--since", "2026-12-20T10:00"}, 0, {"differs", "read"}},
        {{"history", "--since", "2026-12-23T09:00:01"}, 0, {}},
        {{"history", "--port", "ttyUSB0"}, 0, {"verified", "differs"}},
        {{"history", "--port", "/dev/ttyUSB1", "--since", "2026-12-21 00:00:00"}, 0, {}},
        {{"history", "--since", "yesterday"}, 2, {}},
        {{"history", "--since", "2026-13-01"}, 2, {}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        if (c.exit != 0) continue;
        EXPECT_NE(run.err.find("line 3 of " + path + " is damaged"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("line 4 of " + path + " is damaged"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("line 6 of " + path + " is damaged"), std::string::npos) << run.err;
        nlohmann::json j = nlohmann::json::parse(run.out);
        std::vector<std::string> results;
        for (const auto& e : j["entries"]) results.push_back(e["result"]);
        EXPECT_EQ(results, c.shown) << run.out;
    }
    // The table too.
    CliRun table = run_cli({"history"}, {.dir = dir.path, .stateHome = state.path});
    EXPECT_EQ(table.exit, 0);
    EXPECT_EQ(lines_of(table.out).size(), 5u) << table.out;
}

// The history cannot be written (its folder is a file): the run itself is
// not spoiled, a warning says so.
TEST(History, AHistoryThatCannotBeWrittenOnlyWarns) {
    RadiosimProcess sim(SIMULATOR, {});
    ASSERT_FALSE(sim.path.empty());
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    state.write("zeprad", "a file where the folder should be");
    for (const std::vector<std::string>& ports : std::vector<std::vector<std::string>>{{"--port", sim.path}}) {
        std::vector<std::string> args = {"verify", "fleet.dat"};
        args.insert(args.end(), ports.begin(), ports.end());
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, 1) << run.err;  // a fresh radio differs from the file
        EXPECT_NE(run.err.find("Warning, the history could not be written"), std::string::npos) << run.err;
    }
}
