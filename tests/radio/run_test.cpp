// Read runs end to end against the in-process simulated radio: the port
// question, the probe and the login, every link failure with its notices,
// what happens to the working configuration, and the port released after
// every run.
#include <gtest/gtest.h>

#include <functional>

#include "test_link.h"
#include "fake_line.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/radio.h"
#include "radio/sim_device.h"
#include "radio_fixture.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Runs radio_run against a simulated radio and checks what the operator sees and what the run
// leaves behind. A test queues its keys on the Harness, puts the simulated radio behind the port
// with a device factory or a FakeLine, makes the run, and compares the return value, message rows,
// beeps and RadioData with what it expects. One table of cases goes through a single test body;
// the tests after it take up the port choice, the login, other kinds of run and the whole program.
// Keys and port must be in place before the run starts, because nothing can be added while it
// waits.
const std::string SELECT = "Select the communication port used for the radio PC link, then ENTER";
const std::string READ_OK = "successfully read radio data";
// Stands alone when a notice about the link came before it, and gets ": the reply to ..." added
// when a reply arrived but could not be used.
const std::string READ_FAILED = "Error, Fail to read radio data";
const std::string CONNECT = "connect the radio to the PC now";
const std::string LOGIN_FAILED = "Error, Fail to login to radio, check PC radio connection and try again.";

// What a run did to the working configuration.
enum class Config { Read, Cleared, Untouched };

struct RunCase {
    // Also becomes the test's name, so two cases must still differ once their spaces and
    // punctuation are replaced by underscores.
    const char* what;
    // Changes the radio or the device options after the sample record has been given and before
    // the factory is built from them.
    std::function<void(SimRadio&, SimDeviceOptions&)> setup;
    // The first row is the port question and the rest are notices; the test works out the number
    // of keys to queue from this size.
    std::vector<std::string> rows;  // message line at each key read
    // What radio_run returns: 1 for a completed read, 0 for a failed one.
    int result;
    Config config;
    // Not the number of notices: a link error followed by READ_FAILED beeps once, a port that
    // cannot be opened beeps twice.
    int beeps;
};

// A working configuration that no radio read gives.
void fill_working_configuration() {
    put_text(RadioData.modelName, "V480");
    RadioData.channelCount = 7;
    RadioData.rxFreqMHz[3] = 450.5;
    // One marked byte in the reserved block, so that a run which overwrites the block is noticed.
    RadioData.reservedBlock[10] = 0x5A;
}

// GoogleTest finds this by argument lookup and prints the case by its description; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.what; }

class ReadRun : public ::testing::TestWithParam<RunCase> {};

