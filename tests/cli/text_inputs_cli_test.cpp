// The text inputs of import, export and validate end to end with the real
// binary: what is no regular file or far too large is refused at once with
// status 2; values the radio would hold otherwise are refused everywhere;
// list entries as people write them; control bytes of a plan escaped; a JSON
// key given twice refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"

namespace {

// Each test runs the real program through run_cli in a ScratchDir of its own, with the input
// written there first, and then looks at the exit status, the text on standard error and, where a
// refusal is expected, that no out.dat was left. In these tests status 2 goes with input that
// cannot be read or parsed, and status 1 with values that are read but refused. has_line compares
// whole lines: the newline put in front lets the first line match too, and a last line without its
// newline does not count.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

constexpr const char* V460_HEAD = "[radio]\nmodel = \"V460\"\nsynth_step_khz = 6.25\nchannel_count = 2\n";

// ---------------------------------------------------------------- what a text input may be

struct InputCase {
    const char* what;
    // Null where the case needs nothing made. The lambdas given here must capture nothing, or they
    // would not convert to a plain function pointer, and must return void, as ASSERT_EQ requires.
    void (*make)(const ScratchDir& dir);  // makes "in" in the folder
    std::vector<std::string> args;
    std::string error;  // the whole line on standard error
};
// GoogleTest finds this by the argument's namespace and prints the case's description instead of
// its raw bytes.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.what; }

class CliTextInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(CliTextInput, IsARegularFileOfAtMostFourMegabytesOrStandardInput) {
    const InputCase& c = GetParam();
    ScratchDir dir;
    // A good data file for the diff case, so that only its other side, in.toml, can be the cause
    // of the error.
    dir.write("fleet.dat", image_of(demo()));
    if (c.make) c.make(dir);
    // Opening a FIFO for reading blocks until a writer comes, and /dev/zero has no end; the
    // timeout is there for a program that would try either instead of refusing at once.
    CliRun r = run_cli(c.args, {.timeoutMs = 20'000, .dir = dir.path});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_TRUE(has_line(r.err, c.error)) << "missing: " << c.error << "\n" << r.err;
    EXPECT_FALSE(dir.exists("out.dat"));
}

// The limit is 4 * 1024 * 1024 = 4194304 bytes; the case just over it writes 4194305 spaces. Each
// case adds the path in front and the full stop behind.
const std::string TOO_LARGE = "is larger than 4 MB, more than any configuration";
const std::string NOT_REGULAR = "is not a regular file (a pipe is read only as -)";

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliTextInput,
    ::testing::Values(InputCase{"an endless device",
                                nullptr,
                                {"import", "/dev/zero", "--format", "json", "-o", "out.dat"},
                                "Error, Can not read /dev/zero: " + NOT_REGULAR + "."},
                      InputCase{"a FIFO nobody writes to",
                                [](const ScratchDir& d) { ASSERT_EQ(::mkfifo(d.file("in").c_str(), 0600), 0); },
                                {"import", "in", "--format", "toml", "-o", "out.dat"},
                                "Error, Can not read in: " + NOT_REGULAR + "."},
                      InputCase{"a folder",
                                [](const ScratchDir& d) { std::filesystem::create_directory(d.file("in")); },
                                {"import", "in", "--format", "csv", "--model", "V460", "-o", "out.dat"},
                                "Error, Can not read in: " + NOT_REGULAR + "."},
                      InputCase{"a sparse file of 2 GB",
                                [](const ScratchDir& d) {
                                    d.write("in", "channel,rx_mhz\n");
                                    // Growing the file past its 15 bytes of header leaves a hole
                                    // that needs next to no disk space where the file system
                                    // supports it. The suffix ull matters: 2 << 30 does not fit a
                                    // 32-bit int.
                                    std::filesystem::resize_file(d.file("in"), 2ull << 30);
                                },
                                {"import", "in", "--format", "csv", "--model", "V460", "-o", "out.dat"},
                                "Error, Can not read in: " + TOO_LARGE + "."},
                      InputCase{"a file just over the limit",
                                [](const ScratchDir& d) { d.write("in", std::string(4u * 1024 * 1024 + 1, ' ')); },
                                {"import", "in", "--format", "json", "-o", "out.dat"},
                                "Error, Can not read in: " + TOO_LARGE + "."},
                      InputCase{"a FIFO on a diff's side",
                                [](const ScratchDir& d) { ASSERT_EQ(::mkfifo(d.file("in.toml").c_str(), 0600), 0); },
                                {"diff", "fleet.dat", "in.toml"},
                                "Error, Can not read in.toml: " + NOT_REGULAR + "."},
                      // Standard input is read as "-" (here /dev/null: an empty JSON text).
                      InputCase{
                          "standard input",
                          nullptr,
                          {"import", "-", "--format", "json", "-o", "out.dat"},
                          "-:1:1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
                          "literal"}),
    [](const ::testing::TestParamInfo<InputCase>& info) {
        std::string name;
        // GoogleTest allows only letters, digits and underscores here, so "a diff's side" becomes
        // "a_diff_s_side"; two descriptions must not become the same name. The cast is needed
        // because isalnum is undefined for negative char values.
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---------------------------------------------------------------- values the radio would hold otherwise

TEST(CliDecimals, AValueTheCommandWouldRoundIsRefusedByImportAndValidate) {
    ScratchDir dir;
    dir.write("in.toml",
              std::string(V460_HEAD) + "[[channel]]\nnumber = 1\nrx_mhz = 162.0250001\nctcss_tx_hz = 103.54\n");
    CliRun imported = run_cli({"import", "in.toml", "-o", "out.dat"}, {.dir = dir.path});
    EXPECT_EQ(imported.exit, 1);
    // Both values must be reported by the one run: an import that stopped at the first would fail
    // the next check. 162.0250001 has seven decimals where five fit, 103.54 has two where one
    // fits.
    EXPECT_TRUE(has_line(imported.err,
                         "in.toml:7:1: channel 1 rx_mhz 162.0250001: more decimals than the radio holds (5 decimals)"))
        << imported.err;
    EXPECT_TRUE(has_line(imported.err,
                         "in.toml:8:1: channel 1 ctcss_tx_hz 103.54: more decimals than the radio holds (1 decimal)"))
        << imported.err;
    EXPECT_FALSE(dir.exists("out.dat"));

    // A data file that holds one: validate says it cannot be programmed.
    RadioRecord r = demo();
    // Set straight in the record, so the value reaches the file without passing import. Index 2 is
    // channel 3 in the message.
    r.txFreqMHz[2] = 162.0250001;
    dir.write("odd.dat", image_of(r));
    CliRun validated = run_cli({"validate", "odd.dat"}, {.dir = dir.path});
    EXPECT_EQ(validated.exit, 1);
    EXPECT_NE(validated.err.find("Error, Tx frequency of channel 3 cannot be programmed into the radio."),
              std::string::npos)
        << validated.err;
    // Starts again from the demo record, so the frequency changed above cannot cause the second
    // refusal.
    r = demo();
    r.ctcssRxHz[0] = 67.04;
    dir.write("tone.dat", image_of(r));
    validated = run_cli({"validate", "tone.dat"}, {.dir = dir.path});
    EXPECT_EQ(validated.exit, 1);
    EXPECT_NE(validated.err.find("Error, Rx CTCSS tone of channel 1 cannot be programmed into the radio."),
              std::string::npos)
        << validated.err;
}

// ---------------------------------------------------------------- list entries

TEST(CliListEntries, ANameAsPeopleWriteItIsTakenAndWrittenBackWithoutPadding) {
    ScratchDir dir;
    // The control head is written in lower case on purpose; the export below must give the list's
    // own spelling, KEYPAD.
    dir.write("in.toml", std::string(V460_HEAD) + "control_head = \"keypad\"\n[selcall]\ntone_set = \"ZVEI-I\"\n");
    CliRun imported = run_cli({"import", "in.toml", "-o", "out.dat"}, {.dir = dir.path});
    ASSERT_EQ(imported.exit, 0) << imported.err;
    CliRun exported = run_cli({"export", "out.dat", "-o", "out.toml"}, {.dir = dir.path});
    ASSERT_EQ(exported.exit, 0) << exported.err;
    const std::string toml = dir.read("out.toml");
    // The closing quote right after the name is what shows that no padding was written.
    EXPECT_NE(toml.find("control_head = \"KEYPAD\""), std::string::npos) << toml;
    EXPECT_NE(toml.find("tone_set = \"ZVEI-I\""), std::string::npos) << toml;
    // and the export comes back as the same data file
    CliRun again = run_cli({"import", "out.toml", "-o", "again.dat"}, {.dir = dir.path});
    ASSERT_EQ(again.exit, 0) << again.err;
    // Compared inside EXPECT_TRUE, so a failure does not print two binary files.
    EXPECT_TRUE(dir.read("again.dat") == dir.read("out.dat"));
}

// ---------------------------------------------------------------- control bytes and keys given twice

TEST(CliPlanText, ControlBytesOfAPlanAreShownEscaped) {
    ScratchDir dir;
    // Two sequences a terminal would obey: ESC ]2; up to BEL sets the window title, ESC [2J clears
    // the screen. One sits in a name, the other in the Duplex column, so both messages have to
    // escape what they quote.
    dir.write("plan.csv", "Location,Name,Frequency,Duplex\n1,\x1b]2;owned\x07,151.000000,\n2,02,151.0125,\x1b[2J\n");
    CliRun r =
        run_cli({"import", "plan.csv", "--format", "chirp-csv", "--model", "V460", "-o", "out.dat"}, {.dir = dir.path});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no raw ESC reaches the terminal";
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_TRUE(has_line(r.err, "plan.csv:3: channel 2 Duplex \\x1b[2J: not \"\", split, +, - or off")) << r.err;
    EXPECT_NE(r.err.find("Name \"\\x1b]2;owned\\x07\""), std::string::npos) << r.err;
}

TEST(CliPlanText, AJsonKeyGivenTwiceIsRefusedWithItsLine) {
    ScratchDir dir;
    dir.write("in.json", "{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25,\n"
                         "           \"channel_count\": 1, \"channel_count\": 2}}\n");
    CliRun r = run_cli({"import", "in.json", "-o", "out.dat"}, {.dir = dir.path});
    // Status 2, as for text that does not parse, although each of the two values would be readable
    // by itself.
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_TRUE(has_line(r.err, "in.json:2:32: the key \"channel_count\" is given twice in one object")) << r.err;
    EXPECT_FALSE(dir.exists("out.dat"));
}

}  // namespace
