// What the headless runs return: the failure kind and its notice for every
// way a run can end, the differences a read-back shows, and what was learnt
// of the radio, with nothing but a recording notifier and a link of its own.
#include <gtest/gtest.h>

#include <functional>

#include "platform/notify.h"
#include "program_fixture.h"
#include "radio/run.h"
#include "radio/sim_device.h"

namespace {

using namespace program_test;

// One row of the table. `setup` gets the radio, the port options and the record of its own test
// run by reference, so a row can upset any of the three without touching another row. The texts
// and differences are compared for equality; `LinkFailure::None` marks the row that must succeed.
struct ResultCase {
    const char* what;
    std::function<void(SimRadio&, SimDeviceOptions&, RadioRecord&)> setup;
    LinkFailure failure;
    std::string message;
    std::vector<FieldDifference> differences;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ResultCase`. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.what; }

class ProgramResult : public ::testing::TestWithParam<ResultCase> {};

// Programs a fresh simulated radio with `large_record()` after the row's `setup` has changed
// something, then compares the whole result: success flag, kind, text and differences. The checks
// are EXPECTs, so one mismatch still lets the others report.
TEST_P(ProgramResult, KindMessageAndDifferences) {
    const ResultCase& c = GetParam();
    SimRadio radio;
    radio.config().model = "V410";
    SimDeviceOptions opt;
    RadioRecord data = large_record();
    // Runs after the model is set to V410, so that a row can replace it, and before `opt` goes to
    // `sim_device_factory`, so that a row's port name and open status are already in place.
    c.setup(radio, opt, data);
    FakeClock clock;
    RecordingNotifier notes;
    RadioRecord readback{};
    RadioLink link(sim_device_factory(radio, opt), notes, &clock);
    const RunResult r = run_program(link, 1, data, readback);
    EXPECT_EQ(r.ok, c.failure == LinkFailure::None);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.differences, c.differences);
    // The row that succeeds has an empty message and skips this. For the others the notice is
    // sought among all those recorded, since the run may have told the user other things as well.
    if (!c.message.empty()) {
        bool told = false;
        for (const auto& n : notes.notices) told = told || n.text == c.message;
        EXPECT_TRUE(told) << "the message is one the user was told";
    }
    // Checked for failures as well as for success: whichever way the run ends, it must let go of
    // the device itself, while the link object is still alive.
    EXPECT_FALSE(link.device) << "the port is closed";
    // On success the total announced must equal what was really sent. The last progress step
    // belongs to the read-back, so its total has to cover the commands of the whole run and not
    // just those that wrote values.
    if (r.ok) {
        EXPECT_EQ(r.totalCommands, r.commandsSent) << "the run knew how many commands it would send";
        EXPECT_EQ(notes.steps.back().total, r.commandsSent);
        EXPECT_EQ(notes.steps.back().phase, RunPhase::ReadingBack);
    }
}

// Defined ahead of the table that uses it: objects at namespace scope in one file are built in the
// order of their definitions.
const std::string SEND_FAILED = "Error, Fail to send command to radio, try again";

// Rows start from the same good radio and record. The first changes nothing and so proves that
// this start programs and verifies; a failure in a later row then comes from what its `setup` did.
INSTANTIATE_TEST_SUITE_P(
    Radio, ProgramResult,
    ::testing::Values(
        ResultCase{
            "programmed and verified", [](SimRadio&, SimDeviceOptions&, RadioRecord&) {}, LinkFailure::None, "", {}},
        ResultCase{"port does not open",
                   [](SimRadio&, SimDeviceOptions& o, RadioRecord&) {
                       // No `openReason` is given here, so the words "in use by another program"
                       // in the expected notice come from the Busy status alone, and the part
                       // before the colon from `name`.
                       o.openStatus = DeviceStatus::Busy;
                       o.name = "/dev/ttyS1";
                   },
                   LinkFailure::OpenFailed,
                   "Error, /dev/ttyS1: in use by another program",
                   {}},
        ResultCase{"probe answered wrong",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.faults().wrongEcho = true; },
                   LinkFailure::StatusFailed,
                   "Error, Can't check radio status, restart ZEPRAD",
                   {}},
        ResultCase{"login refused",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) {
                       r.config().loginNeeded = true;
                       r.faults().wrongGreeting = true;
                       // Comes last, so that the radio starts again with both settings above
                       // already made.
                       r.power_cycle();
                   },
                   LinkFailure::LoginFailed,
                   "Error, Fail to login to radio, check PC radio connection and try again.",
                   {}},
        ResultCase{"another model",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.config().model = "V460"; },
                   LinkFailure::WrongModel,
                   "Error, Wrong radio model connected.",
                   {}},
        ResultCase{"too few channels",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.config().capacity = 50; },
                   LinkFailure::TooFewChannels,
                   "Error, This radio can only be programmed with 50 channels.",
                   {}},
        ResultCase{"radio answers *ERR",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.faults().errOn = {"N"}; },
                   LinkFailure::RadioError,
                   "Error, Received error message from radio.",
                   {}},
        ResultCase{"reply never ends",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.faults().neverEndOn = {"T"}; },
                   LinkFailure::NoEnd,
                   "Error, End of message from radio not found, try again.",
                   {}},
        ResultCase{"a byte echoed wrong",
                   [](SimRadio& r, SimDeviceOptions&, RadioRecord&) { r.faults().wrongEchoOn = {"S0"}; },
                   LinkFailure::WrongEcho,
                   SEND_FAILED,
                   {}},
        ResultCase{"a yes/no value of 2",
                   [](SimRadio&, SimDeviceOptions&, RadioRecord& d) { d.txInhibitOnBusy = 2; },
                   LinkFailure::ValuesDontFit,
                   "Error, Transmit inhibit on busy cannot be programmed into the radio.",
                   {}},
        // A value the command would carry rounded is refused before anything is sent.
        ResultCase{"a frequency with more decimals than the radio holds",
                   [](SimRadio&, SimDeviceOptions&, RadioRecord& d) { d.txFreqMHz[0] += 0.000001; },
                   LinkFailure::ValuesDontFit,
                   "Error, Tx frequency of channel 1 cannot be programmed into the radio.",
                   {}},
        ResultCase{"a tone with more decimals than the radio holds",
                   [](SimRadio&, SimDeviceOptions&, RadioRecord& d) { d.ctcssRxHz[4] += 0.01; },
                   LinkFailure::ValuesDontFit,
                   "Error, Rx CTCSS tone of channel 5 cannot be programmed into the radio.",
                   {}},
        ResultCase{"read back differs",
                   [](SimRadio&, SimDeviceOptions&, RadioRecord& d) {
                       // Neither value is refused before sending, unlike the rows above that end
                       // in `ValuesDontFit`; the mismatch shows up when the radio is read back.
                       // Keys count from one where the arrays count from zero:
                       // `groupPrioChannel[4]` is reported as `group[5].priority_channel`.
                       d.specFlag = 0;             // the run always sends S0, which sets it
                       d.groupPrioChannel[4] = 7;  // kept only by a group of type P
                   },
                   LinkFailure::Differs,
                   "Error, Radio data not identical to programmed data, try again.",
                   {{"radio.spec_flag"}, {"group[5].priority_channel"}}}),
    [](const ::testing::TestParamInfo<ResultCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. "radio answers *ERR" becomes `radio_answers__ERR`, so two rows whose
        // descriptions differ only in punctuation would clash.
        std::string name;
        // `std::isalnum` is undefined for negative values, which a plain `char` may hold; hence
        // the cast.
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A read tells what it learnt of the radio; one whose reply does not parse
// says so.
TEST(ReadResult, ModelVersionAndCommandsOrTheBadReply) {
    SimRadio radio;
    radio.config().model = "V410";
    give_to(radio, large_record(), "310");
    FakeClock clock;
    RecordingNotifier notes;
    RadioRecord working{}, out{};
    default_record(working);
    out = working;
    {
        // The block ends this link before the second read makes its own on the same radio. The
        // clock and the notifier live on, so `notes` gathers the steps and notices of both reads.
        RadioLink link(sim_device_factory(radio), notes, &clock);
        const RunResult r = run_read(link, 2, working, out);
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.model, "V410");
        EXPECT_EQ(r.version, "310");
        // A lower bound, enough to show that a large configuration was really read; the exact
        // count is compared with the progress steps below.
        EXPECT_GT(r.commandsSent, 100);
        ASSERT_FALSE(notes.steps.empty());
        EXPECT_EQ(notes.steps.back().done, r.commandsSent);
        EXPECT_EQ(notes.steps.back().phase, RunPhase::Reading);
    }
    radio.config().version = "9";  // a level no radio has
    {
        RadioLink link(sim_device_factory(radio), notes, &clock);
        const RunResult r = run_read(link, 1, working, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, LinkFailure::BadReply);
        EXPECT_EQ(r.message, "Error, Fail to read radio data: the reply to \"V\" is garbled");
        // `back()` matters because the notifier also served the first read: the failure's notice
        // has to be the latest one.
        EXPECT_EQ(notes.notices.back().text, r.message) << "told once, naming the query";
    }
}

// A read of its own learns its total from what the radio tells (level,
// channels, groups, selcall), not from the configuration it replaces, and
// ends having sent exactly that many commands.
TEST(ReadResult, TheTotalLearntIsWhatWasSent) {
    // Each row gives the radio's own counts, then those of the configuration being replaced.
    // Channels and groups differ in every row, so a total taken from the wrong side shows: in
    // "level 1" it would reckon with 40 channels where the radio has 7.
    struct TotalCase {
        const char* what;
        const char* version;
        int16_t channels, groups, selcall;  // the radio's
        int16_t workingChannels, workingGroups, workingSelcall;
    };
    const TotalCase cases[] = {
        {"level 1", "110", 7, 0, 0, 40, 5, 1},
        {"level 2 with groups", "210", 12, 3, 0, 1, 0, 0},
        {"level 3 without selcall", "310", 30, 16, 0, 2, 1, 1},
        {"level 3 with selcall", "310", 100, 2, 1, 5, 4, 0},
        {"level 3, selcall the working data lacks", "307", 1, 0, 1, 99, 16, 0},
    };
    for (const TotalCase& c : cases) {
        SCOPED_TRACE(c.what);
        RadioRecord given = large_record();
        given.channelCount = c.channels;
        given.groupCount = c.groups;
        given.selcallActive = c.selcall;
        // Fills all the group slots, not just the first `groupCount`, so that rows differ in their
        // counts and not in whatever group types `large_record()` brings.
        for (int g = 0; g < MAX_GROUPS; g++) put_text(given.groupType[g], "A");
        SimRadio radio;
        radio.config().model = "V410";
        give_to(radio, given, c.version);
        RadioRecord working{}, out{};
        default_record(working);
        working.channelCount = c.workingChannels;
        working.groupCount = c.workingGroups;
        working.selcallActive = c.workingSelcall;
        // Copied after the counts are overridden, so `out` starts with the working numbers and the
        // channel count checked below can only be right if the read replaced it.
        out = working;
        FakeClock clock;
        RecordingNotifier notes;
        RadioLink link(sim_device_factory(radio), notes, &clock);
        const RunResult r = run_read(link, 1, working, out);
        // Fatal on purpose: the totals of a failed read mean nothing. It leaves the whole test, so
        // the rows after it are not run.
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(out.channelCount, c.channels);
        EXPECT_EQ(r.totalCommands, r.commandsSent);
        // Guards the two `back()` calls below, which are undefined on an empty vector.
        ASSERT_FALSE(notes.steps.empty());
        EXPECT_EQ(notes.steps.back().total, r.commandsSent);
        EXPECT_EQ(notes.steps.back().done, r.commandsSent);
    }
}

// Verify sends only queries, and names every field the radio holds otherwise.
TEST(VerifyResult, OnlyQueriesAndEveryDifference) {
    SimRadio radio;
    radio.config().model = "V410";
    RadioRecord data = large_record();
    // The record must name the version the radio is given, because the expected list below has no
    // room for a version difference.
    std::memcpy(data.radioVersion, "310", 3);
    give_to(radio, data, "310");
    // Edited after `give_to`, so the radio keeps the old values and exactly these three fields
    // disagree. A changed memory key number is reported under the key's `stored` entry, and index
    // 4 again appears as 5.
    data.channelCount = 99;
    data.groupLidMs[2] = 990;
    put_text(data.memoryKeys[4].number, "7");
    FakeClock clock;
    RecordingNotifier notes;
    RadioRecord readback{};
    RadioLink link(sim_device_factory(radio), notes, &clock);
    // Forgets what the radio received during the setup, so that the commands examined at the end
    // are those of the verify run.
    radio.clear_transcript();
    const RunResult r = run_verify(link, 1, data, readback);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, LinkFailure::Differs);
    // Compares whole vectors: an extra difference, a missing one or another order fails.
    EXPECT_EQ(r.differences,
              (std::vector<FieldDifference>{{"radio.channel_count"}, {"group[3].lid_ms"}, {"memory_key[5].stored"}}));
    for (const std::string& c : radio.commands()) {
        // A command counts as a query if it has at most three characters, or if its first comma is
        // followed by exactly one character. `A1,2` passes (comma at 2, size 4); `A1,25` does not
        // (comma at 2, size 5). The size test comes first, which also keeps `size() - 2` from
        // wrapping on very short commands.
        EXPECT_TRUE(c.size() <= 3 || c.find(',') == c.size() - 2) << "not a query: " << c;
    }
}

}  // namespace

// The notice of a port that does not open names the port: a long local path
// loses its beginning to fit the line, a remote line's address never does
// (its scheme and host are what tell it).
TEST(OpenFailure, TheNoticeNamesThePortSoThatItCanBeTold) {
    struct Case {
        std::string name, reason, says;
    };
    const std::string longPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-and-more";
    // The local path of 71 characters is cut to "..." and its last 41. The two remote lines give
    // notices of 83 and 80 characters, longer than the shortened one, and still keep their address
    // whole.
    const Case cases[] = {
        {"/dev/ttyUSB0", "in use by another program", "Error, /dev/ttyUSB0: in use by another program"},
        {"rfc2217://127.0.0.1:47015", "the server set the line's speed to 9600, not 4800",
         "Error, rfc2217://127.0.0.1:47015: the server set the line's speed to 9600, not 4800"},
        {"tcp://bench-2.workshop.example.com:4001", "the server closed the connection",
         "Error, tcp://bench-2.workshop.example.com:4001: the server closed the connection"},
        {longPath, "in use by another program",
         "Error, ..." + longPath.substr(longPath.size() - 41) + ": in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRadio radio;
        SimDeviceOptions opt;
        // Unlike the Busy row of the table above, the reason shown here is the text in
        // `openReason`, so each case can set its own words.
        opt.openStatus = DeviceStatus::IoError;
        opt.openReason = c.reason;
        opt.name = c.name;
        FakeClock clock;
        RecordingNotifier notes;
        RadioLink link(sim_device_factory(radio, opt), notes, &clock);
        RadioRecord working{}, out{};
        default_record(working);
        const RunResult r = run_read(link, 1, working, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.says);
        // 78 is "Error, " (7), the dots (3), the path's end (41) and the colon, blank and reason
        // (27). A longer reason in that case would change the sum.
        if (c.name == longPath) { EXPECT_EQ(r.message.size(), 78u) << "one notice line"; }
    }
}