// Checks one case from the outside: the radio holds one configuration, RadioData another, and
// after the run RadioData must equal the first, the default record or its own old contents, as the
// case says.
TEST_P(ReadRun, NoticesResultAndConfiguration) {
    const RunCase& c = GetParam();
    Harness h;
    h.start();
    SimRadio radio;
    const RadioRecord given = sample_record(true);
    give_to(radio, given, "310");
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    // Comes after opt.log is set and before the factory is made, so the case's changes to the
    // radio and the options are in force when the port is first opened.
    c.setup(radio, opt);
    set_device_factory(sim_device_factory(radio, opt));

    fill_working_configuration();
    // Both values are taken just before the run; they are what an untouched configuration is
    // measured against, and where the expected reserved block comes from.
    const RadioRecord working = RadioData;
    const int16_t specifiedBefore = cfg.groupMembersSpecified;

    h.key(KEY_ENTER_CODE);                            // COM1
    // Enter has answered the port question, which is the first row, so the keys needed are one
    // fewer than the rows: {SELECT, CONNECT, READ_OK} takes two spaces.
    h.key(' ', static_cast<int>(c.rows.size()) - 1);  // one key per notice
    // Neither 0 nor 1, so a result that was never assigned cannot pass for a real one.
    int result = -1;
    ASSERT_TRUE(h.call([&] { result = radio_run(READ_RUN); }));
    set_device_factory(nullptr);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(message_rows(h), c.rows);
    EXPECT_EQ(h.beeps(), c.beeps);
    EXPECT_FALSE(log.isOpen) << "the port is released";

    // Starts as the old contents, which is already the right expectation for Untouched; the other
    // two cases replace it.
    RadioRecord expected = working;
    switch (c.config) {
    case Config::Read:
        expected = given;
        // A read fills in everything compared here except the reserved block, which keeps its
        // bytes from before the run, 0x5A at index 10 among them.
        std::memcpy(expected.reservedBlock, working.reservedBlock, sizeof expected.reservedBlock);
        EXPECT_EQ(cfg.groupMembersSpecified, 1);
        break;
    case Config::Cleared:
        // A read that fails after the link is up leaves the default record and not a half-read
        // mixture, again with the reserved block kept.
        expected = default_record();
        std::memcpy(expected.reservedBlock, working.reservedBlock, sizeof expected.reservedBlock);
        // No model stays selected once the configuration has been cleared.
        EXPECT_EQ(cfg.selectedModel, -1);
        EXPECT_EQ(cfg.groupMembersSpecified, specifiedBefore);
        break;
    case Config::Untouched: EXPECT_EQ(cfg.groupMembersSpecified, specifiedBefore); break;
    }
    // Comparing lists and not a flag makes a failure print which fields differ.
    EXPECT_EQ(differing_fields(RadioData, expected, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

// The setup for a radio and a port that behave normally.
void nothing(SimRadio&, SimDeviceOptions&) {}

// The cases follow the course of a run. A failure while opening the port, probing or logging in
// leaves the configuration untouched; a failure once commands are being sent clears it. A new case
// should be placed by that rule, since its Config value depends on how far the run got.
INSTANTIATE_TEST_SUITE_P(
    Radio, ReadRun,
    ::testing::Values(RunCase{"radio already accepting commands", nothing, {SELECT, READ_OK}, 1, Config::Read, 0},
                      RunCase{"radio that needs a login",
                              [](SimRadio& r, SimDeviceOptions&) {
                                  // The flag is set first and the power cycled last, so the radio
                                  // comes up waiting for its login and leaves the probe
                                  // unanswered; that silence is what brings up the CONNECT notice.
                                  r.config().loginNeeded = true;
                                  r.power_cycle();
                              },
                              {SELECT, CONNECT, READ_OK},
                              1,
                              Config::Read,
                              0},
                      RunCase{"greeting without its #",
                              [](SimRadio& r, SimDeviceOptions&) {
                                  r.config().loginNeeded = true;
                                  // The radio does answer the login here, but without the # the
                                  // answer does not count, and the run ends before a command is
                                  // sent.
                                  r.faults().wrongGreeting = true;
                                  r.power_cycle();
                              },
                              {SELECT, CONNECT, LOGIN_FAILED},
                              0,
                              Config::Untouched,
                              1},
                      RunCase{"radio that does not echo",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().noEcho = true; },
                              {SELECT, CONNECT, LOGIN_FAILED},
                              0,
                              Config::Untouched,
                              1},
                      RunCase{"radio that echoes wrong",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().wrongEcho = true; },
                              {SELECT, "Error, Can't check radio status, restart ZEPRAD"},
                              0,
                              Config::Untouched,
                              1},
                      RunCase{"error reply",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().errOn = {"N"}; },
                              {SELECT, "Error, Received error message from radio.", READ_FAILED},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"reply that never ends",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().neverEndOn = {"C05"}; },
                              {SELECT, "Error, End of message from radio not found, try again.", READ_FAILED},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"line error in a reply",
                              [](SimRadio&, SimDeviceOptions& o) {
                                  // Timing makes the bytes arrive one after the other. Without it
                                  // echo and reply become readable together, and the error could
                                  // not be tied to the reply alone.
                                  o.timing = true;
                                  o.lineErrorAtByte = 5;  // probe echo, "V" and CR echoed, then the reply's 2nd byte
                              },
                              {SELECT, "Error, PC radio communication error detected, try again.", READ_FAILED},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"line error on an echo",
                              [](SimRadio&, SimDeviceOptions& o) {
                                  o.timing = true;
                                  // Counted over the whole run: byte 1 is the probe's echo, byte 2
                                  // the echo of "V", byte 3 the echo of CR. The command therefore
                                  // counts as not sent, a different notice from an error two bytes
                                  // later.
                                  o.lineErrorAtByte = 3;  // the echo of the CR after "V"
                              },
                              {SELECT, "Error, Fail to send command to radio, try again", READ_FAILED},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"garbled reply that does not parse",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().garbleOn = {"I"}; },
                              {SELECT, READ_FAILED + ": the reply to \"I\" is garbled"},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"software level garbled",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().garbleOn = {"V"}; },
                              {SELECT, READ_FAILED + ": the reply to \"V\" is garbled"},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"software level garbled once",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().garbleReply = 1; },
                              {SELECT, "successfully read radio data"},
                              1,
                              Config::Read,
                              0},
                      RunCase{"reply that does not parse",
                              [](SimRadio& r, SimDeviceOptions&) { r.memory().set("T", "995"); },
                              {SELECT, READ_FAILED + ": the reply to \"T\" is out of range"},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"radio that drops the line",
                              [](SimRadio& r, SimDeviceOptions&) { r.faults().disconnectAfter = 8; },
                              {SELECT, "Error, Fail to send command to radio, try again.", READ_FAILED},
                              0,
                              Config::Cleared,
                              1},
                      RunCase{"port that cannot be opened",
                              [](SimRadio&, SimDeviceOptions& o) {
                                  // failOpens is left alone, so each attempt to open is refused,
                                  // the second try of the run included.
                                  o.openStatus = DeviceStatus::NoPermission;
                                  o.name = "/dev/ttyUSB0";
                              },
                              {SELECT, "Error, PC COM port initialisation error, try again.",
                               "Error, /dev/ttyUSB0: permission denied, you must be in the dialout group"},
                              0,
                              Config::Untouched,
                              2},
                      RunCase{"port held by another program",
                              [](SimRadio&, SimDeviceOptions& o) {
                                  o.openStatus = DeviceStatus::Busy;
                                  // The name is too long for the row and loses its front, since
                                  // the end tells devices apart. Here 21 characters give way to
                                  // "...", leaving 44 of 62, and the row comes to 78 characters
                                  // where the full name would make it 96.
                                  o.name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
                              },
                              {SELECT, "Error, PC COM port initialisation error, try again.",
                               "Error, ...-FTDI_FT232R_USB_UART_A50285BI-if00-port0: in use by another program"},
                              0,
                              Config::Untouched,
                              2},
                      RunCase{"port that opens at the second try",
                              [](SimRadio&, SimDeviceOptions& o) {
                                  // Only the first open fails. The run tries a second time by
                                  // itself and succeeds, so the operator gets neither a notice nor
                                  // a beep.
                                  o.openStatus = DeviceStatus::IoError;
                                  o.failOpens = 1;
                              },
                              {SELECT, READ_OK},
                              1,
                              Config::Read,
                              0}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "error
        // reply" becomes "error_reply".
        std::string name;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The port choice outlives the run: the first run asks until a port is chosen, the second goes
