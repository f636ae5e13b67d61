// The radio options form through the headless screen: the busy-channel rule,
// the quiet delay range, yes/no entry, the help texts and the restore on
// abandon.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Runs the radio options form on a queue of keystrokes and compares the record, the beeps, the
// messages and the screen afterwards. Enter pressed n times from the start puts the cursor on
// field n, counted from 0 in label order. next_key, called while the queue is being built, gives
// the index of the screen seen when the next queued key is read; screen_at turns that index into a
// screen once the form has run. Calling next_key at the right place in the queue is therefore what
// selects the moment to be checked.
constexpr int ACK = KEY_F2;  // acknowledges a message; does nothing in a form
constexpr const char* BUSY_ERROR = "Error, To enable this field, TX inhibit on invalid CTCSS must be enabled";

TEST(OptionsForm, ShowsEveryLabelInItsPlace) {
    Harness h;
    h.start();
    // Nothing has been changed, so a single Esc ends the form, and screen 0 shows it as first
    // drawn.
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    const Screen& s = screen_at(h, 0);
    const std::vector<std::pair<int, std::string>> labels = {{2, "Hookswitch CTCSS monitor"},
                                                             {3, "[MON] key enabled"},
                                                             {4, "Tx inhibited on invalid CTCSS"},
                                                             {5, "Transmit inhibit on busy"},
                                                             {7, "BCD channel selection"},
                                                             {8, "Control head fitted"},
                                                             {10, "[STAT] function enabled"},
                                                             {11, "Status polarity, (Y) for +ve"},
                                                             {12, "[MEM] key enabled"},
                                                             {14, "Auto Quiet"},
                                                             {15, "Quiet delay"}};
    // The rows in the table count within the window, which starts at screen row 1, column 15.
    // "Hookswitch CTCSS monitor" in window row 2 is thus expected at screen row 3, column 18.
    // Comparing cells at a fixed place also catches a label that has shifted.
    for (const auto& [row, label] : labels) EXPECT_EQ(cells(s, 1 + row, 15 + 3, static_cast<int>(label.size())), label);
    EXPECT_EQ(cells(s, 16, 15 + 43, 3), "sec");
    EXPECT_NE(s.text().find("< RADIO OPTIONS >"), std::string::npos);
}

// accepted decides which keys are queued as well as what is expected, so it must agree with the
// form's rule. stored is the value after the retry, if there is one.
struct BusyCase {
    int16_t invalidCtcss;
    const char* typed;
    bool accepted;
    int16_t stored;
};
// GoogleTest finds this overload through the parameter's type and uses it to name the case in its
// output, so it must stay in the same namespace as the struct.
void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << "invalid CTCSS " << c.invalidCtcss << ", \"" << c.typed << "\"";
}

class TransmitInhibitOnBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(TransmitInhibitOnBusy, NeedsTheInvalidCtcssInhibit) {
    const BusyCase& c = GetParam();
    Harness h;
    h.start();
    RadioData.txInhibitInvalidCtcss = c.invalidCtcss;
    RadioData.txInhibitOnBusy = 0;
    h.key(KEY_ENTER_CODE, 3);
    put(h, c.typed);
    // The refusal shows a message that waits for a key. Without this F2 the message would take the
    // first key of the retry.
    if (!c.accepted) h.key(ACK);
    // Taken after the acknowledgement, so the index points to the form as it stands once the
    // message is gone.
    const size_t after = next_key(h);
    if (!c.accepted) put(h, "N");  // the cursor stayed in the field
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_EQ(RadioData.txInhibitOnBusy, c.stored);
    EXPECT_EQ(h.beeps(), c.accepted ? 0 : 1);
    if (c.accepted) {
        EXPECT_TRUE(waited_messages(h).empty());
    } else {
        EXPECT_EQ(waited_messages(h), std::vector<std::string>{BUSY_ERROR});
        // Screen row 6, column 56 is the entry cell of this field: window row 5 plus 1, window
        // column 41 plus 15. The refused "Y" must have been wiped from it.
        EXPECT_EQ(cells(screen_at(h, after), 6, 56, 1), " ");
    }
}

// Of the four combinations only a "Y" without the CTCSS inhibit is refused. An "N" passes in both
// states.
INSTANTIATE_TEST_SUITE_P(Cases, TransmitInhibitOnBusy,
                         ::testing::Values(BusyCase{0, "Y", false, 0}, BusyCase{1, "Y", true, 1},
                                           BusyCase{0, "N", true, 0}, BusyCase{1, "N", true, 0}));

