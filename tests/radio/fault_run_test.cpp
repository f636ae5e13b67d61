// Fault scenarios through the whole program: a configuration is loaded from
// a file (Disk / load a file), a read or program run meets a fault of the
// radio or the line (Radio / read radio, Radio / program radio), and the
// configuration is then saved (Disk / save a file). Each case checks the
// notices shown, that the port was released, and what the saved file holds:
// after a failed program run the configuration loaded (but for radioVersion
// and aniPosition, which the run refreshes); after a failed read the
// default configuration, or the loaded one when the link never opened.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "test_link.h"
#include "config/layout.h"
#include "radio/radio.h"
#include "radio/sim_device.h"
#include "radio_fixture.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// Runs the whole program from a fixed script of keys while one fault strikes the radio or the
// line, then compares the notices, the port and the saved file with what the case expects.
// FaultScenario works in memory: a SimRadio behind a WatchedDevice, which counts opens and closes
// and can lose bytes. PtyFault uses a real pseudo-terminal instead, served by the thread of a
// PtyRadio. Both tests load one configuration from disk and give the radio another, so the saved
// file tells which of them, or the defaults, the program ended up with.
const std::string READ_FAILED = "Error, Fail to read radio data";
const std::string LINE_ERROR = "Error, PC radio communication error detected, try again.";
const std::string NO_END = "Error, End of message from radio not found, try again.";
const std::string RADIO_ERROR = "Error, Received error message from radio.";
// The program words a failed send in more than one way, and the notices are compared whole. This
// text has no full stop; cases that expect one, such as the channels and memory keys of a read,
// append it as SEND_FAILED + ".".
const std::string SEND_FAILED = "Error, Fail to send command to radio, try again";
const std::string LOGIN_FAILED = "Error, Fail to login to radio, check PC radio connection and try again.";
const std::string CONNECT = "connect the radio to the PC now";
const std::string PORT_FAILED = "Error, PC COM port initialisation error, try again.";
const std::string NOT_IDENTICAL = "Error, Radio data not identical to programmed data, try again.";

// The notices that waited for a key, in order (row 22 while row 23 shows
// the key prompt), trimmed.
std::vector<std::string> notices(const Harness& h) {
    std::vector<std::string> out;
    for (const Screen& s : h.backend.screens_at_keys()) {
        // The backend keeps a screen for each key taken, menus and dialogs included. The prompt in
        // row 23 picks out the notices; without this test every menu key would add an entry.
        if (s.row_text(23).find(".. press any key ..") == std::string::npos) continue;
        std::string r = s.row_text(22).substr(1, 78);
        size_t a = r.find_first_not_of(' ');
        size_t b = r.find_last_not_of(' ');
        // A blank row gives an empty string and is kept, not skipped: the banner counts as a
        // notice this way, and the expected lists begin with "" for it.
        out.push_back(a == std::string::npos ? std::string() : r.substr(a, b - a + 1));
    }
    return out;
}

// Opens and closes of the devices a run used, whatever their kind.
struct PortLog {
    // Kept outside the devices because the program owns and destroys them; the counts must still
    // be there when the run is over.
    int opens = 0;
    int closes = 0;
};

// The simulated radio's device, with a radio that stops hearing the line
// (and so stops answering) once it has answered `silentAfter` commands.
class WatchedDevice : public SerialDevice {
public:
    // A silentAfter of 0 means the radio never goes silent. The radio and the log are held by
    // reference and have to outlive the device.
    WatchedDevice(std::unique_ptr<SerialDevice> inner, SimRadio& radio, int silentAfter, PortLog& log)
        : inner_(std::move(inner)), radio_(radio), silentAfter_(silentAfter), log_(log) {}
    // Closing here too counts a device that is dropped without a close(). open_ keeps a second
    // close from being counted again.
    ~WatchedDevice() override { close(); }
    DeviceStatus open(const LineParams& p, std::string* reason) override {
        DeviceStatus st = inner_->open(p, reason);
        // A refused open is not counted, so a busy port ends with 0 opens and 0 closes, which
        // still balance.
        if (st == DeviceStatus::Ok) {
            open_ = true;
            log_.opens++;
        }
        return st;
    }
    void close() override {
        inner_->close();
        if (open_) log_.closes++;
        open_ = false;
    }
    DeviceStatus write_byte(uint8_t b) override {
        if (silentAfter_ > 0 && static_cast<int>(radio_.commands().size()) >= silentAfter_)
            return open_ ? DeviceStatus::Ok : DeviceStatus::IoError;  // lost: the radio hears nothing
        return inner_->write_byte(b);
    }
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        return inner_->read_available(buf, max, got);
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }

