// The table of subcommands: every row can be found and dispatched, and a
// parse names the subcommand and its action as the table has them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_table.h"

TEST(CommandTable, EveryRowCanBeDispatched) {
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        // Addresses are compared, so the lookup has to return the row of the table itself, not an
        // equal copy.
        EXPECT_EQ(find_command(row.name), &row);
        EXPECT_TRUE(cli_is_subcommand(row.name));
        EXPECT_FALSE(row.has(RadioRun) && row.run == nullptr) << "a run on radios goes through the notifier";
        // The list of actions and the pointer to the request's member are set together or both
        // missing; the inner loop dereferences that pointer for each action.
        EXPECT_EQ(row.actions.empty(), row.action == nullptr) << "an action word needs the member it goes to";
        if (row.actions.empty()) {
            // Comparing the two null checks with NE works as an exclusive or: it fails with both
            // handlers set and also with none.
            EXPECT_NE(row.run != nullptr, row.direct != nullptr) << "a subcommand has exactly one handler";
            CliRequest r;
            r.command = row.name;
            EXPECT_EQ(handling_row(r), &row);
        } else {
            EXPECT_TRUE(row.run == nullptr && row.direct == nullptr) << "its actions run, each with its handler";
        }
        for (const CommandRow& action : row.actions) {
            SCOPED_TRACE(action.name);
            EXPECT_NE(action.run != nullptr, action.direct != nullptr) << "an action has exactly one handler";
            EXPECT_TRUE(action.actions.empty()) << "no third word";
            CliRequest r;
            r.command = row.name;
            // The member pointer writes the action word into the field of the request that belongs
            // to this subcommand, as a parse would.
            r.*(row.action) = action.name;
            EXPECT_EQ(handling_row(r), &action);
        }
    }
    // The lookup is case-sensitive, and an empty word finds no row.
    EXPECT_EQ(find_command("Read"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

TEST(CommandTable, AParseNamesTheSubcommandAndItsAction) {
    struct Case {
        std::vector<std::string> args;
        const char* command;
        // A null pointer marks a subcommand without an action word, as with validate, and skips
        // the last check.
        std::string CliRequest::*action;
        const char* actionName;
    };
    const Case cases[] = {
        {{"store", "check"}, "store", &CliRequest::storeAction, "check"},
        {{"store", "migrate"}, "store", &CliRequest::storeAction, "migrate"},
        {{"fleet", "list"}, "fleet", &CliRequest::fleetAction, "list"},
        {{"fleet", "show", "depot"}, "fleet", &CliRequest::fleetAction, "show"},
        {{"validate", "a.dat"}, "validate", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"zeprad"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into words, which must not grow after this.
        for (std::string& w : words) argv.push_back(w.data());
        CliRequest r;
        std::string help, error;
        SCOPED_TRACE(words[1]);
        // Here -1 is the result of a command line that parsed; the assertion stops before an
        // unfilled request is examined.
        ASSERT_EQ(cli_parse(static_cast<int>(argv.size()), argv.data(), &r, &help, &error), -1) << error;
        EXPECT_EQ(r.command, c.command);
        if (c.action) { EXPECT_EQ(r.*(c.action), c.actionName); }
    }
}
