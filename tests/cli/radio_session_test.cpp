// Every radio command asks its radio through one session: the same stop,
// the same status for a radio that fails. End to end: the real binary
// against zeprad-radiosim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "sim_radio.h"

namespace {

// What a terminal keeps as lines: a carriage return starts its line again
// (the progress line is drawn over itself and cleared), line clears go.
std::string as_lines(const std::string& text) {
    std::string lines, line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\x1B[K") == 0) {
            i += 2;
        } else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            line.clear();
        } else if (text[i] != '\r') {
            line += text[i];
            if (text[i] == '\n') lines += std::exchange(line, {});
        }
    }
    return lines + line;
}

std::string stem(const std::string& port) { return port.substr(port.find_last_of('/') + 1); }

// The start of port's row on the board of two ports, which pads the names
// to the longer one: "\r1   reading " beside "13".
std::string board_row(const std::string& port, const std::string& other, const std::string& state) {
    const size_t width = std::max(stem(port).size(), stem(other).size());
    return "\r" + stem(port) + std::string(width - stem(port).size() + 2, ' ') + state;
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + as_lines(text)).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// SIGTERM in the middle of any radio command stops its run as Ctrl-C does
// (the command being sent goes out whole, the port is put back), says so,
// and then ends the program by the signal. The radio of diff port: and of
// restore was once simply killed: no message, no record of the run.
TEST(CliSession, SigtermStopsEveryRadioCommandAndSaysSo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // PORT stands for the radio's device
        bool fleet;                     // a fleet with its unit in the store first
    };
    const Case cases[] = {
        {"diff port:", {"diff", "port:PORT", "fleet.dat", "--json"}, false},
        {"program --plan", {"program", "fleet.dat", "--port", "PORT", "--plan", "--json"}, false},
        {"verify", {"verify", "fleet.dat", "--port", "PORT", "--json"}, false},
        {"restore",
         {"restore", "--fleet", "depot", "--unit", "UNIT-1", "--port", "PORT", "--version", "1", "--json"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Radio radio({"--demo-config", "--timing", "real"});
        ASSERT_FALSE(radio.path().empty());
        ScratchDir dir, state;
        dir.write("fleet.dat", demo_image());
        const CliRunOptions quick{.dir = dir.path, .stateHome = state.path};
        if (c.fleet) {
            dir.write("roster.csv", "unit,selcall.ani_code\nUNIT-1,21001\n");
            const CliRun made =
                run_cli({"fleet", "create", "depot", "--plan", "fleet.dat", "--roster", "roster.csv"}, quick);
            ASSERT_EQ(made.exit, 0) << made.err;
        }
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "PORT") a = radio.path();
            if (a == "port:PORT") a = "port:" + radio.path();
        }
        // Stopped once the radio is being read (its progress line shows).
        CliRunOptions killed = quick;
        killed.stderrTerminal = true;
        killed.killWhenShown = {"reading        10/"};
        const CliRun run = run_cli(args, killed);
        EXPECT_EQ(run.exit, 128 + SIGTERM) << run.err;
        EXPECT_TRUE(has_line(run.err, "Error, stopped by SIGTERM.")) << run.err;
        const nlohmann::json j = parse(run.out);
        EXPECT_EQ(j["stopped"], true) << run.out;
        EXPECT_EQ(j["exit"], 1) << run.out;
        EXPECT_EQ(radio.memory(), "") << "nothing was programmed";
        if (c.fleet) {
            // The restore's run is recorded as stopped, and its unit is free again.
            const CliRun history = run_cli({"history", "--fleet", "depot", "--json"}, quick);
            ASSERT_EQ(history.exit, 0) << history.err;
            const nlohmann::json h = parse(history.out);
            ASSERT_EQ(h["entries"].size(), 1u) << history.out;
            EXPECT_EQ(h["entries"][0]["command"], "restore");
            EXPECT_EQ(h["entries"][0]["result"], "stopped");
            const CliRun show = run_cli({"fleet", "show", "depot", "--json"}, quick);
            EXPECT_FALSE(parse(show.out)["units"][0].contains("taken_by")) << show.out;
        }
    }
}