private:
    std::unique_ptr<SerialDevice> inner_;
    SimRadio& radio_;
    int silentAfter_;
    PortLog& log_;
    bool open_ = false;
};

// Picks the menu item: Program takes one more key down in the Radio menu than Read.
enum class Kind { Read, Program };
// What the saved configuration is, compared with the one loaded.
enum class Kept { Loaded, LoadedButRefreshed, Defaults, Radio };

// One fault and its expected outcome. The length of `shown` is also the number of keys pressed to
// dismiss notices, so a notice too many or too few puts every later key of the script in the wrong
// place, and the save at the end may fail as well.
struct FaultCase {
    const char* what;
    Kind kind;
    // Sets the fault: on the radio, on its device, or the number of commands
    // after which the radio stops hearing the line.
    std::function<void(SimRadio&, SimDeviceOptions&, int& silentAfter)> fault;
    std::vector<std::string> shown;  // the notices of the run, in order
    Kept kept;
};

// GoogleTest finds this by overload and prints the case's name in a failure; without it the
// parameter would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class FaultScenario : public ::testing::TestWithParam<FaultCase> {};

// Sets up the radio and the fault, queues the whole key script, runs the program once, and only
// then checks. Nothing steers the program while it runs, so a fault that must strike at a given
// moment is tied to a number of commands or to a callback of the radio.
TEST_P(FaultScenario, NoticePortAndData) {
    const FaultCase& c = GetParam();
    Harness h;
    SimRadio radio;
    const RadioRecord loaded = sample_record(true);
    // The radio holds another configuration than the file, so that a read
    // that went through could not be mistaken for the loaded one.
    // (Its channels beyond the count are the defaults, as a read leaves them.)
    RadioRecord other = sample_record(false);
    // Five channels make a read ask C00 to C04. The command numbers in the Read cases rest on
    // this: with another count, those meant for the groups or memory keys would hit a different
    // query.
    other.channelCount = 5;
    const RadioRecord defaults = default_record();
    for (int i = other.channelCount; i < CHANNEL_SLOTS; i++) {
        other.rxFreqMHz[i] = defaults.rxFreqMHz[i];
        other.txFreqMHz[i] = defaults.txFreqMHz[i];
        other.ctcssRxHz[i] = defaults.ctcssRxHz[i];
        other.ctcssTxHz[i] = defaults.ctcssTxHz[i];
        std::memcpy(other.txPower[i], defaults.txPower[i], sizeof other.txPower[i]);
        std::memcpy(other.displayCode[i], defaults.displayCode[i], sizeof other.displayCode[i]);
    }
    give_to(radio, other, "310");
    SimDeviceOptions options;
    int silentAfter = 0;
    // Comes after give_to, so that a case can overwrite single entries of the radio's memory, and
    // before the factory is made, so that the device options and silentAfter are already set when
    // a device is built from them.
    c.fault(radio, options, silentAfter);
    PortLog log;
    DeviceFactory sim = sim_device_factory(radio, options);
    // Each device the program asks for gets its own wrapper, but all share one radio and one log.
    // silentAfter is read when the device is made.
    set_device_factory([&](int port) { return std::make_unique<WatchedDevice>(sim(port), radio, silentAfter, log); });
    auto image = encode_record(loaded);
    h.write_file("radio.dat", std::string(image.begin(), image.end()));

    // The keys are queued here and used up by h.run() below. The script starts in the Disk menu
    // and returns there by KEY_LEFT after the radio run, so the save works on whatever
    // configuration the run left in memory.
    h.key('x');                                                                        // banner
    h.key(KEY_ENTER_CODE).key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE).key(' ');  // Disk / load a file
    h.key(KEY_RIGHT_CODE);
    if (c.kind == Kind::Program) h.key(KEY_DOWN_CODE);
    h.key(KEY_ENTER_CODE);                                        // Radio / read or program radio
    h.key(KEY_ENTER_CODE);                                        // COM1
    // The keys go in blind, one per expected notice; a notice that is missing leaves a blank for
    // the menu that follows.
    h.key(' ', static_cast<int>(c.shown.size()));                 // one key per notice
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
    h.key(KEY_F3).type("after.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    EXPECT_EQ(h.run(), 0);
    // Done before the first ASSERT below, which would leave the function at once and let the
    // factory live on with references to locals that are gone.
    set_device_factory(nullptr);

    // Both notices come before the radio run, in every case; the case's own follow them. The save
    // at the end waits for no key and so adds none.
    std::vector<std::string> want = {"", "file has been successfully read"};  // banner, load
    want.insert(want.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(notices(h), want);
    // Compared with each other and not with 1, since a case whose port cannot be opened has none
    // of either.
    EXPECT_EQ(log.opens, log.closes) << "the port is released";

    const std::string saved = h.read_file("after.dat");
    // Has to be an ASSERT: decode_record gets only a pointer, so with a short or missing file it
    // would read past the end of the string.
    ASSERT_EQ(saved.size(), DATA_FILE_SIZE) << "the configuration could be saved after the run";
    RadioRecord after{};
    decode_record(after, reinterpret_cast<const uint8_t*>(saved.data()));
    RadioRecord expected = loaded;
    switch (c.kept) {
    case Kept::Loaded: break;
    case Kept::LoadedButRefreshed:
        // Copying the two fields from the result takes them out of the comparison. The case passes
        // whether or not the run got far enough to refresh them, while each other compared field
        // must be as loaded.
        std::memcpy(expected.radioVersion, after.radioVersion, sizeof expected.radioVersion);
        std::memcpy(expected.aniPosition, after.aniPosition, sizeof expected.aniPosition);
        break;
    case Kept::Defaults:
        expected = default_record();
        // The defaults replace everything but this block, which still holds what the file brought
        // in. A read, failed or not, leaves it alone, as Kept::Radio expects too.
        std::memcpy(expected.reservedBlock, loaded.reservedBlock, sizeof expected.reservedBlock);
        break;
    case Kept::Radio:
        expected = other;
        std::memcpy(expected.reservedBlock, loaded.reservedBlock, sizeof expected.reservedBlock);
        // A read that goes through is expected to leave the version blank, although the radio was
        // asked for it with V.
        std::memset(expected.radioVersion, 0, sizeof expected.radioVersion);
        break;
    }
    // Comparing the list with an empty one, instead of testing for emptiness, makes a failure
    // print the differing fields.
    EXPECT_EQ(differing_fields(after, expected, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

// For the runs that must go through, which show that the script and the expected data hold when
// nothing is wrong.
void none(SimRadio&, SimDeviceOptions&, int&) {}

// GoogleTest accepts only letters, digits and underscores in a case name, and names must differ
// within a suite. "G00,0" becomes "G00_0", so two names that differ only in punctuation would
// clash.
std::string case_name(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The read of `other` asks, in this order: V I N T S, C00-C04, F, G00,0-G03,0,
// G00,1-G03,1, M0-M3, D, B, K0-K8 (34 commands).
INSTANTIATE_TEST_SUITE_P(Read, FaultScenario,
                         ::testing::Values(FaultCase{"read that goes through",
                                                     Kind::Read,
                                                     none,
                                                     {"successfully read radio data"},
                                                     Kept::Radio},
                                           FaultCase{"radio stops answering among the first queries",
                                                     Kind::Read,
                                                     [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 3; },
                                                     {SEND_FAILED, READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"radio stops answering among the channels",
                                                     Kind::Read,
                                                     [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 7; },
                                                     {SEND_FAILED + ".", READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"radio stops answering among the memory keys",
                                                     Kind::Read,
                                                     [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 30; },
                                                     {SEND_FAILED + ".", READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"radio stops in the middle of a reply",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // The reply starts but its end never comes, and no
                                                         // line error is raised, so the wait runs out and
                                                         // gives NO_END and not LINE_ERROR.
                                                         r.faults().neverEndOn = {"G01,1"};
                                                     },
                                                     {NO_END, READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"cable pulled among the channels",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // By the order above, the eighth command is C02. Its
                                                         // reply is still whole, and C03 finds the cable
                                                         // gone, which is why a failed send is expected and
                                                         // not a broken reply.
                                                         r.faults().disconnectAfter = 8;
                                                     },
                                                     {SEND_FAILED + ".", READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"cable pulled among the groups",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // Commands 12 to 14 are G00,0 to G02,0, so the send
                                                         // of G03,0 fails. The notice is the one without a
                                                         // full stop here, unlike among the channels.
                                                         r.faults().disconnectAfter = 14;
                                                     },
                                                     {SEND_FAILED, READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"channel reply cut short",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // The text breaks off in the second frequency, but
                                                         // the radio still ends the reply properly. The link
                                                         // has nothing to complain of; the fault shows only
                                                         // when the fields are parsed, and the notice then
                                                         // names the query.
                                                         r.memory().set("C02", "02,148.25000,152");
                                                     },
                                                     {READ_FAILED + ": the reply to \"C02\" is garbled"},
                                                     Kept::Defaults},
                                           FaultCase{
                                               "reply longer than the receive ring",
                                               Kind::Read,
                                               [](SimRadio& r, SimDeviceOptions& o, int&) {
                                                   o.timing =
                                                       true;  // the echo comes before the reply, as on a real line
                                                   // That makes 303 bytes before the end mark, more
                                                   // than the 256 the ring holds. The bytes that find
                                                   // no room raise the line error flag, so the outcome
                                                   // is LINE_ERROR and not a garbled reply.
                                                   r.memory().set("C02", "02," + std::string(300, '1'));
                                               },
                                               {LINE_ERROR, READ_FAILED},
                                               Kept::Defaults},
                                           FaultCase{"group reply cut short",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // The same kind of fault as C02 above, met by the
                                                         // parser of the group replies.
                                                         r.memory().set("G02,0", "02,4,0");
                                                     },
                                                     {READ_FAILED + ": the reply to \"G02,0\" is garbled"},
                                                     Kept::Defaults},
                                           // Noise once is asked again: the radio's own value is read.
                                           FaultCase{
                                               "noise in place of the first byte of the channel count",
                                               Kind::Read,
                                               [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleReply = 3; },
                                               {"successfully read radio data"},
                                               Kept::Radio},
                                           FaultCase{
                                               "noise in place of the first byte of a channel reply",
                                               Kind::Read,
                                               [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleReply = 8; },
                                               {"successfully read radio data"},
                                               Kept::Radio},
                                           FaultCase{"noise in the middle of the Tx timer, once",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // The fourth reply is the one to T. garbleAt moves
                                                         // the noise off the first byte, so a check of the
                                                         // first character alone would let it pass. It
                                                         // strikes once, so asking again gets the true value.
                                                         r.faults().garbleReply = 4;
                                                         r.faults().garbleAt = 1;
                                                     },
                                                     {"successfully read radio data"},
                                                     Kept::Radio},
                                           // Noise every time the read asks: it ends naming the query.
                                           FaultCase{"noise in every reply to the channel count",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // garbleOn strikes each time the query is answered,
                                                         // where garbleReply strikes one numbered reply.
                                                         // Asking again does not help, so the read gives up
                                                         // and names the query.
                                                         r.faults().garbleOn = {"N"};
                                                     },
                                                     {READ_FAILED + ": the reply to \"N\" is garbled"},
                                                     Kept::Defaults},
                                           FaultCase{"a blank in every reply to the group count",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         r.faults().garbleOn = {"F"};
                                                         // Number parsers such as atoi skip a leading blank,
                                                         // so a lenient read would accept this reply. The
                                                         // case requires it to be refused like other noise.
                                                         r.faults().garbleByte = ' ';
                                                     },
                                                     {READ_FAILED + ": the reply to \"F\" is garbled"},
                                                     Kept::Defaults},
                                           FaultCase{
                                               "noise in place of an echo",
                                               Kind::Read,
                                               [](SimRadio& r, SimDeviceOptions&, int&) {
                                                   // Noise in an echo counts as a failed send, not as a
                                                   // garbled reply: the notice names no query.
                                                   r.faults().wrongEchoOn = {"F"};
                                               },
                                               {SEND_FAILED, READ_FAILED},
                                               Kept::Defaults},
                                           FaultCase{"framing error in a reply",
                                                     Kind::Read,
                                                     [](SimRadio&, SimDeviceOptions& o, int&) {
                                                         o.timing = true;
                                                         o.lineErrorAtByte = 12;
                                                     },
                                                     {LINE_ERROR, READ_FAILED},
                                                     Kept::Defaults},
                                           FaultCase{"wrong greeting",
                                                     Kind::Read,
                                                     [](SimRadio& r, SimDeviceOptions&, int&) {
                                                         // The read ends at the login, after the notice that
                                                         // asks for the radio to be connected. It has not yet
                                                         // touched the configuration in memory, so the loaded
                                                         // one is saved and not the defaults.
                                                         r.config().loginNeeded = true;
                                                         r.faults().wrongGreeting = true;
                                                         r.power_cycle();
                                                     },
                                                     {CONNECT, LOGIN_FAILED},
                                                     Kept::Loaded},
                                           FaultCase{
                                               "radio silent from the start",
                                               Kind::Read,
                                               [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().noEcho = true; },
                                               {CONNECT, LOGIN_FAILED},
                                               Kept::Loaded},
                                           FaultCase{"port held by another program",
                                                     Kind::Read,
                                                     [](SimRadio&, SimDeviceOptions& o, int&) {
                                                         // The open itself is refused, so no byte is sent and
                                                         // the loaded configuration stays. The second notice
                                                         // carries the device name and the reason.
                                                         o.openStatus = DeviceStatus::Busy;
                                                         o.name = "/dev/ttyUSB0";
                                                     },
                                                     {PORT_FAILED, "Error, /dev/ttyUSB0: in use by another program"},
                                                     Kept::Loaded}),
                         case_name);

// "*ERR" in answer to each kind of read query.
INSTANTIATE_TEST_SUITE_P(ReadErrorReply, FaultScenario, ::testing::ValuesIn([] {
                             // Numbered queries stand here by the ends of their range: C00 and C04
                             // for the five channels, K0 and K8 for the memory keys. A query that
                             // the read does not send would never meet its error, and the case
                             // would fail for want of a notice.
                             static const char* const QUERIES[] = {
                                 "V",  "I",  "N",  "T",  "S",  "C00", "C04", "F",  "G00,0", "G03,1", "M0",
                                 "M3", "D",  "B",  "K0", "K8", "LA",  "LB",  "LC", "LE",    "LF",    "LG",
                                 "LH", "LI", "LK", "LL", "LN", "LP",  "LR",  "LS", "LT",    "LX"};
                             std::vector<FaultCase> out;
                             for (const char* q : QUERIES) {
                                 // The lambda runs long after this loop, so it holds its own copy
                                 // of the text. The name in `what` can stay a pointer because the
                                 // literals live as long as the program.
                                 std::string query = q;
                                 out.push_back({q,
                                                Kind::Read,
                                                [query](SimRadio& r, SimDeviceOptions&, int&) {
                                                    // The selcall queries are asked of a radio whose selcall is active.
                                                    if (query[0] == 'L') {
                                                        // M0 is a decimal number whose bit of value 2
                                                        // switches selcall on; the other bits are kept. A
                                                        // stored "004" becomes 6 and goes back as "006",
                                                        // three digits as before, which with the closing
                                                        // null just fill text[4]. Without the bit the read
                                                        // sends no L query and the error would never be met.
                                                        int m0 = std::stoi(r.memory().get("M0")) | 2;
                                                        char text[4];
                                                        std::snprintf(text, sizeof text, "%03d", m0);
                                                        r.memory().set("M0", text);
                                                    }
                                                    r.faults().errOn = {query};
                                                },
                                                {RADIO_ERROR, READ_FAILED},
                                                Kept::Defaults});
                             }
                             return out;
                         }()),
                         case_name);

// Shown only after the read-back, so a case that expects it also shows that the radio's data
// compared equal.
const std::string PROGRAMMED = "The data has been successfully written into the radio";
// Spelled as the program shows it, with no blank after the comma. It belongs to commands 49 to 60
// of a program run: with silent at 52 the radio answers C00 to C03, and C04 is the first to be
// lost.
const std::string CHANNEL_SEND_FAILED = "Error,Fail to send command to radio, try again.";

// rfind with position 0 can match only at the start, so it does not search the rest of the string.
// The commands compared carry their values after the name, hence a prefix and not equality.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The program run of the loaded configuration sends I, V, I1, N, T, S0, F,
// G00,0-G03,0, G00,1-G03,1, D, K0-K8, M0-M3, LA, LB, B, LF, LG, LH, LK, LL,
// LC, LE, LN, LR, LT, LX, LI, LP, LS (48 commands), then C00-C11, then reads
// back: V I N T S C00-C11 F, the groups, M0-M3 D B K0-K8 and the sixteen
// selcall queries.
INSTANTIATE_TEST_SUITE_P(
    Program, FaultScenario,
    ::testing::Values(FaultCase{"program run that goes through",
                                Kind::Program,
                                none,
                                {PROGRAMMED},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio stops answering among the settings",
                                Kind::Program,
                                [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 20; },
                                {SEND_FAILED},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio stops answering among the channels",
                                Kind::Program,
                                [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 52; },
                                {CHANNEL_SEND_FAILED},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio stops answering during the read-back",
                                Kind::Program,
                                [](SimRadio&, SimDeviceOptions&, int& silent) { silent = 70; },
                                {SEND_FAILED + "."},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio stops in the middle of a reply",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().neverEndOn = {"M2"}; },
                                {NO_END},
                                Kept::LoadedButRefreshed},
                      FaultCase{"cable pulled among the settings",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().disconnectAfter = 30; },
                                {SEND_FAILED},
                                Kept::LoadedButRefreshed},
                      FaultCase{"cable pulled among the channels",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().disconnectAfter = 55; },
                                {CHANNEL_SEND_FAILED},
                                Kept::LoadedButRefreshed},
                      FaultCase{"noise in place of the first byte of the model reply",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleOn = {"I"}; },
                                {READ_FAILED + ": the reply to \"I\" is garbled"},
                                Kept::Loaded},
                      FaultCase{"noise once in the model reply",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleReply = 1; },
                                {"The data has been successfully written into the radio"},
                                Kept::LoadedButRefreshed},
                      FaultCase{"noise in place of an echo",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().wrongEchoOn = {"LC"}; },
                                {SEND_FAILED},
                                Kept::LoadedButRefreshed},
                      // A read-back reply that does not parse has no notice of its own: the
                      // run must still not end in silence, as if nothing had gone wrong.
                      FaultCase{"noise in a reply of the read-back",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleOn = {"LN"}; },
                                {READ_FAILED + ": the reply to \"LN\" is garbled"},
                                Kept::LoadedButRefreshed},
                      FaultCase{"noise once in a reply of the read-back",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.faults().garbleReply = 67; },
                                {"The data has been successfully written into the radio"},
                                Kept::LoadedButRefreshed},
                      FaultCase{"error reply in the read-back",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) {
                                    // K4 is sent while programming and asked again in the
                                    // read-back. Set from the start, the error would strike the
                                    // first of these, so it is armed only when the last channel,
                                    // C11, has been written.
                                    r.on_programmed = [&r] {
                                        if (starts_with(r.commands().back(), "C11")) r.faults().errOn = {"K4"};
                                    };
                                },
                                {RADIO_ERROR},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio keeps another value",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) {
                                    // The run itself writes T, so a value put there earlier would
                                    // be overwritten. Changed after C11, it is first seen by the
                                    // read-back, which finds 130 where 120 was sent and names the
                                    // field in a second notice.
                                    r.on_programmed = [&r] {
                                        if (starts_with(r.commands().back(), "C11")) r.memory().set("T", "130");
                                    };
                                },
                                {NOT_IDENTICAL, "Tx timer: sent 120 s, radio holds 130 s"},
                                Kept::LoadedButRefreshed},
                      FaultCase{"radio of another model",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) { r.config().model = "V480"; },
                                {"Error, Wrong radio model connected."},
                                Kept::Loaded},
                      FaultCase{"wrong greeting",
                                Kind::Program,
                                [](SimRadio& r, SimDeviceOptions&, int&) {
                                    // The login comes before the first command, so not even the
                                    // two refreshed fields may change: Kept::Loaded compares them
                                    // as well.
                                    r.config().loginNeeded = true;
                                    r.faults().wrongGreeting = true;
                                    r.power_cycle();
                                },
                                {CONNECT, LOGIN_FAILED},
                                Kept::Loaded},
                      FaultCase{"port held by another program",
                                Kind::Program,
                                [](SimRadio&, SimDeviceOptions& o, int&) {
                                    o.openStatus = DeviceStatus::Busy;
                                    o.name = "/dev/ttyUSB0";
                                },
                                {PORT_FAILED, "Error, /dev/ttyUSB0: in use by another program"},
                                Kept::Loaded}),
    case_name);

