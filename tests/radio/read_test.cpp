// Reading a radio into ReadbackData against the in-process simulated radio:
// what each software level is asked, what is stored, what is left alone, and
// how replies that do not fit are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_link.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/read.h"
#include "radio/sim_device.h"
#include "radio_fixture.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Drives read_radio against a simulated radio in the same process and checks both sides of the
// exchange: the queries the radio received and the values that ended up in ReadbackData. The
// fixture installs a device factory for its own radio, so a test gives that radio a configuration,
// calls read, and compares afterwards. Tests that go through many faulty replies or echoes build a
// new Harness and SimRadio per case and point the factory at that radio, while sharing the
// fixture's link. Keys that answer notices are queued before the read starts, because the read
// runs to its end inside the harness call.
struct ReadTest : ::testing::Test {
    Harness h;
    SimRadio radio;
    SimDeviceLog log;
    TestLink link;

    // The factory is installed before a test fills the radio, and tests later assign a new
    // SimRadio to the member. Both work because the factory's devices talk to this very object, so
    // the radio must not be swapped for one at another address without installing a new factory.
    ReadTest() {
        h.start();
        SimDeviceOptions opt;
        opt.log = &log;
        set_device_factory(sim_device_factory(radio, opt));
    }
    // An ASSERT can leave a test with the port still open, so the link is closed here, while the
    // radio and log members still exist. Clearing the factory afterwards keeps later tests from
    // opening a device on a radio that is gone.
    ~ReadTest() override {
        com_close(link);
        set_device_factory(nullptr);
    }

    // The ASSERT inside give_to returns from that helper alone: a configuration that fails to load
    // marks the test as failed, but the calling test goes on.
    void give(const RadioRecord& r, const std::string& version) { give_to(radio, r, version); }
    // read_radio on an open port; notices are answered with a key each.
    int read(int notices = 0) {
        // A port that fails to open is recorded without stopping, since a method returning int
        // cannot use ASSERT.
        EXPECT_EQ(com_open(link, 1), DeviceStatus::Ok);
        h.key(' ', notices);
        // Neither outcome of a read is -1 (1 is success, 0 is a read that ended early), so -1
        // coming back means the call never delivered a result.
        int result = -1;
        // RadioData is the working configuration, which can itself make a read stop, as the group
        // scan test shows; ReadbackData receives what the radio reports.
        EXPECT_TRUE(h.call([&] { result = read_radio(link, RadioData, ReadbackData); }));
        com_close(link);
        return result;
    }
    // Gives the commands in the order the radio got them, as a copy that compares directly with a
    // list of expected strings and stays valid when the radio is replaced.
    std::vector<std::string> queries() const {
        std::vector<std::string> q;
        for (const std::string& c : radio.commands()) q.push_back(c);
        return q;
    }
};

// A configuration in ReadbackData that no sample value shares, to see what a
// read leaves alone.
RadioRecord sentinel_record() {
    RadioRecord s = default_record();
    // The sample record has four groups, channel 1 as first member and a keypad head, so a read
    // that wrongly writes these fields changes 2, 9 and ENHANCED and shows up in the comparison.
    s.groupCount = 2;
    s.groupMembers[0][0] = 9;
    put_text(s.groupType[1], "B");
    put_text(s.controlHeadName, "ENHANCED");
    s.controlHead = 1;
    put_text(s.memoryKeys[4].number, "77");
    put_text(s.aniCode, "4444");
    s.quietDelaySec = 99;
    s.alertDurationSec = 41;
    put_text(s.fleetPrefix, "9");
    s.statEnabled = 1;
    s.txInhibitOnBusy = 1;
    return s;
}

