// The text formats and the comparison on the command line, end to end with
// the real binary: export and import give a data file back byte for byte,
// refusals are listed with their messages and write nothing, diff compares
// files and a simulated radio, program --plan sends no programming command,
// and program and verify name each field the radio holds differently.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "support/radiosim_process.h"

namespace {

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

void put(char* field, size_t size, const char* value) {
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", value);
}
#define PUT(field, value) put(field, sizeof(field), value)

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// ---------------------------------------------------------------- round trips

struct RoundTrip {
    const char* what;
    std::string file;  // the data file's bytes
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.what; }

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"demo configuration", image_of(demo())});
    for (int blocks : {1, 2, 3}) {
        RadioRecord r = demo();
        cases.push_back({blocks == 1   ? "file of one block"
                         : blocks == 2 ? "file of two blocks"
                                       : "file of three blocks",
                         bytes_of(data_file_image(r, blocks))});
    }
    {
        std::string f = image_of(demo());
        // reserved bytes and the bytes after a text's terminator
        f[BLOCK1_SIZE + BLOCK2_SIZE + 10] = '\x5A';
        f[BLOCK1_SIZE - 1] = '\x01';
        f[1 + 5] = '\x7F';  // after "V460\0"
        cases.push_back({"reserved bytes set", f});
    }
    {
        RadioRecord r = demo();
        r.channelCount = 4;          // the groups still list later channels
        r.rxFreqMHz[1] = 151.00001;  // off the raster
        cases.push_back({"damaged but loadable", image_of(r)});
    }
    return cases;
}

class CliRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CliRoundTrip, ExportThenImportGivesBackEveryByte) {
    const RoundTrip& c = GetParam();
    for (const char* ext : {"toml", "json"}) {
        SCOPED_TRACE(ext);
        ScratchDir dir;
        dir.write("in.dat", c.file);
        const std::string text = std::string("in.") + ext;
        CliRun exported = run_cli({"export", "in.dat", "-o", text}, {.dir = dir.path});
        ASSERT_EQ(exported.exit, 0) << exported.err;
        CliRun imported = run_cli({"import", text, "-o", "out.dat"}, {.dir = dir.path});
        ASSERT_EQ(imported.exit, 0) << imported.err;
        EXPECT_TRUE(dir.read("out.dat") == c.file) << "the data file comes back byte for byte";
        // and the export to standard output is the same text
        CliRun out = run_cli({"export", "in.dat", "--format", ext}, {.dir = dir.path});
        EXPECT_EQ(out.exit, 0);
        EXPECT_EQ(out.out, dir.read(text));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CliRoundTrip, ::testing::ValuesIn(round_trips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(CliExport, ChannelTablesAndTheirWayBackIntoABase) {
    ScratchDir dir;
    // The demo radio's channel 24 is receive only: CHIRP's Duplex "off",
    // both ways. One more channel keeps its Tx frequency with the
    // transmitter off (Power X), which CHIRP shows as "off" too.
    RadioRecord fleet = demo();
    ASSERT_EQ(fleet.txFreqMHz[23], 0.0);
    PUT(fleet.txPower[4], "X");
    dir.write("fleet.dat", image_of(fleet));
    CliRun csv = run_cli({"export", "fleet.dat", "-o", "plan.csv"}, {.dir = dir.path});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    EXPECT_EQ(dir.read("plan.csv").rfind("channel,rx_mhz,tx_mhz,ctcss_rx_hz,ctcss_tx_hz,power,display", 0), 0u);
    CliRun chirp = run_cli({"export", "fleet.dat", "--format", "chirp-csv", "-o", "chirp.csv"}, {.dir = dir.path});
    ASSERT_EQ(chirp.exit, 0) << chirp.err;
    EXPECT_EQ(dir.read("chirp.csv").rfind("Location,Name,Frequency,Duplex,Offset,Tone,", 0), 0u);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "plan.csv", "--into", "fleet.dat", "-o", "a.dat"},
          std::vector<std::string>{"import", "chirp.csv", "--format", "chirp-csv", "--into", "fleet.dat", "-o",
                                   "b.dat"}}) {
        CliRun r = run_cli(args, {.dir = dir.path});
        ASSERT_EQ(r.exit, 0) << r.err;
        CliRun same = run_cli({"diff", "fleet.dat", args.back()}, {.dir = dir.path});
        EXPECT_EQ(same.exit, 0) << same.out << same.err;
        EXPECT_EQ(same.out, "");
    }
}

// ---------------------------------------------------------------- refusals

constexpr const char* V460_HEAD = "[radio]\nmodel = \"V460\"\nsynth_step_khz = 6.25\nchannel_count = 2\n";