// "*ERR" in answer to each kind of programming command.
INSTANTIATE_TEST_SUITE_P(ProgramErrorReply, FaultScenario, ::testing::ValuesIn([] {
                             // The run stops at the first error, so each case shows a single
                             // notice even where the read-back would ask the same name again.
                             // LoadedButRefreshed suits them all, as it accepts the two fields
                             // refreshed or not.
                             static const char* const COMMANDS[] = {
                                 "I",  "V",  "I1", "N",  "T",  "S0", "F",  "G00,0", "G03,1", "D",   "K0",
                                 "K8", "M0", "M3", "LA", "LB", "B",  "LF", "LG",    "LH",    "LK",  "LL",
                                 "LC", "LE", "LN", "LR", "LT", "LX", "LI", "LP",    "LS",    "C00", "C11"};
                             std::vector<FaultCase> out;
                             for (const char* c : COMMANDS) {
                                 std::string command = c;
                                 out.push_back(
                                     {c,
                                      Kind::Program,
                                      [command](SimRadio& r, SimDeviceOptions&, int&) { r.faults().errOn = {command}; },
                                      {RADIO_ERROR},
                                      Kept::LoadedButRefreshed});
                             }
                             return out;
                         }()),
                         case_name);

// A radio on a real pseudo-terminal: a thread answers on the master side
// what the simulated radio says, and pulls the cable (closes the master, so
// the program's side hangs up) once the radio has answered `pullAfter`
// commands (or half-way through the reply to the last of them). The test holds a second handle on the device side, so
// that the line is up before the program opens it.
class PtyRadio {
public:
    // If the terminal cannot be set up, the constructor returns with `path` empty, `held` at -1
    // and no thread, and the test checks for that. grantpt and unlockpt have to come before the
    // device side is opened. ptsname returns a shared buffer, so the name is copied.
    PtyRadio(SimRadio& radio, int pullAfter, bool midReply)
        : radio_(radio), pullAfter_(pullAfter), midReply_(midReply) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path = ptsname(master_);
        held = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(held, &t);
        // Raw mode stops the terminal from echoing bytes and from turning CR into a newline,
        // either of which would spoil the echo check or the CR "." that ends a reply. The setting
        // belongs to the terminal, not to this handle.
        cfmakeraw(&t);
        tcsetattr(held, TCSANOW, &t);
        // Started last, when the terminal is ready, as serve() uses master_ at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyRadio() {
        // The order matters: the thread may close master_ itself and set it to -1, so the member
        // can be read here only after the join. The thread sees stop_ within about 20 ms, the time
        // its poll waits.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
        if (held >= 0) ::close(held);
    }
    // Handles on the device side other than the test's own.
    int program_handles() const {
        int n = 0;
        std::error_code ec;
        // The program runs inside the test process, so its handles are listed here, one link each.
        // A descriptor that goes away during the walk, or cannot be read, gives an empty path and
        // is not counted.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            std::error_code lec;
            if (std::filesystem::read_symlink(e.path(), lec).string() == path &&
                e.path().filename().string() != std::to_string(held))
                n++;
        }
        return n;
    }
    std::string path;
    int held = -1;

