// Printing the report: the notices and messages, the readiness rule and the
// wake-up wait (through a printer whose status a test sets), and the real
// targets: files, FIFOs, devices, from the main menu and from F5 in a form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "forms/commands.h"
#include "forms/forms.h"
#include "report/printer.h"
#include "report/report.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "shell/app.h"
#include "platform/notify.h"
#include "platform/options.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

constexpr int ACK = KEY_F2;  // acknowledges a message

// Gives the working configuration a model, which print_report() needs before it will touch the
// printer. A test that skips this step gets "Nothing to print" instead of a report.
void choose_v460() {
    std::strcpy(RadioData.modelName, "V460");
    RadioData.synthStepKHz = 6.25;
    cfg.selectedModel = 1;
}

// A printer whose status, opening, writing and closing a test decides; it
// records what it is asked and what the screen showed at that moment.
class FakePrinter : public Printer {
public:
    // Keep at least one entry here: status() works out its index from size() - 1, which wraps
    // round for an empty list.
    std::vector<int> statuses{PRINTER_READY_STATUS};  // in order; the last one repeats
    bool open_ok = true;
    bool write_ok = true;
    bool close_ok = true;

    int status_reads = 0;
    int initialised = 0;
    int opens = 0;
    int closes = 0;
    std::string written;
    std::string screen_at_status;
    std::string screen_at_write;

    // Constructing the fake makes it the current printer, and destroying it clears the slot again.
    // Tests declare it after the Harness, so it goes away first and no later test can reach a dead
    // printer through the slot.
    FakePrinter() { set_printer(this); }
    ~FakePrinter() override { set_printer(nullptr); }

    // Hands out the statuses one per read and then stays on the last. With {0x10, 0x10, 0x90} the
    // first three reads give those values in order, and a fourth read is clamped to index 2 and
    // gives 0x90 again.
    int status() override {
        // Only the first read takes the screen, so what is kept is the notice shown when checking
        // began and not whatever later polls find there.
        if (status_reads == 0) screen_at_status = kit_screen().text();
        size_t i = std::min(static_cast<size_t>(status_reads), statuses.size() - 1);
        ++status_reads;
        return statuses[i];
    }
    void initialise() override { ++initialised; }
    bool open() override {
        ++opens;
        return open_ok;
    }
    bool write(const char* data, size_t size) override {
        // Taken before the outcome is decided, so a failing write leaves a record of the screen
        // too. A second write would replace the text of the first.
        screen_at_write = kit_screen().text();
        if (!write_ok) {
            // A failing write still takes half of the data, rounded down, like a device that stops
            // in the middle of a report.
            written.append(data, size / 2);
            return false;
        }
        written.append(data, size);
        return true;
    }
    bool close() override {
        // Counted whatever the result, so a test can tell a close that failed from one that was
        // not tried.
        ++closes;
        return close_ok;
    }
};

TEST(PrintReport, WithoutAModelThereIsNothingToPrint) {
    Harness h;
    h.start();
    FakePrinter printer;
    // Keys are queued before the call, because the message is shown and waits for its key while
    // print_report() is still running.
    h.key(ACK);
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Nothing to print"});
    // No status read at all shows that the model is checked before the printer is.
    EXPECT_EQ(printer.status_reads, 0);
    EXPECT_EQ(printer.opens, 0);
    EXPECT_EQ(h.beeps(), 0);
}

TEST(PrintReport, ReadyPrinterGetsTheWholeReportAndTheDataStaysAsItWas) {
    Harness h;
    h.start();
    choose_v460();
    RadioData.channelCount = 3;
    FakePrinter printer;
    // The encoded record stands in for comparing field by field: if building the report changed
    // something that is stored, the two encodings would differ at the end.
    const auto before = encode_record(RadioData);
    ASSERT_TRUE(h.call([] { print_report(); }));  // no key is asked for
    EXPECT_EQ(printer.written, report_text(RadioData));
    EXPECT_EQ(printer.opens, 1);
    EXPECT_EQ(printer.closes, 1);
    EXPECT_EQ(printer.initialised, 0);
    EXPECT_NE(printer.screen_at_status.find("Checking printer.    Please wait..."), std::string::npos)
        << printer.screen_at_status;
    EXPECT_NE(printer.screen_at_write.find("Printing in Progress.."), std::string::npos) << printer.screen_at_write;
    EXPECT_EQ(h.beeps(), 0);
    EXPECT_TRUE(waited_messages(h).empty());
    EXPECT_EQ(encode_record(RadioData), before);
}

