// The configuration as text and back: data file -> TOML / JSON -> data file
// byte for byte over the file versions, the refusals with their messages,
// the channel table as CSV and CHIRP CSV, and the field-by-field comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/export_csv.h"
#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "config/record_diff.h"

namespace {

// The whole field is cleared before the text goes in, since these tests compare records as file
// bytes and leftovers behind the terminator would count as differences.
void text(char* field, size_t size, const char* value) {
    std::memset(field, 0, size);
    // snprintf cuts the value to size - 1 characters and ends it with a NUL, so a field filled
    // through here keeps its terminator.
    std::snprintf(field, size, "%s", value);
}
// A macro, because sizeof must see the array itself. Given a pointer it would yield the pointer's
// size and clear or cut the wrong number of bytes.
#define SET(field, value) text(field, sizeof(field), value)

// The braces zero the record before the defaults go in, so a field that default_record left alone
// would still have a fixed value in byte comparisons.
RadioRecord defaults() {
    RadioRecord r{};
    default_record(r);
    return r;
}

// A V460 as a technician sets one up: channels, groups, keys, selcall.
RadioRecord working_v460() {
    RadioRecord r = defaults();
    SET(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.txTimerSec = 120;
    r.channelCount = 12;
    for (int i = 0; i < 12; ++i) {
        // Rounding to five decimals gives the double that the printed decimal also reads back as,
        // so later tests can compare with exact equality. The first channel, 151.00625 MHz, is
        // 24161 steps of 6.25 kHz, and each next channel lies two steps higher.
        r.rxFreqMHz[i] = std::round((151.00625 + 0.0125 * i) * 1e5) / 1e5;
        // Channels 1, 4, 7 and 10 transmit 4.6 MHz above their Rx, so channel 1 gets 155.60625
        // MHz; the others transmit where they receive. 4.6 MHz is 736 steps of 6.25 kHz, so the
        // sums stay on the raster.
        r.txFreqMHz[i] = std::round((151.00625 + 0.0125 * i + (i % 3 == 0 ? 4.6 : 0.0)) * 1e5) / 1e5;
    }
    // The first three channels hold a tone both ways, a Tx tone only and an Rx tone only. The
    // CHIRP export test expects a different Tone entry for each, so changing these values breaks
    // it.
    r.ctcssRxHz[0] = 67.0;
    r.ctcssTxHz[0] = 67.0;
    r.ctcssTxHz[1] = 123.0;
    r.ctcssRxHz[2] = 250.3;
    // The hand-written CHIRP plan relies on this: its fourth row has an unknown power and must
    // keep the L of channel 4 from the base.
    SET(r.txPower[3], "L");
    SET(r.txPower[4], "X");
    SET(r.displayCode[5], "Ab");
    r.groupCount = 2;
    r.groupMembers[0][0] = 1;
    r.groupMembers[0][1] = 2;
    r.groupMembers[1][0] = 5;
    // Channel 12 is the last one in use. Any import that shortens the channel table therefore
    // breaks group 2, which several refusal and warning cases depend on.
    r.groupMembers[1][1] = 12;
    // Only group 2 gets a default Tx here. Group 1 keeps the one from default_record, so emptying
    // its members makes that default invalid, as the last test in this file does.
    r.groupDefaultTx[1] = 12;
    SET(r.groupType[1], "B");
    r.groupPolSec[1] = 120;
    // The name is stored with two leading spaces. The TOML export is expected to show it without
    // them, and an import has to restore them for the bytes to match.
    SET(r.controlHeadName, "  KEYPAD");
    // Name and index are separate fields of the record, so they have to be set together; index 2
    // is the head with nine keys.
    r.controlHead = 2;
    SET(r.memoryKeys[1].type, "G");
    SET(r.memoryKeys[1].number, "2");
    r.memoryKeys[2].writeProtected = 1;
    r.selcallActive = 1;
    SET(r.fleetPrefix, "12");
    SET(r.aniCode, "12345");
    r.toneBlanking = 0;
    r.quietDelaySec = 45;
    return r;
}

// working_v460 with its second group on channels that a table of `channels`
// rows (2 or more) holds, so that a channel import of that many rows leaves a
// configuration that can be programmed.
RadioRecord working_v460_groups_within(int channels) {
    // Only group 2 needs moving, since group 1 uses channels 1 and 2. For 3 channels, group 2
    // becomes 1 and 3 with default Tx 3.
    RadioRecord r = working_v460();
    r.groupMembers[1][0] = 1;
    r.groupMembers[1][1] = static_cast<int16_t>(channels);
    r.groupDefaultTx[1] = static_cast<int16_t>(channels);
    return r;
}

// What a data file saved from `r` holds in its first `size` bytes.
std::vector<uint8_t> file_of(const RadioRecord& r, size_t size) {
    const auto image = encode_record(r);
    std::vector<uint8_t> bytes(image.begin(), image.end());
    // A size below the image's length cuts it instead, so the same helper makes the short files.
    // The filler is not zero, so that trailing bytes taken for data would show up.
    bytes.resize(size, 0x5A);  // a longer file: bytes past the last block
    return bytes;
}

// The record is built by a function rather than stored, and each case pairs it with a file length,
// so the same working_v460 serves as a full, a long and several truncated files.
struct RoundTrip {
    const char* name;
    std::function<RadioRecord()> make;
    size_t size;     // bytes of the file
    bool expectRaw;  // the export needs its raw section
};
// GoogleTest finds this function by argument lookup and prints the name and size in place of the
// raw bytes of the parameter.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name << " (" << c.size << " bytes)"; }

RadioRecord with_reserved_bytes() {
    RadioRecord r = working_v460();
    // The factor 7 is odd, so the values run through all 256 bytes before they repeat, and a byte
    // moved by one place shows. They start at 1, 8, 15 and wrap at index 37, where 260 becomes 4.
    for (size_t i = 0; i < sizeof r.reservedBlock; ++i) r.reservedBlock[i] = static_cast<uint8_t>(i * 7 + 1);
    r.reservedChannelArea[0] = 0xFF;
    // Single bytes far apart in an otherwise untouched area show that the export keeps the offset
    // of each one, not just a leading run.
    r.reservedChannelArea[2399] = 0x01;
    r.reservedOptions[109] = 0x80;
    // A negative value checks that the sign survives the way through the file bytes and the text.
    r.reservedFlags[1] = -1;
    r.reservedWord = 77;
    SET(r.radioVersion, "307");
    r.specFlag = 0;
    r.rxFreqMHz[120] = 150.0;           // a channel beyond the count and the table
    SET(r.memoryKeys[8].number, "99");  // a key the control head does not have... it has 9: beyond none
    // memcpy is needed because SET would stop at the first NUL. As text the field reads AB; the
    // bytes behind it, of which the last is the literal's own NUL, can come back only through the
    // raw section.
    std::memcpy(r.remoteReset, "AB\0ORE\0\xFF\x01", 10);  // bytes after the terminator
    SET(r.groupDisplay[15], "Ec");                        // a group beyond the count
    return r;
}

// These values are ones a load takes but the tables of the text formats would refuse, so the
// export must hand them over as raw bytes instead of dropping or correcting them.
RadioRecord damaged_but_loadable() {
    RadioRecord r = working_v460();
    SET(r.txPower[2], "Z");
    r.rxFreqMHz[6] = 151.0031;     // off the raster
    r.txFreqMHz[7] = 999999999.0;  // more than the commands carry
    // A NaN is not equal to itself, so comparing fields would fail even after a perfect round
    // trip. The test compares the file images byte by byte instead.
    r.ctcssRxHz[8] = std::nan("");
    SET(r.displayCode[9], "x");
    r.toneBlanking = 2;         // neither yes nor no
    r.groupMembers[1][2] = 40;  // a member past the channel count
    r.memoryKeys[0].type[0] = 'Q';
    // The two letters fill the type field completely, so a reader that looked for a terminator
    // would run on into the next field.
    r.memoryKeys[0].type[1] = 'q';  // no terminator
    return r;
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

// The path is file, record, text, record, file, and then text once more. Both ends are compared,
// since the bytes alone would not show an export that depends on something besides the record.
TEST_P(RoundTrips, DataFileThroughTomlAndJsonGivesBackEveryByte) {
    const RoundTrip& c = GetParam();
    const std::vector<uint8_t> file = file_of(c.make(), c.size);
    RadioRecord loaded{};
    int blocks = 0;
    // The load also reports how many blocks the file held. That number goes with the record
    // through export and import so that a short file comes back just as short.
    ASSERT_TRUE(record_from_data_file(file, loaded, blocks));
    // The image covers whole blocks only. It is compared with the start of the file because a
    // partial block or trailing bytes are not kept.
    const std::vector<uint8_t> held = data_file_image(loaded, blocks);
    // The length is asserted first because std::equal below reads as many bytes from the file as
    // the image has.
    ASSERT_LE(held.size(), file.size());
    ASSERT_TRUE(std::equal(held.begin(), held.end(), file.begin()));

    for (Format format : {Format::Toml, Format::Json}) {
        SCOPED_TRACE(format == Format::Toml ? "TOML" : "JSON");
        const std::string exported = export_record(loaded, format, blocks);
        // The search is for the letters anywhere in the text, so a field name or value containing
        // "raw" would upset the cases that expect none.
        EXPECT_EQ(exported.find("raw") != std::string::npos, c.expectRaw) << exported;
        RadioRecord back{};
        // With a null base the text has to supply the whole configuration; nothing of the loaded
        // record can fill a gap in the export unnoticed.
        const ImportResult result = import_record(exported, format, "export", nullptr, back);
        for (const auto& r : result.refusals) ADD_FAILURE() << r.text();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.blocks, blocks);
        // The block count the import read from the text is used here, not the one from the load,
        // so the written length depends on the text alone.
        const std::vector<uint8_t> again = data_file_image(back, result.blocks);
        ASSERT_EQ(again.size(), held.size());
        // Comparing one byte at a time stops at the first difference and gives its offset, which
        // leads to the field concerned.
        for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(again[i], held[i]) << "byte " << i << " of\n" << exported;
        // The text written again from what came back is the same text.
        EXPECT_EQ(export_record(back, format, result.blocks), exported);
    }
}

// The sizes cover whole files, whole blocks and blocks cut partway. A part of block 2 or 3 is
// tolerated and ignored, so those cases expect no raw section.
INSTANTIATE_TEST_SUITE_P(
    Files, RoundTrips,
    ::testing::Values(RoundTrip{"working", working_v460, DATA_FILE_SIZE, false},
                      RoundTrip{"working, extra bytes after the blocks", working_v460, DATA_FILE_SIZE + 100, false},
                      RoundTrip{"block 1 only", working_v460, BLOCK1_SIZE, false},
                      RoundTrip{"block 1 and some of block 2", working_v460, BLOCK1_SIZE + 500, false},
                      RoundTrip{"blocks 1 and 2", working_v460, BLOCK1_SIZE + BLOCK2_SIZE, false},
                      RoundTrip{"blocks 1 and 2 and some of block 3", working_v460, BLOCK1_SIZE + BLOCK2_SIZE + 100,
                                false},
                      RoundTrip{"blocks 1 to 3", with_reserved_bytes, BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE, true},
                      RoundTrip{"reserved bytes set", with_reserved_bytes, DATA_FILE_SIZE, true},
                      RoundTrip{"damaged but loadable", damaged_but_loadable, DATA_FILE_SIZE, true},
                      RoundTrip{"groups on a radio of one channel, a count the tables cannot give",
                                [] {
                                    // No reserved byte is set here. The raw section is needed
                                    // because groups on channels up to 12 contradict a table of
                                    // one channel.
                                    RadioRecord r = working_v460();
                                    r.channelCount = 1;
                                    return r;
                                },
                                DATA_FILE_SIZE, true},
                      RoundTrip{"a V480 with its default rest",
                                [] {
                                    RadioRecord r = defaults();
                                    SET(r.modelName, "V480");
                                    r.synthStepKHz = 10.0;
                                    // 450.0125 MHz is 36001 steps of 12.5 kHz, though not a
                                    // multiple of the stored 10 kHz step; the V480 accepts either.
                                    r.rxFreqMHz[0] = 450.0125;
                                    return r;
                                },
                                DATA_FILE_SIZE, false}));

TEST(Export, FilesTheLoadWouldRefuseGiveNoConfiguration) {
    // The sizes are an empty file, one byte short of block 1, one byte into the last block and one
    // byte short of the end. Unlike blocks 2 and 3, a last block that has begun must be complete.
    for (size_t size : {size_t{0}, BLOCK1_SIZE - 1, BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE + 1, DATA_FILE_SIZE - 1}) {
        RadioRecord r{};
        int blocks = -1;
        EXPECT_FALSE(record_from_data_file(file_of(working_v460(), size), r, blocks)) << size;
    }
}

TEST(Export, TomlNamesEachValueWithItsFormLabelAndShowsOnlyWhatIsInUse) {
    const std::string toml = export_record(working_v460(), Format::Toml);
    // This is channel 2, one spacing of 0.0125 above 151.00625 and without the 4.6 MHz shift. The
    // blank in the search text makes sure that no further digits follow.
    EXPECT_NE(toml.find("\ntx_mhz = 151.01875 "), std::string::npos) << toml;
    EXPECT_NE(toml.find("# Tx freq [MHz]"), std::string::npos);
    EXPECT_NE(toml.find("control_head = \"KEYPAD\""), std::string::npos) << "a list's entry without its padding";
    EXPECT_NE(toml.find("members = [5, 12]"), std::string::npos);
    EXPECT_NE(toml.find("tone_blanking = false"), std::string::npos);
    // Keys and groups are numbered as well, but they end at 9 and 2, so 12 can only come from the
    // channel table.
    EXPECT_NE(toml.find("number = 12"), std::string::npos);
    EXPECT_EQ(toml.find("number = 13"), std::string::npos);  // 12 channels, 9 keys, 2 groups
    EXPECT_EQ(toml.find("raw"), std::string::npos);
}

TEST(Export, AFileOfOneBlockExportsOnlyWhatItHolds) {
    // The record itself is complete; the last argument alone limits the export to what a file of
    // one block can hold.
    const std::string json = export_record(working_v460(), Format::Json, 1);
    EXPECT_NE(json.find("\"channel\""), std::string::npos);
    // All of these belong to later blocks. Writing them would present defaults as if the file had
    // contained them.
    for (const char* absent : {"\"group\"", "\"memory_key\"", "\"selcall\"", "\"options\"", "control_head"})
        EXPECT_EQ(json.find(absent), std::string::npos) << absent;
    EXPECT_NE(json.find("\"file_blocks\": 1"), std::string::npos);
}

// ---------------------------------------------------------------- refusals

constexpr const char* V460_HEAD = "[radio]\nmodel = \"V460\"\nsynth_step_khz = 6.25\nchannel_count = 2\n";

struct Refusal {
    const char* name;
    Format format;
    std::string input;
    // The list must match completely, so a second message for the same mistake fails a case just
    // as a missing one does.
    std::vector<std::string> messages;  // every refusal, in order
    // False means that the input could not be taken apart at all, for instance broken TOML or a
    // missing CSV header. Refused values in a well-formed input leave it true.
    bool readable = true;
};
// This names the case in the test output instead of dumping the input, which for the deeply nested
// JSON is 100000 brackets long.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameInputLineFieldValueAndRule) {
    const Refusal& c = GetParam();
    // The target starts out filled, not empty, so that a refused import that had already written
    // some of its values would be noticed.
    RadioRecord out = working_v460();
    const RadioRecord before = out;
    // The channel formats take the rest of the configuration from this base. TOML does not: the
    // case without a model is refused although the base is a V460.
    const RadioRecord base = working_v460();
    const ImportResult result = import_record(c.input, c.format, "in", &base, out);
    std::vector<std::string> texts;
    for (const auto& r : result.refusals) texts.push_back(r.text());
    // The texts are gathered and compared as one list, which checks their order and number
    // together and prints both lists on a mismatch.
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(result.readable, c.readable);
    EXPECT_FALSE(result.ok());
    // The encoded images are compared because the struct itself may have padding between its
    // fields, whose bytes mean nothing.
    EXPECT_EQ(std::memcmp(encode_record(out).data(), encode_record(before).data(), DATA_FILE_SIZE), 0)
        << "a refused import leaves the configuration as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusals,
    ::testing::Values(
        Refusal{"off the raster",
                Format::Toml,
                std::string(V460_HEAD) + "\n[[channel]]\nnumber = 2\ntx_mhz = 151.003\n",
                {"in:8:1: channel 2 tx_mhz 151.003: not a multiple of the 5 or 6.25 kHz step"}},
        Refusal{"every refusal of the input, not just the first",
                Format::Toml,
                std::string(V460_HEAD) +
                    "\n[[channel]]\nnumber = 1\nrx_mhz = 1000.0\nctcss_tx_hz = 67.1\npower = \"Q\"\n"
                    "\n[[channel]]\nnumber = 3\nrx_mhz = 151.0\n",
                {"in:8:1: channel 1 rx_mhz 1000.0: cannot be programmed into the radio (0, or 10 to below 1000 MHz)",
                 "in:9:1: channel 1 ctcss_tx_hz 67.1: not a tone of the CTCSS tone list",
                 "in:10:1: channel 1 power \"Q\": not a power letter H, M, L or X",
                 "in:14:1: channel 3: beyond the channel count"}},
        Refusal{"a value of the wrong kind and a field that does not exist",
                Format::Toml,
                std::string(V460_HEAD) + "tx_timer_sec = \"long\"\ncolour = 3\n",
                {"in:5:1: radio tx_timer_sec \"long\": not a whole number", "in:6:1: radio colour: no such field"}},
        Refusal{"a text too long for its field",
                Format::Toml,
                std::string(V460_HEAD) + "[selcall]\nani_code = \"123456789\"\n",
                {"in:6:1: selcall ani_code \"123456789\": longer than 7 characters"}},
        Refusal{"selcall codes and group values by the forms' rules",
                Format::Toml,
                std::string(V460_HEAD) + "group_count = 1\n[selcall]\nani_code = \"A2345\"\nauxcall_code = \"12G45\"\n"
                                         "[[group]]\nnumber = 1\nmembers = [1, 3]\ndefault_tx = 2\nvote = 3\n",
                {"in:7:1: selcall ani_code \"A2345\": the first tone is not a digit 0..9",
                 "in:8:1: selcall auxcall_code \"12G45\": a tone other than G after a G",
                 "in:11:1: group 1 members [1,3]: not a channel in use",
                 "in:12:1: group 1 default_tx 2: not a member of the group", "in:13:1: group 1 vote 3: not 1 or 2"}},
        Refusal{"selcall parameters by the forms' rules",
                Format::Toml,
                std::string(V460_HEAD) +
                    "[selcall]\nalert_duration_sec = 651\nani_position = \"LQR\"\nani_suppress_sec = -1\n"
                    "defer_hold_sec = 700\next_alert_delay_sec = 651\next_alert_duration_sec = 999\n"
                    "group_display_hold_sec = 651\ngroup_format = \"SIGTECH\"\nlead_in_delay_ms = 30\n"
                    "lead_in_tone = \"G\"\nmax_status_digit = 0\ntone_period_ms = 25\ntone_set = \"CCIR2\"\n",
                {"in:6:1: selcall alert_duration_sec 651: not 0 to 650",
                 "in:7:1: selcall ani_position \"LQR\": not positions L, T or R",
                 "in:8:1: selcall ani_suppress_sec -1: not 0 to 650",
                 "in:9:1: selcall defer_hold_sec 700: not 0 to 650",
                 "in:10:1: selcall ext_alert_delay_sec 651: not 0 to 650",
                 "in:11:1: selcall ext_alert_duration_sec 999: not 0 to 650",
                 "in:12:1: selcall group_display_hold_sec 651: not 0 to 650",
                 "in:13:1: selcall group_format \"SIGTECH\": not a group format SIGTEC or INTERNAT",
                 "in:14:1: selcall lead_in_delay_ms 30: not 0 to 2540 in steps of 20",
                 "in:15:1: selcall lead_in_tone \"G\": not a tone 0..9, A..F or X for none",
                 "in:16:1: selcall max_status_digit 0: not 1 to 9",
                 "in:17:1: selcall tone_period_ms 25: not a tone period of 20, 33, 40, 50, 60, 70 or 100 ms",
                 "in:18:1: selcall tone_set \"CCIR2\": not a tone set EEA, ZVEI-I, ZVEI-II, PZVEI, CCIR, NATEL, EIA or "
                 "DZVEI"}},
        Refusal{"selcall identity codes by the flags their tests read",
                Format::Toml,
                std::string(V460_HEAD) +
                    "[selcall]\nani_enabled = true\nani_code = \"\"\nsend_key = true\ntxcall_code = \"1234\"\n"
                    "emergency_not_priority = true\nemergency_code = \"\"\nauto_ack_code = \"12A45\"\n"
                    "rxdecode_code = \"\"\nfleet_prefix = \"1A\"\n",
                {"in:7:1: selcall ani_code \"\": fewer than 5 tones",
                 "in:9:1: selcall txcall_code \"1234\": fewer than 5 tones",
                 "in:11:1: selcall emergency_code \"\": an emergency code is needed",
                 "in:12:1: selcall auto_ack_code \"12A45\": not tones of 0..9 and G",
                 "in:13:1: selcall rxdecode_code \"\": fewer than 5 tones",
                 "in:14:1: selcall fleet_prefix \"1A\": not digits or X"}},
        Refusal{"memory keys by their type",
                Format::Toml,
                std::string(V460_HEAD) + "control_head = \"ENHANCED\"\n[selcall]\nfleet_prefix = \"12\"\n"
                                         "[[memory_key]]\nnumber = 1\ntype = \"C\"\nstored = \"3\"\n"
                                         "[[memory_key]]\nnumber = 2\ntype = \"S\"\nstored = \"13456\"\n"
                                         "[[memory_key]]\nnumber = 3\ntype = \"G\"\nstored = \"1\"\n",
                {"in:11:1: memory key 1 stored \"3\": not a channel in use",
                 "in:15:1: memory key 2 stored \"13456\": does not begin with the fleet prefix",
                 "in:19:1: memory key 3 stored \"1\": not a group in use"}},
        Refusal{"a value of a block that a shorter file does not hold",
                Format::Toml,
                std::string(V460_HEAD) + "file_blocks = 1\n[selcall]\nani_code = \"12345\"\n",
                {"in:7:1: selcall ani_code \"12345\": not held by a data file of 1 block"}},
        Refusal{"no model",
                Format::Toml,
                "[radio]\nchannel_count = 1\n",
                {"in: radio model: not a model V410, V460 or V480"}},
        Refusal{"TOML that does not parse",
                Format::Toml,
                "[radio\nmodel = 1\n",
                {"in:1:7: Error while parsing table header: expected ']', saw '\\n'"},
                false},
        Refusal{"JSON that does not parse",
                Format::Json,
                "{\n \"radio\": {\n  \"model\": \n}\n",
                {"in:4:1: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
                false},
        Refusal{"JSON with a number no double holds",
                Format::Json,
                "{\"radio\": {\"model\": \"V460\",\n  \"tx_timer_sec\": 1e9999}}\n",
                {"in:2:19: a number too large for any field: 1e9999"},
                false},
        Refusal{"JSON nested without end",
                Format::Json,
                "{\"radio\": " + std::string(100000, '['),
                {"in:1:42: nested deeper than any configuration"},
                false},
        Refusal{"JSON values by their line and column",
                Format::Json,
                "{\"radio\": {\"model\": \"V460\", \"synth_step_khz\": 6.25, \"tx_timer_sec\": 995,\n"
                "  \"channel_count\": 2},\n \"channel\": [{\"number\": 1}, {\"number\": 2,\n   \"power\": \"Q\"}]}",
                {"in:1:53: radio tx_timer_sec 995: not 0 to 990 in steps of 10",
                 "in:4:4: channel 2 power \"Q\": not a power letter H, M, L or X"}},
        Refusal{"CSV row off the raster",
                Format::Csv,
                std::string(CSV_HEADER) + "\n1,151.00625,151.00625,0,0,H,01\n2,151.0125,151.003,0,0,H,02\n",
                {"in:3: channel 2 tx_mhz 151.003: not a multiple of the 5 or 6.25 kHz step"}},
        Refusal{"CSV power, display and number",
                Format::Csv,
                std::string(CSV_HEADER) + "\n1,151.00625,151.00625,0,0,K,0B\n1,151.0125,151.0125,0,0,H,02\n",
                {"in:2: channel 1 power K: not a power letter H, M, L or X",
                 "in:2: channel 1 display 0B: not two display characters of 0..9, A, b, c, h, E, _",
                 "in:3: channel number 1: given twice"}},
        Refusal{"CSV without its header",
                Format::Csv,
                "1,151.00625,151.00625,0,0,H,01\n",
                {std::string("in:1: not the header ") + CSV_HEADER},
                false},
        Refusal{"CHIRP what this radio cannot do",
                Format::ChirpCsv,
                std::string(CHIRP_HEADER) +
                    "\n1,01,151.006250,split,,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,H,,,,,"
                    "\n2,02,151.006250,,0.000000,DTCS,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,H,,,,,"
                    "\n3,03,151.006250,,0.000000,Tone,69.3,88.5,023,NN,023,Tone->Tone,FM,5.00,,H,,,,,"
                    "\n4,04,151.006250,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,AM,5.00,,H,,,,,"
                    "\n5,05,446.006250,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,H,,,,,"
                    "\n6,06,151.003000,,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,FM,5.00,,H,,,,,"
                    "\n7,07,151.006250,,0.000000,Cross,88.5,88.5,023,NN,023,DTCS->Tone,FM,5.00,,H,,,,,\n",
                {"in:2: channel 1 Duplex split: split needs the Tx frequency in Offset",
                 "in:3: channel 2 Tone DTCS: DTCS is not a feature of this radio",
                 "in:4: channel 3 ctcss_tx_hz 69.3: not a tone of the CTCSS tone list",
                 "in:5: channel 4 Mode AM: not FM or NFM", "in:6: channel 5 rx_mhz 446.00625: outside the V460 band",
                 "in:6: channel 5 tx_mhz 446.00625: outside the V460 band",
                 "in:7: channel 6 rx_mhz 151.003: not a multiple of the 5 or 6.25 kHz step",
                 "in:7: channel 6 tx_mhz 151.003: not a multiple of the 5 or 6.25 kHz step",
                 "in:8: channel 7 CrossMode DTCS->Tone: DTCS is not a feature of this radio"}},
        // The whole configuration as programming tests it: the base's groups
        // and keys must still find their channels.
        Refusal{"CSV table shorter than a group's members",
                Format::Csv,
                std::string(CSV_HEADER) + "\n1,151.00625,151.00625,0,0,H,01\n2,151.0125,151.0125,0,0,H,02\n",
                {"in: Error, Group 2 has an invalid member."}},
        Refusal{"CHIRP table shorter than a group's members",
                Format::ChirpCsv,
                std::string("Location,Frequency\n0,151.006250\n1,151.012500\n2,151.018750\n"),
                {"in: Error, Group 2 has an invalid member."}},
        Refusal{"TOML selcall code in a key with selcall off",
                Format::Toml,
                std::string(V460_HEAD) +
                    "control_head = \"  KEYPAD\"\nselcall_active = false\n[selcall]\nfleet_prefix = \"12\"\n"
                    "[[memory_key]]\nnumber = 1\ntype = \"S\"\nstored = \"12345\"\n",
                {"in: Error, Selcall not active but memory 1 stores selcall code"}},
        Refusal{"CHIRP a quote left open",
                Format::ChirpCsv,
                std::string(CHIRP_HEADER) + "\n1,\"01,151.006250\n",
                {"in:2: a quoted field is not closed"},
                false}));

TEST(Refusals, MoreThanAHundredChirpRowsAreRefusedFromTheFirstRowTooMany) {
    std::string csv = "Location,Frequency\n";
    for (int i = 0; i < 102; ++i) csv += std::to_string(i) + ",151.000000\n";
    const RadioRecord base = working_v460();
    RadioRecord out{};
    const ImportResult result = import_record(csv, Format::ChirpCsv, "big.csv", &base, out);
    std::vector<std::string> texts;
    for (const auto& r : result.refusals) texts.push_back(r.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"big.csv:102: row 101 Location 100: more than 100 channels",
                                               "big.csv:103: row 102 Location 101: more than 100 channels"}));
}