private:
    void serve() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The short timeout lets the loop look at stop_ again when the program sends nothing;
            // an endless wait would block the join in the destructor.
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; i++) {
                std::string out = radio_.receive(buf[i]);
                // Looked at after receive(), so the byte that completes the last command still
                // gets its answer. With pullAfter 8 the eighth reply goes out whole, and the ninth
                // command finds the line gone.
                const bool pull = pullAfter_ > 0 && static_cast<int>(radio_.commands().size()) >= pullAfter_;
                // Half the length, rounded down: of an answer of 15 bytes, 7 are sent. The end
                // mark is always in the part cut off, so the reply cannot pass as complete.
                if (pull && midReply_) out.resize(out.size() / 2);
                if (!out.empty() && ::write(master_, out.data(), out.size()) < 0) return;
                if (pull) {
                    // Cut half-way, the line goes a moment later, while the
                    // program waits for the rest.
                    if (midReply_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    ::close(master_);
                    // Marks the handle as gone. The destructor would otherwise close the same
                    // number again, which by then may belong to another open file.
                    master_ = -1;
                    return;
                }
            }
        }
    }
    // Used by the thread alone while it runs, so it needs no lock: the test fills the radio before
    // it makes the PtyRadio and does not touch it afterwards.
    SimRadio& radio_;
    int pullAfter_;
    bool midReply_;
    int master_ = -1;
    // Atomic because the test's thread sets it while serve() reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct PtyCase {
    const char* what;
    Kind kind;
    int pullAfter;       // commands answered before the cable is pulled (0: never)
    bool midReply;       // pulled half-way through the last reply
    bool heldElsewhere;  // another program holds the device (an advisory lock)
    // "DEVICE" stands for the terminal's path, which is known only at run time and put in before
    // the comparison.
    std::vector<std::string> shown;
    Kept kept;
    // Where the line goes while the program may still be taking the echo,
    // the send can fail first: these notices are as good.
    std::vector<std::string> orShown = {};
};