// A radio that fails is status 1 in every command that asks one; a file
// side of a diff that cannot be read stays 2.
TEST(CliSession, ARadioThatFailsIsStatusOneInEveryCommand) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // PORT stands for the radio's device
    };
    const Case cases[] = {
        {"read", {"read", "--port", "PORT", "-o", "out.dat"}},
        {"program", {"program", "fleet.dat", "--port", "PORT", "--no-history"}},
        {"verify", {"verify", "fleet.dat", "--port", "PORT"}},
        {"program --plan", {"program", "fleet.dat", "--port", "PORT", "--plan"}},
        {"program --changed-only", {"program", "fleet.dat", "--port", "PORT", "--changed-only"}},
        {"diff port: first", {"diff", "port:PORT", "fleet.dat"}},
        {"diff port: second", {"diff", "fleet.dat", "port:PORT"}},
    };
    Radio silent({"--no-echo"});
    ASSERT_FALSE(silent.path().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir, state;
        dir.write("fleet.dat", demo_image());
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "PORT") a = silent.path();
            if (a == "port:PORT") a = "port:" + silent.path();
        }
        args.push_back("--json");
        const CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_TRUE(has_line(run.err, "Error, Fail to login to radio, check PC radio connection and try again."))
            << run.err;
        const nlohmann::json j = parse(run.out);
        EXPECT_EQ(j["exit"], 1);
        EXPECT_EQ(j["port"], silent.path());
        EXPECT_EQ(j["failure"], "Error, Fail to login to radio, check PC radio connection and try again.") << run.out;
        EXPECT_FALSE(dir.exists("out.dat"));
    }
    ScratchDir dir;
    const CliRun unreadable = run_cli({"diff", "port:" + silent.path(), "missing.dat"}, {.dir = dir.path});
    EXPECT_EQ(unreadable.exit, 1) << "the radio side is asked first, and fails";
    const CliRun missing = run_cli({"diff", "missing.dat", "port:" + silent.path()}, {.dir = dir.path});
    EXPECT_EQ(missing.exit, 2) << "the file side fails before the radio is asked";
    const CliRun noAddress = run_cli({"diff", "port:rfc2217://bench2", "fleet.dat"}, {.dir = dir.path});
    EXPECT_EQ(noAddress.exit, 2) << "an address that is none is a mistake in the command, as with --port";
    EXPECT_NE(noAddress.err.find("zeprad diff: port:rfc2217://bench2: "), std::string::npos) << noAddress.err;
}

// The units of a fleet on several ports, stopped by SIGTERM in the middle
// of their reads: each radio is listed as stopped and its run is recorded
// so in the store (not as a radio that failed), its unit free again.
TEST(CliSessionThreads, AStoppedFleetRunIsRecordedAsStopped) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    dir.write("roster.csv", "unit,selcall.ani_code\nUNIT-1,21001\nUNIT-2,21002\n");
    const CliRunOptions quick{.dir = dir.path, .stateHome = state.path};
    const CliRun made = run_cli({"fleet", "create", "depot", "--plan", "fleet.dat", "--roster", "roster.csv"}, quick);
    ASSERT_EQ(made.exit, 0) << made.err;
    Radio a({"--demo-config", "--timing", "real"}), b({"--demo-config", "--timing", "real"});
    ASSERT_FALSE(a.path().empty());
    ASSERT_FALSE(b.path().empty());
    // Stopped once both radios are being read (their rows on the board).
    CliRunOptions killed = quick;
    killed.timeoutMs = 60'000;
    killed.stderrTerminal = true;
    killed.killWhenShown = {board_row(a.path(), b.path(), "reading "), board_row(b.path(), a.path(), "reading ")};
    const CliRun run =
        run_cli({"program", "--fleet", "depot", "--next", "--port", a.path(), "--port", b.path(), "--json"}, killed);
    EXPECT_EQ(run.exit, 1) << run.err;
    const nlohmann::json j = parse(run.out);
    ASSERT_EQ(j["radios"].size(), 2u) << run.out;
    for (const auto& r : j["radios"]) EXPECT_EQ(r["result"], "stopped") << run.out;

    const CliRun history = run_cli({"history", "--fleet", "depot", "--json"}, quick);
    ASSERT_EQ(history.exit, 0) << history.err;
    const nlohmann::json h = parse(history.out);
    ASSERT_EQ(h["entries"].size(), 2u) << history.out;
    for (const auto& e : h["entries"]) {
        EXPECT_EQ(e["result"], "stopped") << history.out;
        EXPECT_EQ(e["command"], "program");
    }
    const CliRun show = run_cli({"fleet", "show", "depot", "--json"}, quick);
    const nlohmann::json units = parse(show.out)["units"];
    ASSERT_FALSE(units.empty()) << show.out;
    for (const auto& u : units) EXPECT_FALSE(u.contains("taken_by")) << show.out;
}