struct StatusCase {
    const char* name;
    int status;
    bool ready;
};

class PrinterStatus : public ::testing::TestWithParam<StatusCase> {};

// Only exactly 0x90 is ready; anything else gets the port initialised and
// three one-second waits before "Printer not ready".
TEST_P(PrinterStatus, ReadyOnlyAtExactlyNinetyHex) {
    const StatusCase& c = GetParam();
    Harness h;
    h.start();
    choose_v460();
    FakePrinter printer;
    // A single entry repeats for ever, so each poll of this run sees the same byte and a printer
    // that is not ready never recovers.
    printer.statuses = {c.status};
    if (!c.ready) h.key(ACK);
    const int64_t start = h.clock.now;
    ASSERT_TRUE(h.call([] { print_report(); }));
    // Asked before the counts below are checked, so one reset and 3000 ms for the whole run also
    // show that printer_ready() only looks: it neither resets the port nor waits.
    EXPECT_EQ(printer_ready(), c.ready ? 1 : 0);
    if (c.ready) {
        EXPECT_EQ(printer.written, report_text(RadioData));
        EXPECT_EQ(printer.initialised, 0);
        EXPECT_TRUE(waited_messages(h).empty());
    } else {
        EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Printer not ready"});
        EXPECT_EQ(printer.initialised, 1);
        // Three waits of 1000 ms each on the harness clock, which the test reads instead of the
        // real time.
        EXPECT_EQ(h.clock.now - start, 3000);
        EXPECT_EQ(printer.opens, 0);
        EXPECT_TRUE(printer.written.empty());
    }
    EXPECT_EQ(h.beeps(), 0);
}

// The values 0x98, 0xB0, 0x91, 0xD0 and -1 all contain the bits of 0x90, so a test by mask would
// let them through where equality does not; 0x10 and 0x80 have one of the two bits each. The case
// names become part of the test names, for which googletest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterStatus,
    ::testing::Values(StatusCase{"ready", 0x90, true}, StatusCase{"busy", 0x10, false},
                      StatusCase{"error_bit", 0x98, false}, StatusCase{"not_selected", 0x80, false},
                      StatusCase{"out_of_paper", 0xB0, false}, StatusCase{"timeout_bit", 0x91, false},
                      StatusCase{"acknowledging", 0xD0, false}, StatusCase{"no_status", -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintReport, PrinterThatWakesUpAfterTheResetPrints) {
    Harness h;
    h.start();
    choose_v460();
    FakePrinter printer;
    // The two busy reads cost one reset and one wait of 1000 ms in all. The third read finds 0x90
    // and ends the waiting early, short of the 3000 ms that a dead printer takes.
    printer.statuses = {0x10, 0x10, 0x90};
    const int64_t start = h.clock.now;
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(printer.initialised, 1);
    EXPECT_EQ(h.clock.now - start, 1000);
    EXPECT_EQ(printer.written, report_text(RadioData));
    EXPECT_TRUE(waited_messages(h).empty());
}

struct FailureCase {
    const char* name;
    bool open_ok, write_ok, close_ok;
    const char* message;
    // A printer that is not ready is reported silently; only a print that broke off after the
    // opening beeps.
    int beeps;
};

class PrinterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PrinterFailure, IsReportedAndTheDeviceClosed) {
    const FailureCase& c = GetParam();
    Harness h;
    h.start();
    choose_v460();
    FakePrinter printer;
    printer.open_ok = c.open_ok;
    printer.write_ok = c.write_ok;
    printer.close_ok = c.close_ok;
    h.key(ACK);
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{c.message});
    EXPECT_EQ(h.beeps(), c.beeps);
    // Close belongs to a successful open. A failed write must still be followed by exactly one
    // close, while after a failed open there is nothing to close.
    EXPECT_EQ(printer.closes, c.open_ok ? 1 : 0);
}

