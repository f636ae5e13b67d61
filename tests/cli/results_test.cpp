// What the command line hands back: exactly one JSON object with --json
// whatever went wrong, every write to standard output checked, one exit
// status for one kind of failure in every subcommand, and messages that
// say what happened in a shell's words.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "support/radiosim_process.h"

namespace {

// Each test runs the program through run_cli in a scratch folder and checks its exit status,
// standard output and standard error, mostly over a table of argument lists. SCOPED_TRACE puts the
// case at hand into any failure message, since one test body covers many runs. Output failures are
// provoked with /dev/full, a missing folder or a read-only mount, radio failures with a simulator
// started to misbehave. Where a test passes a state folder, its runs share one history, so an
// earlier run supplies the rows that later ones read.
const std::string SIMULATOR = ZEPRAD_SIMULATOR;

// A folder that this process (root in CI) cannot write to even so: a
// read-only bind mount of a scratch folder. Empty path when mounting is not
// permitted here.
struct ReadOnlyFolder {
    // Members are destroyed after the destructor's body, so the mount on top is detached before
    // this folder goes.
    ScratchDir backing;
    std::string path;
    // Sets path only once both mounts have succeeded; each early return leaves it empty, which
    // tells the caller to do without and the destructor that there is nothing to unmount.
    explicit ReadOnlyFolder(const ScratchDir& in) {
        const std::string target = in.file("ro");
        if (::mkdir(target.c_str(), 0755) != 0) return;
        if (::mount(backing.path.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        // Linux ignores MS_RDONLY on the call that creates a bind mount, so read-only takes this
        // second, remounting call. If it fails, the bind is still writable and is undone here,
        // because the destructor will not touch it while path is empty.
        if (::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            ::umount(target.c_str());
            return;
        }
        path = target;
    }
    // MNT_DETACH takes the mount out of the tree even if something still holds a file open in it.
    // The folder given to the constructor must outlive this object, as the mount point lies inside
    // it.
    ~ReadOnlyFolder() {
        if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
};

}  // namespace

// The status is checked twice, as the process's own and as the object's "exit" member, so a script
// may read either.
TEST(CliJson, EveryJsonOutputIsExactlyOneObject) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Several of these fail while the command line itself is being read (no subcommand, an unknown
    // one, a refused option), and --json must be honoured even then.
    const Case cases[] = {
        {{"ports", "--json"}, 0},
        {{"bogus", "--json"}, 2},
        {{"--json"}, 2},
        {{"--demo", "--json"}, 2},
        {{"read", "--json", "-o", "x.dat"}, 2},
        {{"read", "--demo", "-o", "x.dat", "--repeat=3", "--json"}, 2},
        {{"read", "--help", "--json"}, 0},
        {{"validate", "missing.dat", "--json"}, 2},
        {{"validate", "fleet.dat", "--json"}, 0},
        {{"export", "fleet.dat", "--json"}, 0},
        {{"history", "--json"}, 0},
        {{"history", "--since", "soon", "--json"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        nlohmann::json j;
        // parse() refuses anything before or after the one value.
        ASSERT_NO_THROW(j = nlohmann::json::parse(run.out)) << run.out;
        // A bare number or an array would parse as well, so the type is checked on its own, before
        // a member is looked up by name.
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["exit"], c.exit);
    }
}

// The parse is unguarded: output that is not JSON throws, and gtest reports the exception as a
// failure of this test.
TEST(CliJson, AnUnknownSubcommandSaysSo) {
    CliRun run = run_cli({"bogus", "--json"}, {});
    EXPECT_EQ(run.exit, 2);
    auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["ok"], false);
    EXPECT_NE(j["messages"][0]["text"].get<std::string>().find("bogus is not a subcommand"), std::string::npos);
}

TEST(CliOutput, AFailedWriteToStandardOutputIsStatusTwoWithAMessage) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_data_file());
    // A run in the history, so that the table has rows to write.
    ASSERT_EQ(run_cli({"read", "--demo", "-o", "read.dat"}, {.dir = dir.path, .stateHome = state.path}).exit, 0);
    // A mix of JSON, tables, plain text and help. The diff takes the read.dat that the run above
    // wrote as its second file.
    const std::vector<std::string> cases[] = {
        {"validate", "fleet.dat", "--json"},
        {"history"},
        {"history", "--json"},
        {"export", "fleet.dat"},
        {"report", "fleet.dat"},
        {"diff", "fleet.dat", "read.dat", "--json"},
        {"read", "--help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(joined_args(args));
        // /dev/full can be opened as usual but refuses each write with ENOSPC, which is where "No
        // space left on device" in the expected message comes from.
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path, .stdoutTo = "/dev/full"});
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_NE(run.err.find("Error, Fail to write to standard output: No space left on device.\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(CliOutput, TheHistoryAndTheStoreSayAFailedWriteOnce) {
    ScratchDir dir, state;
    ASSERT_EQ(run_cli({"read", "--demo", "-o", "read.dat"}, {.dir = dir.path, .stateHome = state.path}).exit, 0);
    const std::string store = "sqlite:" + dir.file("copy.sqlite");
    // The copy reads the store that the first read created under the state folder and writes to a
    // file that no earlier case makes.
    const std::vector<std::string> cases[] = {
        {"history"},
        {"history", "--json"},
        {"store", "check"},
        {"store", "check", "--json"},
        {"store", "migrate"},
        {"store", "copy", "--from", "sqlite:" + state.path + "/zeprad/zeprad.sqlite", "--to", store},
    };
    const std::string message = "Error, Fail to write to standard output: No space left on device.\n";
    for (const auto& args : cases) {
        SCOPED_TRACE(joined_args(args));
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path, .stdoutTo = "/dev/full"});
        EXPECT_EQ(run.exit, 2) << run.err;
        // Two searches make "exactly once": the first must find the message, the second, from one
        // byte further on, must not. Without the assertion between them, a missing message would
        // give npos, at + 1 would wrap to 0, and the second check would pass.
        const size_t at = run.err.find(message);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(message, at + 1), std::string::npos) << "one message for one failure: " << run.err;
    }
}