TEST(Refusals, ChannelsWithoutABaseNeedAModel) {
    // The record stays zeroed, and no base is given, so neither of them can supply the model that
    // the raster and band tests need.
    RadioRecord out{};
    const std::string csv = std::string(CSV_HEADER) + "\n1,151.00625,151.00625,0,0,H,01\n";
    // The channel table has no column for the model, so the import can only refuse. One message
    // for the whole input is expected, not one per row.
    ImportResult result = import_record(csv, Format::Csv, "plan.csv", nullptr, out);
    ASSERT_EQ(result.refusals.size(), 1u);
    EXPECT_EQ(result.refusals[0].text(), "plan.csv: a new configuration needs a model (--model)");
    ImportOptions options;
    // The same text passes once the option names a model.
    options.model = "V460";
    result = import_record(csv, Format::Csv, "plan.csv", nullptr, out, options);
    ASSERT_TRUE(result.ok());
    EXPECT_STREQ(out.modelName, "V460");
    // Only the model name was given, so the import has to derive the step that belongs to it.
    EXPECT_EQ(out.synthStepKHz, 6.25);
    EXPECT_EQ(out.rxFreqMHz[0], 151.00625);
    EXPECT_TRUE(check_imported_configuration(out).empty());
}

// ---------------------------------------------------------------- CSV and CHIRP CSV

