// Values of a plan as people write them and as the radio holds them: a value
// with more decimals than the radio's command carries is refused by every
// import; list entries are taken in any case and without their padding;
// CHIRP's Duplex, Power and Location columns; a refusal at its root only;
// JSON keys given twice; control bytes of a plan escaped in every message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/export_csv.h"
#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/text_escape.h"

namespace {

// Zeroes the whole field before writing, so no bytes of an earlier, longer value stay behind the
// terminator; tests below compare whole record images byte for byte. A value that does not fit is
// cut to size - 1 characters without a sign.
void text(char* field, size_t size, const char* value) {
    std::memset(field, 0, size);
    std::snprintf(field, size, "%s", value);
}
// The field must be a char array: sizeof on a pointer would give the pointer's size and cut the
// value short.
#define SET(field, value) text(field, sizeof(field), value)

// Gives a valid record to start from: defaults first, then the model, its 6.25 kHz step and the
// channels, since default_record would overwrite them if it ran later. Channels lie 12.5 kHz apart
// from 151.0, which is two synth steps, so index 0 is 151.0, index 1 is 151.0125 and index 3 is
// 151.0375. Tx equals Rx. The count is not checked here, so callers must keep it within the
// record's arrays.
RadioRecord v460(int channels) {
    RadioRecord r{};
    default_record(r);
    SET(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.channelCount = static_cast<int16_t>(channels);
    for (int i = 0; i < channels; ++i) r.rxFreqMHz[i] = r.txFreqMHz[i] = 151.0 + 0.0125 * i;
    return r;
}

// Turns the issues into their full message text in the order they were reported, so a test can
// compare the whole list at once and fail on a missing, extra or reordered refusal.
std::vector<std::string> texts(const std::vector<ImportIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.text());
    return out;
}

constexpr const char* HEAD = "[radio]\nmodel = \"V460\"\nsynth_step_khz = 6.25\nchannel_count = 2\n";

// ---------------------------------------------------------------- decimals the radio holds

struct DecimalsCase {
    // Used as the label in the test output through PrintTo, not as part of the test's name.
    const char* name;
    Format format;
    std::string input;
    std::vector<std::string> refusals;  // empty: taken
};
// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecimalsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DecimalsCase& c, std::ostream* os) { *os << c.name; }

class Decimals : public ::testing::TestWithParam<DecimalsCase> {};

TEST_P(Decimals, AValueTheRadioWouldHoldOtherwiseIsRefusedByItsRule) {
    const DecimalsCase& c = GetParam();
    // The TOML and JSON inputs name their own model, but the CSV and CHIRP rows carry channels
    // only, so the radio settings have to come from this base.
    const RadioRecord base = v460(2);
    RadioRecord out{};
    const ImportResult result = import_record(c.input, c.format, "in", &base, out);
    // Compares the whole list in order: one cell may give two refusals, as a CHIRP Frequency
    // without Duplex sets both Rx and Tx, and a plan with two bad cells must report both, not stop
    // at the first.
    EXPECT_EQ(texts(result.refusals), c.refusals);
    EXPECT_EQ(result.ok(), c.refusals.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Decimals,
    ::testing::Values(
        DecimalsCase{"TOML frequency of five decimals",
                     Format::Toml,
                     std::string(HEAD) + "[[channel]]\nnumber = 1\nrx_mhz = 162.025\n",
                     {}},
        DecimalsCase{"TOML frequency of seven decimals",
                     Format::Toml,
                     std::string(HEAD) + "[[channel]]\nnumber = 1\nrx_mhz = 162.0250001\n",
                     {"in:7:1: channel 1 rx_mhz 162.0250001: more decimals than the radio holds (5 decimals)"}},
        DecimalsCase{"TOML tone of two decimals",
                     Format::Toml,
                     std::string(HEAD) + "[[channel]]\nnumber = 2\nctcss_tx_hz = 103.54\n",
                     {"in:7:1: channel 2 ctcss_tx_hz 103.54: more decimals than the radio holds (1 decimal)"}},
        DecimalsCase{"JSON tone of two decimals",
                     Format::Json,
                     "{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25, \"channel_count\": 1},\n"
                     " \"channel\": [{\"number\": 1, \"ctcss_rx_hz\": 67.04}]}",
                     {"in:2:28: channel 1 ctcss_rx_hz 67.04: more decimals than the radio holds (1 decimal)"}},
        DecimalsCase{"CSV frequency and tone",
                     Format::Csv,
                     std::string(CSV_HEADER) + "\n1,162.0250001,162.025,103.54,103.5,H,01\n",
                     {"in:2: channel 1 rx_mhz 162.0250001: more decimals than the radio holds (5 decimals)",
                      "in:2: channel 1 ctcss_rx_hz 103.54: more decimals than the radio holds (1 decimal)"}},
        DecimalsCase{"CHIRP frequency",
                     Format::ChirpCsv,
                     "Location,Frequency\n1,162.0250001\n",
                     {"in:2: channel 1 rx_mhz 162.0250001: more decimals than the radio holds (5 decimals)",
                      "in:2: channel 1 tx_mhz 162.0250001: more decimals than the radio holds (5 decimals)"}},
        DecimalsCase{"CHIRP tone",
                     Format::ChirpCsv,
                     "Location,Frequency,Tone,rToneFreq\n1,162.025,Tone,103.54\n",
                     {"in:2: channel 1 ctcss_tx_hz 103.54: more decimals than the radio holds (1 decimal)"}},
        // The tone test takes it as no tone; the radio would hold 0.
        DecimalsCase{"CHIRP tone of a few hundredths",
                     Format::ChirpCsv,
                     "Location,Frequency,Tone,cToneFreq\n1,162.025,TSQL,.031\n",
                     {"in:2: channel 1 ctcss_rx_hz 0.031: more decimals than the radio holds (1 decimal)",
                      "in:2: channel 1 ctcss_tx_hz 0.031: more decimals than the radio holds (1 decimal)"}},
        DecimalsCase{"TOML tone of a few hundredths",
                     Format::Toml,
                     std::string(HEAD) + "[[channel]]\nnumber = 1\nctcss_rx_hz = 0.04\n",
                     {"in:7:1: channel 1 ctcss_rx_hz 0.04: more decimals than the radio holds (1 decimal)"}}));

// The comparisons are exact, so the held value must be the very double that the rounded decimal
// text parses to; a result off by its last bit would make the import refuse a good value such as
// 162.025.
TEST(Decimals, TheRadiosHeldValueIsTheValueOfTheSentText) {
    const CatalogueField* rx = find_field(Section::Channel, "rx_mhz");
    const CatalogueField* tone = find_field(Section::Channel, "ctcss_rx_hz");
    // Stops the test here if either name is gone from the catalogue, because the lines below
    // dereference both pointers.
    ASSERT_TRUE(rx && tone);
    EXPECT_EQ(wire_held_value(rx->wire, 162.0250001), 162.025);
    EXPECT_EQ(wire_held_value(rx->wire, 86.125), 86.125);
    EXPECT_EQ(wire_held_value(rx->wire, 0.0), 0.0);
    EXPECT_EQ(wire_held_value(tone->wire, 67.04), 67.0);
    EXPECT_EQ(wire_held_value(tone->wire, 250.3), 250.3);
    // 0.031 rounds to 0.0 at one decimal, which is why the small tones in the cases above are
    // refused rather than taken as no tone.
    EXPECT_EQ(wire_held_value(tone->wire, 0.031), 0.0);
    // Passes for either sign of zero, since -0.0 == 0.0 in floating point.
    EXPECT_EQ(wire_held_value(tone->wire, -0.04), 0.0);
    // What no command carries at all is left to the frequency's own rule.
    EXPECT_EQ(wire_held_value(rx->wire, 1000.5), 1000.5);
    // Rounding to five decimals would give 5.0, so getting the input back unchanged shows that the
    // value passed through without being rounded.
    EXPECT_EQ(wire_held_value(rx->wire, 5.0000001), 5.0000001);
}

// A data file that holds such a value still comes back byte for byte: the
// value travels in the raw section, as every value its rule refuses.
TEST(Decimals, ADataFileHoldingOneComesBackWhole) {
    // One value of each precision on different channels: a frequency beyond five decimals on
    // channel 2 and a tone beyond one decimal on channel 1.
    RadioRecord r = v460(2);
    r.rxFreqMHz[1] = 162.0250001;
    r.ctcssTxHz[0] = 103.54;
    // Taken before any export, as the bytes that both formats have to reproduce.
    const std::vector<uint8_t> image = data_file_image(r);
    for (Format format : {Format::Toml, Format::Json}) {
        const std::string exported = export_record(r, format);
        EXPECT_NE(exported.find("raw"), std::string::npos) << exported;
        RadioRecord back{};
        // No base is given, so whatever the exported text fails to carry cannot be filled in from
        // the original record and would show up as a difference in the images.
        const ImportResult result = import_record(exported, format, "x", nullptr, back);
        ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
        EXPECT_EQ(data_file_image(back), image);
    }
}

// ---------------------------------------------------------------- list entries as people write them

TEST(ListEntries, AreTakenInAnyCaseWithoutTheirPaddingAndWrittenWithout) {
    // The padding in stored is part of the list's own text and differs by entry, for example two
    // spaces before KEYPAD and none before ENHANCED, so the import has to store the list's
    // spelling and not the text that was typed.
    struct Case {
        const char* setting;  // a line of the [radio] or [selcall] table
        bool selcall;
        const char* stored;  // the list's own text
    };
    const Case cases[] = {
        {"control_head = \"KEYPAD\"", false, "  KEYPAD"},   {"control_head = \"keypad\"", false, "  KEYPAD"},
        {"control_head = \"  KEYPAD\"", false, "  KEYPAD"}, {"control_head = \" Enhanced \"", false, "ENHANCED"},
        {"tone_set = \"ZVEI-I\"", true, " ZVEI-I"},         {"tone_set = \"zvei-ii\"", true, "ZVEI-II"},
        {"tone_set = \"    EEA\"", true, "    EEA"},        {"group_format = \"sigtec\"", true, "  SIGTEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // HEAD leaves the [radio] table open, so a selcall setting needs its own table header
        // first, while a radio setting is simply the next line.
        const std::string toml =
            c.selcall ? std::string(HEAD) + "[selcall]\n" + c.setting + "\n" : std::string(HEAD) + c.setting + "\n";
        RadioRecord out{};
        const ImportResult result = import_record(toml, Format::Toml, "in", nullptr, out);
        ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
        // Picks the field the setting should have changed; rfind with position 0 is a starts-with
        // test, which tells tone_set from group_format.
        const char* held = c.selcall
                               ? (std::string(c.setting).rfind("tone", 0) == 0 ? out.toneSetName : out.groupFormatName)
                               : out.controlHeadName;
        EXPECT_STREQ(held, c.stored);
        // Each list is held twice, as a name and as an index. These three checks make sure the
        // import set both together, also for the two lists the case did not touch.
        EXPECT_EQ(out.controlHead, control_head_index(out.controlHeadName));
        EXPECT_EQ(out.toneSet, tone_set_index(out.toneSetName));
        EXPECT_EQ(out.groupFormat, group_format_index(out.groupFormatName));
        // Written without the padding, and the way back is byte for byte.
        const std::string again = export_record(out, Format::Toml);
        // The padded name goes in and the form for people comes out: for "  KEYPAD" the text
        // looked for is = "KEYPAD" with its quotes, so leftover padding cannot match.
        const std::string shown = list_entry_shown(c.stored);
        EXPECT_NE(again.find("= \"" + shown + "\""), std::string::npos) << again;
        // Looks at the whole export, so the padding of the other list entries would be caught here
        // as well.
        EXPECT_EQ(again.find("= \" "), std::string::npos) << again;
        // A name without its padding must still count as fully carried; otherwise the export would
        // fall back to the raw section to keep the stored bytes.
        EXPECT_EQ(again.find("raw"), std::string::npos) << again;
        RadioRecord back{};
        ASSERT_TRUE(import_record(again, Format::Toml, "again", nullptr, back).ok());
        EXPECT_EQ(data_file_image(back), data_file_image(out));
        // Exporting what was read back gives the same text again, so repeated export and import
        // does not drift.
        EXPECT_EQ(export_record(back, Format::Toml), again);
    }
}

// One refusal at its root: a control head that is no entry of the list
// does not also refuse the nine memory keys that a keypad would have.
TEST(ListEntries, ARefusedControlHeadRefusesNothingElse) {
    std::string toml = std::string(HEAD) + "control_head = \"KEYBOARD\"\n";
    // Numbers 1 to 9 all exceed what STANDARD allows in the second half of this test, so checking
    // them against a fallback head would add refusals to the one expected.
    for (int k = 1; k <= 9; ++k)
        toml += "[[memory_key]]\nnumber = " + std::to_string(k) + "\ntype = \"C\"\nstored = \"1\"\n";
    RadioRecord out{};
    const ImportResult result = import_record(toml, Format::Toml, "in", nullptr, out);
    EXPECT_EQ(texts(result.refusals),
              (std::vector<std::string>{"in:5:1: radio control_head \"KEYBOARD\": not a control head STANDARD, "
                                        "ENHANCED or KEYPAD"}));
    // A head of the list with fewer keys still refuses the keys it lacks.
    toml =
        std::string(HEAD) + "control_head = \"standard\"\n[[memory_key]]\nnumber = 1\ntype = \"C\"\nstored = \"1\"\n";
    const ImportResult fewer = import_record(toml, Format::Toml, "in", nullptr, out);
    EXPECT_EQ(texts(fewer.refusals),
              (std::vector<std::string>{"in:9:1: memory key 1: beyond the control head's memory keys"}));
}

// ---------------------------------------------------------------- CHIRP columns

struct Row {
    std::string cells;  // after "Location,Name,Frequency,Duplex,Offset,Power"
};

ImportResult chirp(const std::string& rows, RadioRecord& out, const RadioRecord& base, bool skip = false) {
    ImportOptions options;
    options.skipRefused = skip;
    return import_record("Location,Name,Frequency,Duplex,Offset,Power\n" + rows, Format::ChirpCsv, "plan.csv", &base,
                         out, options);
}

// "Med" and an unknown word both end as "M" here, because M is also what the base holds. The
// warning count is what tells a word that was understood from a power that was merely kept.
TEST(ChirpPower, WordsAndLettersInAnyCaseGiveTheLetterWattsKeepTheChannels) {
    struct Case {
        const char* power;
        const char* letter;
        bool warned;
    };
    const Case cases[] = {
        {"High", "H", false}, {"high", "H", false}, {"Med", "M", false},  {"MID", "M", false},
        {"Low", "L", false},  {"low", "L", false},  {"l", "L", false},    {"X", "X", false},
        {"5.0W", "M", true},  {"50W", "M", true},   {"Turbo", "M", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power);
        RadioRecord base = v460(2);
        SET(base.txPower[0], "M");  // what a power this radio has no word for keeps
        RadioRecord out{};
        const ImportResult result = chirp(std::string("1,01,151.000000,,0.000000,") + c.power + "\n", out, base);
        ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
        EXPECT_STREQ(out.txPower[0], c.letter);
        size_t powerWarnings = 0;
        // Adds 1 for each warning that contains Power and an opening quote; other warnings of the
        // import are ignored.
        for (const std::string& w : result.warnings) powerWarnings += w.find("Power \"") != std::string::npos;
        EXPECT_EQ(powerWarnings, c.warned ? 1u : 0u);
    }
}

// Receive only (Tx 0) is CHIRP's Duplex "off" both ways; a channel with its
// transmitter off (Power X) goes as "off" too, its Tx frequency in Offset.
TEST(ChirpDuplex, OffBothWaysAndPowerXCarried) {
    // Covers the four combinations: channel 1 normal, channel 2 without a Tx frequency, channel 3
    // with Power X and a Tx frequency, channel 4 with both.
    RadioRecord r = v460(4);
    r.txFreqMHz[1] = 0.0;    // receive only
    SET(r.txPower[2], "X");  // transmitter off, Tx frequency kept
    r.txFreqMHz[2] = 155.6;
    SET(r.txPower[3], "X");
    r.txFreqMHz[3] = 0.0;  // both
    const std::string exported = export_record(r, Format::ChirpCsv);
    // The leading line break ties the match to the start of a row, so "2,02" cannot match inside
    // another one. The strings end before the Power column; the read-back below checks that the X
    // of channels 3 and 4 survives.
    EXPECT_NE(exported.find("\r\n2,02,151.012500,off,0.000000,"), std::string::npos) << exported;
    EXPECT_NE(exported.find("\r\n3,03,151.025000,off,155.600000,"), std::string::npos) << exported;
    EXPECT_NE(exported.find("\r\n4,04,151.037500,off,0.000000,"), std::string::npos) << exported;
    RadioRecord back{};
    const RadioRecord base = v460(4);
    // With Duplex "off" the Power decides how Offset is read: channel 3 has X, so 155.6 comes back
    // as its Tx frequency, while channels 2 and 4 come back with Tx 0.
    const ImportResult result = import_record(exported, Format::ChirpCsv, "x", &base, back);
    ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.rxFreqMHz[i], r.rxFreqMHz[i]);
        EXPECT_EQ(back.txFreqMHz[i], r.txFreqMHz[i]);
        EXPECT_STREQ(back.txPower[i], r.txPower[i]);
    }
    // CHIRP's own "off" (its Offset left from a repeater) is receive only.
    RadioRecord out{};
    // Power is High, not X, so the 0.6 in Offset must be dropped: neither a Tx of 0.6 nor a shift
    // to 151.6 may result.
    ASSERT_TRUE(chirp("1,01,151.000000,off,0.600000,High\n", out, base).ok());
    EXPECT_EQ(out.txFreqMHz[0], 0.0);
    EXPECT_STREQ(out.txPower[0], "H");
}

TEST(ChirpDuplex, SplitWithoutOffsetIsRefusedWithItsLine) {
    const RadioRecord base = v460(2);
    // An empty cell and a written zero have to be treated alike, since neither names a Tx
    // frequency.
    for (const char* offset : {"", "0.000000"}) {
        SCOPED_TRACE(offset);
        RadioRecord out{};
        const ImportResult result =
            chirp("1,01,151.000000,,0.000000,H\n2,02,151.012500,split," + std::string(offset) + ",H\n", out, base);
        EXPECT_EQ(
            texts(result.refusals),
            (std::vector<std::string>{"plan.csv:3: channel 2 Duplex split: split needs the Tx frequency in Offset"}));
    }
}

struct LocationCase {
    const char* name;
    std::string rows;  // Location,Frequency
    bool skip;
    // Its size is also the channel count the import must arrive at.
    std::vector<double> channels;  // Rx of channel 1, 2, ...
    std::string warning;           // the numbering warning, empty: none
};
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class ChirpLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ChirpLocations, ChannelsFollowTheLocationOrderAndOneWarningTellsTheNumbering) {
    const LocationCase& c = GetParam();
    // Has one channel while the plans have up to four, so the count must come from the rows taken
    // and not from the base.
    const RadioRecord base = v460(1);
    ImportOptions options;
    options.skipRefused = c.skip;
    RadioRecord out{};
    const ImportResult result =
        import_record("Location,Frequency,Tone\n" + c.rows, Format::ChirpCsv, "plan.csv", &base, out, options);
    ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
    // Must stop the test on a wrong count, before the loop compares frequencies channel by
    // channel.
    ASSERT_EQ(out.channelCount, static_cast<int>(c.channels.size()));
    for (size_t i = 0; i < c.channels.size(); ++i) EXPECT_EQ(out.rxFreqMHz[i], c.channels[i]) << i;
    // Collects just the numbering warnings, so others do not disturb the comparison. Comparing the
    // collected list with a list of one also fails if the warning is given once per channel.
    std::vector<std::string> numbering;
    for (const std::string& w : result.warnings)
        if (w.find("in the order of their Locations") != std::string::npos) numbering.push_back(w);
    // Indexing numbering[0] is fine here because googletest evaluates the streamed message only
    // when the check fails, and then the list has an entry.
    if (c.warning.empty())
        EXPECT_TRUE(numbering.empty()) << numbering[0];
    else
        EXPECT_EQ(numbering, std::vector<std::string>{c.warning});
}