// straight to the same port and needs only the key for its notice.
TEST(ReadRunPort, EscShowsTheListAgainAndTheChoiceIsKept) {
    Harness h;
    h.start();
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    std::vector<int> ports;
    DeviceFactory sim = sim_device_factory(radio);
    // Wraps the simulated factory to record which port number the program asks for at each open.
    set_device_factory([&](int port) {
        ports.push_back(port);
        return sim(port);
    });
    // Esc twice, then COM PORT #2; the notice; a second run asks nothing.
    h.key(KEY_ESC_CODE).key(KEY_ESC_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE).key(' ');
    h.key(' ');
    ASSERT_TRUE(h.call([&] {
        EXPECT_EQ(radio_run(READ_RUN), 1);
        EXPECT_EQ(radio_run(READ_RUN), 1);
    }));
    set_device_factory(nullptr);
    EXPECT_EQ(ports, (std::vector<int>{2, 2}));
    int lists = 0;
    // The backend keeps the screen as it stood at each key read, so the list is counted once for
    // each of Esc, Esc, Down and Enter.
    for (const Screen& s : h.backend.screens_at_keys())
        if (s.text().find("<Port selection>") != std::string::npos) lists++;
    EXPECT_EQ(lists, 4) << "shown three times, and still there when COM2 is chosen";
    EXPECT_EQ(message_rows(h), (std::vector<std::string>{SELECT, SELECT, SELECT, SELECT, READ_OK, READ_OK}));
}

