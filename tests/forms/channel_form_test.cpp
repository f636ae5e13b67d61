// The channel data form through the headless screen: frequency steps and
// band warnings, tones, power, display codes, the transmit prefill, the
// "please wait" notice, the help texts and a full table of 100 channels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "screen/backend.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Tests in this file queue all their keys first, then run the form once with h.call, which uses
// them up in order. A key too few or too many therefore shifts the meaning of every key after it.
constexpr int ACK = KEY_F2;  // acknowledges a message; does nothing in a form

// Screen columns of the six data fields; channel i stands on screen row 5 + i
// while the list shows its first rows.
constexpr int COLS[6] = {13, 26, 39, 49, 58, 64};
// Widths in the same column order as COLS: Rx and Tx frequency, Rx and Tx tone, power, display
// code. Together they cut one field out of a screen row; column 5, for instance, covers screen
// columns 64 and 65.
constexpr int WIDTHS[6] = {9, 9, 5, 5, 1, 2};

// Call it after h.start() and before setting channel values. The step comes from the selected
// model's row, so find_model has to succeed first. A failed ASSERT_TRUE leaves only this helper:
// the calling test goes on with the step and channel count not set.
void use_model(const char* name, int channels) {
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "%s", name);
    ASSERT_TRUE(find_model(name));
    RadioData.synthStepKHz = selected_model_row()->step2KHz;
    RadioData.channelCount = static_cast<int16_t>(channels);
}

// ---------------------------------------------------------------- frequencies

struct FrequencyCase {
    const char* text;
    // For a refused entry this is the value after Esc Esc has put the record back, hence 0.0,
    // which the field held at the start.
    double stored;        // what the Rx frequency holds afterwards
    const char* message;  // nullptr: none
    bool refused;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrequencyCase. Without it a failing case would be listed as raw bytes instead of the typed text.
void PrintTo(const FrequencyCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

// The parameterised cases run under the suite name "V460/Frequencies", while the plain TESTs below
// that share the name run under "Frequencies"; a test filter has to name both.
class Frequencies : public ::testing::TestWithParam<FrequencyCase> {};

TEST_P(Frequencies, AreTestedAgainstTheStepsAndTheNormalBand) {
    const FrequencyCase& c = GetParam();
    Harness h;
    h.start();
    use_model("V460", 3);
    RadioData.txFreqMHz[0] = 150.0;  // no prefill
    put(h, c.text);
    // A message waits for a key of its own. Without this one the first leaving key would be spent
    // on the message and the form would run short of keys.
    if (c.message != nullptr) h.key(ACK);
    // Taken while queueing, this marks the next key to be queued; screen_at later gives the screen
    // that stood when the form read that key, here just after the entry was judged and before the
    // form is left.
    const size_t after = next_key(h);
    // Esc is queued twice because this form puts the abort question before it is left. F10 leaves
    // and keeps the values, so only accepted entries use it.
    if (c.refused)
        h.key(KEY_ESC_CODE, 2);
    else
        h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));

    std::vector<std::string> expected;
    if (c.message != nullptr) expected.emplace_back(c.message);
    EXPECT_EQ(waited_messages(h), expected);
    // The condition groups as (message or refused) ? 1 : 0, so a warning that keeps the value
    // beeps once just as an error does.
    EXPECT_EQ(h.beeps(), c.message != nullptr || c.refused ? 1 : 0);
    // The comparison is exact on purpose: the form must store the very double that the decimal
    // literal in the table gives, with no rounding residue from the step test.
    EXPECT_EQ(RadioData.rxFreqMHz[0], c.stored);
    // A refused entry is wiped from the field, so all nine cells are blank. The braces keep the if
    // inside the EXPECT_EQ macro from pairing with the outer one.
    if (c.refused) { EXPECT_EQ(cells(screen_at(h, after), 5, COLS[0], 9), std::string(9, ' ')); }
}