// Each level is checked twice: the blocks it reads must equal the radio's configuration, and the
// blocks it does not read must still equal the sentinel. The first digit of the version sets the
// level, so 110 fills block 1, 210 adds block 2, and 310 fills blocks 4, 5 and 6 as well.
TEST_F(ReadTest, FullReadAtEachSoftwareLevel) {
    struct Case {
        const char* version;
        bool selcall;
        std::initializer_list<int> readBlocks;  // equal to what the radio holds
        std::initializer_list<int> keptBlocks;  // as they were before the read
        std::vector<std::string> keptExcept;    // ... except these, which the groups carry
    };
    // At 210 the blocks expected to stay put have one exception. The fourth sample group is of
    // type P with priority channel 7, and that value arrives with the group replies although its
    // field is laid out in a block that is otherwise not read.
    const Case cases[] = {
        {"110", false, {1}, {2, 4, 5, 6}, {}},
        {"210", false, {1, 2}, {4, 5, 6}, {"groupPrioChannel[3]"}},
        {"310", true, {1, 2, 4, 5, 6}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        radio = SimRadio();
        radio.clear_transcript();
        RadioRecord given = sample_record(c.selcall);
        give(given, c.version);
        ReadbackData = sentinel_record();
        // Taken after the sentinel is in place and before the read; any other order would compare
        // the result with the wrong starting state.
        const RadioRecord before = ReadbackData;
        // RadioData lives on from one round to the next, so its version text is emptied to keep
        // the previous level's version out of this read.
        std::memset(RadioData.radioVersion, 0, sizeof RadioData.radioVersion);

        ASSERT_EQ(read(), 1);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the names of the fields that differ.
        EXPECT_EQ(differing_fields(ReadbackData, given, c.readBlocks), std::vector<std::string>{});
        EXPECT_EQ(differing_fields(ReadbackData, before, c.keptBlocks), c.keptExcept);
        // The comparison above proves merely that the field changed; this one proves that it took
        // the radio's value. Level 1 is left out because it asks for no groups.
        if (c.version[0] != '1') { EXPECT_EQ(ReadbackData.groupPrioChannel[3], given.groupPrioChannel[3]); }
        EXPECT_EQ(std::string(link.version), c.version);
        EXPECT_EQ(std::string(ReadbackData.radioVersion), "") << "no reply fills the copy's version";
        EXPECT_EQ(model_index(ReadbackData.modelName), 1);
    }
}

// Compares the whole sequence of queries, so a missing, repeated, extra or reordered query fails.
TEST_F(ReadTest, QueriesAskedAtEachLevel) {
    auto channels = [](int n) {
        std::vector<std::string> q;
        // Channel numbers start at zero and have two digits: twelve channels give C00 to C09, then
        // C10 and C11.
        for (int i = 0; i < n; i++) q.push_back((i < 10 ? "C0" : "C") + std::to_string(i));
        return q;
    };
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<std::string> head = {"V", "I", "N", "T", "S"};
    // The groups are asked in two passes, first part 0 of all four and then part 1 of all four,
    // not both parts group by group.
    const std::vector<std::string> groups = {"F",     "G00,0", "G01,0", "G02,0", "G03,0",
                                             "G00,1", "G01,1", "G02,1", "G03,1"};
    // All nine memory keys are asked for, although the sample fills just four of them.
    const std::vector<std::string> level3 = {"M0", "M1", "M2", "M3", "D",  "B",  "K0", "K1",
                                             "K2", "K3", "K4", "K5", "K6", "K7", "K8"};
    const std::vector<std::string> selcall = {"LA", "LB", "LG", "LH", "LL", "LC", "LE", "LF",
                                              "LI", "LK", "LN", "LP", "LR", "LS", "LT", "LX"};
    struct Case {
        const char* version;
        bool selcall;
        std::vector<std::string> asked;
    };
    // The first two cases hold a selcall setup that must not be asked for, since no L query is
    // sent below level 3. At level 3 the L queries depend on whether selcall is active.
    const Case cases[] = {
        {"110", true, join({head, channels(12)})},
        {"210", true, join({head, channels(12), groups})},
        {"310", false, join({head, channels(12), groups, level3})},
        {"310", true, join({head, channels(12), groups, level3, selcall})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.selcall ? " with selcall" : ""));
        radio = SimRadio();
        give(sample_record(c.selcall), c.version);
        // Cleared after the configuration is given, right before the read, so the list holds
        // nothing but what this read sent.
        radio.clear_transcript();
        ASSERT_EQ(read(), 1);
        EXPECT_EQ(queries(), c.asked);
    }
}

