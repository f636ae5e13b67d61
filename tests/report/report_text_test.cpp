// The report text, byte for byte: a configuration that uses every section,
// the default one, the conditional lines, the number formats and damaged
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/record.h"
#include "report/report.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// The lines of a report as the printer receives them: each ends with CR LF.
std::string crlf(const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, because a report ends with one; an empty list gives an
    // empty text.
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// The lines of a report text (CR LF removed); a line without CR LF at the
// end of the text is kept as it is.
std::vector<std::string> lines_of(const std::string& text) {
    // Undoes crlf(): "a\r\n\r\nb\r\n" gives "a", an empty line and "b". The final CR LF adds no
    // further line, since start then equals the size and the loop stops. A lone CR or LF is not a
    // line end and stays inside its line.
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The whole line has to match, trailing blanks included. The report puts a blank after the number
// of channels, so a line given without it would not be found.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// rfind() with position 0 can match just at the start of the line, so a prefix found further along
// does not count.
bool has_line_starting(const std::string& text, const std::string& prefix) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// The array is passed by reference so that N is its real size. Zeroing first removes what is left
// of a longer old text, and copying at most N - 1 bytes keeps the last one NUL. In the seven-byte
// modelName at most six characters are kept; a longer text is cut without notice.
template <size_t N>
void set_text(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

void choose_v460() {
    set_text(RadioData.modelName, "V460");
    RadioData.synthStepKHz = 6.25;
    cfg.selectedModel = 1;
}

// Every section in use: three channels, the keypad head with nine memory
// keys, two groups, and selcall with every optional line switched on.
void large_configuration() {
    // r refers to the working record itself, so the settings stay after the function returns and
    // tests change single fields on top of them. Call it after h.start(), as the tests do; fields
    // not set here keep the values they had then, which is where group 1's parameters come from.
    RadioRecord& r = RadioData;
    choose_v460();
    // The leading blanks are part of the stored name and show that the report drops them: "
    // KEYPAD" prints as KEYPAD.
    set_text(r.controlHeadName, "  KEYPAD");
    // The number, not the name, decides how many memory keys print: 0 gives none, 1 gives four and
    // 2 gives nine.
    r.controlHead = 2;
    r.txTimerSec = 120;
    r.channelCount = 3;
    r.groupCount = 2;
    r.selcallActive = 1;

    r.hookswitchCtcssMonitor = 1;
    r.monKeyEnabled = 0;
    r.txInhibitInvalidCtcss = 1;
    r.txInhibitOnBusy = 1;
    r.bcdChannelSelect = 0;
    r.controlHeadFitted = 1;
    r.statEnabled = 1;
    r.statusPolarityPositive = 0;
    r.memKeyEnabled = 1;
    r.autoQuiet = 1;
    r.quietDelaySec = 25;

    // Three channels exercise the number formats: five decimals for frequencies, so 148.0125
    // prints as 148.01250 and 173.99375 keeps its last digit, and tones below, at and above 100 Hz
    // beside a zero.
    r.rxFreqMHz[0] = 148.0125;
    r.txFreqMHz[0] = 148.0125;
    r.ctcssRxHz[0] = 67.0;
    r.ctcssTxHz[0] = 100.0;
    set_text(r.txPower[0], "H");
    set_text(r.displayCode[0], "01");
    r.rxFreqMHz[1] = 150.5;
    r.txFreqMHz[1] = 155.75;
    r.ctcssRxHz[1] = 100.0;
    r.ctcssTxHz[1] = 0.0;
    set_text(r.txPower[1], "L");
    set_text(r.displayCode[1], "A_");
    r.rxFreqMHz[2] = 173.99375;
    r.txFreqMHz[2] = 173.99375;
    r.ctcssRxHz[2] = 250.3;
    r.ctcssTxHz[2] = 97.4;
    set_text(r.txPower[2], "X");
    set_text(r.displayCode[2], "E");

    // The first three keys and the last differ in type, number or protection; the five between are
    // alike and only fill the count up to nine. "123456" is as long as a text can be for
    // set_text() to keep it whole in the seven-byte number.
    const struct {
        const char* type;
        const char* number;
        int16_t protect;
    } keys[9] = {{"C", "12", 1}, {"G", "3", 0}, {"S", "12345", 1}, {"C", "1", 0},     {"C", "1", 0},
                 {"C", "1", 0},  {"C", "1", 0}, {"C", "1", 0},     {"S", "123456", 1}};
    for (int k = 0; k < 9; ++k) {
        set_text(r.memoryKeys[k].type, keys[k].type);
        set_text(r.memoryKeys[k].number, keys[k].number);
        r.memoryKeys[k].writeProtected = keys[k].protect;
    }

    r.channelAccess = 0;
    r.userScanGroup1 = 1;
    // Members are channel numbers counted from 1, while the arrays count groups and places from 0.
    // Group 2 holds 3 before 1, and the report must print them in that order, not sorted.
    r.groupMembers[0][0] = 1;
    r.groupMembers[0][1] = 2;
    r.groupMembers[0][2] = 3;
    r.groupMembers[1][0] = 3;
    r.groupMembers[1][1] = 1;
    // Just group 2 gets parameters of its own. Group 1 prints A, 1, 1, 01, 1, 50, 5 and 60 without
    // being set here, so the two lines show default and changed values side by side.
    set_text(r.groupType[1], "V");
    r.groupVote[1] = 3;
    r.groupPrioChannel[1] = 3;
    set_text(r.groupDisplay[1], "12");
    r.groupDefaultTx[1] = 3;
    r.groupLidMs[1] = 100;
    r.groupHldSec[1] = 10;
    r.groupPolSec[1] = 120;

    r.sendKeyEnabled = 1;
    r.aniEnabled = 1;
    // With 1 the digits set below as emergencyCode print as "Emergency code"; with 0 the same
    // digits print as "Priority code".
    r.emergencyNotPriority = 1;
    r.auxKeyEmergency = 0;
    r.lastNumberRedial = 1;
    r.monitorCtcssAndSelcall = 0;
    r.selcallMute = 1;
    set_text(r.fleetPrefix, "1234");
    set_text(r.rxdecodeCode, "12345");
    set_text(r.aniCode, "1234567");
    set_text(r.txcallCode, "23456");
    set_text(r.emergencyCode, "99999");
    set_text(r.auxcallCode, "88888");
    set_text(r.autoAckCode, "BEEP");
    // Name and number are stored separately and the report prints the name. The leading blank
    // goes, as in the control head's name.
    set_text(r.toneSetName, " ZVEI-I");
    r.toneSet = 1;
    r.tonePeriodMs = 40;
    r.tonePeriod = 2;
    set_text(r.leadInTone, "A");
    r.leadInDelayMs = 300;
    set_text(r.groupFormatName, "INTERNAT");
    r.groupFormat = 1;
    r.maxStatusDigit = 5;
    r.toneBlanking = 0;
    set_text(r.remoteReset, "IGNORE");
    r.alertDurationSec = 5;
    r.extAlertDurationSec = 10;
    r.extAlertBeeps = 0;
    r.extAlertDelaySec = 30;
    set_text(r.aniPosition, "LEAD1");
    r.aniSuppressSec = 30;
    r.deferCall = 1;
    r.deferHoldSec = 300;
    r.groupCalls = 1;
    r.groupDisplayHoldSec = 30;
}

// The date comes from the harness clock, which no test that uses HEADER changes, so the expected
// line is fixed. The second entry is the blank line below it; each body adds another blank line in
// front of its first heading.
const std::vector<std::string> HEADER = {
    "      ZEPRAD - V400 RADIO PROGRAMMING SOFTWARE               03/03/1991",
    "",
};

TEST(ReportText, LargeConfigurationPrintsEverySection) {
    Harness h;
    h.start();
    large_configuration();
    std::vector<std::string> expected = HEADER;
    // Written out in full instead of being built from the record, so a change of one blank or one
    // dash fails the test. Some lines end in blanks that count: the number of channels and each
    // line of channel members.
    const std::vector<std::string> body = {
        "",
        "      < RADIO SPECIFICATIONS >--------------------------------------------",
        "      Radio model                 : V460",
        "      Synthesiser frequency       : 6.25 KHz",
        "      Control head                : KEYPAD",
        "      Transmit timer value        : 120 sec",
        "      Channels                    : 3 ",
        "      Scan/Voting                 : 2  groups",
        "      Selcall active              : Y",
        "",
        "      < RADIO OPTIONS >---------------------------------------------------",
        "      Hookswitch CTCSS monitor    : Y",
        "      [MON] key enabled           : N",
        "      Tx inhibit on invalid CTCSS : Y",
        "      Tx inhibit on busy          : Y",
        "      BCD channel selection       : N",
        "      Control head fitted         : Y",
        "      [STAT] function enabled     : Y",
        "      Status polarity, (Y) for +ve: N",
        "      [MEM] key enabled           : Y",
        "      Auto quiet                  : Y",
        "      Quiet delay                 : 25 sec",
        "",
        "      < CHANNEL DATA >----------------------------------------------------",
        "              Rx freq      Tx freq     CTCSS     CTCSS     Tx    Disp",
        "      Channel  [MHz]        [MHz]     Rx [Hz]   Tx [Hz]   Power  code",
        "",
        "        1    148.01250    148.01250     67.0     100.0      H     01",
        "        2    150.50000    155.75000    100.0      0.00      L     A_",
        "        3    173.99375    173.99375    250.3      97.4      X      E",
        "",
        "      < MEMORY KEY STORAGE >----------------------------------------------",
        "      Memory   Type   No./Txcall    Write protected",
        "         1      C     12                 Y",
        "         2      G     3                  N",
        "         3      S     12345              Y",
        "         4      C     1                  N",
        "         5      C     1                  N",
        "         6      C     1                  N",
        "         7      C     1                  N",
        "         8      C     1                  N",
        "         9      S     123456             Y",
        "",
        "      < GROUP OPTIONS >---------------------------------------------------",
        "      Channel access permitted       : N",
        "      User programmable scan group 1 : Y",
        "",
        "      < GROUP MEMBERSHIP >------------------------------------------------",
        "      Group          Channel members",
        "         1            1   2   3 ",
        "         2            3   1 ",
        "",
        "      < GROUP PARAMETERS >-----------------------------------------------",
        "                          Prio           Default   LID    HLD   POL",
        "       group  type  vote  Chan  display  Tx chan   (ms)   (s)   (s)",
        "         1     A     1      1     01       1        50     5    60",
        "         2     V     3      3     12       3       100    10   120",
        "",
        "      < SELCALL SETUP >---------------------------------------------------",
        "      [SEND] key enabled                     : Y",
        "      ANI enabled                            : Y",
        "      Emergency (Y)/Priority (N)             : Y",
        "      [AUX] key initiates emergency function : N",
        "      Last number redial                     : Y",
        "      Monitor CTCSS and Selcall              : N",
        "      SELCALL mute enabled                   : Y",
        "",
        "      < SELCALL IDENTITY >------------------------------------------------",
        "      Fleet prefix                   : 1234",
        "      RXDECODE code                  : 12345",
        "      ANI code                       : 1234567",
        "      TXCALL code                    : 23456",
        "      Emergency code                 : 99999",
        "      AUXCALL code                   : 88888",
        "      Auto ack code                  : BEEP",
        "",
        "      < SELCALL PARAMETERS >----------------------------------------------",
        "      Tone set                       : ZVEI-I",
        "      Tone period                    : 40 ms",
        "      Lead in tone                   : A",
        "      Lead in delay                  : 300 ms",
        "      Group format                   : INTERNAT",
        "      Max status digit               : 5",
        "      Tone blanking                  : N",
        "      Remote reset                   : IGNORE",
        "      Alert duration                 : 5 sec",
        "      Ext alert duration             : 10 sec",
        "      Ext alert Beeps                : N",
        "      Ext alert delay                : 30 sec",
        "      ANI position                   : LEAD1",
        "      ANI suppression time           : 30 sec",
        "      Defer call                     : Y",
        "      Defer hold time                : 300 sec",
        "      Group calls                    : Y",
        "      Group display hold time        : 30 sec",
    };
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(report_text(RadioData), crlf(expected));
}

// Without groups, selcall or a keypad head the report stops after the channel data: those sections
// leave neither a heading nor an empty block. One channel still prints with frequencies of
// 0.00000, because the channel count, not the frequency, decides.
TEST(ReportText, DefaultConfigurationWithAModel) {
    Harness h;
    h.start();
    choose_v460();
    std::vector<std::string> expected = HEADER;
    const std::vector<std::string> body = {
        "",
        "      < RADIO SPECIFICATIONS >--------------------------------------------",
        "      Radio model                 : V460",
        "      Synthesiser frequency       : 6.25 KHz",
        "      Control head                : STANDARD",
        "      Transmit timer value        : 60 sec",
        "      Channels                    : 1 ",
        "      Scan/Voting                 : 0  groups",
        "      Selcall active              : N",
        "",
        "      < RADIO OPTIONS >---------------------------------------------------",
        "      Hookswitch CTCSS monitor    : N",
        "      [MON] key enabled           : Y",
        "      Tx inhibit on invalid CTCSS : Y",
        "      Tx inhibit on busy          : N",
        "      BCD channel selection       : N",
        "      Control head fitted         : Y",
        "      [STAT] function enabled     : N",
        "      Status polarity, (Y) for +ve: Y",
        "      [MEM] key enabled           : Y",
        "      Auto quiet                  : Y",
        "      Quiet delay                 : 20 sec",
        "",
        "      < CHANNEL DATA >----------------------------------------------------",
        "              Rx freq      Tx freq     CTCSS     CTCSS     Tx    Disp",
        "      Channel  [MHz]        [MHz]     Rx [Hz]   Tx [Hz]   Power  code",
        "",
        "        1      0.00000      0.00000     0.00      0.00      H     01",
    };
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(report_text(RadioData), crlf(expected));
}

TEST(ReportText, EveryLineEndsWithCrLfAndNoBareLineFeed) {
    Harness h;
    h.start();
    large_configuration();
    const std::string text = report_text(RadioData);
    // Stops the test before size() - 2 can wrap round on a shorter text, which would make substr()
    // throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Checked from both sides: each LF needs a CR before it and each CR an LF after it. The
    // conditions on i come first, so the neighbour is not read outside the text.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') { EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i; }
        if (text[i] == '\r') { EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "at byte " << i; }
        // set_text() pads its fields with NULs, so a field printed by its size and not by its text
        // would show here.
        EXPECT_NE(text[i], '\0') << "at byte " << i;
    }
}

// Sections and lines that appear only when their part is in use.
struct Conditional {
    const char* name;
    // Runs on top of large_configuration(), where the optional parts are switched on, so one
    // change takes away one part and the rest should remain.
    std::function<void(RadioRecord&)> change;
    // Each case names at least one line that must stay, so an empty or cut-off report cannot pass
    // on its absent lines alone.
    std::vector<std::string> present;  // line prefixes that must be there
    std::vector<std::string> absent;   // line prefixes that must not
};

class ConditionalLines : public ::testing::TestWithParam<Conditional> {};

TEST_P(ConditionalLines, FollowTheConfiguration) {
    const Conditional& c = GetParam();
    Harness h;
    h.start();
    large_configuration();
    c.change(RadioData);
    const std::string text = report_text(RadioData);
    for (const std::string& p : c.present) EXPECT_TRUE(has_line_starting(text, p)) << p << "\n" << text;
    for (const std::string& a : c.absent) EXPECT_FALSE(has_line_starting(text, a)) << a << "\n" << text;
}

const std::string GROUP_OPTIONS = "      < GROUP OPTIONS >";
const std::string GROUP_MEMBERSHIP = "      < GROUP MEMBERSHIP >";
const std::string GROUP_PARAMETERS = "      < GROUP PARAMETERS >";
const std::string SELCALL_SETUP = "      < SELCALL SETUP >";
const std::string SELCALL_IDENTITY = "      < SELCALL IDENTITY >";
const std::string SELCALL_PARAMETERS = "      < SELCALL PARAMETERS >";
const std::string MEMORY_KEYS = "      < MEMORY KEY STORAGE >";

// The switches work at different depths. A groupCount of 0 removes the three group sections, a
// selcallActive other than 1 the three selcall sections, and controlHead sets the number of memory
// keys. The other flags change single lines: no_ani takes the code, the position and the
// suppression time out of two sections, while the line that says N stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionalLines,
    ::testing::Values(Conditional{"no_groups",
                                  [](RadioRecord& r) { r.groupCount = 0; },
                                  {SELCALL_SETUP},
                                  {GROUP_OPTIONS, GROUP_MEMBERSHIP, GROUP_PARAMETERS, "      Channel access"}},
                      Conditional{"no_selcall",
                                  [](RadioRecord& r) { r.selcallActive = 0; },
                                  {GROUP_PARAMETERS},
                                  {SELCALL_SETUP, SELCALL_IDENTITY, SELCALL_PARAMETERS, "      Tone set"}},
                      // only exactly 1 turns the selcall sections on
                      Conditional{"selcall_flag_two",
                                  [](RadioRecord& r) { r.selcallActive = 2; },
                                  {"      Selcall active              : N"},
                                  {SELCALL_SETUP, SELCALL_IDENTITY, SELCALL_PARAMETERS}},
                      Conditional{"standard_head",
                                  [](RadioRecord& r) {
                                      // Name and number are changed together because the report
                                      // prints the one and counts the keys by the other.
                                      set_text(r.controlHeadName, "STANDARD");
                                      r.controlHead = 0;
                                  },
                                  {"      Control head                : STANDARD", GROUP_OPTIONS},
                                  {MEMORY_KEYS, "      Memory   Type"}},
                      Conditional{"enhanced_head_four_keys",
                                  [](RadioRecord& r) {
                                      set_text(r.controlHeadName, "ENHANCED");
                                      // With 1 there are four keys: key 4 still prints as in the
                                      // large configuration, and key 5, still stored in the
                                      // record, is left out.
                                      r.controlHead = 1;
                                  },
                                  {MEMORY_KEYS, "         4      C     1                  N"},
                                  {"         5      C"}},
                      Conditional{"no_auto_quiet",
                                  [](RadioRecord& r) { r.autoQuiet = 0; },
                                  {"      Auto quiet                  : N"},
                                  {"      Quiet delay"}},
                      Conditional{"priority_code",
                                  [](RadioRecord& r) { r.emergencyNotPriority = 0; },
                                  {"      Priority code                  : 99999",
                                   "      Emergency (Y)/Priority (N)             : N"},
                                  {"      Emergency code"}},
                      Conditional{"no_ani",
                                  [](RadioRecord& r) { r.aniEnabled = 0; },
                                  {"      ANI enabled                            : N"},
                                  {"      ANI code", "      ANI position", "      ANI suppression time"}},
                      Conditional{"no_ext_alert",
                                  [](RadioRecord& r) { r.extAlertDurationSec = 0; },
                                  {"      Alert duration"},
                                  {"      Ext alert duration", "      Ext alert Beeps", "      Ext alert delay"}},
                      Conditional{"no_defer",
                                  [](RadioRecord& r) { r.deferCall = 0; },
                                  {"      Defer call                     : N"},
                                  {"      Defer hold time"}},
                      Conditional{"no_group_calls",
                                  [](RadioRecord& r) { r.groupCalls = 0; },
                                  {"      Group calls                    : N"},
                                  {"      Group display hold time"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One channel line for a pair of tones.
struct ToneCase {
    const char* name;
    double rx;
    double tx;
    const char* line;
};

class ToneFormat : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneFormat, OneDecimalAndNoToneAsZeroPointZeroZero) {
    const ToneCase& c = GetParam();
    Harness h;
    h.start();
    choose_v460();
    // Channel 1 is the one channel of the default record, so each case changes a single line. The
    // H and 01 in the expected text come from the defaults.
    RadioData.rxFreqMHz[0] = 148.0125;
    RadioData.txFreqMHz[0] = 148.0125;
    RadioData.ctcssRxHz[0] = c.rx;
    RadioData.ctcssTxHz[0] = c.tx;
    EXPECT_TRUE(has_line(report_text(RadioData), c.line)) << report_text(RadioData);
}

// A tone prints with one decimal, but 0.0 prints as 0.00. Blanks in front keep the columns: the Rx
// tone ends nine characters after the frequency, as five blanks and 67.0 or four blanks and 100.0,
// and the Tx tone ends ten characters after that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToneFormat,
    ::testing::Values(ToneCase{"low_and_high", 67.0, 100.0,
                               "        1    148.01250    148.01250     67.0     100.0      H     01"},
                      ToneCase{"hundred_and_none", 100.0, 0.0,
                               "        1    148.01250    148.01250    100.0      0.00      H     01"},
                      ToneCase{"highest_and_just_below_hundred", 250.3, 97.4,
                               "        1    148.01250    148.01250    250.3      97.4      H     01"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
    const char* name;
    CalendarDate date;
    const char* text;
};

class HeaderDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(HeaderDate, DayMonthYear) {
    const DateCase& c = GetParam();
    Harness h;
    h.start();
    h.clock.date = c.date;
    // Room for ten characters, the two-digit day and month and four-digit year with their slashes,
    // and the NUL. report_date() is given no size, so the buffer must not be made shorter.
    char date[11];
    report_date(date);
    EXPECT_STREQ(date, c.text);
    choose_v460();
    EXPECT_EQ(lines_of(report_text(RadioData)).at(0),
              std::string("      ZEPRAD - V400 RADIO PROGRAMMING SOFTWARE               ") + c.text);
}

// In the first case day and month are equal, so it proves the leading zeros but not the order. The
// second does: 25 cannot be a month, so the day comes first.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderDate,
                         ::testing::Values(DateCase{"third_of_march_1991", {3, 3, 1991}, "03/03/1991"},
                                           DateCase{"christmas_2026", {25, 12, 2026}, "25/12/2026"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names print without any of their blanks.
TEST(ReportText, NamesLoseTheirBlanks) {
    Harness h;
    h.start();
    large_configuration();
    set_text(RadioData.toneSetName, "    EEA");
    set_text(RadioData.groupFormatName, "  SIGTEC");
    const std::string text = report_text(RadioData);
    EXPECT_TRUE(has_line(text, "      Control head                : KEYPAD"));
    EXPECT_TRUE(has_line(text, "      Tone set                       : EEA"));
    EXPECT_TRUE(has_line(text, "      Group format                   : SIGTEC"));
}

// Records from a damaged file or a confused radio: the report stays inside
// every field and array and prints yes/no values the way the forms show them.
struct DamagedCase {
    const char* name;
    // Applied after large_configuration(), so the sections are switched on and the report does
    // reach the damaged field.
    std::function<void(RadioRecord&)> damage;
    std::vector<std::string> lines;   // lines that must be there exactly
    std::vector<std::string> absent;  // line prefixes that must not
};

class DamagedRecord : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecord, PrintsInsideItsFields) {
    const DamagedCase& c = GetParam();
    Harness h;
    h.start();
    large_configuration();
    c.damage(RadioData);
    const std::string text = report_text(RadioData);
    for (const std::string& l : c.lines) EXPECT_TRUE(has_line(text, l)) << l << "\n" << text;
    for (const std::string& a : c.absent) EXPECT_FALSE(has_line_starting(text, a)) << a << "\n" << text;
    // A zeroed memory key type or the unused end of a field must not put a NUL into the text,
    // since code reading the report as a C string would stop there.
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

// Counts beyond the arrays print as stored, while the rows stop at the limit: a channelCount of
// 150 shows 150 but ends at row 100, and a groupCount of 40 ends at group 16. With -5 no row
// prints. An emptied key type still takes its one column, so the number after it stays in place. A
// controlHead of 7 gives no memory key section at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecord,
    ::testing::Values(
        DamagedCase{"yes_no_two_and_minus_one_print_as_no",
                    [](RadioRecord& r) {
                        // Just 1 prints as Y. A plain test for non-zero would turn 2, -1, 0x7FFF
                        // and 256 into Y.
                        r.hookswitchCtcssMonitor = 2;
                        r.monKeyEnabled = -1;
                        r.memoryKeys[0].writeProtected = 0x7FFF;
                        r.sendKeyEnabled = 256;
                    },
                    {"      Hookswitch CTCSS monitor    : N", "      [MON] key enabled           : N",
                     "         1      C     12                 N", "      [SEND] key enabled                     : N"},
                    {}},
        DamagedCase{"texts_without_a_nul_stop_at_the_field_end",
                    [](RadioRecord& r) {
                        // Each text copied here fills its field to the last byte and leaves no
                        // NUL. Printing up to a NUL would run on into whatever follows in the
                        // record, so the report must stop by the field's size.
                        std::memcpy(r.modelName, "V460XYZ", 7);
                        std::memcpy(r.fleetPrefix, "123456", 6);
                        std::memcpy(r.remoteReset, "ABCDEFGHIJ", 10);
                        // Both bytes are used, so "HM" is one character wider than "H". The five
                        // blanks after it stay, and the display code moves one place to the right.
                        std::memcpy(r.txPower[0], "HM", 2);
                        std::memcpy(r.displayCode[0], "0123", 4);
                        std::memcpy(r.memoryKeys[0].number, "7654321", 7);
                        r.memoryKeys[0].writeProtected = 1;
                    },
                    {"      Radio model                 : V460XYZ", "      Fleet prefix                   : 123456",
                     "      Remote reset                   : ABCDEFGHIJ",
                     "        1    148.01250    148.01250     67.0     100.0      HM     0123",
                     "         1      C     7654321            Y"},
                    {}},
        DamagedCase{"names_without_a_nul_are_stripped_within_the_field",
                    [](RadioRecord& r) {
                        // Blanks go from the middle as well as from the front: 14 bytes with three
                        // blanks among them leave KEYPADKEYPA, eleven characters.
                        std::memcpy(r.controlHeadName, "  KEYPAD KEYPA", 14);
                        std::memcpy(r.toneSetName, " A B C D", 8);
                        std::memcpy(r.groupFormatName, "X Y Z W V", 9);
                    },
                    {"      Control head                : KEYPADKEYPA", "      Tone set                       : ABCD",
                     "      Group format                   : XYZWV"},
                    {}},
        DamagedCase{"empty_memory_type_prints_a_blank",
                    [](RadioRecord& r) { std::memset(r.memoryKeys[1].type, 0, 2); },
                    {"         2            3                  N"},
                    {}},
        DamagedCase{"channel_count_above_the_limit_stops_at_channel_100",
                    [](RadioRecord& r) { r.channelCount = 150; },
                    {"      Channels                    : 150 ",
                     "      100      0.00000      0.00000     0.00      0.00      H     00"},
                    {"      101"}},
        DamagedCase{"negative_channel_count_prints_no_channel",
                    [](RadioRecord& r) { r.channelCount = -5; },
                    {"      Channels                    : -5 "},
                    {"        1    "}},
        DamagedCase{"group_count_above_the_limit_stops_at_group_16",
                    [](RadioRecord& r) { r.groupCount = 40; },
                    {"        16          ", "        16     A     1      1     16       1        50     5    60"},
                    {"        17"}},
        DamagedCase{"control_head_out_of_range_prints_no_memory_keys",
                    [](RadioRecord& r) { r.controlHead = 7; },
                    {},
                    {MEMORY_KEYS}},
        DamagedCase{"full_group_stops_after_sixteen_members",
                    [](RadioRecord& r) {
                        // All sixteen places are taken, so there is no unused place to end the
                        // list and the loop must stop by the array's size.
                        for (int m = 0; m < 16; ++m) r.groupMembers[0][m] = static_cast<int16_t>(m + 1);
                        // Channel 99 is beyond the three in use and prints all the same: members
                        // are not checked against the channel count. The second place keeps its 1,
                        // so the line reads 99 and then 1.
                        r.groupMembers[1][0] = 99;
                    },
                    {"         1            1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16 ",
                     "         2           99   1 "},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