// 146.125 MHz fits both steps (29225 x 5 kHz, 23380 x 6.25 kHz), 146.13 only the 5 kHz one, and
// 146.1237 neither. The limits are pinned from both sides: 10 and 999.995 are taken with a
// warning, 9.995 and 1000 refused, while 0 is taken as an empty channel. 1234.567 fits no step
// either, yet gets the range message, so the range is tested before the steps.
INSTANTIATE_TEST_SUITE_P(
    V460, Frequencies,
    ::testing::Values(FrequencyCase{"146.125", 146.125, nullptr, false},
                      FrequencyCase{"146.13", 146.13, nullptr, false}, FrequencyCase{"0", 0.0, nullptr, false},
                      FrequencyCase{"146.1237", 0.0, "Error, Frequency not divisible by 5 or 6.25 kHz.", true},
                      FrequencyCase{"135", 135.0, "Warning, Frequency below normal band.", false},
                      FrequencyCase{"175", 175.0, "Warning, Frequency above normal band.", false},
                      FrequencyCase{"200", 200.0, "Warning, Frequency above normal band.", false},
                      FrequencyCase{"999.995", 999.995, "Warning, Frequency above normal band.", false},
                      FrequencyCase{"10", 10.0, "Warning, Frequency below normal band.", false},
                      FrequencyCase{"999999999", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"1000", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"1000.005", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"9.995", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"0.005", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"-146.125", 0.0, "Error, Frequency cannot be programmed into the radio.", true},
                      FrequencyCase{"1234.567", 0.0, "Error, Frequency cannot be programmed into the radio.", true}));

// The transmit field applies the same limit as the receive field.
TEST(Frequencies, TransmitFieldRefusesWhatNoCommandCarries) {
    struct TxCase {
        const char* text;
        double stored;
        const char* message;
    };
    const TxCase cases[] = {
        {"999999999", 150.0, "Error, Frequency cannot be programmed into the radio."},
        {"-5", 150.0, "Error, Frequency cannot be programmed into the radio."},
        {"200", 200.0, "Warning, Frequency above normal band."},
    };
    for (const TxCase& c : cases) {
        SCOPED_TRACE(c.text);
        Harness h;
        h.start();
        use_model("V460", 3);
        RadioData.txFreqMHz[0] = 150.0;  // set: no prefill
        h.key(KEY_ENTER_CODE);           // Rx 0 accepted, on to Tx
        put(h, c.text);
        h.key(ACK);
        // The starting value 150.0 doubles as the mark of a refused case. A new case that is
        // accepted must therefore store something other than 150.0, or it would be left with Esc
        // and its value put back.
        if (c.stored == 150.0)
            h.key(KEY_ESC_CODE, 2);  // refused: leave, putting the values back
        else
            h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { channel_data_form(); }));
        EXPECT_EQ(waited_messages(h), std::vector<std::string>{c.message});
        EXPECT_EQ(h.beeps(), 1);
        EXPECT_EQ(RadioData.txFreqMHz[0], c.stored);
    }
}

// 450.0125 MHz is 36001 x 12.5 kHz but 45001.25 x 10 kHz, so it passes only through the larger
// step. The Tx frequency is set beforehand so that leaving the Rx field starts no prefill.
TEST(Frequencies, V480StepsAreTenAndTwelveAndAHalf) {
    Harness h;
    h.start();
    use_model("V480", 2);
    RadioData.txFreqMHz[0] = 450.0;
    put(h, "450.0125");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.rxFreqMHz[0], 450.0125);
    EXPECT_EQ(h.beeps(), 0);
}

// ---------------------------------------------------------------- other columns

struct ColumnCase {
    // Index into COLS and WIDTHS, and also the number of Right presses that lead there from the
    // first field, the Rx frequency of channel 1.
    int column;
    const char* text;
    bool accepted;
};
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << "column " << c.column << " \"" << c.text << "\""; }

class ChannelColumns : public ::testing::TestWithParam<ColumnCase> {};

// Unlike the frequency fields, these columns refuse without any message: no ACK is queued and the
// single beep is the only sign. What an accepted entry stores is tested separately in
// AcceptedValuesAreStored.
TEST_P(ChannelColumns, AcceptOrRefuseWithABeepOnly) {
    const ColumnCase& c = GetParam();
    Harness h;
    h.start();
    use_model("V460", 3);
    const RadioRecord before = RadioData;
    h.key(KEY_RIGHT_CODE, c.column);
    put(h, c.text);
    const size_t after = next_key(h);
    if (c.accepted)
        h.key(KEY_F10);
    else
        h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_TRUE(waited_messages(h).empty());
    EXPECT_EQ(h.beeps(), c.accepted ? 0 : 1);
    if (!c.accepted) {
        // The field is looked at before the Esc keys, when the refused text has been wiped; the
        // record is compared after them, when the old values must be back.
        EXPECT_EQ(cells(screen_at(h, after), 5, COLS[c.column], WIDTHS[c.column]), std::string(WIDTHS[c.column], ' '));
        EXPECT_STREQ(RadioData.txPower[0], before.txPower[0]);
        EXPECT_STREQ(RadioData.displayCode[0], before.displayCode[0]);
        EXPECT_EQ(RadioData.ctcssRxHz[0], before.ctcssRxHz[0]);
    }
}