TEST(Csv, ChannelTableRoundTripsAndReplacesTheBaseTable) {
    // Groups that point at channels 5 and 12 do not matter in this record: it is only exported as
    // a channel table, which carries no groups.
    RadioRecord plan = working_v460();
    plan.channelCount = 3;
    SET(plan.displayCode[2], "E_");
    const std::string csv = export_record(plan, Format::Csv);
    // Lines of the export end in a carriage return and a line feed, so the header is cut off at
    // that pair.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), CSV_HEADER);
    EXPECT_NE(csv.find("\r\n1,151.00625,155.60625,67.0,67.0,H,01\r\n"), std::string::npos) << csv;

    // The base has its groups on channels 1 to 3. With those of working_v460 the import would be
    // refused, because group 2 would lose its members.
    RadioRecord base = working_v460_groups_within(3);
    // The base has more channels than the table has rows, so the count of 3 below shows that the
    // table is replaced and not merged.
    base.channelCount = 12;
    RadioRecord out{};
    const ImportResult result = import_record(csv, Format::Csv, "plan.csv", &base, out);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(out.channelCount, 3);
    for (int i = 0; i < 3; ++i) {
        // Exact equality holds because the frequencies were rounded to five decimals when set, and
        // the table prints that many.
        EXPECT_EQ(out.rxFreqMHz[i], plan.rxFreqMHz[i]);
        EXPECT_EQ(out.txFreqMHz[i], plan.txFreqMHz[i]);
        EXPECT_EQ(out.ctcssRxHz[i], plan.ctcssRxHz[i]);
        EXPECT_STREQ(out.displayCode[i], plan.displayCode[i]);
    }
    EXPECT_EQ(out.groupCount, base.groupCount);  // the rest is the base's
    EXPECT_STREQ(out.aniCode, base.aniCode);
}