// A channel's number is the rank of its Location among the rows that were taken. With Locations 1,
// 2, 5 and 9 the ranks are 1 to 4, so 5 becomes channel 3 and 9 becomes channel 4: two differ. Row
// order alone causes no warning. In the skipped-row case Location 3 is refused for its DTCS tone,
// so Location 4 moves up to channel 3.
INSTANTIATE_TEST_SUITE_P(
    Plans, ChirpLocations,
    ::testing::Values(
        LocationCase{
            "Locations 1 up in order", "1,151.0,\n2,151.0125,\n3,151.025,\n", false, {151.0, 151.0125, 151.025}, ""},
        LocationCase{"Locations 1 up out of order",
                     "3,151.025,\n1,151.0,\n2,151.0125,\n",
                     false,
                     {151.0, 151.0125, 151.025},
                     ""},
        LocationCase{"Locations from 0",
                     "0,151.0,\n1,151.0125,\n",
                     false,
                     {151.0, 151.0125},
                     "plan.csv: channels numbered 1 to 2 in the order of their Locations; 2 differ from its Location "
                     "(Location 0 is channel 1, Location 1 is channel 2)"},
        LocationCase{"a gap",
                     "1,151.0,\n2,151.0125,\n5,151.025,\n9,151.0375,\n",
                     false,
                     {151.0, 151.0125, 151.025, 151.0375},
                     "plan.csv: channels numbered 1 to 4 in the order of their Locations; 2 differ from its Location "
                     "(Location 5 is channel 3, Location 9 is channel 4)"},
        LocationCase{"a refused row left out",
                     "2,151.0125,\n1,151.0,\n3,151.025,DTCS\n4,151.0375,\n",
                     true,
                     {151.0, 151.0125, 151.0375},
                     "plan.csv: channels numbered 1 to 3 in the order of their Locations; 1 differs from its Location "
                     "(Location 4 is channel 3)"},
        LocationCase{"many moved, the first three named",
                     "0,151.0,\n1,151.0125,\n2,151.025,\n3,151.0375,\n",
                     false,
                     {151.0, 151.0125, 151.025, 151.0375},
                     "plan.csv: channels numbered 1 to 4 in the order of their Locations; 4 differ from its Location "
                     "(Location 0 is channel 1, Location 1 is channel 2, Location 2 is channel 3, ...)"}));

