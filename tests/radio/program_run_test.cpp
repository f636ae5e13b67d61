// Program runs end to end against the in-process simulated radio: the
// notices from the port question to the verdict, what the read-back
// accepts, and a read run afterwards giving back what was programmed; and
// the whole program from loading a data file to saving what the radio holds.
#include <gtest/gtest.h>

#include <functional>

#include "test_link.h"
#include "program_fixture.h"
#include "radio/radio.h"
#include "screen/kit.h"
#include "forms/working.h"

namespace {

using namespace program_test;

// These texts are compared whole against the rows read from the screen, so every comma, space and
// full stop counts.
const std::string SELECT = "Select the communication port used for the radio PC link, then ENTER";
const std::string WRITTEN = "The data has been successfully written into the radio";
const std::string NOT_IDENTICAL = "Error, Radio data not identical to programmed data, try again.";
const std::string SELCALL_WARNING = "Warning, Selcall features not incorporated in this radio.";
const std::string VOTING_WARNING = "Warning, Voting features not incorporated in this radio.";

// One run against a radio of the given version, whose first digit sets the level: "110" is level
// 1, "210" level 2 and "310" level 3.
struct RunCase {
    const char* what;
    const char* version;
    // Applied to a fresh copy of the large record before it becomes RadioData, so a case starts
    // from a full configuration and states just its difference.
    std::function<void(RadioRecord&)> change;
    // Called after the model and version are set and before the run, so it can alter the radio's
    // configuration, memory or faults.
    std::function<void(SimRadio&)> setup;
    // The length also sets how many keys are queued, so a row missing here leaves the run a key
    // short. The first row is the port question, answered with Enter; each later one takes a
    // space.
    std::vector<std::string> rows;  // the message line at each key read
    int result;
    // Total for the run: one for each warning and one for an error. A failed comparison shows two
    // rows, the error and the differing field, but beeps once.
    int beeps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class ProgramRun : public ::testing::TestWithParam<RunCase> {};

// Queues all the keys first, runs the programming sequence once, then checks the result, the rows,
// the beeps, the port and finally what the run did to RadioData.
TEST_P(ProgramRun, NoticesAndVerdict) {
    const RunCase& c = GetParam();
    Harness h;
    h.start();
    SimRadio radio;
    radio.config().model = "V410";
    radio.config().version = c.version;
    c.setup(radio);
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    // Registered before radio_run, which gets its port through the factory. The log is tied in
    // through the options, and shows afterwards whether the device was left open.
    set_device_factory(sim_device_factory(radio, opt));
    RadioRecord r = large_record();
    c.change(r);
    RadioData = r;
    cfg.groupMembersSpecified = 1;

    h.key(KEY_ENTER_CODE);                            // COM1
    // The port question already has its Enter, hence the minus one: the level 1 case has four rows
    // and gets three spaces, for two warnings and the verdict.
    h.key(' ', static_cast<int>(c.rows.size()) - 1);  // one key per notice
    h.key(' ');                                       // for a closing notice after a failed read-back
    // Neither of the results a case expects, so a run that never assigned it cannot pass for a
    // refused one.
    int result = -1;
    ASSERT_TRUE(h.call([&] { result = radio_run(PROGRAM_RUN); }));
    set_device_factory(nullptr);

    EXPECT_EQ(result, c.result);
    std::vector<std::string> rows = message_rows(h);
    // After a failed run one further row is tolerated, and only with this exact text. With three
    // expected rows, a fourth reading so is dropped; any other extra row, or one after a success,
    // stays and fails the comparison.
    if (c.result == 0 && rows.size() == c.rows.size() + 1 && rows.back() == "Error, Fail to read radio data")
        rows.pop_back();
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(h.beeps(), c.beeps);
    EXPECT_FALSE(log.isOpen) << "the port is released";
    // r is the record as handed to the run, after the case's change. This holds for failed runs
    // too: whether the radio refuses or differs, the operator's data may change only in these two
    // fields.
    std::vector<std::string> changed = differing_fields(RadioData, r, {1, 2, 3, 4, 5, 6});
    for (const std::string& f : changed) EXPECT_TRUE(f == "radioVersion" || f == "aniPosition") << f;
}

void no_setup(SimRadio&) {}
void no_change(RadioRecord&) {}

// Groups a level "2" radio can scan: types A and B only.
void voting_groups_only(RadioRecord& r) {
    // The priority channel is set to 1 along with the type because a group that is not of type P
    // reads back as 1 whatever the record says. Leaving 7, for instance, would end in the "not
    // identical" error instead of success.
    for (int g = 0; g < r.groupCount; g++) {
        if (r.groupType[g][0] == 'S' || r.groupType[g][0] == 'P') {
            put_text(r.groupType[g], "A");
            r.groupPrioChannel[g] = 1;
        }
    }
}

// The successful cases include values that do not survive unchanged. A defer hold of 300 becomes
// timer count 118, which also stands for 302, so the comparison has to accept the 302 that comes
// back. The failing ones either stop before the data is written or complete the writing and fail
// on the read-back, which names the field.
INSTANTIATE_TEST_SUITE_P(
    Radio, ProgramRun,
    ::testing::Values(
        RunCase{"large configuration", "310", no_change, no_setup, {SELECT, WRITTEN}, 1, 0},
        RunCase{"defer hold 300 comes back as 302",
                "310",
                [](RadioRecord& r) { r.deferHoldSec = 300; },
                no_setup,
                {SELECT, WRITTEN},
                1,
                0},
        RunCase{"ANI position rewritten",
                "310",
                [](RadioRecord& r) { put_text(r.aniPosition, "R+T"); },
                no_setup,
                {SELECT, WRITTEN},
                1,
                0},
        // An unused key goes to the radio as a key for channel 1 and a
        // number typed with leading zeros as its value: the radio holds
        // what it was sent, and reads back as such.
        RunCase{"unused memory keys",
                "310",
                [](RadioRecord& r) {
                    // Type and number are both emptied, since that is what makes a key unused; its
                    // channel field then goes out as 00, which means channel 1.
                    for (int k : {0, 4, 8}) {
                        put_text(r.memoryKeys[k].type, "");
                        put_text(r.memoryKeys[k].number, "");
                    }
                },
                no_setup,
                {SELECT, WRITTEN},
                1,
                0},
        RunCase{"key numbers with leading zeros",
                "310",
                [](RadioRecord& r) {
                    put_text(r.memoryKeys[0].number, "05");
                    put_text(r.memoryKeys[1].number, "016");
                },
                no_setup,
                {SELECT, WRITTEN},
                1,
                0},
        RunCase{"radio that needs a login",
                "310",
                no_change,
                [](SimRadio& s) {
                    // The flag is set before the power cycle so that the radio comes up with the
                    // login in force. The run then shows one more notice, asking for the radio to
                    // be connected, without a beep.
                    s.config().loginNeeded = true;
                    s.power_cycle();
                },
                {SELECT, "connect the radio to the PC now", WRITTEN},
                1,
                0},
        // The command would carry it rounded to five decimals and the radio
        // would hold another value: nothing is sent.
        RunCase{"frequency with more than five decimals",
                "310",
                [](RadioRecord& r) { r.rxFreqMHz[0] = 88.000001; },
                no_setup,
                {SELECT, "Error, Rx frequency of channel 1 cannot be programmed into the radio."},
                0,
                1},
        RunCase{"tone with more than one decimal",
                "310",
                [](RadioRecord& r) { r.ctcssTxHz[2] = 103.54; },
                no_setup,
                {SELECT, "Error, Tx CTCSS tone of channel 3 cannot be programmed into the radio."},
                0,
                1},
        // The first field and the count.
        RunCase{"three priority channels on groups of other types",
                "310",
                [](RadioRecord& r) {
                    // Indexes count from 0 and the messages from 1, so index 0 is reported as
                    // group 1. Only the first difference is spelled out; the count in brackets
                    // appears when there is more than one, as the next case shows.
                    for (int g : {0, 2, 4}) r.groupPrioChannel[g] = 7;
                },
                no_setup,
                {SELECT, NOT_IDENTICAL, "group 1 Prio channel: sent 7, radio holds 1 (3 fields differ)"},
                0,
                1},
        RunCase{"priority channel on a scan group",
                "310",
                [](RadioRecord& r) { r.groupPrioChannel[4] = 7; },
                no_setup,
                {SELECT, NOT_IDENTICAL, "group 5 Prio channel: sent 7, radio holds 1"},
                0,
                1},
        RunCase{"spec flag 0",
                "310",
                [](RadioRecord& r) { r.specFlag = 0; },
                no_setup,
                {SELECT, NOT_IDENTICAL, "Specifications flag: sent 0, radio holds 1"},
                0,
                1},
        RunCase{"reserved code",
                "310",
                [](RadioRecord& r) { put_text(r.reservedCode, "12"); },
                no_setup,
                {SELECT, NOT_IDENTICAL, "selcall Reserved code: sent \"12\", radio holds \"\""},
                0,
                1},
        RunCase{"an empty code does not clear the radio's",
                "310",
                [](RadioRecord& r) { put_text(r.emergencyCode, ""); },
                [](SimRadio& s) { s.memory().set("LE", "777"); },
                {SELECT, NOT_IDENTICAL, "selcall Emergency code: sent \"\", radio holds \"777\""},
                0,
                1},
        RunCase{"level 2 radio", "210", voting_groups_only, no_setup, {SELECT, SELCALL_WARNING, WRITTEN}, 1, 1},
        RunCase{"level 2 radio and scan groups",
                "210",
                no_change,
                no_setup,
                {SELECT, SELCALL_WARNING, "Error,  this radio does not have group scan capability."},
                0,
                2},
        RunCase{"level 1 radio", "110", no_change, no_setup, {SELECT, SELCALL_WARNING, VOTING_WARNING, WRITTEN}, 1, 2},
        RunCase{"radio with fewer channels",
                "310",
                no_change,
                [](SimRadio& s) { s.config().capacity = 50; },
                {SELECT, "Error, This radio can only be programmed with 50 channels."},
                0,
                1},
        RunCase{"value that cannot be programmed",
                "310",
                [](RadioRecord& r) { r.txFreqMHz[2] = 1234.5; },
                no_setup,
                {SELECT, "Error, Tx frequency of channel 3 cannot be programmed into the radio."},
                0,
                1},
        RunCase{"setting refused",
                "310",
                no_change,
                [](SimRadio& s) { s.faults().errOn = {"M2"}; },
                {SELECT, "Error, Received error message from radio."},
                0,
                1}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so "spec flag 0" becomes "spec_flag_0". Two descriptions that differ only in
        // punctuation would collide.
        std::string name;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Three keys are enough for both runs: Enter for the port, then a space for each verdict. The port
// question appears once in the expected rows, so the second run must not ask it again.
TEST(ProgramRunThenRead, ReadRunGivesBackWhatWasProgrammed) {
    Harness h;
    h.start();
    SimRadio radio;
    radio.config().model = "V410";
    set_device_factory(sim_device_factory(radio));
    const RadioRecord programmed = large_record();
    RadioData = programmed;
    cfg.groupMembersSpecified = 1;
    h.key(KEY_ENTER_CODE).key(' ').key(' ');
    ASSERT_TRUE(h.call([&] {
        // An ASSERT returns from the lambda only, so after a failure here the test goes on to the
        // checks below. It also requires the lambda to return void.
        ASSERT_EQ(radio_run(PROGRAM_RUN), 1);
        // Clears the working record between the runs, so that a match afterwards can only come
        // from what the radio sent.
        clear_new();
        ASSERT_EQ(radio_run(READ_RUN), 1);
    }));
    set_device_factory(nullptr);
    EXPECT_EQ(message_rows(h), (std::vector<std::string>{SELECT, WRITTEN, "successfully read radio data"}));
    // Stricter than the check after a programming run: here radioVersion and aniPosition have to
    // match as well.
    EXPECT_EQ(differing_fields(RadioData, programmed, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

// The whole program: Disk / load a file, Radio / program radio, Utility /
// clear/new, Radio / read radio, Disk / save a file: the saved file is the
// loaded one, byte for byte.
TEST(ProgramRunProgram, LoadProgramClearReadSaveGivesBackTheFile) {
    // Every key is queued before h.run() starts the program, so the script must match its prompts
    // one for one.
    Harness h;
    SimRadio radio;
    radio.config().model = "V410";
    radio.config().loginNeeded = true;
    radio.power_cycle();
    set_device_factory(sim_device_factory(radio));
    RadioRecord source = large_record();
    // Counts 0, 1, 2 and so on, wrapping after 255, so a block that is cleared or shifted on its
    // way to the saved file shows up in the byte comparison.
    for (size_t i = 0; i < sizeof source.reservedBlock; i++) source.reservedBlock[i] = static_cast<uint8_t>(i);
    const auto image = encode_record(source);
    const std::string file(image.begin(), image.end());
    h.write_file("radio.dat", file);

    // Menu moves are relative to where the previous step left the cursor: from Disk, Right reaches
    // Radio, two more Rights reach Utility, two Lefts return to Radio. Adding or dropping a step
    // shifts all that follow. The read run has no Enter for the port, which is asked once.
    h.key('x');                                                               // banner
    h.key(KEY_ENTER_CODE).key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);  // Disk / load a file
    h.key('x');                                                               // loaded
    h.key(KEY_RIGHT_CODE).type("p").key(KEY_ENTER_CODE);                      // Radio / program radio
    h.key(KEY_ENTER_CODE);                                                    // COM1
    h.key(' ');                                                               // connect the radio
    h.key(' ');                                                               // written
    h.key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);            // Utility / clear/new
    h.key(KEY_LEFT_CODE).key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);              // Radio / read radio
    h.key(' ');                                                               // read
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);              // Disk / save a file
    h.key(KEY_F3).type("back.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    EXPECT_EQ(h.run(), 0);
    set_device_factory(nullptr);

    EXPECT_TRUE(h.ever_showed(WRITTEN));
    EXPECT_TRUE(h.ever_showed("successfully read radio data"));
    EXPECT_EQ(h.beeps(), 0);
    ASSERT_TRUE(h.file_exists("back.dat"));
    const std::string back = h.read_file("back.dat");
    EXPECT_EQ(back, file);
    // Only helps to explain a failure, by naming the fields that differ. The sizes must agree
    // first because decode_record gets a bare pointer and no length.
    if (back.size() == file.size() && back != file) {
        RadioRecord got{};
        decode_record(got, reinterpret_cast<const uint8_t*>(back.data()));
        EXPECT_EQ(differing_fields(got, source, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
    }
}

}  // namespace