TEST(Csv, QuotedFieldsFollowRfc4180) {
    // The text covers a comma and a doubled quote inside quotes, a line break inside quotes, both
    // kinds of line end, an empty line and a last line without an end.
    const CsvText t = read_csv("a,\"b,c\",\"d\"\"e\"\r\n\"multi\nline\",x\n\nlast");
    ASSERT_TRUE(t.error.empty());
    // The empty line counts as a record of its own, which makes four and puts "last" at index 3.
    ASSERT_EQ(t.records.size(), 4u);
    EXPECT_EQ(t.records[0].fields, (std::vector<std::string>{"a", "b,c", "d\"e"}));
    EXPECT_EQ(t.records[1].fields, (std::vector<std::string>{"multi\nline", "x"}));
    EXPECT_EQ(t.records[1].line, 2);
    EXPECT_EQ(t.records[3].line, 5);
    // Writing is the reverse of reading: a field with a comma or a quote is wrapped in quotes, and
    // a quote inside it is doubled.
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
}

// Written by hand from CHIRP's published column list, as a shared plan comes:
// columns in another order, one missing, comments, names and powers of other radios.
constexpr const char* HAND_WRITTEN_CHIRP =
    "# Harbour plan, exported from another radio\r\n"
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode,TStep,Skip,Power,"
    "Comment\r\n"
    "0,SEA 01,156.050000,,0.000000,,88.5,88.5,023,NN,FM,12.50,,50W,Port ops\r\n"
    "1,12,156.600000,split,161.200000,Tone,67.0,88.5,023,NN,NFM,12.50,,L,\r\n"
    "# a note between rows\r\n"
    "2,Ab,156.800000,-,4.600000,TSQL,88.5,123.0,023,NN,FM,12.50,S,H,\"Calling, distress\"\r\n"
    "3,SEA 04,157.000000,+,4.600000,Cross,100.0,110.9,023,NN,FM,12.50,,50W,\r\n";