TEST(ChirpLocations, ALocationThatIsNoneOrGivenTwiceIsRefused) {
    const RadioRecord base = v460(1);
    RadioRecord out{};
    const ImportResult result = import_record("Location,Frequency\n1,151.0\nA,151.0125\n1,151.025\n-2,151.0\n",
                                              Format::ChirpCsv, "plan.csv", &base, out);
    EXPECT_EQ(texts(result.refusals), (std::vector<std::string>{
                                          "plan.csv:3: row 2 Location A: not a whole number from 0",
                                          "plan.csv:4: row 3 Location 1: given twice",
                                          "plan.csv:5: row 4 Location -2: not a whole number from 0",
                                      }));
}

// ---------------------------------------------------------------- JSON keys given twice

TEST(JsonKeys, AKeyGivenTwiceInOneObjectIsRefusedWithItsLine) {
    // The position is that of the second occurrence, at its opening quote: 3:3 in the first case.
    struct Case {
        const char* json;
        std::string refusal;  // empty: taken
    };
    const Case cases[] = {
        {"{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25,\n"
         "  \"channel_count\": 1,\n  \"channel_count\": 2}}",
         "in:3:3: the key \"channel_count\" is given twice in one object"},
        {"{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25},\n \"radio\": {}}",
         "in:2:2: the key \"radio\" is given twice in one object"},
        // Written another way, the same key.
        {"{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25, \"m\\u006fdel\": \"V410\"}}",
         "in:1:53: the key \"model\" is given twice in one object"},
        // The same name in two objects is two keys.
        {"{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25, \"channel_count\": 2},\n"
         " \"channel\": [{\"number\": 1, \"rx_mhz\": 151.0}, {\"number\": 2, \"rx_mhz\": 151.0125}]}",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        RadioRecord out{};
        const ImportResult result = import_record(c.json, Format::Json, "in", nullptr, out);
        if (c.refusal.empty()) {
            EXPECT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
        } else {
            // A repeated key makes the whole text unreadable instead of refusing one field, so
            // neither of the two values is picked and no further refusals follow.
            EXPECT_FALSE(result.readable);
            EXPECT_EQ(texts(result.refusals), std::vector<std::string>{c.refusal});
        }
    }
}

// ---------------------------------------------------------------- control bytes of a plan

TEST(ControlBytes, AreShownEscapedInEveryRefusalAndWarning) {
    // The CSV and CHIRP cases need it for the radio settings, and it supplies the display code and
    // power that the warnings say the channel keeps.
    const RadioRecord base = v460(2);
    struct Case {
        const char* name;
        Format format;
        std::string input;
        std::string expected;  // a refusal or warning, escaped
    };
    const Case cases[] = {
        {"CSV display cell", Format::Csv, std::string(CSV_HEADER) + "\n1,151.0,151.0,0,0,H,\x1b]0;pwned\x07\n",
         "in:2: channel 1 display \\x1b]0;pwned\\x07: not two display characters of 0..9, A, b, c, h, E, _"},
        {"CHIRP Name", Format::ChirpCsv, std::string("Location,Name,Frequency\n1,\x1b[2J\x07,151.0\n"),
         "in: Name \"\\x1b[2J\\x07\" is no display code of this radio; the channel keeps its display code (1 row)"},
        {"CHIRP Power", Format::ChirpCsv, std::string("Location,Frequency,Power\n1,151.0,\x1b[31m\n"),
         "in: Power \"\\x1b[31m\" is not High, Med, Low, H, M, L or X; the channel keeps its power (1 row)"},
        {"TOML text", Format::Toml, std::string(HEAD) + "[selcall]\nani_code = \"\\u001b2345\"\n",
         "in:6:1: selcall ani_code \"\\x1b2345\": the first tone is not a digit 0..9"},
        {"JSON key", Format::Json, "{\"radio\": {\"model\": \"V460\", \"\\u0007bell\": 1}}",
         "in:1:29: radio \\x07bell: no such field"},
        {"a NUL in a CSV cell", Format::Csv,
         std::string(CSV_HEADER) + "\n1,151.0,151.0,0,0,H" + std::string(1, '\0') + ",01\n",
         "in:2: channel 1 power H\\x00: not a power letter H, M, L or X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadioRecord out{};
        const ImportResult result = import_record(c.input, c.format, "in", &base, out);
        std::vector<std::string> all = texts(result.refusals);
        // A control byte may end up in a refusal or in a warning depending on the column, so both
        // are searched together.
        all.insert(all.end(), result.warnings.begin(), result.warnings.end());
        bool found = false;
        for (const std::string& t : all) {
            found = found || t == c.expected;
            // Checks each message, not just the expected one, for bytes below 0x20. The cast
            // matters where char is signed: there a UTF-8 byte such as 0xc3 would be negative and
            // wrongly count as a control byte.
            for (char ch : t) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << t;
        }
        EXPECT_TRUE(found) << "missing: " << c.expected << "\nhave:\n" << ::testing::PrintToString(all);
    }
}

TEST(ControlBytes, EscapeControlWritesEachAsItsHexEscape) {
    // The two bytes of a printable UTF-8 character pass unchanged, so escaping must not treat
    // every byte from 0x80 up as a control.
    EXPECT_EQ(escape_control("plain text, UTF-8 \xc3\xa9"), "plain text, UTF-8 \xc3\xa9");
    // The explicit length 7 counts ESC, [, 2, J, BEL, newline and DEL; the NUL is appended
    // separately. Newline is escaped too, which keeps a message on one line.
    EXPECT_EQ(escape_control(std::string("\x1b[2J\x07\n\x7f", 7) + std::string(1, '\0')),
              "\\x1b[2J\\x07\\x0a\\x7f\\x00");
    // U+009B is a control character encoded as two bytes, and both are written as escapes. The
    // literal is split because a hex escape takes as many hex digits as follow, so the 1 would
    // otherwise be read as part of \x9b.
    EXPECT_EQ(escape_control("C1 \xc2\x9b"
                             "1m"),
              "C1 \\xc2\\x9b1m");
}

}  // namespace