// Tones must be on the list, so 67.0 passes and 67.1 does not, with or without the decimal. Power
// letters are taken in either case. Display codes need exactly two characters and are
// case-sensitive: "bc" and "0A" pass, "ab" and "0B" do not; a blank is typed as an underscore, so
// "0 " is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelColumns,
    ::testing::Values(ColumnCase{2, "67", true}, ColumnCase{2, "67.0", true}, ColumnCase{2, "250.3", true},
                      ColumnCase{2, "0", true}, ColumnCase{2, "67.1", false}, ColumnCase{2, "100.5", false},
                      ColumnCase{3, "97.4", true}, ColumnCase{3, "71.8", false}, ColumnCase{4, "m", true},
                      ColumnCase{4, "X", true}, ColumnCase{4, "A", false}, ColumnCase{5, "0A", true},
                      ColumnCase{5, "bc", true}, ColumnCase{5, "E_", true}, ColumnCase{5, "ab", false},
                      ColumnCase{5, "0B", false}, ColumnCase{5, "5", false}, ColumnCase{5, "0 ", false}));

// Each entry moves on to the next column, so the four values land in columns 2 to 5 without
// further cursor keys. The power letter is stored in upper case: "m" becomes "M".
TEST(ChannelColumns, AcceptedValuesAreStored) {
    Harness h;
    h.start();
    use_model("V460", 3);
    h.key(KEY_RIGHT_CODE, 2);
    put(h, "250.3");
    put(h, "97.4");
    put(h, "m");
    put(h, "E_");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.ctcssRxHz[0], 250.3);
    EXPECT_EQ(RadioData.ctcssTxHz[0], 97.4);
    EXPECT_STREQ(RadioData.txPower[0], "M");
    EXPECT_STREQ(RadioData.displayCode[0], "E_");
}

TEST(DisplayCode, WarnsOnlyAgainstEarlierChannels) {
    Harness h;
    h.start();
    use_model("V460", 7);
    std::snprintf(RadioData.displayCode[2], 4, "12");
    std::snprintf(RadioData.displayCode[6], 4, "12");
    // Up from the first channel wraps round to the last, so one key reaches channel 7.
    h.key(KEY_UP_CODE).key(KEY_RIGHT_CODE, 5);  // channel 7's display code
    put(h, "12");
    h.key(ACK);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Warning, This display code exists already."});
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_STREQ(RadioData.displayCode[6], "12");

    // The same pair of equal codes seen from the earlier side: channel 3 is entered while only
    // channel 7, further down, holds "12". No message may come, so no ACK is queued.
    Harness h3;
    h3.start();
    use_model("V460", 7);
    std::snprintf(RadioData.displayCode[2], 4, "12");
    std::snprintf(RadioData.displayCode[6], 4, "12");
    h3.key(KEY_DOWN_CODE, 2).key(KEY_RIGHT_CODE, 5);  // channel 3's display code
    put(h3, "12");
    h3.key(KEY_F10);
    ASSERT_TRUE(h3.call([] { channel_data_form(); }));
    EXPECT_TRUE(waited_messages(h3).empty());
    EXPECT_EQ(h3.beeps(), 0);
}

// ---------------------------------------------------------------- prefill