// A port that could not be opened is not remembered: the next run asks
// again, and every failed open names the device and the reason. Once a port
// has opened it is kept. COM2 is a real serial device path that does not
// exist; COM1 is the simulated radio.
TEST(ReadRunPort, APortThatDidNotOpenIsAskedForAgain) {
    Harness h;
    h.start();
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    const std::string missing = "/dev/zeprad-no-such-tty";
    std::vector<int> ports;
    DeviceFactory sim = sim_device_factory(radio);
    set_device_factory([&](int port) {
        ports.push_back(port);
        // Only port 2 leads to the real device code, so the reason in the notice is the system's
        // own text for a missing file.
        return port == 2 ? make_port_device(missing) : sim(port);
    });
    const std::string INIT = "Error, PC COM port initialisation error, try again.";
    const std::string WHY = "Error, " + missing + ": No such file or directory";
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE).key(' ').key(' ');  // COM PORT #2: both notices
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE).key(' ').key(' ');  // asked again, COM2 again
    h.key(KEY_ENTER_CODE).key(' ');                              // asked again, COM1: read
    h.key(' ');                                                  // COM1 kept: not asked
    int results[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(h.call([&] {
        // Four runs in one call, so that what one run remembers about the port is there for the
        // next.
        for (int& r : results) r = radio_run(READ_RUN);
    }));
    set_device_factory(nullptr);
    // Both COM2 runs fail, the COM1 run reads, and the last run reads again over the remembered
    // port.
    EXPECT_EQ(std::vector<int>(results, results + 4), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(ports, (std::vector<int>{2, 2, 2, 2, 1, 1})) << "two tries at each failed open";
    // The list reads two keys (Down, Enter) for COM2, one for COM1.
    EXPECT_EQ(message_rows(h), (std::vector<std::string>{SELECT, SELECT, INIT, WHY, SELECT, SELECT, INIT, WHY, SELECT,
                                                         READ_OK, READ_OK}));
    // Two failed runs with two beeping notices each; the two good reads add none.
    EXPECT_EQ(h.beeps(), 4);
}

TEST(ReadRunPort, PortListTexts) {
    Harness h;
    h.start();
    SimRadio radio;
    set_device_factory(sim_device_factory(radio));
    h.key(KEY_ENTER_CODE).key(' ');
    ASSERT_TRUE(h.call([&] { radio_run(READ_RUN); }));
    set_device_factory(nullptr);
    // The first key read is the one that answers the port question, so this screen shows the list
    // before a choice is made.
    const Screen& list = h.backend.screens_at_keys().at(0);
    EXPECT_NE(list.text().find("<Port selection>"), std::string::npos);
    EXPECT_NE(list.text().find("   COM PORT #1   "), std::string::npos);
    EXPECT_NE(list.text().find("   COM PORT #2   "), std::string::npos);
}

// What reached the port while the "connect the radio" notice waited for its
// key (noise of the cable being plugged in, a radio left talking) is thrown
// away before the login byte, however much of it there is.
TEST(ReadRunLogin, WhatPiledUpDuringTheConnectNoticeIsThrownAway) {
    // The large amount catches a discard that stops after a fixed small count. Each pass builds
    // its own harness, line and radio, so nothing is carried over from the one before.
    for (size_t noise : {size_t{20}, size_t{3000}}) {
        SCOPED_TRACE(noise);
        Harness h;
        FakeLine line;
        // The line and the program share one clock; otherwise the noise would not fall inside the
        // login pause.
        line.clock = &h.clock;
        FakeLineInstalled installed(line);
        h.start();
        SimRadio radio;
        give_to(radio, sample_record(false), "310");
        radio.config().loginNeeded = true;
        radio.power_cycle();
        line.radio = &radio;
        // After the probe has found the radio silent, before the login pause ends.
        line.push_at(h.clock.now + ECHO_WAIT_MS + LOGIN_PAUSE_MS / 2, std::string(noise, '\xFF'));
        // Enter for COM1, then a space each for the CONNECT notice and the final one.
        h.key(KEY_ENTER_CODE).key(' ', 2);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = radio_run(READ_RUN); }));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(message_rows(h), (std::vector<std::string>{SELECT, CONNECT, READ_OK}));
        EXPECT_EQ(h.beeps(), 0);
        EXPECT_EQ(line.openNow, 0);
    }
}

