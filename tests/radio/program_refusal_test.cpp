// Values that no command field can hold (from a damaged file or a radio
// read): programming is refused with a notice that names the value, before
// a single command reaches the radio, and the configuration stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "test_link.h"
#include "program_fixture.h"
#include "forms/working.h"
#include "screen/kit.h"

namespace {

using namespace program_test;

// One way to spoil the large configuration. Since what is pasted into the expected notice, it must
// match the program's wording exactly, including numbers that count from 1 where the arrays count
// from 0.
struct RefusalCase {
    const char* what;  // also the name in the notice
    std::function<void(RadioRecord&)> change;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// ProgramFixture is already a ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class ProgramRefusal : public ProgramFixture, public ::testing::WithParamInterface<RefusalCase> {};

// The spoiled record is refused twice: once by calling program_values_fit directly, once through
// write_settings inside program(). Both must name the same value, and the second must do so before
// it sends its first command.
TEST_P(ProgramRefusal, NothingIsSentAndTheValueIsNamed) {
    const RefusalCase& c = GetParam();
    use_radio("V410", "310");
    RadioRecord r = large_record();
    c.change(r);
    RadioData = r;
    // A copy taken before either call, so that a check which corrects or rounds a value in place
    // would be noticed at the end.
    const RadioRecord before = RadioData;

    // Answers the notice of the direct check only; program(1) queues the key for its own.
    h.key(' ');
    // Starts at a value the check is not expected to return, so the 0 below must come from the
    // call.
    int fit = -1;
    ASSERT_TRUE(h.call([&] { fit = program_values_fit(RadioData, screen_notifier()); }));
    EXPECT_EQ(fit, 0);
    // The 0 comes from write_settings, and program() then skips write_channels.
    EXPECT_EQ(program(1), 0);

    EXPECT_EQ(radio.commands(), std::vector<std::string>{});
    // Stricter than the command list above, since it would also show a command broken off before
    // its CR. program() clears the transcript once the port is open, so this covers everything
    // from there on.
    EXPECT_EQ(radio.received(), "") << "not a byte reaches the radio";
    const std::string notice = std::string("Error, ") + c.what + " cannot be programmed into the radio.";
    // The first notice is from the direct check, the second from the programming run. The extra
    // parentheses keep the preprocessor from splitting the macro's arguments at the comma inside
    // the braces.
    EXPECT_EQ(notices(), (std::vector<std::string>{notice, notice}));
    EXPECT_EQ(h.beeps(), 2);
    EXPECT_EQ(differing_fields(RadioData, before, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

// Every ordered comparison with NaN is false, so a test of the form "below the minimum or above
// the maximum" would let it pass. The row for channel 5 covers this.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Each row spoils one value and leaves the rest valid, so the notice can only be about that one.
// Some values are in range but do not survive the format: 999.999996 becomes 1000.00000 at five
// decimals, one digit too many before the point, and 103.54 has more than the one decimal sent for
// a tone. A bad groupVote is reported as the group's type, because type and vote together select
// one wire digit.
INSTANTIATE_TEST_SUITE_P(
    Radio, ProgramRefusal,
    ::testing::Values(
        RefusalCase{"Tx frequency of channel 3", [](RadioRecord& r) { r.txFreqMHz[2] = 9.5; }},
        RefusalCase{"Rx frequency of channel 100", [](RadioRecord& r) { r.rxFreqMHz[99] = 1000.0; }},
        RefusalCase{"Rx frequency of channel 1", [](RadioRecord& r) { r.rxFreqMHz[0] = 999.999996; }},
        RefusalCase{"Tx CTCSS tone of channel 2", [](RadioRecord& r) { r.ctcssTxHz[1] = -67.0; }},
        RefusalCase{"Rx CTCSS tone of channel 5", [](RadioRecord& r) { r.ctcssRxHz[4] = NaN; }},
        RefusalCase{"Tx CTCSS tone of channel 6", [](RadioRecord& r) { r.ctcssTxHz[5] = 6.7; }},
        // Sent rounded, the radio would hold another value than the file's.
        RefusalCase{"Tx frequency of channel 4", [](RadioRecord& r) { r.txFreqMHz[3] = 162.0250001; }},
        RefusalCase{"Rx frequency of channel 11", [](RadioRecord& r) { r.rxFreqMHz[10] += 0.000001; }},
        RefusalCase{"Rx CTCSS tone of channel 12", [](RadioRecord& r) { r.ctcssRxHz[11] = 103.54; }},
        RefusalCase{"Tx CTCSS tone of channel 13", [](RadioRecord& r) { r.ctcssTxHz[12] = 67.04; }},
        RefusalCase{"Tx power of channel 7", [](RadioRecord& r) { r.txPower[6][0] = 'Q'; }},
        RefusalCase{"Tx power of channel 8", [](RadioRecord& r) { r.txPower[7][0] = '\0'; }},
        RefusalCase{"Display code of channel 9", [](RadioRecord& r) { put_text(r.displayCode[8], "A?"); }},
        RefusalCase{"Display code of channel 10", [](RadioRecord& r) { put_text(r.displayCode[9], "1"); }},
        RefusalCase{"Number of channels", [](RadioRecord& r) { r.channelCount = 0; }},
        RefusalCase{"Number of channels", [](RadioRecord& r) { r.channelCount = 150; }},
        RefusalCase{"Tx timer", [](RadioRecord& r) { r.txTimerSec = 1000; }},
        RefusalCase{"Tx timer", [](RadioRecord& r) { r.txTimerSec = -10; }},
        RefusalCase{"Synthesiser step", [](RadioRecord& r) { r.synthStepKHz = 12.5; }},
        RefusalCase{"Number of groups", [](RadioRecord& r) { r.groupCount = 17; }},
        RefusalCase{"Number of groups", [](RadioRecord& r) { r.groupCount = -1; }},
        RefusalCase{"Type of group 2", [](RadioRecord& r) { put_text(r.groupType[1], "Z"); }},
        RefusalCase{"Type of group 1", [](RadioRecord& r) { r.groupVote[0] = 3; }},
        RefusalCase{"Type of group 3", [](RadioRecord& r) { r.groupVote[2] = 0; }},
        RefusalCase{"Display code of group 4", [](RadioRecord& r) { put_text(r.groupDisplay[3], "xy"); }},
        RefusalCase{"Priority channel of group 6", [](RadioRecord& r) { r.groupPrioChannel[5] = 0; }},
        RefusalCase{"Priority channel of group 8", [](RadioRecord& r) { r.groupPrioChannel[7] = 101; }},
        RefusalCase{"Default Tx channel of group 1", [](RadioRecord& r) { r.groupDefaultTx[0] = 0; }},
        RefusalCase{"LID time of group 1", [](RadioRecord& r) { r.groupLidMs[0] = 1000; }},
        RefusalCase{"LID time of group 2", [](RadioRecord& r) { r.groupLidMs[1] = -10; }},
        RefusalCase{"HLD time of group 3", [](RadioRecord& r) { r.groupHldSec[2] = 100; }},
        RefusalCase{"POL time of group 16", [](RadioRecord& r) { r.groupPolSec[15] = 1000; }},
        RefusalCase{"Members of group 1",
                    [](RadioRecord& r) {
                        r.groupMembers[0][1] = 0;  // 1, 0, 3: a member after the end of the list
                    }},
        RefusalCase{"Members of group 2", [](RadioRecord& r) { r.groupMembers[1][0] = 101; }},
        RefusalCase{"Members of group 3", [](RadioRecord& r) { r.groupMembers[2][3] = -2; }},
        RefusalCase{"Control head", [](RadioRecord& r) { r.controlHead = 3; }},
        RefusalCase{"Memory key 9",
                    [](RadioRecord& r) {
                        // Key 9 starts as a selcall key, for which 150 would be plain digits. Only
                        // as a channel key does the number point past the 100 channels of the
                        // record.
                        put_text(r.memoryKeys[8].type, "C");
                        put_text(r.memoryKeys[8].number, "150");
                    }},
        RefusalCase{"Memory key 1", [](RadioRecord& r) { put_text(r.memoryKeys[0].number, ""); }},
        RefusalCase{"Memory key 1", [](RadioRecord& r) { put_text(r.memoryKeys[0].number, "5x"); }},
        RefusalCase{"Memory key 2", [](RadioRecord& r) { put_text(r.memoryKeys[1].number, "17"); }},
        RefusalCase{"Memory key 3", [](RadioRecord& r) { put_text(r.memoryKeys[2].number, ""); }},
        RefusalCase{"Memory key 3", [](RadioRecord& r) { put_text(r.memoryKeys[2].number, "12\r45"); }},
        RefusalCase{"Memory key 4", [](RadioRecord& r) { put_text(r.memoryKeys[3].number, "1,3"); }},
        RefusalCase{"Memory key 5", [](RadioRecord& r) { put_text(r.memoryKeys[4].type, "Q"); }},
        RefusalCase{"Transmit inhibit on busy", [](RadioRecord& r) { r.txInhibitOnBusy = 256; }},
        RefusalCase{"AUTO ACK code", [](RadioRecord& r) { put_text(r.autoAckCode, "12 34"); }},
        RefusalCase{"Ext alert duration", [](RadioRecord& r) { r.extAlertDurationSec = 651; }},
        RefusalCase{"Quiet delay", [](RadioRecord& r) { r.quietDelaySec = 2000; }},
        RefusalCase{"Defer hold time", [](RadioRecord& r) { r.deferHoldSec = -1; }},
        RefusalCase{"Grp disp hld time", [](RadioRecord& r) { r.groupDisplayHoldSec = 32767; }},
        RefusalCase{"Ext alert delay", [](RadioRecord& r) { r.extAlertDelaySec = 700; }},
        RefusalCase{"ANI suppress time", [](RadioRecord& r) { r.aniSuppressSec = -300; }},
        RefusalCase{"Alert duration", [](RadioRecord& r) { r.alertDurationSec = 1000; }},
        RefusalCase{"Fleet prefix", [](RadioRecord& r) { put_text(r.fleetPrefix, "1\x01"); }},
        RefusalCase{"Emergency code", [](RadioRecord& r) { put_text(r.emergencyCode, "99\r"); }},
        RefusalCase{"ANI code", [](RadioRecord& r) { put_text(r.aniCode, "12,4"); }},
        RefusalCase{"RXDECODE code", [](RadioRecord& r) { put_text(r.rxdecodeCode, "\xB1"); }},
        RefusalCase{"TXCALL code", [](RadioRecord& r) { put_text(r.txcallCode, "1 2"); }},
        RefusalCase{"AUXCALL code", [](RadioRecord& r) { put_text(r.auxcallCode, "5\t5"); }},
        RefusalCase{"Tone set", [](RadioRecord& r) { r.toneSet = 8; }},
        RefusalCase{"Tone period", [](RadioRecord& r) { r.tonePeriod = 7; }},
        RefusalCase{"Tone period", [](RadioRecord& r) { r.tonePeriod = -1; }},
        RefusalCase{"Group format", [](RadioRecord& r) { r.groupFormat = 2; }},
        RefusalCase{"Lead in tone", [](RadioRecord& r) { put_text(r.leadInTone, "Z"); }},
        RefusalCase{"Lead in tone", [](RadioRecord& r) { put_text(r.leadInTone, ""); }},
        RefusalCase{"Lead in delay", [](RadioRecord& r) { r.leadInDelayMs = 20000; }},
        RefusalCase{"Max status digit", [](RadioRecord& r) { r.maxStatusDigit = 10; }},
        RefusalCase{"Max status digit", [](RadioRecord& r) { r.maxStatusDigit = -1; }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
        // Test names may hold only letters, digits and underscores, so everything else is
        // replaced: the first row becomes Tx_frequency_of_channel_3_0.
        std::string name;
        for (const char* p = info.param.what; *p; p++)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        // Several rows share a name, such as the two for "Number of channels". GoogleTest needs
        // unique names, so the row index is added, giving Number_of_channels_14 and
        // Number_of_channels_15.
        return name + "_" + std::to_string(info.index);
    });

// Unterminated texts from a damaged file are read within their fields.
TEST_F(ProgramFixture, TextsWithoutTerminatorStayWithinTheirFields) {
    use_radio("V410", "310");
    RadioData = large_record();
    // Filling by sizeof overwrites the place of the terminator too, so a reader that trusts the
    // zero byte would run on into the next field.
    std::memset(RadioData.memoryKeys[2].number, '7', sizeof RadioData.memoryKeys[2].number);
    std::memset(RadioData.fleetPrefix, '1', sizeof RadioData.fleetPrefix);
    std::memset(RadioData.aniPosition, 'R', sizeof RadioData.aniPosition);
    EXPECT_EQ(program(1), 0) << "a seven-digit selcall code is refused";
    // The notices of all runs in this test pile up in one list, so the newest is the last.
    EXPECT_EQ(notices().back(), "Error, Memory key 3 cannot be programmed into the radio.");
    // Six digits and a terminator fit the field again. The prefix and the ANI position stay
    // unterminated through all three runs.
    put_text(RadioData.memoryKeys[2].number, "127777");
    std::memset(RadioData.aniCode, '5', sizeof RadioData.aniCode);
    EXPECT_EQ(program(1), 0);
    EXPECT_EQ(notices().back(), "Error, ANI code cannot be programmed into the radio.");
    // Seven digits are a valid ANI code, so what was refused before was the missing terminator and
    // the extra digits it let in.
    put_text(RadioData.aniCode, "5555555");
    // No key is queued because no notice is expected: the two fields still without a terminator
    // are accepted.
    EXPECT_EQ(program(), 1);
    // Looks through the commands of the latest run only, since program() clears the transcript at
    // its start.
    auto sent = [&](const std::string& c) {
        return std::find(radio.commands().begin(), radio.commands().end(), c) != radio.commands().end();
    };
    // Keys are numbered from 0 on the wire, so key 3 is K2; the 1 is its write protection.
    EXPECT_TRUE(sent("K2,1,127777"));
    EXPECT_TRUE(sent("LC11111")) << "the prefix is cut to five characters";
    EXPECT_TRUE(sent("LP4"));
    // The field was filled with R's to its end, so comparing equal to a single "R" means that
    // programming has rewritten it with a terminator.
    EXPECT_EQ(std::string(RadioData.aniPosition), "R");
}

}  // namespace

namespace {

// A data file whose yes/no fields hold something other than 0 or 1 (a
// damaged or hand-made file): it loads and passes the whole-configuration
// checks, but programming it would send another value than the file holds
// and end in a failed verification that says nothing. The program run is
// refused before the port question, naming the field.
struct YesNoCase {
    // Must equal the program's own text for the field, brackets and punctuation included.
    const char* name;  // as the notice names it
    std::function<void(RadioRecord&, int16_t)> set;
};

// Has to sit beside YesNoCase in this namespace for GoogleTest to find it.
void PrintTo(const YesNoCase& c, std::ostream* os) { *os << c.name; }

// Does not build on ProgramFixture: the test runs the whole program from its banner to its exit,
// and needs a new harness for every value.
class YesNoRefusal : public ::testing::TestWithParam<YesNoCase> {};

TEST_P(YesNoRefusal, FileIsRefusedBeforeTheFirstByte) {
    const YesNoCase& c = GetParam();
    // One value just above the range, one below it, and 256, whose low byte is 0: a check made
    // after narrowing to a byte would take it for "no".
    for (int16_t value : {int16_t(2), int16_t(-1), int16_t(256)}) {
        SCOPED_TRACE(value);
        Harness h;
        SimRadio radio;
        radio.config().model = "V410";
        // The factory is global and works on this turn's radio, so it is taken out again below
        // before that radio goes out of scope.
        set_device_factory(sim_device_factory(radio));
        RadioRecord source = large_record();
        // The value is put in before encoding, so it reaches the program the way a damaged file
        // would, through the loader.
        c.set(source, value);
        const auto image = encode_record(source);
        h.write_file("radio.dat", std::string(image.begin(), image.end()));

        // All keys are queued before the run and are used up in order, one prompt after another.
        // There is none for the port question, so a refusal that came later would throw the rest
        // of the sequence out of step.
        h.key('x');                                                               // banner
        h.key(KEY_ENTER_CODE).key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);  // Disk / load a file
        h.key('x');                                                               // loaded
        h.key(KEY_RIGHT_CODE).type("p").key(KEY_ENTER_CODE);                      // Radio / program radio
        h.key(' ');                                                               // the refusal
        // The menu is still on Radio after the refusal; the first Left goes to Disk, the second to
        // Quit.
        h.key(KEY_LEFT_CODE).key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);              // Quit / exit
        // The program goes on after the refusal and leaves by the menu with status 0.
        EXPECT_EQ(h.run(), 0);
        set_device_factory(nullptr);

        const std::string notice = std::string("Error, ") + c.name + " cannot be programmed into the radio.";
        // The run is over by now, so the notice is looked up among all the screens shown, not on
        // the last one.
        EXPECT_TRUE(h.ever_showed(notice)) << notice;
        EXPECT_FALSE(h.ever_showed("<Port selection>")) << "refused before the port question";
        EXPECT_EQ(radio.received(), "") << "not a byte reaches the radio";
        // The single beep belongs to the refusal, so loading the file raised no error of its own.
        EXPECT_EQ(h.beeps(), 1);
    }
}

// The member pointer is a template argument, so the lambda can use it without a capture, and one
// helper serves each plain int16_t field of the record.
template <int16_t RadioRecord::*F>
YesNoCase field(const char* name) {
    return {name, [](RadioRecord& r, int16_t v) { r.*F = v; }};
}

// The write protection of a memory key lies in an array of structs, out of reach of a RadioRecord
// member pointer, so those two rows spell out their lambdas. They take the first and the last of
// the nine keys, and the notice names just the key.
INSTANTIATE_TEST_SUITE_P(
    Radio, YesNoRefusal,
    ::testing::Values(
        field<&RadioRecord::selcallActive>("Selcall active"),
        field<&RadioRecord::channelAccess>("Channel access permitted"),
        field<&RadioRecord::userScanGroup1>("User programmable scan group 1"),
        field<&RadioRecord::hookswitchCtcssMonitor>("Hookswitch CTCSS monitor"),
        field<&RadioRecord::monKeyEnabled>("[MON] key enabled"),
        field<&RadioRecord::txInhibitInvalidCtcss>("Tx inhibited on invalid CTCSS"),
        field<&RadioRecord::txInhibitOnBusy>("Transmit inhibit on busy"),
        field<&RadioRecord::bcdChannelSelect>("BCD channel selection"),
        field<&RadioRecord::controlHeadFitted>("Control head fitted"),
        field<&RadioRecord::statEnabled>("[STAT] function enabled"),
        field<&RadioRecord::statusPolarityPositive>("Status polarity, (Y) for +ve"),
        field<&RadioRecord::memKeyEnabled>("[MEM] key enabled"), field<&RadioRecord::autoQuiet>("Auto Quiet"),
        field<&RadioRecord::toneBlanking>("Tone blanking"), field<&RadioRecord::extAlertBeeps>("Ext alert Beeps"),
        field<&RadioRecord::deferCall>("Defer call"), field<&RadioRecord::groupCalls>("Group call"),
        field<&RadioRecord::sendKeyEnabled>("[SEND] key enabled"), field<&RadioRecord::aniEnabled>("ANI enabled"),
        field<&RadioRecord::emergencyNotPriority>("Emergency (Y)/Priority (N) enabled"),
        field<&RadioRecord::auxKeyEmergency>("[AUX] key emergency/priority"),
        field<&RadioRecord::lastNumberRedial>("Last number redial"),
        field<&RadioRecord::monitorCtcssAndSelcall>("Monitor CTCSS and Selcall"),
        field<&RadioRecord::selcallMute>("Selcall mute enabled"),
        field<&RadioRecord::autoAckEnabled>("Auto acknowledge"), field<&RadioRecord::auxcallEnabled>("Auxcall enabled"),
        YesNoCase{"Memory key 1", [](RadioRecord& r, int16_t v) { r.memoryKeys[0].writeProtected = v; }},
        YesNoCase{"Memory key 9", [](RadioRecord& r, int16_t v) { r.memoryKeys[8].writeProtected = v; }}),
    [](const ::testing::TestParamInfo<YesNoCase>& info) {
        std::string name;
        // Brackets, commas and signs in the field names become underscores too: "[MON] key
        // enabled" turns into _MON__key_enabled_4. The cast matters because isalnum is undefined
        // for negative char values.
        for (const char* p = info.param.name; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + "_" + std::to_string(info.index);
    });

}  // namespace