TEST(Prefill, TransmitFrequencyAndToneFollowTheReceiveOnes) {
    Harness h;
    h.start();
    use_model("V460", 3);
    RadioData.rxFreqMHz[0] = 146.125;
    RadioData.ctcssRxHz[0] = 123.0;
    RadioData.rxFreqMHz[1] = 86.125;  // below the band: the text has eight digits
    h.key(KEY_RIGHT_CODE);
    const size_t tx_shown = next_key(h);
    h.key(KEY_RIGHT_CODE, 2);
    const size_t tone_shown = next_key(h);
    // The cursor stands in channel 1's Tx tone, column 3. Down keeps the column, and two Lefts
    // pass the Rx tone to reach column 1, which shows that a prefill also happens when the field
    // is entered from the right.
    h.key(KEY_DOWN_CODE).key(KEY_LEFT_CODE, 2);  // channel 2's Tx frequency
    const size_t second_shown = next_key(h);
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    // A prefilled frequency is written with five decimals: 146.125 fills all nine cells as
    // 146.12500, while 86.125 gives the eight of 86.12500, which is why only eight cells are
    // compared for channel 2.
    EXPECT_EQ(cells(screen_at(h, tx_shown), 5, COLS[1], 9), "146.12500");
    EXPECT_EQ(cells(screen_at(h, tone_shown), 5, COLS[3], 5), "123.0");
    EXPECT_EQ(cells(screen_at(h, second_shown), 6, COLS[1], 8), "86.12500");
}

// Nothing is typed here: passing through a prefilled field with a cursor key is enough for its
// value to be tested and stored like a typed one.
TEST(Prefill, IsTestedWhenLeftAndStored) {
    Harness h;
    h.start();
    use_model("V460", 3);
    RadioData.rxFreqMHz[0] = 146.125;
    RadioData.ctcssRxHz[0] = 67.0;
    h.key(KEY_RIGHT_CODE, 2);  // through the prefilled Tx frequency
    h.key(KEY_RIGHT_CODE);     // into the Tx tone, prefilled
    h.key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.txFreqMHz[0], 146.125);
    EXPECT_EQ(RadioData.ctcssTxHz[0], 67.0);
    EXPECT_EQ(h.beeps(), 0);
}

TEST(Prefill, SetTransmitFrequencyIsNotTouched) {
    Harness h;
    h.start();
    use_model("V460", 3);
    RadioData.rxFreqMHz[0] = 146.125;
    RadioData.txFreqMHz[0] = 150.0;
    RadioData.ctcssRxHz[0] = 67.0;
    RadioData.ctcssTxHz[0] = 71.9;
    // Four Rights pass through both transmit fields. A prefill would have replaced 150.0 by
    // 146.125 and 71.9 by 67.0.
    h.key(KEY_RIGHT_CODE, 4);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.txFreqMHz[0], 150.0);
    EXPECT_EQ(RadioData.ctcssTxHz[0], 71.9);
}

// A prefill reached with Down (or Up) leaves the cursor in the prefilled
// field, as one reached with Enter, Right or Left does.
class PrefillReachedByRow : public ::testing::TestWithParam<int> {};

// Channel 2 alone has receive values to prefill from, and it is entered from the row above or the
// row below depending on the parameter. Channel 1's transmit values are set beforehand so that
// passing through them prefills nothing.
TEST_P(PrefillReachedByRow, KeepsTheCursorInTheTransmitField) {
    Harness h;
    h.start();
    use_model("V460", 3);
    RadioData.txFreqMHz[0] = 150.0;
    RadioData.rxFreqMHz[1] = 146.125;
    RadioData.ctcssRxHz[1] = 67.0;
    RadioData.ctcssTxHz[0] = 67.0;
    const int row_key = GetParam();
    if (row_key == KEY_DOWN_CODE) {
        h.key(KEY_RIGHT_CODE);  // channel 1's Tx frequency, then Down to channel 2's
    } else {
        h.key(KEY_DOWN_CODE, 2).key(KEY_RIGHT_CODE);  // channel 3's, then Up to channel 2's
    }
    h.key(row_key);
    put(h, "146.7");        // typed over the prefill
    h.key(KEY_RIGHT_CODE);  // channel 2's Tx tone, prefilled, via Right
    // F3 comes first so that the typed tone replaces the prefilled 67.0 instead of mixing with it.
    // F10 also takes the field still being edited, so no Enter is needed.
    h.key(KEY_F3).type("71.9").key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.txFreqMHz[1], 146.7);
    EXPECT_EQ(RadioData.ctcssTxHz[1], 71.9);
    // Channel 3 must stay empty: a cursor that slipped a row further after the prefill would have
    // put 146.7 or the tone there.
    EXPECT_EQ(RadioData.rxFreqMHz[2], 0.0);
    EXPECT_EQ(RadioData.txFreqMHz[2], 0.0);
    EXPECT_EQ(RadioData.ctcssRxHz[2], 0.0);
    EXPECT_EQ(h.beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, PrefillReachedByRow, ::testing::Values(KEY_DOWN_CODE, KEY_UP_CODE));