// One reply of the radio replaced; the read's result and what it stored.
struct ReplyCase {
    const char* key;  // the memory entry (query) whose reply is replaced
    const char* reply;
    bool ok;
    // Left null for refused replies. It runs after the read, so it sees the values just stored.
    std::function<bool()> stored;  // checked when ok
    const char* what;
};

TEST_F(ReadTest, RepliesAndTheirBounds) {
    // A reference, not a copy: the checks below are written before the read but must look at
    // ReadbackData as it is afterwards.
    const RadioRecord& rb = ReadbackData;
    auto text = [](const char* field, const char* want) { return std::string(field) == want; };
    // Numbers of channels and groups travel counted from zero and are stored counted from one, so
    // member 00 becomes 1 and priority channel 99 becomes 100. Times travel as counts of 2.56 s
    // and lose their fraction: 254 x 2.56 = 650.24 is stored as 650. In display codes the
    // characters after 9 stand for letters, so ":;" is stored as "Ab" and "?" as "_".
    const ReplyCase cases[] = {
        // the edge cases of the protocol
        {"F", "05,1", true, [&] { return rb.groupCount == 5 && rb.channelAccess == 0; }, "two-digit group count"},
        {"F", "5,1", false, nullptr, "one-digit group count moves the access digit"},
        {"F", "16,0", true, [&] { return rb.groupCount == 16 && rb.channelAccess == 1; }, "sixteen groups"},
        {"F", "17,0", false, nullptr, "seventeen groups"},
        {"F", "02,7", false, nullptr, "unknown access digit"},
        {"LB", "008", true, [&] { return rb.extAlertDurationSec == 20; }, "8 x 2.56 = 20.48"},
        {"LB", "000", true, [&] { return rb.extAlertDurationSec == 0; }, "zero count"},
        {"LB", "254", true, [&] { return rb.extAlertDurationSec == 650; }, "largest count"},
        {"LB", "99999", false, nullptr, "count beyond any time field"},
        {"B", "000", true, [&] { return rb.quietDelaySec == 0 && rb.autoQuiet == 0; }, "B 0 clears auto quiet"},
        {"B", "008", true, [&] { return rb.quietDelaySec == 20 && rb.autoQuiet == 1; }, "B leaves auto quiet"},
        {"LP", "5", true, [&] { return text(rb.aniPosition, "LR") && rb.aniEnabled == 1; }, "LP 5"},
        {"LP", "0", true, [&] { return text(rb.aniPosition, "") && rb.aniEnabled == 0; }, "LP 0"},
        {"LP", "-3", false, nullptr, "LP with a sign"},
        {"K0", "1,0,04", true,
         [&] {
             // In "1,0,04" the 1 is the write protection, the 0 picks a channel key, and 04
             // counted from zero is stored as the text "5".
             return text(rb.memoryKeys[0].type, "C") && text(rb.memoryKeys[0].number, "5") &&
                    rb.memoryKeys[0].writeProtected == 1;
         },
         "protected channel key"},
        {"K0", "0,1,15", true, [&] { return text(rb.memoryKeys[0].type, "G") && text(rb.memoryKeys[0].number, "16"); },
         "group key"},
        {"K0", "0,12345", true,
         [&] {
             // A selcall code is stored digit for digit, without the step from zero-based to
             // one-based that channel and group keys get.
             return text(rb.memoryKeys[0].type, "S") && text(rb.memoryKeys[0].number, "12345") &&
                    rb.memoryKeys[0].writeProtected == 0;
         },
         "selcall key"},
        {"K0", "0,123456", true, [&] { return text(rb.memoryKeys[0].number, "123456"); }, "six-digit selcall code"},
        {"K0", "0,1234567", false, nullptr, "selcall code longer than its field"},
        {"K0", "2,0,04", false, nullptr, "write protection neither 0 nor 1"},
        {"K0", "Y,0,04", false, nullptr, "write protection a letter"},
        {"K0", "0,0,100", false, nullptr, "channel key beyond the channels"},
        {"K0", "0,1,16", false, nullptr, "group key beyond the groups"},
        {"N", "000", false, nullptr, "no channels"},
        {"N", "101", false, nullptr, "101 channels"},
        {"N", "100", true, [&] { return rb.channelCount == 100; }, "100 channels"},
        {"T", "990", true, [&] { return rb.txTimerSec == 990; }, "longest timer"},
        {"T", "995", false, nullptr, "timer not in steps of 10"},
        {"T", "1000", false, nullptr, "timer too long"},
        {"S", "1", true, [&] { return rb.specFlag == 0; }, "S 1"},
        {"S", "2", false, nullptr, "S 2"},
        {"I", "1", true, [&] { return rb.synthStepKHz == 5.0; }, "step selector 1"},
        {"I", "2", false, nullptr, "step selector 2"},
        {"D", "3", true, [&] { return rb.controlHead == 2 && text(rb.controlHeadName, "  KEYPAD"); }, "keypad"},
        {"D", "4", false, nullptr, "control head 4"},
        {"D", "0", false, nullptr, "control head 0"},
        {"M0", "256", false, nullptr, "option byte above 255"},
        {"M3", "001", true, [&] { return rb.txInhibitOnBusy == 1; }, "option byte 3"},
        // texts that must fit their fields
        {"LC", "12XXX", true, [&] { return text(rb.fleetPrefix, "12"); }, "fleet prefix padded"},
        {"LC", "12345", true, [&] { return text(rb.fleetPrefix, "12345"); }, "fleet prefix full"},
        {"LC", "XXXXX", true, [&] { return text(rb.fleetPrefix, ""); }, "no fleet prefix"},
        {"LC", "123456", false, nullptr, "fleet prefix longer than its field"},
        {"LC", "1234567", false, nullptr, "seven characters before any X"},
        {"LE", "1234567", true, [&] { return text(rb.emergencyCode, "1234567"); }, "emergency code full"},
        {"LE", "12345678", false, nullptr, "emergency code too long"},
        {"LR", "123456", false, nullptr, "rxdecode code too long"},
        {"LT", "12345678", false, nullptr, "txcall code too long"},
        {"LX", "12345678", false, nullptr, "auxcall code too long"},
        {"LN", "12345678", false, nullptr, "ani code too long"},
        {"LN", "", true, [&] { return text(rb.aniCode, "") && rb.aniEnabled == 0; }, "no ani code"},
        {"LA", "B", true, [&] { return text(rb.autoAckCode, "BEEP"); }, "beep acknowledge"},
        {"LA", "1B2", true, [&] { return text(rb.autoAckCode, "BEEP"); }, "any B means beep"},
        {"LA", "12345678", false, nullptr, "acknowledge code too long"},
        // list indices
        {"LI", "4,7,1,:,010", true,
         [&] {
             // Traced through "4,7,1,:,010": tone set 4 is taken as it stands, period 7 is counted
             // from one and becomes index 6, format 1 is INTERNAT, ":" is lead-in tone A, and 010
             // becomes 200 ms.
             return rb.toneSet == 4 && rb.tonePeriod == 6 && rb.tonePeriodMs == 100 && rb.groupFormat == 1 &&
                    text(rb.groupFormatName, "INTERNAT") && text(rb.leadInTone, "A") && rb.leadInDelayMs == 200;
         },
         "last period, second format"},
        {"LI", "7,1,0,X,000", true,
         [&] { return rb.toneSet == 7 && text(rb.toneSetName, "  DZVEI") && text(rb.leadInTone, "X"); },
         "last tone set"},
        {"LI", "8,1,0,X,025", false, nullptr, "tone set beyond the list"},
        {"LI", "4,0,0,X,025", false, nullptr, "tone period 0"},
        {"LI", "4,8,0,X,025", false, nullptr, "tone period beyond the list"},
        {"LI", "4,1,2,X,025", false, nullptr, "group format beyond the list"},
        {"LI", "-1,1,0,X,025", false, nullptr, "negative tone set"},
        {"LI", "4,1,0,X,9999", false, nullptr, "lead-in delay beyond its field"},
        // channels and groups
        {"C00", "00,148.01250,152.52500,067.0,000.0,3,01", true,
         [&] {
             // The fields are channel number, transmit and receive frequency, transmit and receive
             // tone, power digit and display code. Their widths are fixed, which is why the cases
             // below refuse a value that is merely one digit short.
             return rb.txFreqMHz[0] == 148.0125 && rb.rxFreqMHz[0] == 152.525 && rb.ctcssTxHz[0] == 67.0 &&
                    text(rb.txPower[0], "H") && text(rb.displayCode[0], "01");
         },
         "channel reply"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,0,:?", true,
         [&] { return text(rb.txPower[0], "X") && text(rb.displayCode[0], "A_"); }, "display code letters"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,4,01", false, nullptr, "power digit 4"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,3,0@", false, nullptr, "display code outside the alphabet"},
        {"C00", "00,148.01250,152.52500,067.0", false, nullptr, "channel reply cut short"},
        {"C00", "00,nan,152.52500,067.0,000.0,3,01", false, nullptr, "frequency not a number"},
        {"C00", "00,-148.0,152.52500,067.0,000.0,3,01", false, nullptr, "negative frequency"},
        {"C00", "00,148.0125,152.52500,067.0,000.0,3,01", false, nullptr, "frequency one decimal short"},
        {"C00", "00,48.01250,152.52500,067.0,000.0,3,01", false, nullptr, "frequency one digit short"},
        {"C00", "00,148.01250,152.52500,67.00,000.0,3,01", false, nullptr, "tone with its point out of place"},
        {"C00", "00,148.01250;152.52500,067.0,000.0,3,01", false, nullptr, "separator not a comma"},
        {"C00", "0,148.01250,152.52500,067.0,000.0,3,01", false, nullptr, "channel number one digit"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,3,012", false, nullptr, "more after the display code"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,3,0", false, nullptr, "display code cut short"},
        {"C00", "00,148.01250,152.52500,067.0,000.0,,01", false, nullptr, "no power digit"},
        {"C00", "00,999.99999,000.00001,999.9,000.1,1,?:", true,
         [&] {
             // Exact equality of doubles is intended: the parsed text must give the same double as
             // the literal, even at the ends of the range.
             return rb.txFreqMHz[0] == 999.99999 && rb.rxFreqMHz[0] == 0.00001 && rb.ctcssTxHz[0] == 999.9 &&
                    rb.ctcssRxHz[0] == 0.1 && text(rb.txPower[0], "L") && text(rb.displayCode[0], "_A");
         },
         "widest and narrowest values"},
        {"G00,1", "00,16,00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15", true,
         [&] { return rb.groupMembers[0][15] == 16 && rb.groupMembers[0][0] == 1; }, "sixteen members"},
        {"G00,1", "00,17,00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16", false, nullptr, "seventeen members"},
        {"G00,1", "00,99", false, nullptr, "member count 99"},
        {"G00,1", "00,02,00,100", false, nullptr, "member beyond the channels"},
        {"G00,0", "00,5,:;,99,00,05,05,06", true,
         [&] { return text(rb.groupType[0], "P") && rb.groupPrioChannel[0] == 100 && text(rb.groupDisplay[0], "Ab"); },
         "priority group"},
        {"G00,0", "00,7,01,00,00,05,05,06", true, [&] { return text(rb.groupType[0], "A") && rb.groupVote[0] == 1; },
         "unlisted type code leaves the type"},
        {"G00,0", "00,0,0@,00,00,05,05,06", false, nullptr, "group display outside the alphabet"},
        {"G00,0", "00,0,01,00,-1,05,05,06", false, nullptr, "negative default channel"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness and radio per case keep beeps, queued keys and replaced replies from
        // reaching the next case.
        Harness hh;
        hh.start();
        SimRadio r;
        r.config().version = "310";
        r.memory().set("F", "02,0");  // two groups unless the case says otherwise
        r.memory().set("M0", "198");  // selcall active
        // Set last so that the case wins over the two defaults above when it replaces F or M0
        // itself.
        r.memory().set(c.key, c.reply);
        set_device_factory(sim_device_factory(r));
        ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
        // A refused reply ends in one notice that waits for a key, and the key has to be queued
        // before the call that shows it.
        if (!c.ok) hh.key(' ');
        int result = -1;
        ASSERT_TRUE(hh.call([&] { result = read_radio(link, RadioData, ReadbackData); }));
        com_close(link);
        EXPECT_EQ(result, c.ok ? 1 : 0);
        // The stored values are looked at just when the read succeeded, so a failed read is
        // reported once and not again as wrong values.
        if (c.ok && result == 1 && c.stored) { EXPECT_TRUE(c.stored()); }
        // A reply that does not parse is asked once more, then the read
        // ends saying which query it was.
        EXPECT_EQ(hh.beeps(), c.ok ? 0 : 1);
        const auto& asked = r.commands();
        // The count matches whole commands, so "G00,1" is not mixed up with "G00,0". One means
        // accepted at once, two means refused and asked again.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), c.key), c.ok ? 1 : 2);
        if (!c.ok) {
            ASSERT_FALSE(asked.empty());
            EXPECT_EQ(asked.back(), c.key) << "nothing is asked after the reply refused twice";
            EXPECT_NE(
                link.failureText.find("Error, Fail to read radio data: the reply to \"" + std::string(c.key) + "\""),
                std::string::npos)
                << link.failureText;
        }
        // The link is the fixture's and outlives the case, so its failure is cleared or the next
        // case would start with this one's text.
        link.failure = LinkFailure::None;
        link.failureText.clear();
    }
}

// The version is asked once and the model twice, and nothing follows. The selected model stays at
// -1, so an unknown name selects none.
TEST_F(ReadTest, UnknownModelIsAskedOnceMoreThenEndsTheRead) {
    radio.config().model = "V999";
    EXPECT_EQ(read(1), 0);
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_EQ(queries(), (std::vector<std::string>{"V", "I", "I"}));
    EXPECT_EQ(link.failureText, "Error, Fail to read radio data: the reply to \"I\" is out of range");
}

TEST_F(ReadTest, LevelTwoRadioRefusesWorkingScanGroups) {
    radio = SimRadio();
    give(sample_record(false), "210");
    radio.clear_transcript();
    // The scan group is put in the working configuration, within its group count. The read stops
    // before any group query goes out, so the refusal must come from these values and not from the
    // groups the radio holds.
    RadioData.groupCount = 2;
    put_text(RadioData.groupType[1], "S");
    EXPECT_EQ(read(1), 0);
    // One row is recorded per key read, so this also proves that a single notice was shown.
    EXPECT_EQ(message_rows(h), std::vector<std::string>{"Error,  this radio does not have group scan capability."});
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(queries().back(), "C11") << "nothing is asked after the channels";
}

// A wrong echo makes the send fail at one chosen step, and the read must end there with a single
// notice and a single beep.
TEST_F(ReadTest, SendFailureNoticesOfEachStep) {
    struct Case {
        const char* prefix;
        const char* notice;
    };
    // The notices of the steps differ in their final period and are compared exactly, so the texts
    // must not be made uniform here without the program changing too.
    const Case cases[] = {
        {"N", "Error, Fail to send command to radio, try again"},
        {"C03", "Error, Fail to send command to radio, try again."},
        {"G01", "Error, Fail to send command to radio, try again"},
        {"K4", "Error, Fail to send command to radio, try again."},
        {"M2", "Error, Fail to send command to radio, try again."},
        {"LK", "Error, Fail to send command to radio, try again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Harness hh;
        hh.start();
        SimRadio r;
        // Version 310 with selcall active is needed for the read to get as far as the K, M and L
        // queries in the list.
        give_to(r, sample_record(true), "310");
        // The text is a prefix: G01 covers both "G01,0" and "G01,1", and the read already ends at
        // the first of them.
        r.faults().wrongEchoOn = {c.prefix};
        set_device_factory(sim_device_factory(r));
        ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
        hh.key(' ');
        int result = -1;
        ASSERT_TRUE(hh.call([&] { result = read_radio(link, RadioData, ReadbackData); }));
        com_close(link);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message_rows(hh), std::vector<std::string>{c.notice});
        EXPECT_EQ(hh.beeps(), 1);
    }
}

}  // namespace
