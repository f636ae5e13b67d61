// The pick lists behind F1: what they list, what a choice stores and replays
// into its field, and that Esc changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// A small form with the three selcall fields whose F1 opens the tone set,
// tone period and group format lists. Window at screen row 2, column 5.
constexpr int TONE_SET_ROW = 3, PERIOD_ROW = 4, FORMAT_ROW = 5, DATA_COL = 5 + 20;

// The host form for the short lists. Its fields write straight into RadioData, so the tests can
// read the result there after the form closes. Since the window starts at row 2, column 5, the
// field in window row 1 with its data at column 20 appears at screen row 3, column 25, which the
// constants above repeat; moving the window or a field means changing them too.
void selcall_lists_form() {
    const int w = win_create(6, 40, 17, 1);
    win_set_view(w, 6, 40, 0, 0);
    win_place(w, 2, 5);
    win_show(w, 1, 1);
    show_form_key_line();
    // The first callback moves the cursor one row on, the second opens the list behind F1.
    Form* form = form_create(
        3, 0,
        [](Form* f, int) {
            row_move(f, 0, 1);
            return 1;
        },
        [](Form* f, int field) {
            // The numbers are the field indexes given to form_add_field below and must be kept in
            // step with them.
            if (field == 0) tone_set_list(f);
            if (field == 1) tone_period_list(f);
            if (field == 2) group_format_list(f);
            return 1;
        });
    // The widths match the list names: 7 characters hold "  NATEL" with its blanks, 8 hold
    // "INTERNAT".
    form_add_field(form, 0, FIELD_TEXT, 1, 2, "Tone set", 20, 7, nullptr, RadioData.toneSetName, 0);
    form_add_field(form, 1, FIELD_INT16, 2, 2, "Tone period", 20, 3, "999", &RadioData.tonePeriodMs, 0);
    form_add_field(form, 2, FIELD_TEXT, 3, 2, "Group format", 20, 8, nullptr, RadioData.groupFormatName, 0);
    run_form_common(form, w);
    win_close(w);
}

TEST(ToneSetList, ReplaysTheNameWithItsLeadingBlanks) {
    Harness h;
    h.start();
    // The list opens on its first entry and not on the current value, so five Downs reach entry 5.
    h.key(KEY_F1).key(KEY_DOWN_CODE, 5).key(KEY_ENTER_CODE);  // "  NATEL"
    const size_t after = next_key(h);
    // 40 ends up in the period only if the choice was also followed by a move to the next field.
    h.key(KEY_F3).type("40").key(KEY_ENTER_CODE);  // the cursor moved on to "Tone period"
    h.key(KEY_F10);
    ASSERT_TRUE(h.call(selcall_lists_form));
    EXPECT_TRUE(h.ever_showed("< TONE SET >"));
    EXPECT_TRUE(h.ever_showed(" ZVEI-II "));
    EXPECT_TRUE(h.ever_showed("    EEA "));
    EXPECT_TRUE(h.ever_showed("Select the tone set with \x12 cursor, then [ENTER] "));
    // All seven cells are compared, because a replay that dropped the leading blanks would store a
    // name that no longer matches the list.
    EXPECT_EQ(cells(screen_at(h, after), TONE_SET_ROW, DATA_COL, 7), "  NATEL");
    EXPECT_STREQ(RadioData.toneSetName, "  NATEL");
    // A choice stores the entry's index next to its name.
    EXPECT_EQ(RadioData.toneSet, 5);
    EXPECT_EQ(RadioData.tonePeriodMs, 40);
}

TEST(ToneSetList, ChoosingTheSameValueAgainRetypesItAndMovesOn) {
    Harness h;
    h.start();
    // The test relies on this starting value; with another one the choice below would be a change.
    ASSERT_STREQ(RadioData.toneSetName, "   CCIR");
    h.key(KEY_F1).key(KEY_DOWN_CODE, 4).key(KEY_ENTER_CODE);  // "   CCIR" again
    // If the chosen name were not typed again because it is unchanged, the cursor would stay and
    // 60 would go into the tone set field.
    h.key(KEY_F3).type("60").key(KEY_ENTER_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call(selcall_lists_form));
    EXPECT_STREQ(RadioData.toneSetName, "   CCIR");
    EXPECT_EQ(RadioData.toneSet, 4);
    EXPECT_EQ(RadioData.tonePeriodMs, 60);
}

TEST(TonePeriodList, ListsAndReplaysTheHundred) {
    Harness h;
    h.start();
    h.key(KEY_ENTER_CODE);
    h.key(KEY_F1).key(KEY_DOWN_CODE, 6).key(KEY_ENTER_CODE);  // 100
    const size_t after = next_key(h);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call(selcall_lists_form));
    EXPECT_TRUE(h.ever_showed("< PERIOD >"));
    EXPECT_TRUE(h.ever_showed(" 100 "));
    EXPECT_TRUE(h.ever_showed(" 33 "));
    EXPECT_TRUE(h.ever_showed("Select the tone period with \x12 cursor, then [ENTER] "));
    EXPECT_EQ(cells(screen_at(h, after), PERIOD_ROW, DATA_COL, 3), "100");
    // The value and its list index are stored separately: 100 ms is entry 6.
    EXPECT_EQ(RadioData.tonePeriodMs, 100);
    EXPECT_EQ(RadioData.tonePeriod, 6);
}