// ---------------------------------------------------------------- notice

// Keeps every screen the kit presents, not only those at key reads.
class RecordingBackend : public HeadlessBackend {
public:
    std::vector<Screen> presented;
    // The base class is still called so that its own record, screens_at_keys, keeps working; the
    // test needs both lists.
    void present(const Screen& screen) override {
        presented.push_back(screen);
        HeadlessBackend::present(screen);
    }
};

class PleaseWait : public ::testing::TestWithParam<int> {};

TEST_P(PleaseWait, CoversTheFormOnlyForMoreThanNineChannelsUntilTheFirstField) {
    const int channels = GetParam();
    Harness h;
    h.start();
    use_model("V460", channels);
    RecordingBackend rec;
    // The key goes to rec and not to h, because the kit reads from the backend installed at the
    // time and each backend has its own queue.
    rec.push_key(KEY_F10);
    kit_set_backend(&rec);
    const bool ended = h.call([] { channel_data_form(); });
    // The harness backend is put back before any ASSERT can leave the test, since rec is a local
    // object and the kit would otherwise keep a pointer to it after its end.
    kit_set_backend(&h.backend);
    ASSERT_TRUE(ended);
    const std::string notice = "Please wait till the form is entirely created";
    bool shown = false;
    for (const Screen& s : rec.presented)
        if (s.text().find(notice) != std::string::npos) shown = true;
    // 9 and 10 channels lie on either side of the limit. The notice is searched in every presented
    // screen, because it is gone before the first key read and would not show in screens_at_keys.
    EXPECT_EQ(shown, channels > 9);
    ASSERT_FALSE(rec.screens_at_keys().empty());
    EXPECT_EQ(rec.screens_at_keys().front().text().find(notice), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Channels, PleaseWait, ::testing::Values(9, 10, 100));

// ---------------------------------------------------------------- help

struct ChannelHelpCase {
    const char* model;
    int column;
    const char* text;
};
void PrintTo(const ChannelHelpCase& c, std::ostream* os) { *os << c.model << " column " << c.column; }

class ChannelHelp : public ::testing::TestWithParam<ChannelHelpCase> {};

TEST_P(ChannelHelp, ShowsTheColumnsText) {
    const ChannelHelpCase& c = GetParam();
    Harness h;
    h.start();
    use_model(c.model, 2);
    h.key(KEY_DOWN_CODE).key(KEY_RIGHT_CODE, c.column);
    h.key(KEY_F1).key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_TRUE(h.ever_showed(c.text)) << c.text;
}

// Each case looks for one string, so a help text of several lines takes several cases, as with the
// two for the power column.
INSTANTIATE_TEST_SUITE_P(
    Texts, ChannelHelp,
    ::testing::Values(ChannelHelpCase{"V410", 0, "V410 radio:  min: 65 MHz  max: 89 MHz   in steps of 6.25 or 5 kHz."},
                      ChannelHelpCase{"V480", 1,
                                      "V480 radio:  min: 396 MHz  max: 525 MHz   in steps of 12.5 or 10 kHz."},
                      ChannelHelpCase{"V460", 4, "                           Power levels:  H, M, L, X "},
                      ChannelHelpCase{"V460", 4,
                                      " High power: H;   Medium power: M;   Low power: L;   disable "
                                      "transmitter: X "},
                      ChannelHelpCase{"V460", 5, "Enter display characters: 0..9, A, b, c, h, E, or _ (space) "}));

// ---------------------------------------------------------------- 100 channels

TEST(HundredChannels, ListScrollsToTheLastChannelAndBackAndIsQuickToBuild) {
    Harness h;
    h.start();
    use_model("V460", 100);
    // Up wraps from channel 1 to channel 100, and the Down further on wraps back, so the list has
    // to scroll over its full length both ways.
    h.key(KEY_UP_CODE);  // channel 1 -> channel 100
    const size_t at_last = next_key(h);
    h.key(KEY_F3).type("150.5").key(KEY_RIGHT_CODE);  // the Tx field is prefilled
    h.key(KEY_F3).type("151").key(KEY_DOWN_CODE);     // Tx of 100 -> Tx of 1
    const size_t at_first = next_key(h);
    h.key(KEY_F10);

    // Time from the call to the first key read: the form's whole build.
    struct Timing : HeadlessBackend {
        std::chrono::steady_clock::time_point first{};
        // The first call stamps the time; a default time_point means no key has been read yet.
        // Keys and screens are passed on to the harness backend, so the queue filled above is used
        // and screen_at still finds its screens.
        int read_key() override {
            if (first == std::chrono::steady_clock::time_point{}) first = std::chrono::steady_clock::now();
            return h->backend.read_key();
        }
        void present(const Screen& s) override { h->backend.present(s); }
        void beep() override { h->backend.beep(); }
        Harness* h = nullptr;
    } timing;
    // Must be set before the form runs, as every override goes through this pointer.
    timing.h = &h;
    kit_set_backend(&timing);
    const auto start = std::chrono::steady_clock::now();
    const bool ended = h.call([] { channel_data_form(); });
    kit_set_backend(&h.backend);
    ASSERT_TRUE(ended);
    // The time is only printed, not tested, so a slow machine cannot fail the test.
    std::printf("[ channel form ] 100 channels (600 fields) ready in %.3f ms\n",
                std::chrono::duration<double, std::milli>(timing.first - start).count());

    const Screen& last = screen_at(h, at_last);
    // The list shows its last 13 rows: channels 88..100 and the bottom edge.
    int row100 = -1;
    // Thirteen rows, 5 to 17, are searched for the channel number. With 100 on the last one, the
    // first shows 100 - 12 = 88. If the number is not found, row100 stays -1 and the check fails
    // with the screen's text.
    for (int r = 5; r < 5 + 13; ++r)
        if (cells(last, r, 6, 3) == "100") row100 = r;
    EXPECT_EQ(row100, 5 + 12) << last.text();
    EXPECT_EQ(cells(last, 5, 6, 3), "88 ");
    EXPECT_EQ(RadioData.rxFreqMHz[99], 150.5);
    EXPECT_EQ(RadioData.txFreqMHz[99], 151.0);
    // Channel 1's Tx field was entered last, but its Rx frequency is 0, so there was nothing to
    // prefill and it stays 0.
    EXPECT_EQ(RadioData.txFreqMHz[0], 0.0);
    // Back at the top: channel 1 on the list's first row again.
    EXPECT_EQ(cells(screen_at(h, at_first), 5, 6, 3), "1  ");
    EXPECT_EQ(cells(screen_at(h, at_first), 6, 6, 3), "2  ");
}

TEST(ChannelForm, EscEscPutsBackEveryChannelField) {
    Harness h;
    h.start();
    use_model("V460", 2);
    // Gives channel 2 a value other than zero, so that putting back is told apart from merely
    // clearing.
    RadioData.ctcssRxHz[1] = 67.0;
    const RadioRecord before = RadioData;
    put(h, "146.125");  // then the Tx field is prefilled
    h.key(KEY_RIGHT_CODE);
    put(h, "71.9");
    put(h, "82.5");
    put(h, "L");
    put(h, "hE");
    put(h, "150");
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(RadioData.rxFreqMHz[i], before.rxFreqMHz[i]);
        EXPECT_EQ(RadioData.txFreqMHz[i], before.txFreqMHz[i]);
        EXPECT_EQ(RadioData.ctcssRxHz[i], before.ctcssRxHz[i]);
        EXPECT_EQ(RadioData.ctcssTxHz[i], before.ctcssTxHz[i]);
        EXPECT_STREQ(RadioData.txPower[i], before.txPower[i]);
        EXPECT_STREQ(RadioData.displayCode[i], before.displayCode[i]);
    }
}