// Checks two fields a read treats specially: radioVersion does not get the "310" the radio was
// given, and the reserved block is not written at all.
TEST(ReadRunResult, VersionComesFromTheCopyAndReservedBlockStays) {
    Harness h;
    h.start();
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    set_device_factory(sim_device_factory(radio));
    std::memset(RadioData.reservedBlock, 0xA5, sizeof RadioData.reservedBlock);
    h.key(KEY_ENTER_CODE).key(' ');
    ASSERT_TRUE(h.call([&] { EXPECT_EQ(radio_run(READ_RUN), 1); }));
    set_device_factory(nullptr);
    // Built with an explicit length, so all 16 bytes are compared and not just those before the
    // first zero.
    EXPECT_EQ(std::string(RadioData.radioVersion, 16), std::string(16, '\0'));
    for (uint8_t b : RadioData.reservedBlock) ASSERT_EQ(b, 0xA5);
}

// The port is opened before the kind of run is looked at, so a kind that is neither read nor
// program still asks for the port, opens it once and closes it. It shows no notice, hence the
// single key.
TEST(RadioRunKinds, UnknownKindOpensAndClosesThePort) {
    Harness h;
    h.start();
    SimRadio radio;
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    set_device_factory(sim_device_factory(radio, opt));
    const RadioRecord before = RadioData;
    h.key(KEY_ENTER_CODE);
    ASSERT_TRUE(h.call([&] { EXPECT_EQ(radio_run(3), 0); }));
    set_device_factory(nullptr);
    EXPECT_EQ(log.opens, 1);
    EXPECT_FALSE(log.isOpen);
    EXPECT_EQ(differing_fields(RadioData, before, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

TEST(RadioRunKinds, ProgramRunThatCannotOpenTheLinkChangesNothing) {
    Harness h;
    h.start();
    SimRadio radio;
    // The probe gets a wrong echo back, so the run gives up before it reaches its programming
    // part.
    radio.faults().wrongEcho = true;
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    set_device_factory(sim_device_factory(radio, opt));
    fill_working_configuration();
    const RadioRecord before = RadioData;
    h.key(KEY_ENTER_CODE).key(' ');
    ASSERT_TRUE(h.call([&] { EXPECT_EQ(radio_run(PROGRAM_RUN), 0); }));
    set_device_factory(nullptr);
    EXPECT_EQ(message_rows(h), (std::vector<std::string>{SELECT, "Error, Can't check radio status, restart ZEPRAD"}));
    EXPECT_FALSE(log.isOpen);
    // The probe is a bare carriage return and does not count as a command, so the list must be
    // empty.
    EXPECT_EQ(radio.commands(), std::vector<std::string>{}) << "nothing is sent after the probe";
    EXPECT_EQ(differing_fields(RadioData, before, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

TEST(RadioRunKinds, PortIsReleasedWhenTheProgramEndsDuringANotice) {
    Harness h;
    h.start();
    SimRadio radio;
    radio.faults().wrongEcho = true;
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    set_device_factory(sim_device_factory(radio, opt));
    // The exception thrown when the keys run out leaves radio_run in the middle of the notice,
    // with the port open. The release must therefore also happen on the way out through an
    // exception.
    h.key(KEY_ENTER_CODE);  // no key for the notice: the key wait ends the run there
    bool ended = false;
    try {
        // Called directly and not through h.call, so the exception arrives in this test's own
        // catch.
        radio_run(READ_RUN);
    } catch (const KeysExhausted&) { ended = true; }
    set_device_factory(nullptr);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(log.isOpen);
}

// The whole program: Radio / read radio from the main menu, then Disk / save
// a file; the file holds exactly what the radio was given.
TEST(ReadRunProgram, MenuReadThenSaveWritesTheRadiosConfiguration) {
    // h.run goes through the program from banner to exit, so there is no h.start here and every
    // key of the session is queued beforehand.
    Harness h;
    SimRadio radio;
    const RadioRecord given = sample_record(true);
    give_to(radio, given, "310");
    set_device_factory(sim_device_factory(radio));
    h.key('x');                                                   // banner
    h.key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);                    // Radio / read radio
    h.key(KEY_ENTER_CODE).key(' ');                               // COM1, the notice
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
    h.key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    EXPECT_EQ(h.run(), 0);
    set_device_factory(nullptr);
    EXPECT_TRUE(h.ever_showed(READ_OK));
    // The expected file is encoded from the record given to the radio, not from RadioData, so a
    // mistake in the read shows up as well as one in the save.
    auto image = encode_record(given);
    EXPECT_EQ(h.read_file("radio.dat"), std::string(image.begin(), image.end()));
}

}  // namespace

namespace {

// A program run whose read-back gets a reply that does not parse (twice)
// ends with a notice naming the query.
TEST(ProgramRunReadBack, AReplyThatDoesNotParseIsToldWithItsQuery) {
    Harness h;
    h.start();
    SimRadio radio;
    // Only the version is set; the rest of the radio's memory is left for the program run to fill.
    radio.config().version = "310";
    // Called as the radio takes in programmed data. When the latest command starts with C11, T is
    // set to a value the program rejects; nothing programmed afterwards puts it right, so the
    // read-back meets it.
    radio.on_programmed = [&radio] {
        if (radio.commands().back().rfind("C11", 0) == 0) radio.memory().set("T", "995");
    };
    SimDeviceLog log;
    SimDeviceOptions opt;
    opt.log = &log;
    set_device_factory(sim_device_factory(radio, opt));
    // For a program run RadioData is the source: this is what gets written to the radio.
    RadioData = sample_record(true);
    ASSERT_TRUE(find_model(RadioData.modelName));
    // Enter for the port and a single space, because the run ends with one notice and no success
    // message before it.
    h.key(KEY_ENTER_CODE).key(' ');
    int result = -1;
    ASSERT_TRUE(h.call([&] { result = radio_run(PROGRAM_RUN); }));
    set_device_factory(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message_rows(h),
              (std::vector<std::string>{SELECT, READ_FAILED + ": the reply to \"T\" is out of range"}));
    EXPECT_FALSE(log.isOpen);
}

}  // namespace
