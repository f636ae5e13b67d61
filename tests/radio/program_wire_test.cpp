// Programming a radio, the bytes on the line: the large configuration at
// each software level compared with the command list written out from the
// command templates, the edge cases of the command fields, the notices of
// the sequence, and the failures of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "test_link.h"
#include "program_fixture.h"
#include "forms/working.h"

namespace {

using namespace program_test;

const std::string SELCALL_WARNING = "Warning, Selcall features not incorporated in this radio.";
const std::string VOTING_WARNING = "Warning, Voting features not incorporated in this radio.";
// The two send failures differ on purpose: this one has a space after "Error," and no final full
// stop, the channel one the reverse. The line failure cases rely on this to tell which part of the
// sequence gave up.
const std::string SEND_FAILED = "Error, Fail to send command to radio, try again";
const std::string CHANNEL_SEND_FAILED = "Error,Fail to send command to radio, try again.";

// Adds searches over the commands the simulated radio has received, for cases that check a few
// commands and not the whole list.
struct ProgramWire : ProgramFixture {
    // Needs the complete command, and says nothing about its position or how often it was sent.
    bool sent(const std::string& command) const {
        const auto& c = radio.commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }
    // Used to show that a kind of command is absent: "G" covers every group, "C12" one channel. A
    // command shorter than the prefix does not match.
    bool sent_prefix(const std::string& prefix) const {
        for (const std::string& c : radio.commands())
            if (c.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
};

// Checks the full command list in order. Each level adds to the one below: level 2 brings the
// group commands, level 3 its own block after them, and the channels always come last.
TEST_F(ProgramWire, LargeConfigurationAtEachLevel) {
    // Common to all levels: the model query, the version query, then the first settings. I0 is the
    // synthesiser step and not a query, and N100 carries the channel count.
    const std::vector<std::string> head = {"I", "V", "I0", "N100", "T120", "S0"};
    struct Case {
        const char* version;
        std::vector<std::string> commands;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"110", concat({head, large_channel_commands()}), {SELCALL_WARNING, VOTING_WARNING}},
        {"210", concat({head, large_group_commands(), large_channel_commands()}), {SELCALL_WARNING}},
        {"310", concat({head, large_group_commands(), large_level3_commands(), large_channel_commands()}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A new radio per case, so that its command list starts empty. The harness is shared by
        // the cases and keeps its history, hence the counts taken below.
        radio = SimRadio();
        use_radio("V410", c.version);
        RadioData = large_record();
        const size_t keysBefore = h.backend.screens_at_keys().size();
        const int beepsBefore = h.beeps();

        // The argument is the number of notices to be answered with a key, one for each warning of
        // the level.
        EXPECT_EQ(program(static_cast<int>(c.notices.size())), 1);
        EXPECT_EQ(radio.commands(), c.commands);
        // The raw bytes are compared as well as the parsed commands, which catches stray
        // characters or a wrong terminator that the command list might not show.
        EXPECT_EQ(radio.received(), line_bytes(c.commands)) << "every byte, each command ending with CR";
        std::vector<std::string> rows = notices();
        // Drops the rows of earlier cases. The level 1 case shows two warnings, so the level 2
        // case has to skip those before its single one can be compared.
        rows.erase(rows.begin(), rows.begin() + static_cast<long>(keysBefore));
        EXPECT_EQ(rows, c.notices);
        EXPECT_EQ(h.beeps() - beepsBefore, static_cast<int>(c.notices.size()));
        // The version the radio reported ends up in the working record, even though programming
        // otherwise sends data the other way.
        EXPECT_EQ(std::string(RadioData.radioVersion), c.version);
        if (!c.notices.empty()) {
            EXPECT_TRUE(h.shows("Writing data to radio..   Please wait.")) << "status text after a warning";
        }
    }
}

// A change to the large configuration and what the radio must receive.
struct EdgeCase {
    const char* what;
    std::function<void(RadioRecord&)> change;
    const char* version;
    // Channels the radio says it can hold; 0 means it does not tell, in which case programming
    // goes ahead.
    int capacity;
    // Whole commands, looked up in any order, so a case does not pin the sequence.
    std::vector<std::string> present;  // each among the commands sent
    std::vector<std::string> absent;   // no command begins with any of these
    std::vector<std::string> notices;
    int result;
};

// Each case alters the large record and checks only the commands affected. At the capacity limit,
// 100 channels fit a radio of 100 and are all sent, while one of 99 is refused after the model
// query alone, before any setting has changed.
TEST_F(ProgramWire, EdgeCasesOfTheCommandFields) {
    auto none = [](RadioRecord&) {};
    const EdgeCase cases[] = {
        {"capacity not told", none, "310", 0, {"N100", large_channel_commands()[99]}, {}, {}, 1},
        {"capacity equal to the channels", none, "310", 100, {large_channel_commands()[99]}, {}, {}, 1},
        {"radio with fewer channels",
         none,
         "310",
         99,
         {"I"},
         {"V", "N", "C"},
         {"Error, This radio can only be programmed with 99 channels."},
         0},
        {"radio of another model",
         [](RadioRecord& r) { put_text(r.modelName, "V460"); },
         "310",
         100,
         {"I"},
         {"V", "N", "C"},
         {"Error, Wrong radio model connected."},
         0},
        {"first synthesiser step", [](RadioRecord& r) { r.synthStepKHz = 5.0; }, "310", 100, {"I1"}, {"I0"}, {}, 1},
        {"channel access", [](RadioRecord& r) { r.channelAccess = 1; }, "310", 100, {"F16,0"}, {}, {}, 1},
        {"no groups at level 1",
         [](RadioRecord& r) {
             // Both the groups and selcall are switched off so that level 1 has nothing to warn
             // about. The next case keeps the groups and gets the voting warning, yet sends no F
             // or G either.
             r.groupCount = 0;
             r.selcallActive = 0;
         },
         "110",
         100,
         {"S0", large_channel_commands()[0]},
         {"F", "G"},
         {},
         1},
        {"groups at level 1 without selcall",
         [](RadioRecord& r) { r.selcallActive = 0; },
         "110",
         100,
         {large_channel_commands()[99]},
         {"F", "G", "D", "K", "M", "L"},
         {VOTING_WARNING},
         1},
        {"level 2 without selcall",
         [](RadioRecord& r) { r.selcallActive = 0; },
         "210",
         100,
         {"F16,1", "G15,1,02,15,16", large_channel_commands()[99]},
         {"D", "K", "M", "L", "B"},
         {},
         1},
        {"no groups at level 2",
         [](RadioRecord& r) { r.groupCount = 0; },
         "210",
         100,
         {"F00,1"},
         {"G"},
         {SELCALL_WARNING},
         1},
        {"group with no members",
         [](RadioRecord& r) {
             // Zero marks an empty slot. The command then ends at the member count, G00,1,00,
             // whereas G15,1,02,15,16 has a count of two and two entries.
             for (int16_t& m : r.groupMembers[0]) m = 0;
         },
         "310",
         100,
         {"G00,1,00"},
         {},
         {},
         1},
        {"priority channel only for type P",
         [](RadioRecord& r) {
             // Channels go out counted from 0, so priority channel 1 on group index 5 is sent as
             // 00. Index 4 is not of type P: its 7 is left out and 00 takes its place, which the
             // radio holds as channel 1.
             r.groupPrioChannel[4] = 7;
             r.groupPrioChannel[5] = 1;
         },
         "310",
         100,
         {"G04,0,4,16,00,50,10,10,30", "G05,0,5,99,00,12,05,05,06"},
         {},
         {},
         1},
        {"quiet delay without auto quiet",
         [](RadioRecord& r) {
             r.autoQuiet = 0;
             r.quietDelaySec = 2000;  // not sent, so not refused
         },
         "310",
         100,
         {"B000"},
         {},
         {},
         1},
        {"ANI position R+L", [](RadioRecord& r) { put_text(r.aniPosition, "R+L"); }, "310", 100, {"LP5"}, {}, {}, 1},
        {"ANI position L+T+R",
         [](RadioRecord& r) { put_text(r.aniPosition, "R+T+L"); },
         "310",
         100,
         {"LP7"},
         {},
         {},
         1},
        {"ANI off", [](RadioRecord& r) { r.aniEnabled = 0; }, "310", 100, {"LP0"}, {}, {}, 1},
        {"no fleet prefix", [](RadioRecord& r) { put_text(r.fleetPrefix, ""); }, "310", 100, {"LCXXXXX"}, {}, {}, 1},
        {"five-digit fleet prefix",
         [](RadioRecord& r) { put_text(r.fleetPrefix, "12345"); },
         "310",
         100,
         {"LC12345"},
         {},
         {},
         1},
        {"auto acknowledge BEEP",
         [](RadioRecord& r) { put_text(r.autoAckCode, "BEEP"); },
         "310",
         100,
         {"LAB"},
         {},
         {},
         1},
        {"key without a type",
         [](RadioRecord& r) {
             // An unused key is not skipped: it is sent with 00, channel 1, in its last field.
             put_text(r.memoryKeys[4].type, "");
             put_text(r.memoryKeys[4].number, "");
             r.memoryKeys[4].writeProtected = 1;
         },
         "310",
         100,
         {"K4,1,0,00"},
         {},
         {},
         1},
        {"keys beyond the control head's are sent",
         [](RadioRecord& r) {
             // The record holds the control head both as a name and as a number, so the two are
             // changed together.
             put_text(r.controlHeadName, "STANDARD");
             r.controlHead = 0;
         },
         "310",
         100,
         {"D1", "K8,0,123456"},
         {},
         {},
         1},
        {"no external alert",
         [](RadioRecord& r) { r.extAlertDurationSec = 0; },
         "310",
         100,
         {"M1,171", "LB000"},
         {},
         {},
         1},
        {"option flags inverted",
         [](RadioRecord& r) {
             // These ten flags share a few M commands instead of having one each, so a flag put in
             // the wrong place shows as a different number.
             r.memKeyEnabled = 1;
             r.monKeyEnabled = 0;
             r.userScanGroup1 = 1;
             r.controlHeadFitted = 0;
             r.sendKeyEnabled = 1;
             r.hookswitchCtcssMonitor = 1;
             r.monitorCtcssAndSelcall = 0;
             r.extAlertBeeps = 0;
             r.selcallMute = 1;
             r.txInhibitOnBusy = 0;
         },
         "310",
         100,
         {"M0,094", "M2,057", "M3,000"},
         {},
         {},
         1},
        {"values beyond the counts are not sent",
         [](RadioRecord& r) {
             // The bad values sit exactly one past the new counts: channel index 12 with an
             // impossible frequency, group index 2 with an unknown type and a member out of range.
             // A loop running one step too far would refuse the record or send C12 or G02; the
             // last channel sent must be index 11.
             r.channelCount = 12;
             r.groupCount = 2;
             r.txFreqMHz[12] = 5000.0;
             put_text(r.groupType[2], "?");
             r.groupMembers[2][0] = 0;
             r.groupMembers[2][1] = 400;
         },
         "310",
         100,
         {"N012", "F02,1", large_channel_commands()[11]},
         {"C12", "G02"},
         {},
         1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        radio = SimRadio();
        use_radio("V410", c.version, c.capacity);
        // Built anew for each case, so one case's change cannot leak into the next.
        RadioRecord r = large_record();
        c.change(r);
        RadioData = r;
        const size_t keysBefore = h.backend.screens_at_keys().size();
        EXPECT_EQ(program(static_cast<int>(c.notices.size())), c.result);
        for (const std::string& p : c.present) EXPECT_TRUE(sent(p)) << p;
        for (const std::string& a : c.absent) EXPECT_FALSE(sent_prefix(a)) << a;
        std::vector<std::string> rows = notices();
        rows.erase(rows.begin(), rows.begin() + static_cast<long>(keysBefore));
        EXPECT_EQ(rows, c.notices);
    }
}

// The stored text is put into the order L, T, R when ANI is on, so "T+L" becomes "LT", and stays
// as typed when it is off.
TEST_F(ProgramWire, AniPositionIsRewrittenInItsLetterOrder) {
    struct Case {
        int16_t enabled;
        const char* position;
        const char* after;
    };
    const Case cases[] = {{1, "R+L", "LR"}, {1, "T+L", "LT"}, {1, "R+T+L", "LTR"}, {0, "R+L", "R+L"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        radio = SimRadio();
        use_radio("V410", "310");
        RadioData = large_record();
        RadioData.aniEnabled = c.enabled;
        put_text(RadioData.aniPosition, c.position);
        // Taken after the case has set its position, so only what programming itself alters counts
        // as a change.
        const RadioRecord before = RadioData;
        ASSERT_EQ(program(), 1);
        EXPECT_EQ(std::string(RadioData.aniPosition), c.after);
        std::vector<std::string> changed = differing_fields(RadioData, before, {1, 2, 3, 4, 5, 6});
        // The lists are compared in order and in full: radioVersion must really change, and
        // aniPosition may follow only when the case rewrites it.
        std::vector<std::string> allowed = {"radioVersion"};
        if (std::string(c.after) != c.position) allowed.push_back("aniPosition");
        EXPECT_EQ(changed, allowed) << "programming changes nothing else";
    }
}

// A radio fault, the notices shown and the last command the radio got.
struct LineCase {
    const char* what;
    // Faults are keyed by the start of a command: "N1" hits N100 and "C42" the channel with index
    // 42.
    std::function<void(SimRadio&)> fault;
    std::vector<std::string> notices;
    // The failing command itself, since the radio has received it by the time the answer goes
    // wrong. Without any echo not even the model query arrives whole, so the list stays empty.
    std::string lastCommand;  // "" for none
};

// Covers failures at the queries, the settings, the groups and the channels. Each must give one
// notice and result 0, with no retry and no further command.
TEST_F(ProgramWire, LineFailuresStopTheSequence) {
    const LineCase cases[] = {
        {"radio that does not echo", [](SimRadio& r) { r.faults().noEcho = true; }, {SEND_FAILED}, ""},
        {"model query answered wrong", [](SimRadio& r) { r.faults().wrongEchoOn = {"I"}; }, {SEND_FAILED}, "I"},
        {"model reply never ends",
         [](SimRadio& r) { r.faults().neverEndOn = {"I"}; },
         {"Error, End of message from radio not found, try again."},
         "I"},
        {"version query refused",
         [](SimRadio& r) { r.faults().errOn = {"V"}; },
         {"Error, Received error message from radio."},
         "V"},
        {"setting echoed wrong", [](SimRadio& r) { r.faults().wrongEchoOn = {"N1"}; }, {SEND_FAILED}, "N100"},
        {"setting refused",
         [](SimRadio& r) { r.faults().errOn = {"LI"}; },
         {"Error, Received error message from radio."},
         "LI2,4,1,=,127"},
        {"group reply never ends",
         [](SimRadio& r) { r.faults().neverEndOn = {"G03,1"}; },
         {"Error, End of message from radio not found, try again."},
         "G03,1,01,99"},
        {"channel echoed wrong",
         [](SimRadio& r) { r.faults().wrongEchoOn = {"C05"}; },
         {CHANNEL_SEND_FAILED},
         large_channel_commands()[5]},
        {"channel refused",
         [](SimRadio& r) { r.faults().errOn = {"C42"}; },
         {"Error, Received error message from radio."},
         large_channel_commands()[42]},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        radio = SimRadio();
        use_radio("V410", "310");
        c.fault(radio);
        RadioData = large_record();
        const size_t keysBefore = h.backend.screens_at_keys().size();
        EXPECT_EQ(program(static_cast<int>(c.notices.size())), 0);
        std::vector<std::string> rows = notices();
        rows.erase(rows.begin(), rows.begin() + static_cast<long>(keysBefore));
        EXPECT_EQ(rows, c.notices);
        // The empty list is tested first because back() on an empty vector is undefined.
        const std::string last = radio.commands().empty() ? "" : radio.commands().back();
        EXPECT_EQ(last, c.lastCommand) << "nothing is sent after the failure";
    }
}

// Three digits before the point, padded with zeros. Zero itself is accepted, but other values
// below 10 are refused, as are negative ones, NaN and infinity.
TEST(ProgramFields, FixedNumberText) {
    struct Case {
        int decimals;
        double value;
        const char* text;  // nullptr: cannot be written
    };
    // The upper limit applies after rounding: 99.9999999 becomes 100.00000 and still fits, while
    // 999.999996 would become 1000.00000, which needs a fourth digit.
    const Case cases[] = {
        {5, 0.0, "000.00000"},
        {1, 0.0, "000.0"},
        {1, 67.0, "067.0"},
        {5, 148.0125, "148.01250"},
        {5, 150.0, "150.00000"},
        {5, 10.0, "010.00000"},
        {5, 66.00625, "066.00625"},
        {5, 146.012499999, "146.01250"},  // the nearest five-decimal value
        {5, 148.012504, "148.01250"},
        {1, 250.34, "250.3"},
        {5, 999.99999, "999.99999"},
        {5, 99.9999999, "100.00000"},  // rounding carries into the hundreds
        {5, 999.999996, nullptr},      // rounding carries beyond the field
        {5, 1000.0, nullptr},
        {5, 9.99, nullptr},
        {1, 0.5, nullptr},
        {5, -148.0, nullptr},
        {5, std::numeric_limits<double>::quiet_NaN(), nullptr},
        {5, std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Filled beforehand so that a refusal is seen to leave an empty string and not the old
        // contents.
        char out[16] = "garbage";
        const bool ok = fixed_number_text(3, c.decimals, c.value, out, sizeof out);
        EXPECT_EQ(ok, c.text != nullptr);
        EXPECT_EQ(std::string(out), c.text ? c.text : "");
    }
    // "148.01250" is nine characters and needs a tenth byte for the terminator.
    char small[9];
    EXPECT_FALSE(fixed_number_text(3, 5, 148.0125, small, sizeof small)) << "no room for the terminator";
}

TEST(ProgramFields, TimerCount) {
    // The counts fit a step of 2.56 rounded up: 300 gives 117.2 and 302 gives 117.97, both 118.
    // 650 gives 254, the highest count here; 651 is past the range and yields 0, the same as an
    // input of 0.
    const std::pair<int16_t, int16_t> cases[] = {{0, 0},   {1, 1},     {2, 1},     {3, 2},     {20, 8},
                                                 {30, 12}, {300, 118}, {302, 118}, {650, 254}, {651, 0}};
    for (auto [value, count] : cases) EXPECT_EQ(to_timer_count(value), count) << value;
}

}  // namespace