void PrintTo(const PtyCase& c, std::ostream* os) { *os << c.what; }

class PtyFault : public ::testing::TestWithParam<PtyCase> {};

// Follows the same script as FaultScenario, but the program opens the terminal with its own serial
// device, so real hang-ups and locks are met. The radio is declared before the PtyRadio and so
// outlives it, and with it the thread that uses the radio.
TEST_P(PtyFault, NoticePortAndData) {
    const PtyCase& c = GetParam();
    Harness h;
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    PtyRadio pty(radio, c.pullAfter, c.midReply);
    ASSERT_FALSE(pty.path.empty());
    ASSERT_GE(pty.held, 0);
    // A flock lock belongs to the opened file and not to the process, so this one stands in the
    // way of the program's own open although both run in one process. LOCK_NB makes the call fail
    // at once instead of waiting.
    if (c.heldElsewhere) { ASSERT_EQ(flock(pty.held, LOCK_EX | LOCK_NB), 0); }

    const RadioRecord loaded = sample_record(true);
    auto image = encode_record(loaded);
    h.write_file("radio.dat", std::string(image.begin(), image.end()));
    h.key('x');
    h.key(KEY_ENTER_CODE).key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE).key(' ');
    h.key(KEY_RIGHT_CODE);
    if (c.kind == Kind::Program) h.key(KEY_DOWN_CODE);
    h.key(KEY_ENTER_CODE).key(KEY_ENTER_CODE);
    // The number of keys comes from `shown` even when the notices turn out to be those of
    // `orShown`. The two lists of a case must therefore have the same length, or the rest of the
    // script goes astray.
    h.key(' ', static_cast<int>(c.shown.size()));
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    h.key(KEY_F3).type("after.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);
    // No device factory is installed here; COM1 is pointed at the terminal on the command line
    // instead.
    EXPECT_EQ(h.run({"--com1", pty.path}), 0);

    auto expected_notices = [&](std::vector<std::string> shown) {
        std::vector<std::string> want = {"", "file has been successfully read"};
        for (std::string& s : shown) {
            size_t at = s.find("DEVICE");
            if (at != std::string::npos) s.replace(at, 6, pty.path);
        }
        want.insert(want.end(), shown.begin(), shown.end());
        return want;
    };
    // If the other set of notices fits, nothing more is asked. Otherwise the main set is compared,
    // so that a failure prints that one.
    if (c.orShown.empty() || notices(h) != expected_notices(c.orShown)) {
        EXPECT_EQ(notices(h), expected_notices(c.shown));
    }
    EXPECT_EQ(pty.program_handles(), 0) << "the port is released";

    const std::string saved = h.read_file("after.dat");
    ASSERT_EQ(saved.size(), DATA_FILE_SIZE);
    RadioRecord after{};
    decode_record(after, reinterpret_cast<const uint8_t*>(saved.data()));
    RadioRecord expected = loaded;
    // Loaded needs no branch, as `expected` starts out as the loaded record.
    if (c.kept == Kept::LoadedButRefreshed) {
        std::memcpy(expected.radioVersion, after.radioVersion, sizeof expected.radioVersion);
        std::memcpy(expected.aniPosition, after.aniPosition, sizeof expected.aniPosition);
    } else if (c.kept == Kept::Defaults) {
        expected = default_record();
        std::memcpy(expected.reservedBlock, loaded.reservedBlock, sizeof expected.reservedBlock);
    }
    EXPECT_EQ(differing_fields(after, expected, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
}

// The counts follow the command orders given above. A program run sends 48 settings before its
// channels, so pulling after 30 or 40 falls among the settings, and the failed send has its plain
// wording. A reply cut half-way gives LINE_ERROR because the hang-up raises the line error flag
// while the program waits for the rest. In the last case 0 means that the cable stays in; the lock
// alone keeps the port from opening.
INSTANTIATE_TEST_SUITE_P(Pty, PtyFault,
                         ::testing::Values(
                             // The next command finds the line gone.
                             PtyCase{"cable pulled during a read",
                                     Kind::Read,
                                     8,
                                     false,
                                     false,
                                     {SEND_FAILED + ".", READ_FAILED},
                                     Kept::Defaults},
                             PtyCase{"cable pulled during a program run",
                                     Kind::Program,
                                     30,
                                     false,
                                     false,
                                     {SEND_FAILED},
                                     Kept::LoadedButRefreshed},
                             // The reply is cut where the line went.
                             PtyCase{"cable pulled in the middle of a reply of a read",
                                     Kind::Read,
                                     12,
                                     true,
                                     false,
                                     {LINE_ERROR, READ_FAILED},
                                     Kept::Defaults,
                                     {SEND_FAILED + ".", READ_FAILED}},
                             PtyCase{"cable pulled in the middle of a reply of a program run",
                                     Kind::Program,
                                     40,
                                     true,
                                     false,
                                     {LINE_ERROR},
                                     Kept::LoadedButRefreshed,
                                     {SEND_FAILED}},
                             PtyCase{"port held by another program",
                                     Kind::Read,
                                     0,
                                     false,
                                     true,
                                     {PORT_FAILED, "Error, DEVICE: in use by another program"},
                                     Kept::Loaded}),
                         [](const ::testing::TestParamInfo<PtyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