// ---------------------------------------------------------------- whole program

// The double at field `name`, element i, of a data-file image.
double file_double(const std::string& image, const char* name, int i) {
    int block = 0;
    const LayoutField* f = find_layout_field(name, &block);
    EXPECT_NE(f, nullptr);
    // An ASSERT cannot be used in a function that returns a value, hence the explicit return. -1.0
    // equals none of the expected values, so the caller's check fails as well.
    if (f == nullptr) return -1.0;
    const size_t at = block_layout(block).fileOffset + f->offset + i * f->fileStride;
    uint64_t bits = 0;
    // The file holds doubles low byte first, so the loop starts at byte 7, the highest. For 6.25,
    // bytes 7 and 6 are 0x40 and 0x19 and the rest zero, giving 0x4019000000000000. The cast to
    // uint8_t stops a negative char from filling the upper bits, and at() throws if the image is
    // too short.
    for (int b = 7; b >= 0; --b) bits = bits << 8 | static_cast<uint8_t>(image.at(at + b));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Runs the program from the banner to Quit with one key queue. The save happens in the middle of
// the channel form, so the file must hold the values as they stood at F7, while the record goes on
// to take the later edit.
TEST(WholeProgram, ChooseModelEnterChannelsAndSaveFromInsideTheForm) {
    Harness h;
    h.key(KEY_ENTER_CODE);                         // the banner
    h.key(KEY_RIGHT_CODE, 2).key(KEY_ENTER_CODE);  // Edit / RADIO - specifications
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);      // the radio selection: V460
    h.key(KEY_ENTER_CODE, 3);                      // on to "Channels"
    put(h, "2");
    h.key(KEY_F10);
    h.key(KEY_DOWN_CODE, 2).key(KEY_ENTER_CODE);          // Edit / channel
    put(h, "146.125");                                    // Tx is prefilled from it
    h.key(KEY_DOWN_CODE);                                 // channel 2's Tx frequency
    put(h, "150.0125");                                   // 6.25 kHz step
    h.key(KEY_F7).type("RADIO.DAT").key(KEY_ENTER_CODE);  // save: back to that field
    put(h, "148.5");                                      // channel 2's Tx frequency again
    h.key(KEY_F10);
    h.key(KEY_RIGHT_CODE, 2).key(KEY_ENTER_CODE);  // Quit / exit
    EXPECT_EQ(h.run(), 0);

    ASSERT_TRUE(h.file_exists("RADIO.DAT"));
    const std::string image = h.read_file("RADIO.DAT");
    // The size is asserted before the image is read, so that the offsets used below lie inside it.
    ASSERT_EQ(image.size(), DATA_FILE_SIZE);
    // The length is given explicitly so that the terminating zero after the name is compared too.
    EXPECT_EQ(image.substr(0, 5), std::string("V460\0", 5));
    EXPECT_EQ(file_double(image, "synthStepKHz", 0), 6.25);
    EXPECT_EQ(file_double(image, "rxFreqMHz", 0), 146.125);
    EXPECT_EQ(file_double(image, "txFreqMHz", 0), 146.125);
    EXPECT_EQ(file_double(image, "txFreqMHz", 1), 150.0125);
    EXPECT_EQ(file_double(image, "rxFreqMHz", 1), 0.0);
    EXPECT_EQ(RadioData.txFreqMHz[1], 148.5);  // typed after the save
    EXPECT_EQ(RadioData.channelCount, 2);
    EXPECT_EQ(h.beeps(), 0);
}

}  // namespace