// A failed open counts as a printer that is not ready, even though its status had just said 0x90.
// A failed close counts as a failed print although each byte was accepted, since data may be lost
// as late as that.
INSTANTIATE_TEST_SUITE_P(Cases, PrinterFailure,
                         ::testing::Values(FailureCase{"open_fails_after_ready", false, true, true, "Printer not ready",
                                                       0},
                                           FailureCase{"write_fails", true, false, true, PRINT_FAILED_MESSAGE, 1},
                                           FailureCase{"close_fails", true, true, false, PRINT_FAILED_MESSAGE, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- status bytes

struct MappingCase {
    const char* name;
    int driver;  // what the driver reports
    int pc;      // the PC printer status byte
};

class ParallelStatus : public ::testing::TestWithParam<MappingCase> {};
TEST_P(ParallelStatus, BecomesThePcStatusByte) { EXPECT_EQ(pc_status_from_parallel(GetParam().driver), GetParam().pc); }
// The rows fit one rule: drop the three low bits, then flip 0x40 and 0x08, the lines whose sense
// is reversed. So 0xD8 ^ 0x48 = 0x90, and 0x7F is first cut to 0x78 and then gives 0x30.
INSTANTIATE_TEST_SUITE_P(Cases, ParallelStatus,
                         ::testing::Values(MappingCase{"idle_and_selected", 0xD8, 0x90},
                                           MappingCase{"reserved_low_bits_ignored", 0xDF, 0x90},
                                           MappingCase{"busy", 0x58, 0x10}, MappingCase{"acknowledging", 0x98, 0xD0},
                                           MappingCase{"out_of_paper", 0xF8, 0xB0}, MappingCase{"offline", 0xC8, 0x80},
                                           MappingCase{"error_line_low", 0xD0, 0x98},
                                           MappingCase{"no_printer_attached", 0x7F, 0x30}),
                         [](const auto& info) { return std::string(info.param.name); });

class UsbStatus : public ::testing::TestWithParam<MappingCase> {};
TEST_P(UsbStatus, BecomesThePcStatusByte) { EXPECT_EQ(pc_status_from_usb(GetParam().driver), GetParam().pc); }
// The rows fit keeping the bits 0x38, flipping 0x08 and setting 0x80, as these bytes carry no busy
// bit of their own. So 0x38 becomes 0x30 and then 0xB0, and 0xDF is cut to 0x18 and gives 0x90.
INSTANTIATE_TEST_SUITE_P(Cases, UsbStatus,
                         ::testing::Values(MappingCase{"selected_no_error", 0x18, 0x90},
                                           MappingCase{"paper_empty", 0x38, 0xB0},
                                           MappingCase{"not_selected", 0x08, 0x80}, MappingCase{"error", 0x10, 0x98},
                                           MappingCase{"nothing_set", 0x00, 0x88},
                                           MappingCase{"reserved_bits_ignored", 0xDF, 0x90}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- real targets

TEST(PrintTarget, MenuPrintAppendsEachReportToAFile) {
    Harness h;
    h.start();
    choose_v460();
    program_options().printer = h.dir + "/report.txt";
    // Utility / print, then leave the menu
    h.key(KEY_LEFT_CODE).key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    // These have to be queued as well, because main_menu_loop() goes on reading keys after the
    // print until the menu is left.
    h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    ASSERT_TRUE(h.call([] { main_menu_loop(); }));
    const std::string report = report_text(RadioData);
    EXPECT_EQ(h.read_file("report.txt"), report);
    ASSERT_TRUE(h.call([] { print_report(); }));
    // Two copies tell appending from truncating, which would leave just the second report.
    EXPECT_EQ(h.read_file("report.txt"), report + report);
    EXPECT_EQ(h.beeps(), 0);
    EXPECT_TRUE(waited_messages(h).empty());
}

TEST(PrintTarget, NewFileFollowsTheUmask) {
    Harness h;
    h.start();
    choose_v460();
    program_options().printer = h.dir + "/report.txt";
    // The umask belongs to the whole process, so the old value is kept and put back for the tests
    // that follow.
    const mode_t old = umask(027);
    ASSERT_TRUE(h.call([] { print_report(); }));
    umask(old);
    // The word struct is needed because stat is also the name of a function, which otherwise hides
    // the type.
    struct stat st {};
    ASSERT_EQ(stat((h.dir + "/report.txt").c_str(), &st), 0);
    // A file asked for with mode 0666 under this umask comes out as 0666 & ~027 = 0640: group may
    // read, others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct UnopenableCase {
    const char* name;
    const char* target;  // relative to the scratch directory unless absolute
    bool fifo;           // make a FIFO (without a reader) there first
};

class UnopenableTarget : public ::testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableTarget, GivesPrinterNotReadyAndCreatesNothing) {
    const UnopenableCase& c = GetParam();
    Harness h;
    h.start();
    choose_v460();
    const std::string path = c.target[0] == '/' ? std::string(c.target) : h.dir + "/" + c.target;
    // Made before the look at the path below, so the FIFO counts as something that existed.
    if (c.fifo) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }
    struct stat before {};
    // True for the folder and the FIFO, false for the missing folder and the missing device.
    // Comparing it with the state after printing catches both a file that was created and a target
    // that was removed.
    const bool existed = stat(path.c_str(), &before) == 0;
    program_options().printer = path;
    h.key(ACK);
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Printer not ready"});
    EXPECT_EQ(h.beeps(), 0);
    struct stat after {};
    EXPECT_EQ(stat(path.c_str(), &after) == 0, existed);
}

// The FIFO case also guards against hanging: a blocking open for writing would wait for a reader
// that never comes, while a non-blocking one fails at once with ENXIO.
INSTANTIATE_TEST_SUITE_P(Cases, UnopenableTarget,
                         ::testing::Values(UnopenableCase{"missing_directory", "no/such/dir/report.txt", false},
                                           UnopenableCase{"a_directory", ".", false},
                                           UnopenableCase{"fifo_without_reader", "printer.fifo", true},
                                           // a printer device that is not there never becomes a file
                                           UnopenableCase{"missing_device", "/dev/zeprad-no-such-printer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintTarget, EmptyTargetNameIsNotReady) {
    Harness h;
    h.start();
    choose_v460();
    program_options().printer = "";
    h.key(ACK);
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Printer not ready"});
}

TEST(PrintTarget, OtherCharacterDeviceIsReadyWhenItOpens) {
    Harness h;
    h.start();
    choose_v460();
    // The null device has no printer status to ask for, so opening it has to be enough. It throws
    // the report away, which leaves only the absence of messages and beeps to check.
    program_options().printer = "/dev/null";
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_TRUE(waited_messages(h).empty());
    EXPECT_EQ(h.beeps(), 0);
}

TEST(PrintTarget, FullDeviceGivesTheFailureMessage) {
    struct stat st {};
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    Harness h;
    h.start();
    choose_v460();
    // This device opens normally and refuses each write with ENOSPC, so the failure comes after
    // the readiness check and gives the failure message with a beep, not "Printer not ready".
    program_options().printer = "/dev/full";
    h.key(ACK);
    ASSERT_TRUE(h.call([] { print_report(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{PRINT_FAILED_MESSAGE});
    EXPECT_EQ(h.beeps(), 1);
}

// A file that cannot take the whole report keeps only what it held before.
TEST(PrintTarget, ReportCutShortIsTakenBackOutOfTheFile) {
    Harness h;
    h.start();
    choose_v460();
    // These 16 bytes leave room for 984 more under the limit set below, so part of the report can
    // reach the file before the writing fails.
    h.write_file("report.txt", "EARLIER REPORT\r\n");
    program_options().printer = h.dir + "/report.txt";
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can
    // raise the soft one again afterwards.
    small.rlim_cur = 1000;  // the report is longer
    // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with EFBIG and the program can report it.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.key(ACK);
    // The result is kept and asserted only after the limit and the handler are back. An ASSERT
    // here would return early on failure and leave the rest of the test run with a limit of 1000
    // bytes.
    const bool ran = h.call([] { print_report(); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(ran);
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{PRINT_FAILED_MESSAGE});
    // The file is back to exactly its first 16 bytes, so the part that was written has been cut
    // off again.
    EXPECT_EQ(h.read_file("report.txt"), "EARLIER REPORT\r\n");
}

// A FIFO with a reader gets the report.
TEST(PrintTarget, FifoWithAReaderGetsTheReport) {
    Harness h;
    h.start();
    choose_v460();
    const std::string path = h.dir + "/printer.fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    program_options().printer = path;
    // The reader comes first, since the printer side finds a FIFO ready only when someone reads
    // it. Without O_NONBLOCK this open would itself wait for a writer, and none exists yet.
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nobody reads during the call, so the whole report has to fit into the pipe's buffer. It
    // stays there after the writer has closed, because the reader is still open.
    ASSERT_TRUE(h.call([] { print_report(); }));
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(reader);
    EXPECT_EQ(got, report_text(RadioData));
    EXPECT_TRUE(waited_messages(h).empty());
}

// A FIFO whose reader goes away while printing fails the write; the program
// is not ended by SIGPIPE.
TEST(PrintTarget, ReaderLeavingAFifoFailsTheWrite) {
    Harness h;
    h.start();
    const std::string path = h.dir + "/printer.fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    program_options().printer = path;
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The real printer is asked here, as no fake is installed; it answers 1 because the FIFO has a
    // reader at this moment.
    EXPECT_EQ(printer_ready(), 1);
    Printer& printer = printer_now();
    // Opened while the reader is still there, so that the failure falls on the write and not on
    // the opening.
    ASSERT_TRUE(printer.open());
    ::close(reader);
    // Writing to a pipe without a reader raises SIGPIPE, whose default action would end the test
    // program. Coming back with false shows that the signal was dealt with and only the error is
    // left.
    EXPECT_FALSE(printer.write("report\r\n", 8));
    // The failed write has already been reported by its own result, and closing does not report it
    // a second time.
    EXPECT_TRUE(printer.close());
}

// F5 in a form prints and the cursor comes back one field up: after F5 in
// the third field of the radio options form, what is typed next goes into
// the second one.
TEST(PrintFromForm, F5PrintsAndLeavesTheCursorOneFieldBack) {
    Harness h;
    h.start();
    choose_v460();
    program_options().printer = h.dir + "/report.txt";
    // Both fields must start at 1, so that the N typed later shows by the one that turns 0 where
    // the cursor was.
    ASSERT_EQ(RadioData.monKeyEnabled, 1);
    ASSERT_EQ(RadioData.txInhibitInvalidCtcss, 1);
    // Taken before the form runs: F5 prints ahead of the edit, so the file must show the old value
    // of monKeyEnabled.
    const std::string expected = report_text(RadioData);
    h.key(KEY_ENTER_CODE, 2).key(KEY_F5);
    h.key(KEY_F3).type("N").key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_EQ(h.read_file("report.txt"), expected);
    // The second field took the N. Had the cursor stayed in the third field after F5,
    // txInhibitInvalidCtcss would be 0 and this one still 1.
    EXPECT_EQ(RadioData.monKeyEnabled, 0);
    EXPECT_EQ(RadioData.txInhibitInvalidCtcss, 1);
    EXPECT_EQ(h.beeps(), 0);
}

// The core's printing on a record of its own, a printer and a notifier: the
// outcome and the notices of each way it goes, the working configuration
// not involved.
TEST(PrintRecord, OutcomesAndNoticesOnAGivenRecordAndPrinter) {
    struct Case {
        const char* what;
        bool model;
        std::vector<int> statuses;
        bool open_ok, write_ok;
        PrintOutcome outcome;
        // Compared as a whole, so order and number count as well as wording.
        std::vector<std::string> notices;
    };
    const std::string checking = "Checking printer.    Please wait...";
    const std::string printing = "Printing in Progress..";
    // Waiting for a busy printer adds no notice, so "busy then ready" expects the same two as
    // "ready". In "gone when opened" the printing notice still appears, because it is given before
    // the printer is opened.
    const Case cases[] = {
        {"no model", false, {PRINTER_READY_STATUS}, true, true, PrintOutcome::NothingToPrint, {"Nothing to print"}},
        {"ready", true, {PRINTER_READY_STATUS}, true, true, PrintOutcome::Printed, {checking, printing}},
        {"busy then ready",
         true,
         {0x10, 0x10, PRINTER_READY_STATUS},
         true,
         true,
         PrintOutcome::Printed,
         {checking, printing}},
        {"never ready", true, {0x10}, true, true, PrintOutcome::NotReady, {checking, "Printer not ready"}},
        {"gone when opened",
         true,
         {PRINTER_READY_STATUS},
         false,
         true,
         PrintOutcome::NotReady,
         {checking, printing, "Printer not ready"}},
        {"stops taking it",
         true,
         {PRINTER_READY_STATUS},
         true,
         false,
         PrintOutcome::Failed,
         {checking, printing, PRINT_FAILED_MESSAGE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;  // the fixed clock
        h.start();
        RadioRecord r{};
        default_record(r);
        if (c.model) {
            std::strcpy(r.modelName, "V480");
            r.synthStepKHz = 12.5;
        }
        FakePrinter printer;
        // Undoes what the fake's constructor did. If print_report() used the current printer
        // instead of its argument, nothing would arrive in this one.
        set_printer(nullptr);  // passed in directly, not through the interactive slot
        printer.statuses = c.statuses;
        printer.open_ok = c.open_ok;
        printer.write_ok = c.write_ok;
        RecordingNotifier notes;
        // No key is queued here, unlike in the tests of the interactive print_report(): this form
        // hands its messages to the notifier and returns without waiting.
        EXPECT_EQ(print_report(r, printer, notes), c.outcome);
        std::vector<std::string> texts;
        for (const auto& n : notes.notices) texts.push_back(n.text);
        EXPECT_EQ(texts, c.notices);
        if (c.outcome == PrintOutcome::Printed) {
            EXPECT_EQ(printer.written, report_text(r));
            // Looks for the model line itself, because comparing with report_text() alone would
            // not notice if both lacked it.
            EXPECT_NE(printer.written.find("Radio model                 : V480"), std::string::npos);
        }
        // Only the failed print beeps; the others wait for a key where they end.
        for (const auto& n : notes.notices) EXPECT_EQ(n.beep, n.text == PRINT_FAILED_MESSAGE) << n.text;
        EXPECT_EQ(h.beeps(), 0);  // nothing reached the screen
    }
}

// A printer made from a file name appends each report to the file.
TEST(PrintRecord, APrinterMadeFromAFileNameAppends) {
    Harness h;
    h.start();
    RadioRecord r{};
    default_record(r);
    std::strcpy(r.modelName, "V410");
    r.synthStepKHz = 5.0;
    // One printer object serves both reports, so it must be possible to open it again after it was
    // closed, and the second opening must not empty the file.
    auto printer = make_printer(h.dir + "/reports.txt");
    SilentNotifier quiet;
    ASSERT_EQ(print_report(r, *printer, quiet), PrintOutcome::Printed);
    ASSERT_EQ(print_report(r, *printer, quiet), PrintOutcome::Printed);
    EXPECT_EQ(h.read_file("reports.txt"), report_text(r) + report_text(r));
}

}  // namespace

// A target is checked before anything is printed on it (a fleet's labels
// before the first radio): nothing is made, opened to a reader or sent.
TEST(PrintTarget, ProblemIsFoundWithoutMakingOrSendingAnything) {
    // A writable array, not a pointer to a literal, because mkdtemp() puts the name it chose in
    // place of the X characters.
    char scratch[] = "/tmp/zeprad-target-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string dir = scratch;
    const std::string file = dir + "/labels.txt", fifo = dir + "/labels.fifo";
    {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("EARLIER LABEL\n", f);
        // Closing flushes the text, so the size checked at the end is already 14 bytes before the
        // targets are looked at.
        std::fclose(f);
    }
    // No reader is attached, yet no problem is expected for it below. This check is milder than
    // printing, where a FIFO without a reader is not ready.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // For a path with several missing folders the message names the whole parent, here no/such,
    // and not the first part that is missing. A parent that is a plain file gets wording of its
    // own.
    struct Case {
        std::string target;
        std::string problem;  // empty: it can take a report
    } cases[] = {
        {file, ""},
        {dir + "/new-labels.txt", ""},
        {fifo, ""},
        {"/dev/null", ""},
        {dir + "/no/such/labels.txt", "the folder " + dir + "/no/such does not exist"},
        {dir, "it is a folder"},
        {file + "/labels.txt", file + " is not a folder"},
        {"/dev/zeprad-no-such-printer", "there is no such device"},
        {"", "no printer is named"},
    };
    for (const Case& c : cases) EXPECT_EQ(printer_target_problem(c.target), c.problem) << c.target;
    struct stat st {};
    // A new name was accepted as a target, but checking it must not create the file: stat() has to
    // fail here.
    EXPECT_NE(stat((dir + "/new-labels.txt").c_str(), &st), 0) << "a file was made";
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 14) << "the file was written";
    // The folder must be empty before rmdir() can remove it, so the file and the FIFO go first.
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

// A file that stops taking the report says why.
TEST(PrintTarget, AFailureGivesItsReason) {
    struct stat st {};
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    std::unique_ptr<Printer> printer = make_printer("/dev/full");
    ASSERT_TRUE(printer->open());
    // The error comes from write() itself, so the data goes to the device at once and is not held
    // back until the close.
    EXPECT_FALSE(printer->write("label\n", 6));
    // The wording is the system's own text for ENOSPC, and it is read while the printer is still
    // open.
    EXPECT_EQ(printer->failure(), "No space left on device");
    printer->close();
    std::unique_ptr<Printer> missing = make_printer("/dev/zeprad-no-such-printer");
    EXPECT_FALSE(missing->open());
    // The reason is kept for a failed opening too. ENOENT also shows that a missing device was not
    // created as a plain file.
    EXPECT_EQ(missing->failure(), "No such file or directory");
}