TEST(CliOutput, AnOutputThatCannotBeWrittenIsStatusTwoInEverySubcommand) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    ASSERT_EQ(run_cli({"export", "fleet.dat", "-o", "in.toml"}, {.dir = dir.path}).exit, 0);
    // Declared after dir so that it is destroyed first: the mount inside dir is gone before dir
    // is.
    ReadOnlyFolder readOnly(dir);
    std::vector<std::string> folders = {"no/such/folder"};
    if (!readOnly.path.empty()) folders.push_back(readOnly.path);
    for (const std::string& folder : folders) {
        // The output is named by -o, --backup or --log, depending on the subcommand. The check
        // below stops at the folder's name, since the system's reason differs between a missing
        // and a read-only folder.
        const std::vector<std::string> cases[] = {
            {"read", "--demo", "-o", folder + "/r.dat"},
            {"export", "fleet.dat", "-o", folder + "/e.toml"},
            {"import", "in.toml", "-o", folder + "/i.dat"},
            {"report", "fleet.dat", "-o", folder + "/r.txt"},
            {"program", "fleet.dat", "--demo", "--backup", folder + "/b.dat"},
            {"verify", "fleet.dat", "--demo", "--log", folder + "/run.log"},
        };
        for (const auto& args : cases) {
            SCOPED_TRACE(joined_args(args));
            CliRun run = run_cli(args, {.dir = dir.path});
            EXPECT_EQ(run.exit, 2) << run.err;
            EXPECT_NE(run.err.find("Error, Fail to write to " + folder), std::string::npos) << run.err;
        }
    }
    // The skip comes last so that the missing folder has been tried in any case; a failure
    // recorded before it still fails the test.
    if (readOnly.path.empty()) GTEST_SKIP() << "a read-only bind mount is not permitted here; missing folder only";
}