// This runs as a plain suite beside the parameterised one, whose name gets the prefix "Cases/".
TEST(TransmitInhibitOnBusy, ClearingTheCtcssInhibitLaterIsAccepted) {
    Harness h;
    h.start();
    RadioData.txInhibitInvalidCtcss = 1;
    h.key(KEY_ENTER_CODE, 3);
    put(h, "Y");
    // put has moved the cursor to field 4, so two Ups go over field 3 to field 2. Field 3 is left
    // while the CTCSS inhibit is still 1, and its check passes.
    h.key(KEY_UP_CODE, 2);
    h.key(KEY_F3).type("N").key(KEY_UP_CODE);  // not leaving field 3 again: its test stays
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    // The rule is tested only on leaving the busy field, so this pair of values, which could not
    // be entered in the other order, is kept.
    EXPECT_EQ(RadioData.txInhibitInvalidCtcss, 0);
    EXPECT_EQ(RadioData.txInhibitOnBusy, 1);
    EXPECT_EQ(h.beeps(), 0);
}

struct DelayCase {
    const char* typed;
    bool accepted;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << "\"" << c.typed << "\""; }

class QuietDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(QuietDelay, RangeIsTwoToSixHundredFifty) {
    Harness h;
    h.start();
    // 20 is neither a tested value nor the retry, so a record that was not written cannot pass.
    RadioData.quietDelaySec = 20;
    h.key(KEY_ENTER_CODE, 10);
    put(h, GetParam().typed);
    // A value out of range beeps without a message, so no acknowledgement is queued before the
    // retry.
    if (!GetParam().accepted) put(h, "30");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_TRUE(waited_messages(h).empty());
    EXPECT_EQ(h.beeps(), GetParam().accepted ? 0 : 1);
    EXPECT_EQ(RadioData.quietDelaySec, GetParam().accepted ? std::stoi(GetParam().typed) : 30);
}

// The cases sit on both sides of each limit: 1 and 2 below, 650 and 651 above.
INSTANTIATE_TEST_SUITE_P(Cases, QuietDelay,
                         ::testing::Values(DelayCase{"1", false}, DelayCase{"651", false}, DelayCase{"0", false},
                                           DelayCase{"2", true}, DelayCase{"650", true}));

struct YesNoCase {
    const char* typed;
    int16_t stored;
};
void PrintTo(const YesNoCase& c, std::ostream* os) { *os << "\"" << c.typed << "\""; }

class YesNoEntry : public ::testing::TestWithParam<YesNoCase> {};

TEST_P(YesNoEntry, OnlyYesLettersGiveOne) {
    Harness h;
    h.start();
    // The option starts at the opposite of the expected result, so the entry has to write it: "x"
    // must turn a 1 into 0.
    RadioData.hookswitchCtcssMonitor = static_cast<int16_t>(1 - GetParam().stored);
    put(h, GetParam().typed);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_EQ(RadioData.hookswitchCtcssMonitor, GetParam().stored);
}

// Letters other than y and Y are not refused; they count as no.
INSTANTIATE_TEST_SUITE_P(Letters, YesNoEntry,
                         ::testing::Values(YesNoCase{"y", 1}, YesNoCase{"Y", 1}, YesNoCase{"N", 0}, YesNoCase{"x", 0},
                                           YesNoCase{" ", 0}, YesNoCase{"t", 0}));

struct OptionsHelpCase {
    int field;
    std::vector<std::string> rows;  // the help window's rows
};
void PrintTo(const OptionsHelpCase& c, std::ostream* os) { *os << "field " << c.field; }

class OptionsHelp : public ::testing::TestWithParam<OptionsHelpCase> {};

TEST_P(OptionsHelp, ShowsTheFieldsText) {
    Harness h;
    h.start();
    // For field 0 the repeat count is 0 and the cursor stays where the form opens.
    h.key(KEY_ENTER_CODE, GetParam().field);
    h.key(KEY_F1);
    // The two indexes enclose the Enter: shown is the screen on which that key is read, hidden the
    // one after it has taken effect.
    const size_t shown = next_key(h);
    h.key(KEY_ENTER_CODE);  // leaving the field hides the help again
    const size_t hidden = next_key(h);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    const std::string text = screen_at(h, shown).text();
    for (const std::string& row : GetParam().rows) EXPECT_NE(text.find(row), std::string::npos) << row;
    // One row is enough to tell that the window has gone.
    EXPECT_EQ(screen_at(h, hidden).text().find(GetParam().rows.front()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OptionsHelp,
    ::testing::Values(OptionsHelpCase{0, {"Enter 'Y' to enable or 'N' to disable hookswitch CTCSS monitor"}},
                      OptionsHelpCase{3,
                                      {"Enter 'Y' to inhibit or 'N' to allow Tx if channel is busy.",
                                       "This feature is in radio software V3.07 and latter only"}},
                      OptionsHelpCase{5, {"Enter 'Y' if a VORN control head will be used"}},
                      OptionsHelpCase{9,
                                      {"  Enter 'Y' to turn off the monitor fcn after the time out delay given.",
                                       "  Enter 'N' for no auto quiet."}},
                      OptionsHelpCase{10, {"Enter quiet delay, 2..650 seconds"}}));

}  // namespace