TEST(Chirp, AHandWrittenPlanComesInWithOneWarningPerUnknownValue) {
    // The plan has four rows, so the base needs its groups within channels 1 to 4.
    RadioRecord base = working_v460_groups_within(4);
    RadioRecord out{};
    const ImportResult result = import_record(HAND_WRITTEN_CHIRP, Format::ChirpCsv, "harbour.csv", &base, out);
    for (const auto& r : result.refusals) ADD_FAILURE() << r.text();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(out.channelCount, 4);
    // The rows are numbered from Location 0, so Location 0 becomes channel 1, at index 0.
    EXPECT_EQ(out.rxFreqMHz[0], 156.05);
    EXPECT_EQ(out.txFreqMHz[0], 156.05);
    EXPECT_STREQ(out.displayCode[0], "01");  // SEA 01 kept the base's code
    EXPECT_STREQ(out.txPower[0], "H");       // 50W kept the base's power
    // With Duplex split the Offset column holds the Tx frequency itself, not a distance to add.
    EXPECT_EQ(out.txFreqMHz[1], 161.2);
    EXPECT_EQ(out.ctcssTxHz[1], 67.0);
    // Tone means a tone on transmit only, taken from rToneFreq. The 88.5 in cToneFreq is just the
    // column's filler and must not become an Rx tone.
    EXPECT_EQ(out.ctcssRxHz[1], 0.0);
    EXPECT_STREQ(out.displayCode[1], "12");
    EXPECT_STREQ(out.txPower[1], "L");
    // A minus subtracts the offset: 156.8 - 4.6. The exact comparison requires the result to be
    // the double nearest to 152.2, without leftover rounding from the subtraction.
    EXPECT_EQ(out.txFreqMHz[2], 152.2);
    // TSQL uses cToneFreq in both directions, so 123.0 appears twice and the 88.5 in rToneFreq is
    // ignored.
    EXPECT_EQ(out.ctcssRxHz[2], 123.0);
    EXPECT_EQ(out.ctcssTxHz[2], 123.0);
    EXPECT_EQ(out.txFreqMHz[3], 161.6);
    // The plan has no CrossMode column, and Cross is then read as a tone each way: rToneFreq on
    // transmit and cToneFreq on receive.
    EXPECT_EQ(out.ctcssTxHz[3], 100.0);
    EXPECT_EQ(out.ctcssRxHz[3], 110.9);
    EXPECT_STREQ(out.txPower[3], "L");  // base channel 4 is L
    int names = 0, powers = 0;
    for (const auto& w : result.warnings) {
        // SEA 01 and SEA 04 are different values and give a warning each, while 50W occurs in two
        // rows and gives one warning with the row count.
        if (w.find("Name \"SEA") != std::string::npos) ++names;
        if (w.find("Power \"50W\"") != std::string::npos) {
            ++powers;
            EXPECT_NE(w.find("(2 rows)"), std::string::npos) << w;
        }
    }
    EXPECT_EQ(names, 2);  // one per distinct value
    EXPECT_EQ(powers, 1);
}