// With --no-echo the simulated radio fails both commands. The diff is compared with the status
// verify returned, not with a number of its own, so the two cannot drift apart.
TEST(CliStatus, ARadioThatFailsIsStatusOneInDiffAsInVerify) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    RadiosimProcess silent(SIMULATOR, {"--pty", "--no-echo"});
    ASSERT_FALSE(silent.path.empty());
    CliRun verify = run_cli({"verify", "fleet.dat", "--port", silent.path}, {.dir = dir.path});
    CliRun diff = run_cli({"diff", "port:" + silent.path, "fleet.dat"}, {.dir = dir.path});
    EXPECT_EQ(verify.exit, 1) << verify.err;
    EXPECT_EQ(diff.exit, verify.exit) << diff.err;
}

TEST(CliMessages, OneMessagePerFailureNamingThePathAsGiven) {
    ScratchDir dir;
    dir.write("short.dat", "kept");
    ::mkdir(dir.file("sub").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        std::string err;  // all of standard error
    };
    // Only a bare name gets "in current directory"; one with a folder in it, relative or absolute,
    // is repeated as typed. "kept" is 4 bytes, too few for block 1. The newline in the last name
    // is shown as \x0a, so the message stays on one line.
    const Case cases[] = {
        {{"validate", "sub/none.dat"}, "Error, sub/none.dat does not exist.\n"},
        {{"validate", dir.file("sub/none.dat")}, "Error, " + dir.file("sub/none.dat") + " does not exist.\n"},
        {{"validate", "none.dat"}, "Error, none.dat does not exist in current directory.\n"},
        {{"import", "sub/none.toml", "-o", "x.dat"}, "Error, sub/none.toml does not exist.\n"},
        {{"export", "short.dat"}, "Error, Can not read short.dat: the file is shorter than block 1.\n"},
        {{"validate", "sub/a\nError, forged.dat"}, "Error, sub/a\\x0aError, forged.dat does not exist.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined_args(c.args));
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2);
        // Compares the whole of standard error, so a second message fails the case too.
        EXPECT_EQ(run.err, c.err);
    }
}

// A garbled echo is a radio failure, hence status 1, and the advice must suit a shell: run the
// command again.
TEST(CliMessages, NoRestartTheProgramOnTheCommandLine) {
    RadiosimProcess garbled(SIMULATOR, {"--pty", "--wrong-echo"});
    ASSERT_FALSE(garbled.path.empty());
    ScratchDir dir;
    CliRun run = run_cli({"read", "--port", garbled.path, "-o", "a.dat"}, {.dir = dir.path});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err.find("restart ZEPRAD"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error, Can't check radio status; check the cable and the radio, then run the command "
                           "again."),
              std::string::npos)
        << run.err;
}

TEST(CliMessages, PleaseWaitOnlyOnATerminalAndNeverWithQuiet) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    struct Case {
        bool terminal;
        bool quiet;
        bool chatter;
    };
    // All four combinations; only a terminal without -q expects the message.
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + (c.quiet ? " quiet" : ""));
        // The order matters: the import reads the e.toml that the export has just written. --force
        // is needed because both files remain from the case before.
        for (const std::string out : {"e.toml", "i.dat"}) {
            std::vector<std::string> args = out == "e.toml"
                                                ? std::vector<std::string>{"export", "fleet.dat", "-o", out, "--force"}
                                                : std::vector<std::string>{"import", "e.toml", "-o", out, "--force"};
            if (c.quiet) args.push_back("-q");
            CliRun run = run_cli(args, {.stderrTerminal = c.terminal, .dir = dir.path});
            ASSERT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(run.err.find("please wait") != std::string::npos, c.chatter) << run.err;
            // Stricter than the search above: into a file, a successful run writes nothing at all
            // to standard error.
            if (!c.terminal) { EXPECT_EQ(run.err, ""); }
        }
    }
}

