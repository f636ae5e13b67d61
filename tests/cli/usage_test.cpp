// The command line's parse: every malformed command ends with status 2 and
// a message that says what is wrong, before anything is opened or written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command_table.h"
#include "cli_run.h"

namespace {

struct UsageCase {
    std::vector<std::string> args;
    const char* says;  // part of the message on standard error
};

}  // namespace

TEST(CliUsage, MalformedCommandsExitTwoWithAMessage) {
    const UsageCase cases[] = {
        {{"read", "-o", "x.dat"}, "--port DEVICE, or --demo"},
        {{"read", "--demo"}, "--output is required"},
        {{"read", "--demo", "--port", "/dev/ttyUSB0", "-o", "x.dat"}, "excludes"},
        {{"read", "--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB0", "-o", "x.dat"}, "given twice"},
        {{"program", "a.dat", "--demo", "--repeat"}, "excludes"},
        {{"history", "--since", "last week"}, "--since"},
        {{"read", "--port", "", "-o", "x.dat"}, "--port needs a device"},
        {{"read", "--demo", "-o", "x.dat", "--frobnicate"}, "--frobnicate"},
        {{"program", "--demo"}, "FILE is required"},
        {{"program", "a.dat", "b.dat", "--demo"}, "b.dat"},
        {{"program", "a.dat", "--demo", "--backup", "a.dat"}, "--backup must not name"},
        {{"verify", "a.dat"}, "--port DEVICE, or --demo"},
        {{"validate"}, "FILE is required"},
        {{"report", "a.dat", "-o", "r.txt", "--printer", "/dev/lp0"}, "excludes"},
        {{"ports", "--port", "/dev/ttyS0"}, "--port"},
        {{"validate", "a.dat", "--log"}, "--log"},
        {{"read", "--port", "/dev/ttyUSB0", "-o", "x.dat", "--repeat=3"}, "--repeat takes no value (--repeat=3)"},
        {{"read", "--port", "/dev/ttyUSB0", "-o", "x.dat", "--force=no"}, "--force takes no value"},
        {{"validate", "a.dat", "--json=false"}, "--json takes no value"},
        // Every command on a radio checks its --port as an address and
        // wants one.
        {{"read", "--port", "tcp://", "-o", "x.dat"}, "--port tcp://: "},
        {{"audit", "--fleet", "f"}, "--port DEVICE, or --demo"},
        {{"audit", "--fleet", "f", "--port", "rfc2217://h"}, "--port rfc2217://h: "},
        {{"restore", "--fleet", "f", "--unit", "u", "--port", "tcp://", "--version", "1"}, "--port tcp://: "},
        {{"fleet"}, "A subcommand is required"},
        {{"fleet", "frob", "x"},
         "zeprad fleet: frob is no action of fleet; the actions are create, update, list, show, export, release"},
        {{"store", "frob"}, "zeprad store: frob is no action of store; the actions are migrate, check, copy, flush"},
        {{"store", "copy", "--from", "sqlite:a"}, "--to is required"},
    };
    ScratchDir dir;
    for (const UsageCase& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Nothing was created by any of them.
    EXPECT_TRUE(dir.names().empty());
}

// history's --port picks the runs of a port as recorded: no address, no radio.
TEST(CliUsage, HistorysPortIsAFilterNotAnAddress) {
    ScratchDir dir;
    CliRun run = run_cli({"history", "--port", "rfc2217://h"}, {.dir = dir.path});
    EXPECT_EQ(run.exit, 0) << run.err;
}

TEST(CliUsage, UsageErrorWithJsonStillGivesTheResultObject) {
    ScratchDir dir;
    CliRun run = run_cli({"read", "--json", "-o", "x.dat"}, {.dir = dir.path});
    EXPECT_EQ(run.exit, 2);
    auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["command"], "read");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["exit"], 2);
    ASSERT_EQ(j["messages"].size(), 1u);
    EXPECT_EQ(j["messages"][0]["level"], "error");
}

TEST(CliUsage, HelpOfEachSubcommandExitsZero) {
    // Each subcommand of the table, and each action of fleet and store.
    std::vector<std::vector<std::string>> subs;
    for (const CommandRow& row : command_table()) {
        if (row.actions.empty()) subs.push_back({row.name});
        for (const CommandRow& action : row.actions) subs.push_back({row.name, action.name});
    }
    for (std::vector<std::string> sub : subs) {
        const std::string name = sub.size() == 1 ? sub[0] : sub[0] + " " + sub[1];
        SCOPED_TRACE(name);
        sub.push_back("--help");
        CliRun run = run_cli(sub, {});
        EXPECT_EQ(run.exit, 0);
        EXPECT_NE(run.out.find("Usage: zeprad " + name + " "), std::string::npos) << run.out;
        for (const char* common : {"--json", "--quiet", "--log", "--store", "--force"})
            EXPECT_NE(run.out.find(common), std::string::npos) << common;
    }
}

TEST(CliUsage, OnlyASubcommandFirstLeadsToTheCommandLine) {
    EXPECT_TRUE(cli_is_subcommand("read"));
    EXPECT_TRUE(cli_is_subcommand("ports"));
    EXPECT_FALSE(cli_is_subcommand("--demo"));
    EXPECT_FALSE(cli_is_subcommand("Read"));
    EXPECT_FALSE(cli_is_subcommand(nullptr));
    // The interactive program keeps its own options: an unknown one is its
    // usage error, not a subcommand's.
    CliRun run = run_cli({"--frobnicate"}, {});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("invalid option"), std::string::npos) << run.err;
}