TEST(Chirp, ExportIsTheColumnListAndComesBack) {
    RadioRecord r = working_v460();
    const std::string chirp = export_record(r, Format::ChirpCsv);
    EXPECT_EQ(chirp.substr(0, chirp.find("\r\n")), CHIRP_HEADER);
    // channel 1: split with TSQL 67.0; channel 2: a Tx tone only; channel 3: an Rx tone only
    EXPECT_NE(
        chirp.find("\r\n1,01,151.006250,split,155.606250,TSQL,88.5,67.0,023,NN,023,Tone->Tone,FM,6.25,,H,,,,,\r\n"),
        std::string::npos)
        << chirp;
    // Channel 2 transmits where it receives, so Duplex is empty and the offset zero. Its 123.0
    // goes out in rToneFreq, and cToneFreq keeps the filler.
    EXPECT_NE(chirp.find("\r\n2,02,151.018750,,0.000000,Tone,123.0,88.5,"), std::string::npos);
    // CHIRP's plain Tone and TSQL entries cannot express a tone on receive only, so channel 3
    // becomes Cross with nothing before the arrow.
    EXPECT_NE(chirp.find("\r\n3,03,151.031250,,0.000000,Cross,88.5,250.3,023,NN,023,->Tone,"), std::string::npos);
    RadioRecord back{};
    const RadioRecord base = defaults();
    // The base is left at the defaults apart from the model and its step, so the channel values
    // compared below can only have come from the CHIRP text.
    RadioRecord based = base;
    SET(based.modelName, "V460");
    based.synthStepKHz = 6.25;
    ASSERT_TRUE(import_record(chirp, Format::ChirpCsv, "x", &based, back).ok());
    for (int i = 0; i < r.channelCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.rxFreqMHz[i], r.rxFreqMHz[i]);
        // The Tx may be rebuilt from the Rx and an offset, so a last-digit difference is allowed;
        // 1e-9 MHz is a thousandth of a hertz.
        EXPECT_NEAR(back.txFreqMHz[i], r.txFreqMHz[i], 1e-9);
        EXPECT_EQ(back.ctcssRxHz[i], r.ctcssRxHz[i]);
        EXPECT_EQ(back.ctcssTxHz[i], r.ctcssTxHz[i]);
        EXPECT_STREQ(back.txPower[i], r.txPower[i]);
        EXPECT_STREQ(back.displayCode[i], r.displayCode[i]);
    }
}

TEST(Chirp, SkipRefusedTakesThePassingRowsAndListsTheOthers) {
    const std::string csv = std::string("Location,Name,Frequency,Tone,Mode\n") +
                            "1,01,151.006250,,FM\n2,02,151.006250,DTCS,FM\n3,03,151.012500,,FM\n";
    // Two of the three rows pass, so the groups of the base must fit two channels for the finished
    // configuration to be accepted.
    RadioRecord base = working_v460_groups_within(2);
    RadioRecord out{};
    ImportOptions skip;
    // Without this option the DTCS row would refuse the whole import; with it the row is left out
    // and its refusal becomes a warning.
    skip.skipRefused = true;
    const ImportResult result = import_record(csv, Format::ChirpCsv, "plan.csv", &base, out, skip);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(out.channelCount, 2);
    // Channel 2 holds the frequency of the row with Location 3: the rows that pass are packed
    // together and leave no empty channel.
    EXPECT_EQ(out.rxFreqMHz[1], 151.0125);
    // One warning is for the row left out and one for the new numbering, so the user learns of
    // both changes to the plan.
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0],
              "plan.csv:3: channel 2 Tone DTCS: DTCS is not a feature of this radio (row left out)");
    // The later row moved up a channel, and one warning says so.
    EXPECT_EQ(result.warnings[1], "plan.csv: channels numbered 1 to 2 in the order of their Locations; 1 differs "
                                  "from its Location (Location 3 is channel 2)");
}

// What a row of a CSV or CHIRP CSV is told: its problems in the order of its
// columns, then the rules of its channel's fields; a refused row's warnings
// stay with it when it is left out.
struct RowOutcome {
    const char* name;
    Format format;
    std::string input;
    bool skipRefused;
    std::vector<std::string> refusals, warnings;
};
void PrintTo(const RowOutcome& c, std::ostream* os) { *os << c.name; }

class RowOutcomes : public ::testing::TestWithParam<RowOutcome> {};

