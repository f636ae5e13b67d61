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
        // Comparing addresses also catches a name used twice: the lookup returns one row for a
        // name, so the other row with that name would fail.
        EXPECT_EQ(find_command(row.name), &row);
        EXPECT_TRUE(cli_is_subcommand(row.name));
        EXPECT_FALSE(row.has(RadioRun) && row.run == nullptr) << "a run on radios goes through the notifier";
        // row.action is a pointer to the CliRequest string that receives the action word, as
        // storeAction does for store. It must be set exactly when the row lists actions.
        EXPECT_EQ(row.actions.empty(), row.action == nullptr) << "an action word needs the member it goes to";
        if (row.actions.empty()) {
            // Comparing the two null tests with != is an exclusive or: it fails when both handlers
            // are set as well as when neither is.
            EXPECT_NE(row.run != nullptr, row.direct != nullptr) << "a subcommand has exactly one handler";
            CliRequest r;
            r.command = row.name;
            // With no action words, the command name alone must lead back to this very row.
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
            // Writes the word where a parse would put it, so handling_row has to pick the action's
            // row and not the subcommand's.
            r.*(row.action) = action.name;
            EXPECT_EQ(handling_row(r), &action);
        }
    }
    // Unknown words must give null and not some default row; the match depends on case.
    EXPECT_EQ(find_command("Read"), nullptr);
    EXPECT_EQ(find_command(""), nullptr);
}

// Runs cli_parse alone, with no handler called. A return of -1 means the request is complete and
// the program would go on to carry it out.
TEST(CommandTable, AParseNamesTheSubcommandAndItsAction) {
    struct Case {
        std::vector<std::string> args;
        const char* command;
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
        // All words are in place before their pointers are taken; a later insertion could move the
        // strings and leave argv dangling.
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        CliRequest r;
        std::string help, error;
        SCOPED_TRACE(words[1]);
        ASSERT_EQ(cli_parse(static_cast<int>(argv.size()), argv.data(), &r, &help, &error), -1) << error;
        EXPECT_EQ(r.command, c.command);
        // validate has no action, and its null actionName must not reach the comparison with a
        // std::string.
        if (c.action) { EXPECT_EQ(r.*(c.action), c.actionName); }
    }
}

namespace {

// A parse of args; the exit status of cli_parse (-1: go on), with *error.
int parse(std::vector<std::string> args, CliRequest* r, std::string* error) {
    // The program's name takes the first place, as in a real argv, so the cases list only what a
    // user types after it. The help text is dropped.
    std::vector<std::string> words = {"zeprad"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::string help;
    return cli_parse(static_cast<int>(argv.size()), argv.data(), r, &help, error);
}

}  // namespace

// The options only one command has reach the request of that command, from
// the slot its row (or its action's row) bound before the parse.
TEST(CommandTable, ACommandsOwnOptionsReachItsRequest) {
    CliRequest r;
    std::string error;
    ASSERT_EQ(parse({"import", "in.csv", "-o", "out.dat", "--model", "V460", "--skip-refused"}, &r, &error), -1)
        << error;
    // own_if gives null when the request holds another command's options, so this assertion stops
    // the test before options<opts::Import>() is used on the wrong kind.
    ASSERT_NE(r.own_if<opts::Import>(), nullptr);
    EXPECT_EQ(r.options<opts::Import>().model, "V460");
    EXPECT_TRUE(r.options<opts::Import>().skipRefused);
    EXPECT_EQ(r.own_if<opts::Export>(), nullptr) << "export's options are not import's";

    CliRequest u;
    ASSERT_EQ(parse({"fleet", "update", "depot", "--roster", "r.csv", "--retire"}, &u, &error), -1) << error;
    ASSERT_NE(u.own_if<opts::FleetPlan>(), nullptr) << "an action's own options come from the action's row";
    EXPECT_EQ(u.options<opts::FleetPlan>().roster, "r.csv");
    EXPECT_TRUE(u.options<opts::FleetPlan>().retire);
    // The fleet's name lands in a field of the request itself, while --roster and --retire go to
    // the action's own FleetPlan.
    EXPECT_EQ(u.fleet, "depot");

    CliRequest d;
    ASSERT_EQ(parse({"diff", "a.dat", "port:/dev/ttyS9", "--all"}, &d, &error), -1) << error;
    EXPECT_EQ(d.options<opts::Diff>().second, "port:/dev/ttyS9");
    EXPECT_TRUE(asks_a_radio(d)) << "a diff with a port: side asks a radio";
    // Only the second side counts as an input of diff's own options; a.dat, the first side, is not
    // in this list.
    EXPECT_EQ(d.own_inputs(), std::vector<std::string>{"port:/dev/ttyS9"});

    CliRequest v;
    ASSERT_EQ(parse({"validate", "a.dat"}, &v, &error), -1) << error;
    // std::monostate is the empty alternative of the variant, so a command without options of its
    // own leaves nothing for own_if to find.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(v.own)) << "validate has no options of its own";
    EXPECT_FALSE(asks_a_radio(v));
}

// A row's checks: an action's before its subcommand's, each naming the
// command; a command without the options of another is not held to them.
TEST(CommandTable, EachRowChecksItsOwnOptions) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // nullptr: the parse goes on
    };
    // The first two cases show the order of the checks. Both carry a name with a control byte, but
    // without --plan or --roster the action's complaint comes first; once --plan is given, the
    // subcommand's check of the name is reached, and its message spells the byte out as \x01. The
    // name of 65 characters is one over the limit of 64. The last two cases must pass, audit among
    // them without the --run or --version that restore demands.
    const Case cases[] = {
        {{"fleet", "update", "bad\x01name"}, "zeprad fleet: update needs --plan FILE, --roster ROSTER or both"},
        {{"fleet", "update", "bad\x01name", "--plan", "p.dat"},
         "zeprad fleet: a fleet's name holds no control bytes: bad\\x01name"},
        {{"fleet", "show", std::string(65, 'n')}, "zeprad fleet: a fleet's name is at most 64 characters"},
        {{"restore", "--fleet", "f", "--unit", "u", "--port", "/dev/ttyS9"},
         "zeprad restore: give --run ID or --version N"},
        {{"program", "--demo", "a.dat", "--plan", "--backup", "b.dat"},
         "zeprad program: --plan sends nothing: it takes no --backup"},
        {{"program", "--demo", "--fleet", "f", "--next", "--backup", "b.dat"},
         "zeprad program: --fleet keeps each radio's backup in the store: it takes no --backup"},
        {{"program", "--demo", "--fleet", "f", "--next", "--plan", "--label-printer", "p"},
         "zeprad program: --plan sends nothing: it takes no --label-printer"},
        {{"import", "in.toml", "-o", "out.dat", "--model", "V410"},
         "zeprad import: --into, --model and --skip-refused are for CSV and CHIRP CSV; TOML and JSON make a whole "
         "configuration"},
        {{"report", "a.dat", "-o", "a.dat"}, "zeprad report: -o must not name the input a.dat"},
        {{"verify", "--demo", "a.dat"}, nullptr},
        {{"audit", "--fleet", "f", "--port", "/dev/ttyS9"}, nullptr},
    };
    for (const Case& c : cases) {
        // Uses the first two words of each case, so a case needs at least two.
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        CliRequest r;
        std::string error;
        const int status = parse(c.args, &r, &error);
        if (!c.error) {
            EXPECT_EQ(status, -1) << error;
            continue;
        }
        EXPECT_EQ(status, 2);
        // Compares the whole message, so a change of wording in a check has to be made here too.
        EXPECT_EQ(error, c.error);
    }
}