TEST(CliNames, EscapedInMessagesAndJsonWithTheirBytesKept) {
    ScratchDir dir;
    struct Case {
        std::string name;
        std::string shown;
    };
    // Doubling the backslash keeps the escapes unambiguous: the byte FF is shown as \xff, while a
    // name that really contains those four characters is shown as \\xff.
    const Case cases[] = {
        {"a\xff\xfe.dat", "a\\xff\\xfe.dat"},            // not UTF-8
        {"caf\xc3\xa9.dat", "caf\xc3\xa9.dat"},          // UTF-8 as it is
        {"bell\a\x1b[2J.dat", "bell\\x07\\x1b[2J.dat"},  // control bytes
        {"back\\slash.dat", "back\\\\slash.dat"},        // a backslash doubled: the bytes can be read back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // None of these files exists; the refusal is enough to get the name printed in both the
        // message and the JSON.
        CliRun run = run_cli({"validate", c.name, "--json"}, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err, "Error, " + c.shown + " does not exist in current directory.\n");
        auto j = nlohmann::json::parse(run.out);
        EXPECT_EQ(j["file"], c.shown);
        EXPECT_EQ(j["messages"][0]["text"], "Error, " + c.shown + " does not exist in current directory.");
        EXPECT_EQ(run.out.find("\xef\xbf\xbd"), std::string::npos) << "no U+FFFD in place of a byte";
    }
}

TEST(CliNames, AHugeNameIsCutInTheHistoryTable) {
    ScratchDir dir, state;
    // An earlier version's history, which the store takes in at first use:
    // one run with a usual name, one with a name of 10 MB.
    ASSERT_EQ(::mkdir(state.file("zeprad").c_str(), 0700), 0);
    // One line of the old history, which holds one JSON object per line. The same object is reused
    // for the second run with only file and time changed.
    nlohmann::json entry = {{"time", "2026-12-24T08:00:00Z"},
                            {"port", "/dev/ttyUSB0"},
                            {"by_id", ""},
                            {"model", "V460"},
                            {"version", "310"},
                            {"command", "read"},
                            {"file", "van12.dat"},
                            {"sha256", ""},
                            {"result", "read"},
                            {"reason", ""},
                            {"differences", 0},
                            {"seconds", 4.2}};
    std::string lines = entry.dump() + "\n";
    entry["file"] = std::string(10 * 1024 * 1024, 'n') + ".dat";
    entry["time"] = "2026-12-24T09:00:00Z";
    lines += entry.dump() + "\n";
    state.write("zeprad/history.jsonl", lines);
    CliRun run = run_cli({"history"}, {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(run.exit, 0) << run.err.substr(0, 400);
    size_t rows = 0, start = 0;
    // Measures each line up to its newline and counts it; a last line without a newline would not
    // be counted, and the row count below would then fall short.
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1, ++rows)
        EXPECT_LT(end - start, 300u) << "row " << rows;
    EXPECT_EQ(rows, 3u) << "the heading and two runs";
    EXPECT_NE(run.out.find("nnn...nnn"), std::string::npos) << "cut in the middle";
    EXPECT_NE(run.out.find("nnn.dat"), std::string::npos) << "its end kept";
}

// One run records the name, a second process reads it back, so the byte has to survive the store
// as well as the output.
TEST(CliNames, TheHistoryKeepsTheBytesOfANameThatIsNotUtf8) {
    ScratchDir dir, state;
    ASSERT_EQ(run_cli({"read", "--demo", "-o", "van\xff.dat"}, {.dir = dir.path, .stateHome = state.path}).exit, 0);
    CliRun run = run_cli({"history", "--json"}, {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    auto j = nlohmann::json::parse(run.out);
    ASSERT_EQ(j["entries"].size(), 1u) << run.out;
    // The parsed value has a single backslash; in the raw output JSON's own escaping doubles it.
    EXPECT_EQ(j["entries"][0]["file"], "van\\xff.dat");
    EXPECT_EQ(run.out.find("\xef\xbf\xbd"), std::string::npos) << "no U+FFFD in place of a byte";
}