TEST_P(RowOutcomes, AreTheRowsMessagesInOrder) {
    const RowOutcome& c = GetParam();
    RadioRecord base = defaults();
    SET(base.modelName, "V460");
    base.synthStepKHz = 6.25;
    ImportOptions options;
    options.skipRefused = c.skipRefused;
    RadioRecord out{};
    const ImportResult result = import_record(c.input, c.format, "in", &base, out, options);
    std::vector<std::string> refusals;
    for (const auto& r : result.refusals) refusals.push_back(r.text());
    EXPECT_EQ(refusals, c.refusals);
    EXPECT_EQ(result.warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowOutcomes,
    ::testing::Values(
        RowOutcome{"columns first then the fields rules",
                   Format::Csv,
                   std::string(CSV_HEADER) + "\n1,abc,x,1,2,Q,ZZ\n2,151.00625,151.00625,0,0,H,02\n",
                   false,
                   {"in:2: channel 1 rx_mhz abc: not a number", "in:2: channel 1 tx_mhz x: not a number",
                    "in:2: channel 1 power Q: not a power letter H, M, L or X",
                    "in:2: channel 1 display ZZ: not two display characters of 0..9, A, b, c, h, E, _",
                    "in:2: channel 1 ctcss_rx_hz 1.0: not a tone of the CTCSS tone list",
                    "in:2: channel 1 ctcss_tx_hz 2.0: not a tone of the CTCSS tone list"},
                   {}},
        RowOutcome{
            "the band before the wire form and the normal band warning of a row left out",
            Format::Csv,
            std::string(CSV_HEADER) +
                "\n1,135.0000001,0,0,0,H,01\n2,180.0000001,0,0,0,H,02\n3,151.00625,151.00625,0,0,H,03\n",
            true,
            {},
            {"in:2: channel 1 rx_mhz 135.0000001: below the normal band",
             "in:2: channel 1 rx_mhz 135.0000001: more decimals than the radio holds (5 decimals) (row left out)",
             "in:3: channel 2 rx_mhz 180.0000001: outside the V460 band (row left out)"}},
        RowOutcome{"a display code with a NUL byte is refused",
                   Format::Csv,
                   std::string(CSV_HEADER) + "\n1,151.00625,151.00625,0,0,H,12" + std::string(1, '\0') + "\n",
                   false,
                   {"in:2: channel 1 display 12\\x00: not two display characters of 0..9, A, b, c, h, E, _"},
                   {}},
        RowOutcome{
            "a CHIRP name with a NUL byte keeps the channel's code",
            Format::ChirpCsv,
            "Location,Name,Frequency\n1,12" + std::string(1, '\0') + ",151.00625\n",
            false,
            {},
            {"in: Name \"12\\x00\" is no display code of this radio; the channel keeps its display code (1 row)"}},
        RowOutcome{"a CHIRP Tx beyond any number",
                   Format::ChirpCsv,
                   "Location,Frequency,Duplex,Offset\n1,1e303,+,0\n2,151.00625,,\n",
                   true,
                   {},
                   {"in:2: channel 1 rx_mhz 1e+303: cannot be programmed into the radio (0, or 10 to below 1000 MHz) "
                    "(row left out)",
                    "in:2: channel 1 tx_mhz inf: not a finite number (row left out)",
                    "in: channels numbered 1 to 1 in the order of their Locations; 1 differs from its Location "
                    "(Location 2 is channel 1)"}},
        RowOutcome{"CHIRP locations refused and moved",
                   Format::ChirpCsv,
                   "Location,Name,Frequency,Power\nx,01,151.00625,H\n3,02,151.0125,5W\n3,03,151.0125,L\n"
                   "-1,04,151.0125,H\n7,SEA,151.025,Med\n",
                   true,
                   {},
                   {"in:2: row 1 Location x: not a whole number from 0 (row left out)",
                    "in:4: row 3 Location 3: given twice (row left out)",
                    "in:5: row 4 Location -1: not a whole number from 0 (row left out)",
                    "in: Name \"SEA\" is no display code of this radio; the channel keeps its display code (1 row)",
                    "in: Power \"5W\" is not High, Med, Low, H, M, L or X; the channel keeps its power (1 row)",
                    "in: channels numbered 1 to 2 in the order of their Locations; 2 differ from its Location "
                    "(Location 3 is channel 1, Location 7 is channel 2)"}}));

TEST(Chirp, AKeptNameAndPowerAreTheBasesAsTheirFieldsHoldThem) {
    // A base read from a file whose channel 1 fills its display field and
    // holds a byte after its power letter.
    RadioRecord base = defaults();
    SET(base.modelName, "V460");
    base.synthStepKHz = 6.25;
    std::memcpy(base.displayCode[0], "A_E0", 4);
    std::memcpy(base.txPower[0], "LX", 2);
    RadioRecord out{};
    const ImportResult result =
        import_record("Location,Name,Frequency,Power\n1,SEA,151.00625,5W\n", Format::ChirpCsv, "in", &base, out);
    ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text());
    EXPECT_EQ(std::string(out.displayCode[0], 4), std::string("A_E\0", 4));
    EXPECT_EQ(std::string(out.txPower[0], 2), std::string("L\0", 2));
}

// ---------------------------------------------------------------- invariants of what an import accepts

TEST(Import, WhatIsAcceptedKeepsTheRecordInvariants) {
    // The raw entries overwrite file bytes at an offset, which could undo what the field checks
    // established. For example "c800" at offset 19 is the channel count, low byte first: 0xC8 is
    // 200.
    const std::string inputs[] = {
        std::string(V460_HEAD) + "[[channel]]\nnumber = 1\nrx_mhz = 151.0\n",
        std::string(V460_HEAD) + "[[raw]]\noffset = 0\nbytes = \"5a5a\"\n",         // model name broken by raw bytes
        std::string(V460_HEAD) + "[[raw]]\noffset = 19\nbytes = \"c800\"\n",        // 200 channels
        std::string(V460_HEAD) + "[[raw]]\noffset = 9640\nbytes = \"00000000\"\n",  // past the end
        std::string(V460_HEAD) + "[radio]\n",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        RadioRecord out{};
        const ImportResult result = import_record(input, Format::Toml, "t", nullptr, out);
        // The loop states the general rule: an input may be accepted or refused, but what is
        // accepted must pass the check. The last input is covered by this alone.
        if (result.ok()) { EXPECT_TRUE(check_imported_configuration(out).empty()); }
    }
    RadioRecord out{};
    // These lines fix the outcome of the first four inputs. Without them the loop would also pass
    // if all the inputs were refused.
    EXPECT_TRUE(import_record(inputs[0], Format::Toml, "t", nullptr, out).ok());
    EXPECT_FALSE(import_record(inputs[1], Format::Toml, "t", nullptr, out).ok());
    EXPECT_FALSE(import_record(inputs[2], Format::Toml, "t", nullptr, out).ok());
    EXPECT_FALSE(import_record(inputs[3], Format::Toml, "t", nullptr, out).ok());
}

// ---------------------------------------------------------------- diff

TEST(Diff, OneLinePerFieldInTheUsersTerms) {
    RadioRecord a = working_v460();
    RadioRecord b = a;
    // Identical records must give no lines at all, which also shows that the comparison adds no
    // summary of its own.
    EXPECT_TRUE(diff_records(a, b, false).empty());
    a.txFreqMHz[11] = 151.00625;
    b.txFreqMHz[11] = 151.0125;
    // This change is made after the one to channel 12 but is expected first: the order of the
    // result follows the fields, not the edits.
    SET(b.txPower[0], "L");
    // The members are one field, so the added channel shows as a change of the whole list and not
    // as a line for one slot.
    b.groupMembers[1][2] = 3;
    b.toneBlanking = 1;
    b.quietDelaySec = 20;
    const auto changes = diff_records(a, b, false);
    std::vector<std::string> lines;
    for (const auto& c : changes) lines.push_back(c.line());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "channel 1 Tx Power: \"H\" -> \"L\"",
                         "channel 12 Tx freq: 151.00625 MHz -> 151.01250 MHz",
                         "group 2 members: 5,12 -> 5,12,3",
                         "selcall Tone blanking: N -> Y",
                         "options Quiet delay: 45 s -> 20 s",
                     }));
    EXPECT_EQ(changes[1].key, "channel[12].tx_mhz");
    // The first record counts as what was sent and the second as what the radio holds, so swapping
    // the arguments of diff_records would reverse this message.
    EXPECT_EQ(changes[1].verification_line(), "channel 12 Tx freq: sent 151.00625 MHz, radio holds 151.01250 MHz");
}