struct Refused {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    int exit;
    std::vector<std::string> errors;  // each a whole line of standard error
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.what; }

class CliRefusal : public ::testing::TestWithParam<Refused> {};

TEST_P(CliRefusal, ListedWithTheirMessagesAndNothingWritten) {
    const Refused& c = GetParam();
    ScratchDir dir;
    dir.write("fleet.dat", image_of(demo()));
    dir.write("old.dat", "kept");
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const std::vector<std::string> before = dir.names();
    CliRun r = run_cli(c.args, {.dir = dir.path});
    EXPECT_EQ(r.exit, c.exit) << r.err;
    for (const std::string& e : c.errors) EXPECT_TRUE(has_line(r.err, e)) << "missing: " << e << "\n" << r.err;
    EXPECT_EQ(dir.names(), before) << "no file written, no temporary left";
    EXPECT_EQ(dir.read("old.dat"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliRefusal,
    ::testing::Values(
        Refused{"every value that breaks a rule",
                {"import", "in.toml", "-o", "out.dat"},
                {{"in.toml", std::string(V460_HEAD) + "\n[[channel]]\nnumber = 1\nrx_mhz = 1000.0\npower = \"Q\"\n"
                                                      "\n[[channel]]\nnumber = 2\ntx_mhz = 151.003\n"}},
                1,
                {"in.toml:8:1: channel 1 rx_mhz 1000.0: cannot be programmed into the radio (0, or 10 to below "
                 "1000 MHz)",
                 "in.toml:9:1: channel 1 power \"Q\": not a power letter H, M, L or X",
                 "in.toml:13:1: channel 2 tx_mhz 151.003: not a multiple of the 5 or 6.25 kHz step"}},
        Refused{"a channel table that leaves a group without its channels",
                {"import", "plan.csv", "--into", "fleet.dat", "-o", "out.dat"},
                {{"plan.csv", "channel,rx_mhz,tx_mhz,ctcss_rx_hz,ctcss_tx_hz,power,display\n"
                              "1,162.025,157.425,0,0,H,01\n"}},
                1,
                {"plan.csv: Error, Group 1 has an invalid member."}},
        Refused{"CHIRP rows this radio cannot take",
                {"import", "plan.csv", "--format", "chirp-csv", "--model", "V460", "-o", "out.dat"},
                {{"plan.csv", "Location,Name,Frequency,Duplex,Tone,Mode\n"
                              "1,01,151.006250,split,,FM\n2,02,151.006250,,DTCS,FM\n"}},
                1,
                {"plan.csv:2: channel 1 Duplex split: split needs the Tx frequency in Offset",
                 "plan.csv:3: channel 2 Tone DTCS: DTCS is not a feature of this radio"}},
        Refused{"TOML that does not parse",
                {"import", "in.toml", "-o", "out.dat"},
                {{"in.toml", "[radio\nmodel = 1\n"}},
                2,
                {"in.toml:1:7: Error while parsing table header: expected ']', saw '\\n'"}},
        Refused{"an input that is not there",
                {"import", "none.json", "-o", "out.dat"},
                {},
                2,
                {"Error, none.json does not exist in current directory."}},
        Refused{"an import over an existing file",
                {"import", "in.toml", "-o", "old.dat"},
                {{"in.toml", std::string(V460_HEAD)}},
                2,
                {"Error, old.dat already exists; give --force to replace it."}},
        Refused{"an export over an existing file",
                {"export", "fleet.dat", "-o", "old.dat", "--format", "json"},
                {},
                2,
                {"Error, old.dat already exists; give --force to replace it."}},
        Refused{"an export over its own data file",
                {"export", "fleet.dat", "-o", "./fleet.dat", "--format", "toml", "--force"},
                {},
                2,
                {"zeprad export: -o must not name the input fleet.dat"}},
        Refused{"an import over its own input",
                {"import", "in.toml", "-o", "in.toml", "--format", "toml", "--force"},
                {{"in.toml", std::string(V460_HEAD)}},
                2,
                {"zeprad import: -o must not name the input in.toml"}},
        Refused{"an export of what is no data file",
                {"export", "old.dat"},
                {},
                2,
                {"Error, Can not read old.dat: the file is shorter than block 1."}},
        Refused{"an export to a name of no format",
                {"export", "fleet.dat", "-o", "fleet.txt"},
                {},
                2,
                {"zeprad export: cannot tell the format from fleet.txt; give --format toml, json, csv or "
                 "chirp-csv"}},
        Refused{"a channel table without a base or a model",
                {"import", "plan.csv", "-o", "out.dat"},
                {{"plan.csv", "channel\n"}},
                2,
                {"zeprad import: a channel table alone needs --into BASE or --model V410|V460|V480"}},
        Refused{"a model that is none",
                {"import", "plan.csv", "--model", "V999", "-o", "out.dat"},
                {{"plan.csv", "channel\n"}},
                2,
                {"zeprad import: --model V999: not a model V410, V460 or V480"}},
        Refused{"a base for a whole configuration",
                {"import", "in.toml", "--into", "fleet.dat", "-o", "out.dat"},
                {{"in.toml", std::string(V460_HEAD)}},
                2,
                {"zeprad import: --into, --model and --skip-refused are for CSV and CHIRP CSV; TOML and JSON make "
                 "a whole configuration"}}),
    [](const ::testing::TestParamInfo<Refused>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(CliImport, SkipRefusedTakesThePassingRowsAndWarnsOfTheOthers) {
    ScratchDir dir;
    dir.write("plan.csv", "Location,Name,Frequency,Tone,Mode\n1,01,151.006250,,FM\n2,02,151.006250,DTCS,FM\n"
                          "3,03,151.012500,,FM\n");
    CliRun r = run_cli(
        {"import", "plan.csv", "--format", "chirp-csv", "--model", "V460", "--skip-refused", "-o", "out.dat", "--json"},
        {.dir = dir.path});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "plan.csv:3: channel 2 Tone DTCS: DTCS is not a feature of this radio (row left out)"))
        << r.err;
    RadioRecord back{};
    int blocks = 0;
    const std::string saved = dir.read("out.dat");
    ASSERT_TRUE(
        record_from_data_file(std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), back, blocks));
    EXPECT_EQ(back.channelCount, 2);
    EXPECT_EQ(back.rxFreqMHz[1], 151.0125);
    EXPECT_EQ(parse(r)["ok"], true);
}

// ---------------------------------------------------------------- diff

TEST(CliDiff, FileAgainstFileInTheUsersTerms) {
    ScratchDir dir;
    RadioRecord a = demo();
    RadioRecord b = a;
    b.txFreqMHz[11] = 158.6375;
    PUT(b.displayCode[2], "Ab");
    b.rxFreqMHz[60] = 150.0;  // beyond the channel count
    dir.write("a.dat", image_of(a));
    dir.write("b.dat", image_of(b));
    CliRun same = run_cli({"diff", "a.dat", "a.dat"}, {.dir = dir.path});
    EXPECT_EQ(same.exit, 0);
    EXPECT_EQ(same.out, "");

    CliRun differs = run_cli({"diff", "a.dat", "b.dat"}, {.dir = dir.path});
    EXPECT_EQ(differs.exit, 1) << differs.err;
    char tx[64];
    std::snprintf(tx, sizeof tx, "%.5f", a.txFreqMHz[11]);
    const std::string want =
        "channel 3 Disp code: \"03\" -> \"Ab\"\nchannel 12 Tx freq: " + std::string(tx) + " MHz -> 158.63750 MHz\n";
    EXPECT_EQ(differs.out, want);

    CliRun all = run_cli({"diff", "a.dat", "b.dat", "--all"}, {.dir = dir.path});
    EXPECT_EQ(all.exit, 1);
    EXPECT_TRUE(has_line(all.out, "channel 61 Rx freq: 0.00000 MHz -> 150.00000 MHz")) << all.out;

    // an export on one side, JSON out
    ASSERT_EQ(run_cli({"export", "b.dat", "-o", "b.toml"}, {.dir = dir.path}).exit, 0);
    CliRun json = run_cli({"diff", "a.dat", "b.toml", "--json"}, {.dir = dir.path});
    EXPECT_EQ(json.exit, 1);
    nlohmann::json j = parse(json);
    ASSERT_EQ(j["differences"].size(), 2u) << j.dump();
    EXPECT_EQ(j["differences"][1]["field"], "channel[12].tx_mhz");
    EXPECT_EQ(j["differences"][1]["a"], a.txFreqMHz[11]);
    EXPECT_EQ(j["differences"][1]["b"], 158.6375);
    EXPECT_EQ(j["differences"][0]["field"], "channel[3].display");
    EXPECT_EQ(j["differences"][0]["a"], "03");
    EXPECT_EQ(j["differences"][0]["b"], "Ab");
    EXPECT_EQ(j["exit"], 1);

    CliRun trouble = run_cli({"diff", "a.dat", "missing.dat"}, {.dir = dir.path});
    EXPECT_EQ(trouble.exit, 2);
}

TEST(CliDiff, FileAgainstASimulatedRadio) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    RadioRecord file = demo();
    dir.write("same.dat", image_of(file));
    CliRun same = run_cli({"diff", "port:" + radio.path(), "same.dat"}, {.dir = dir.path});
    EXPECT_EQ(same.exit, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");

    file.ctcssTxHz[4] = 0.0;
    dir.write("other.dat", image_of(file));
    CliRun differs = run_cli({"diff", "port:" + radio.path(), "other.dat"}, {.dir = dir.path});
    EXPECT_EQ(differs.exit, 1) << differs.err;
    char was[32];
    std::snprintf(was, sizeof was, "%.1f", demo().ctcssTxHz[4]);
    EXPECT_EQ(differs.out, "channel 5 CTCSS Tx: " + std::string(was) + " Hz -> 0.0 Hz\n");
    EXPECT_EQ(radio.memory(), "") << "a diff sends no programming command";

    CliRun silent = run_cli({"diff", "port:/dev/null-no-such-port", "same.dat"}, {.dir = dir.path});
    EXPECT_EQ(silent.exit, 1) << "a radio that fails is a failed operation, as in verify";
}

// ---------------------------------------------------------------- program --plan and the verification

TEST(CliProgram, PlanPrintsTheChangesAndSendsNoProgrammingCommand) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    RadioRecord file = demo();
    file.txFreqMHz[11] = 158.6375;
    dir.write("fleet.dat", image_of(file));
    CliRun plan =
        run_cli({"program", "fleet.dat", "--port", radio.path(), "--plan", "--log", "line.log"}, {.dir = dir.path});
    EXPECT_EQ(plan.exit, 0) << plan.err;
    char held[32];
    std::snprintf(held, sizeof held, "%.5f", demo().txFreqMHz[11]);
    EXPECT_EQ(plan.out, "channel 12 Tx freq: " + std::string(held) + " MHz -> 158.63750 MHz\n");
    EXPECT_TRUE(has_line(plan.err, "Programming fleet.dat would change 1 field; nothing was sent.")) << plan.err;
    EXPECT_EQ(radio.memory(), "") << "the radio's memory was never written";
    // The transcript shows only queries: no command with a value after its comma or key.
    const std::string log = dir.read("line.log");
    EXPECT_EQ(log.find("C11,"), std::string::npos) << log;

    CliRun programmed = run_cli({"program", "fleet.dat", "--port", radio.path()}, {.dir = dir.path});
    ASSERT_EQ(programmed.exit, 0) << programmed.err;
    CliRun nothing = run_cli({"program", "fleet.dat", "--port", radio.path(), "--plan", "--json"}, {.dir = dir.path});
    EXPECT_EQ(nothing.exit, 0) << nothing.err;
    nlohmann::json j = parse(nothing);
    EXPECT_EQ(j["changes"].size(), 0u) << j.dump();
    EXPECT_EQ(j["plan"], true);
}