TEST(GroupFormatList, ShowsThePeriodPromptAndReplaysTheName) {
    Harness h;
    h.start();
    h.key(KEY_ENTER_CODE, 2);
    h.key(KEY_F1);
    // Taken between F1 and Down, so this screen shows the open list with its title, an entry and
    // the prompt together.
    const size_t in_list = next_key(h);
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // INTERNAT
    const size_t after = next_key(h);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call(selcall_lists_form));
    const std::string list = screen_at(h, in_list).text();
    EXPECT_NE(list.find("< GRP FMT >"), std::string::npos);
    EXPECT_NE(list.find("   SIGTEC "), std::string::npos);
    EXPECT_NE(list.find("Select the tone period with \x12 cursor, then [ENTER] "), std::string::npos);
    EXPECT_EQ(cells(screen_at(h, after), FORMAT_ROW, DATA_COL, 8), "INTERNAT");
    EXPECT_STREQ(RadioData.groupFormatName, "INTERNAT");
    EXPECT_EQ(RadioData.groupFormat, 1);
}

class EscInShortList : public ::testing::TestWithParam<int> {};

TEST_P(EscInShortList, ChangesNothingAndTheFieldKeepsTheCursor) {
    const int field = GetParam();
    Harness h;
    h.start();
    // A copy of the whole record, since the lists write index fields as well as the visible ones.
    const RadioRecord before = RadioData;
    h.key(KEY_ENTER_CODE, field);
    h.key(KEY_F1).key(KEY_ESC_CODE);
    const size_t after = next_key(h);
    h.key(KEY_ESC_CODE);  // nothing left since the list: the form ends at once
    ASSERT_TRUE(h.call(selcall_lists_form));
    EXPECT_STREQ(RadioData.toneSetName, before.toneSetName);
    EXPECT_EQ(RadioData.toneSet, before.toneSet);
    EXPECT_EQ(RadioData.tonePeriodMs, before.tonePeriodMs);
    EXPECT_EQ(RadioData.tonePeriod, before.tonePeriod);
    EXPECT_STREQ(RadioData.groupFormatName, before.groupFormatName);
    EXPECT_EQ(RadioData.groupFormat, before.groupFormat);
    // The list puts its own prompt on row 22, so closing it must bring the form's key line back.
    EXPECT_EQ(cells(screen_at(h, after), 22, 1, 77), std::string(form_key_line(), 77));
    // A cancelled list must leave no replay waiting, or its text would be typed into a field
    // later.
    EXPECT_EQ(replay.replayText, nullptr);
    EXPECT_EQ(replay.replayStart, 1);
    EXPECT_EQ(replay.replayActive, 0);
}

INSTANTIATE_TEST_SUITE_P(Fields, EscInShortList, ::testing::Values(0, 1, 2));

// ---------------------------------------------------------------- CTCSS tones

void use_v460(int channels) {
    // The tone tests run inside the channel data form, which needs a model, a synthesiser step and
    // a channel count before it opens.
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "V460");
    find_model("V460");
    RadioData.synthStepKHz = 6.25;
    RadioData.channelCount = static_cast<int16_t>(channels);
}

// times may be 0, which chooses the entry the list opens on.
struct ToneChoice {
    int key;  // Down (times) or End
    int times;
    const char* item;  // as the list shows it
    double stored;
};
void PrintTo(const ToneChoice& c, std::ostream* os) { *os << "\"" << c.item << "\""; }

class CtcssToneList : public ::testing::TestWithParam<ToneChoice> {};