namespace {

// A tone the form's test takes by its tenths (67.04 is 67.0 to it) is kept
// as the radio will hold it, so that programming verifies what the form
// took; the field then shows the stored value.
TEST(ChannelColumns, ATakenToneIsKeptAsTheRadioHoldsIt) {
    struct Case {
        int column;
        const char* typed;
        double stored;
        const char* shown;
    };
    // The typed tone is cut to its tenths: 67.04 becomes 67.0, 103.54 becomes 103.5 and 0.04
    // becomes 0. A stored whole number is shown without decimals and padded to five cells, unlike
    // a prefilled tone, which appears as "123.0".
    const Case cases[] = {
        {2, "67.04", 67.0, "67   "},
        {3, "103.54", 103.5, "103.5"},
        {2, "250.3", 250.3, "250.3"},
        {3, "0.04", 0.0, "0    "},  // no tone to the test, and none to the radio
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Harness h;
        h.start();
        use_model("V460", 3);
        h.key(KEY_RIGHT_CODE, c.column);
        put(h, c.typed);
        // Marks the screen after the entry has been taken, when the field must already show the
        // stored value and no longer the typed text.
        const size_t after = next_key(h);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { channel_data_form(); }));
        EXPECT_EQ(h.beeps(), 0);
        EXPECT_EQ(c.column == 2 ? RadioData.ctcssRxHz[0] : RadioData.ctcssTxHz[0], c.stored);
        EXPECT_EQ(cells(screen_at(h, after), 5, COLS[c.column], WIDTHS[c.column]), c.shown);
    }
}

}  // namespace