TEST(Diff, TheVerificationNoticeFitsTheMessageLine) {
    // The four texts are the key, the user's name for the field, the first value and the second
    // value.
    FieldChange tx{"channel[12].tx_mhz", "channel 12 Tx freq", "151.00625 MHz", "151.01250 MHz"};
    FieldChange code{"selcall.ani_code", "selcall ANI code", "\"12345\"", "\"1234567\""};
    // No differences give an empty text, without a count of zero.
    EXPECT_EQ(difference_notice({}), "");
    EXPECT_EQ(difference_notice({tx}), "channel 12 Tx freq: sent 151.00625 MHz, radio holds 151.01250 MHz");
    // The notice shows the first change with its values and counts all of them, itself included.
    // This one is 71 characters long.
    EXPECT_EQ(difference_notice({code, tx, tx}),
              "selcall ANI code: sent \"12345\", radio holds \"1234567\" (3 fields differ)");
    // too long with its values: the field's name alone
    EXPECT_EQ(difference_notice({tx, code, code}), "channel 12 Tx freq differs (3 fields differ)");
    // The second argument sets the limit. The long form would need 83 characters, the short one
    // 44, which fits into 60.
    EXPECT_EQ(difference_notice({tx, code}, 60), "channel 12 Tx freq differs (2 fields differ)");
    FieldChange longText{"k", std::string(100, 'x'), "a", "b"};
    // Even the name alone is too long here, so the notice is cut to exactly 78 characters, the
    // limit used when none is given.
    EXPECT_EQ(difference_notice({longText, tx}).size(), 78u);
}

TEST(Diff, BeyondTheCountsOnlyWithAll) {
    RadioRecord a = working_v460();
    RadioRecord b = a;
    // Index 50 is channel 51, well past the twelve in use, and the group changed below is number
    // 11 of two. Such leftovers are ignored unless the last argument asks for them.
    b.rxFreqMHz[50] = 150.0;
    SET(b.groupDisplay[10], "bb");
    EXPECT_TRUE(diff_records(a, b, false).empty());
    const auto all = diff_records(a, b, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].line(), "channel 51 Rx freq: 0.00000 MHz -> 150.00000 MHz");
    EXPECT_EQ(all[1].line(), "group 11 Disp code: \"11\" -> \"bb\"");
}

TEST(Diff, ValuesApartOnlyInTheLastDigitsShowThem) {
    RadioRecord a = working_v460();
    RadioRecord b = a;
    // The two values are neighbouring doubles. With the usual five decimals both would print as
    // 151.00625 MHz.
    b.rxFreqMHz[0] = std::nextafter(a.rxFreqMHz[0], 1000.0);
    const auto changes = diff_records(a, b, false);
    ASSERT_EQ(changes.size(), 1u);
    // The line must not read as a change from a value to itself, so more digits have to be printed
    // until the two texts differ.
    EXPECT_NE(changes[0].a, changes[0].b);
}

TEST(Catalogue, KeysAreStableAndFindTheirField) {
    int number = 0;
    // The number in brackets comes back through the pointer, and the field found is the one shared
    // by all channels. The calls below leave the pointer out.
    const CatalogueField* f = find_field("channel[12].tx_mhz", &number);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(number, 12);
    EXPECT_STREQ(f->label, "Tx freq");
    // Building the key from the field and the number gives back the text that was looked up.
    EXPECT_EQ(field_key(*f, 12), "channel[12].tx_mhz");
    for (const char* key :
         {"group[3].members", "selcall.ani_code", "options.mon_key", "memory_key[9].stored", "radio.model"})
        EXPECT_NE(find_field(key), nullptr) << key;
    // These fail for different reasons: a channel past 100, a missing number, a number on a
    // section that has none, an unknown name, a group number below 1, and a number that is not
    // one.
    for (const char* key : {"channel[101].tx_mhz", "channel.tx_mhz", "radio[1].model", "selcall.nothing",
                            "group[0].type", "channel[x].tx_mhz"})
        EXPECT_EQ(find_field(key), nullptr) << key;
    // every key is unique
    std::set<std::string> keys;
    // insert reports false for a key already in the set, so two fields with the same key fail
    // here, and the message names the second of them.
    for (const auto& field : field_catalogue()) EXPECT_TRUE(keys.insert(field_key(field, 1)).second) << field.name;
}

}  // namespace

namespace {

// A data file saved while a rule is broken comes back from its export byte
// for byte, and the import says what programming will say of it (written by
// hand, without the file's raw section, such tables are refused: see the
// refusal table). Also when every byte of the file is in the tables.
TEST(Import, AFileThatProgrammingRefusesComesBackFromItsExportWithTheRule) {
    // The change is applied to a fresh working_v460 for each case, and the warning is the complete
    // text, beginning with the source name "saved" that the import is given.
    struct Saved {
        const char* name;
        std::function<void(RadioRecord&)> change;
        const char* warning;
    };
    const Saved cases[] = {
        {"a group on channels the table no longer has", [](RadioRecord& r) { r.channelCount = 3; },
         "saved: Error, Group 2 has an invalid member. (programming refuses this configuration)"},
        {"a group without members", [](RadioRecord& r) { r.groupMembers[0][0] = r.groupMembers[0][1] = 0; },
         "saved: Error, Invalid default Tx channel in Group 1. (programming refuses this configuration)"},
    };
    for (const Saved& c : cases) {
        SCOPED_TRACE(c.name);
        RadioRecord saved = working_v460();
        c.change(saved);
        for (Format format : {Format::Toml, Format::Json}) {
            const std::string text = export_record(saved, format);
            RadioRecord back{};
            // No base is given, so the broken groups in the result can only have come from the
            // exported text.
            const ImportResult result = import_record(text, format, "saved", nullptr, back);
            ASSERT_TRUE(result.ok()) << (result.refusals.empty() ? "" : result.refusals[0].text()) << "\n" << text;
            // The images are compared to show that the import keeps the broken tables as they are
            // and repairs nothing.
            EXPECT_EQ(encode_record(back), encode_record(saved));
            // One warning is expected, with the first broken rule, and the assertion stops the
            // test before the next line would read from an empty list.
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_EQ(result.warnings[0], c.warning);
            EXPECT_EQ(export_record(back, format), text);
        }
    }
}

}  // namespace