TEST_P(CtcssToneList, ChoiceIsReplayedIntoTheToneField) {
    const ToneChoice& c = GetParam();
    Harness h;
    h.start();
    use_v460(2);
    // Receive and transmit start with the same tone, so the transmit tone shows that the choice
    // reached only the field F1 was pressed in.
    RadioData.ctcssRxHz[0] = 123.0;
    RadioData.ctcssTxHz[0] = 123.0;
    h.key(KEY_RIGHT_CODE, 2);  // channel 1's Rx tone
    h.key(KEY_F1).key(c.key, c.times);
    // Taken before Enter, while the list is still on the screen.
    const size_t in_list = next_key(h);
    h.key(KEY_ENTER_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    const std::string list = screen_at(h, in_list).text();
    EXPECT_NE(list.find(c.item), std::string::npos) << list;
    EXPECT_NE(list.find("< CTCSS TONE >"), std::string::npos);
    EXPECT_NE(list.find(" \x1a \x1b cursor,  \x12 page,   [ENTER] to select,    [ESC] to exit"), std::string::npos);
    // The comparison is exact: the stored tone must be the same double as the literal, as for
    // 97.4.
    EXPECT_EQ(RadioData.ctcssRxHz[0], c.stored);
    EXPECT_EQ(RadioData.ctcssTxHz[0], 123.0);
    EXPECT_EQ(h.beeps(), 0);
}

// Ten Downs give 97.4 and one more gives 100.0. Both End cases choose the last entry, "00.0",
// stored as 0.0; they differ only in the text looked for and show that 250.3 stands on the same
// page.
INSTANTIATE_TEST_SUITE_P(Tones, CtcssToneList,
                         ::testing::Values(ToneChoice{KEY_DOWN_CODE, 0, "   67.0  ", 67.0},
                                           ToneChoice{KEY_DOWN_CODE, 10, "   97.4  ", 97.4},
                                           ToneChoice{KEY_DOWN_CODE, 11, "  100.0  ", 100.0},
                                           ToneChoice{KEY_END_CODE, 1, "  250.3  ", 0.0},
                                           ToneChoice{KEY_END_CODE, 1, "   00.0  ", 0.0}));

TEST(CtcssToneList, EscChangesNothing) {
    Harness h;
    h.start();
    use_v460(2);
    RadioData.ctcssRxHz[0] = 67.0;
    h.key(KEY_RIGHT_CODE, 2);
    h.key(KEY_F1).key(KEY_ESC_CODE);
    const size_t after = next_key(h);
    // F10 keeps the edits, so an altered tone would reach the record and be seen.
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.ctcssRxHz[0], 67.0);
    EXPECT_EQ(cells(screen_at(h, after), 22, 1, 77), std::string(form_key_line(), 77));
    EXPECT_EQ(h.beeps(), 0);
}

// ---------------------------------------------------------------- help window

// The help window's two rows on the screen (window at row 19, column 1).
std::string help_row(const Screen& s, int row) { return cells(s, 19 + row, 1, 78); }

struct HelpText {
    std::string text;
    std::string row0, row1;
};
// Prints only the length, as the texts are long and contain line breaks.
void PrintTo(const HelpText& c, std::ostream* os) { *os << c.text.size() << " characters"; }

class ShowHelp : public ::testing::TestWithParam<HelpText> {};

TEST_P(ShowHelp, ShowsTheWholeTextInTheHelpWindow) {
    const HelpText& c = GetParam();
    Harness h;
    h.start();
    // The text goes in as an argument of "%s", so a percent sign in it would not be read as a
    // format.
    ASSERT_TRUE(h.call([&] { show_help("%s", c.text.c_str()); }));
    // Read after the call has returned: the help stays on the screen until something hides it.
    EXPECT_EQ(help_row(kit_screen(), 0), c.row0);
    EXPECT_EQ(help_row(kit_screen(), 1), c.row1);
}

// 76 letters plus the two end marks make exactly 78, so a cut or wrapped end shows up at once.
const std::string LINE78 = std::string(76, 'h') + "<>";
// This is 69 characters long. A blank and "function" would make exactly 78 and fit on one row, so
// it is the line break that puts the word on the second row.
const std::string AUX = "Enter 'Y' to enable or 'N' to disable [AUX] key to initiate emergency";

// Centring 10 characters in 78 leaves 68 blanks, split 33 and 35. Texts with a break, "\r" as well
// as "\n", start at the left edge instead.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShowHelp,
    ::testing::Values(
        // Short texts are centred on the first row.
        HelpText{"0123456789", std::string(33, ' ') + "0123456789" + std::string(35, ' '), std::string(78, ' ')},
        // A text of the window's full width fills it, first character included.
        HelpText{LINE78, LINE78, std::string(78, ' ')},
        // A short text with its own line break keeps it.
        HelpText{AUX + "\nfunction", AUX + std::string(78 - AUX.size(), ' '), "function" + std::string(70, ' ')},
        HelpText{"ab\rcd", "ab" + std::string(76, ' '), "cd" + std::string(76, ' ')}));

TEST(HelpWindow, AuxKeyHelpOfTheSelcallSetupFormShowsOnTwoRows) {
    Harness h;
    h.start();
    h.key(KEY_ENTER_CODE, 3);  // "[AUX] key initiates emergy/prior fn"
    h.key(KEY_F1);
    // Taken before the Escs that end the form, while the help is still up.
    const size_t shown = next_key(h);
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { selcall_setup_form(); }));
    const Screen& s = screen_at(h, shown);
    EXPECT_EQ(help_row(s, 0), AUX + std::string(78 - AUX.size(), ' '));
    EXPECT_EQ(help_row(s, 1), "function" + std::string(70, ' '));
}

}  // namespace