TEST(CliProgram, EveryFieldTheRadioHoldsDifferentlyIsListed) {
    // A radio that keeps its emergency code when it is sent an empty one.
    Radio radio({}, "LE=777\n");
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    RadioRecord file = demo();
    PUT(file.emergencyCode, "");
    dir.write("fleet.dat", image_of(file));
    CliRun r = run_cli({"program", "fleet.dat", "--port", radio.path(), "--json"}, {.dir = dir.path});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_TRUE(has_line(r.err, "Error, Radio data not identical to programmed data, try again.")) << r.err;
    EXPECT_TRUE(has_line(r.err, "selcall Emergency code: sent \"\", radio holds \"777\"")) << r.err;
    nlohmann::json j = parse(r);
    ASSERT_EQ(j["differences"].size(), 1u) << j.dump();
    EXPECT_EQ(j["differences"][0]["field"], "selcall.emergency_code");
    EXPECT_EQ(j["differences"][0]["label"], "selcall Emergency code");
    EXPECT_EQ(j["differences"][0]["a"], "");
    EXPECT_EQ(j["differences"][0]["b"], "777");

    // verify of a file the radio holds otherwise in two fields
    RadioRecord other = file;
    other.txFreqMHz[11] = 158.6375;
    other.txTimerSec = 60;  // the radio holds 120
    dir.write("other.dat", image_of(other));
    CliRun v = run_cli({"verify", "other.dat", "--port", radio.path()}, {.dir = dir.path});
    EXPECT_EQ(v.exit, 1) << v.err;
    char held[32];
    std::snprintf(held, sizeof held, "%.5f", demo().txFreqMHz[11]);
    EXPECT_TRUE(has_line(v.err, "Tx timer: sent 60 s, radio holds " + std::to_string(demo().txTimerSec) + " s"))
        << v.err;
    EXPECT_TRUE(has_line(v.err, "channel 12 Tx freq: sent 158.63750 MHz, radio holds " + std::string(held) + " MHz"))
        << v.err;
}

}  // namespace
