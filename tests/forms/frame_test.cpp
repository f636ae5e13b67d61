// The frame every form shares, driven through real forms on the headless
// screen: the key line, the Esc question and the restore on abandon, F5 and
// F7 inside a form, refused fields, row movement in a table, ruled frames.
#include <gtest/gtest.h>

#include <string>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "ui_services/message.h"
#include "support/form_helpers.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

constexpr int ACK = KEY_F2;  // acknowledges a message; does nothing in a form
constexpr const char* ABORT_QUESTION = "Aborting can cause data loss. Press ESC to abort or cont with any OTHER key";

bool ever_asked(const Harness& h) { return h.ever_showed(ABORT_QUESTION); }

TEST(FormKeyLine, IsShownOnBothMessageRowsWhileAFormRuns) {
    const std::string row0 = " F1 Help,  F3 clear field,  F5 print data,  F7 save data,  F10 entry complete";
    const std::string row1 =
        std::string(" ENTER data,       ") + "\x18 \x19 \x1a \x1b " + "cursor,          \x12 page,        ESC to abort";
    ASSERT_EQ(row0.size(), 77u);
    ASSERT_EQ(row1.size(), 71u);
    EXPECT_EQ(std::string(form_key_line()), row0 + row1);

    Harness h;
    h.start();
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    const Screen& s = screen_at(h, 0);
    EXPECT_EQ(cells(s, 22, 1, 77), row0);
    EXPECT_EQ(cells(s, 23, 1, 71), row1);
}

TEST(EscHook, UntouchedFormIsLeftAtOnce) {
    Harness h;
    h.start();
    // Typing into a field without leaving it does not touch the form.
    RadioData.hookswitchCtcssMonitor = 0;
    h.key(KEY_F3).type("Y").key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_FALSE(ever_asked(h));
    EXPECT_EQ(RadioData.hookswitchCtcssMonitor, 0);
}

TEST(EscHook, OtherKeyGoesOnAndSecondEscRestoresEveryField) {
    Harness h;
    h.start();
    RadioRecord before = RadioData;
    // Change fields 0, 1 and 10, answer the question with another key, go on
    // changing, then Esc Esc.
    h.key(KEY_F3).type("Y").key(KEY_ENTER_CODE);
    h.key(KEY_F3).type("N").key(KEY_ENTER_CODE);
    h.key(KEY_ESC_CODE);
    const size_t after_question = next_key(h);
    h.key('x');
    const size_t back_in_form = next_key(h);
    h.key(KEY_ENTER_CODE, 8);  // field 10, "Quiet delay"
    h.key(KEY_F3).type("300").key(KEY_ENTER_CODE);
    h.key(KEY_ESC_CODE).key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));

    EXPECT_NE(cells(screen_at(h, after_question), 22, 1, 78).find(ABORT_QUESTION), std::string::npos);
    EXPECT_EQ(cells(screen_at(h, back_in_form), 22, 1, 77), std::string(form_key_line(), 77));
    EXPECT_EQ(RadioData.hookswitchCtcssMonitor, before.hookswitchCtcssMonitor);
    EXPECT_EQ(RadioData.monKeyEnabled, before.monKeyEnabled);
    EXPECT_EQ(RadioData.quietDelaySec, before.quietDelaySec);
    EXPECT_EQ(formState.formTouched, 1);
}

TEST(EscHook, ContinuedFormFinishesWithTheNewValues) {
    Harness h;
    h.start();
    RadioData.hookswitchCtcssMonitor = 0;
    h.key(KEY_F3).type("Y").key(KEY_ENTER_CODE);
    h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);  // not Esc: the form goes on
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_TRUE(ever_asked(h));
    EXPECT_EQ(RadioData.hookswitchCtcssMonitor, 1);
}

// F5 (print) and F7 (save dialogue, left with Esc) hand the editor Left:
// from the third field the cursor goes back to the second one.
class PrintAndSaveKeys : public ::testing::TestWithParam<int> {};

TEST_P(PrintAndSaveKeys, LeaveTheCursorOneFieldBack) {
    Harness h;
    h.start();
    RadioData.monKeyEnabled = 1;
    RadioData.txInhibitInvalidCtcss = 1;
    h.key(KEY_ENTER_CODE, 2);  // field 2, "Tx inhibited on invalid CTCSS"
    h.key(GetParam());
    // With no model the report only says so; the file dialogue is left with Esc.
    h.key(GetParam() == KEY_F7 ? KEY_ESC_CODE : ACK);
    const size_t back = next_key(h);
    h.key(KEY_F3).type("N").key(KEY_ENTER_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_EQ(RadioData.monKeyEnabled, 0);          // field 1 took the N
    EXPECT_EQ(RadioData.txInhibitInvalidCtcss, 1);  // field 2 kept its value
    EXPECT_EQ(cells(screen_at(h, back), 22, 1, 77), std::string(form_key_line(), 77));
}

INSTANTIATE_TEST_SUITE_P(Keys, PrintAndSaveKeys, ::testing::Values(KEY_F5, KEY_F7));

TEST(RefusedField, IsShownEmptyWithTheCursorInIt) {
    Harness h;
    h.start();
    RadioData.quietDelaySec = 20;
    h.key(KEY_ENTER_CODE, 10);  // field 10, "Quiet delay"
    h.key(KEY_F3).type("1").key(KEY_ENTER_CODE);
    const size_t refused = next_key(h);
    h.type("45").key(KEY_ENTER_CODE);  // no F3: the field is empty already
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cells(screen_at(h, refused), 16, 15 + 39, 3), "   ");
    EXPECT_EQ(RadioData.quietDelaySec, 45);
}

TEST(RowMove, UpAndDownWrapBetweenFirstAndLastChannel) {
    Harness h;
    h.start();
    find_model("V460");
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "V460");
    RadioData.channelCount = 3;
    // Up from channel 1's Rx frequency reaches channel 3's Rx frequency.
    h.key(KEY_UP_CODE);
    h.key(KEY_F3).type("150").key(KEY_ENTER_CODE);  // then the Tx field is prefilled
    // Down from channel 3's Tx frequency reaches channel 1's Tx frequency.
    h.key(KEY_DOWN_CODE);
    h.key(KEY_F3).type("151").key(KEY_ENTER_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    EXPECT_EQ(RadioData.rxFreqMHz[2], 150.0);
    EXPECT_EQ(RadioData.txFreqMHz[2], 150.0);
    EXPECT_EQ(RadioData.txFreqMHz[0], 151.0);
    EXPECT_EQ(RadioData.rxFreqMHz[0], 0.0);
    EXPECT_EQ(RadioData.rxFreqMHz[1], 0.0);
    EXPECT_EQ(RadioData.txFreqMHz[1], 0.0);
}

TEST(TableForm, HeadingAndListFramesJoin) {
    Harness h;
    h.start();
    find_model("V460");
    RadioData.channelCount = 3;
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { channel_data_form(); }));
    const Screen& s = screen_at(h, 0);
    const auto ch = [&](int r, int c) { return s.cells[r][c].ch; };
    EXPECT_EQ(ch(0, 0), 0xDA);
    EXPECT_EQ(ch(0, 1), 0xC4);
    EXPECT_EQ(ch(0, 79), 0xBF);
    EXPECT_EQ(cells(s, 0, 3, 16), "< CHANNEL DATA >");
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(ch(r, 0), 0xB3) << "row " << r;
        EXPECT_EQ(ch(r, 79), 0xB3) << "row " << r;
    }
    // The rule under the column headings runs from column 6 to 74.
    EXPECT_EQ(cells(s, 4, 6, 69), std::string(69, '\xC4'));
    EXPECT_NE(ch(4, 5), 0xC4);
    EXPECT_NE(ch(4, 75), 0xC4);
    EXPECT_EQ(cells(s, 2, 4, 30), "          Rx freq      Tx freq");
    EXPECT_EQ(cells(s, 3, 4, 7), "channel");
    // List rows 0..2 carry the channels, row 3 is the bottom edge.
    for (int r = 5; r <= 7; ++r) {
        EXPECT_EQ(ch(r, 0), 0xB3) << "row " << r;
        EXPECT_EQ(ch(r, 79), 0xB3) << "row " << r;
    }
    EXPECT_EQ(ch(8, 0), 0xC0);
    EXPECT_EQ(cells(s, 8, 1, 78), std::string(78, '\xC4'));
    EXPECT_EQ(ch(8, 79), 0xD9);
    EXPECT_EQ(cells(s, 5, 6, 1), "1");
    EXPECT_EQ(cells(s, 7, 6, 1), "3");
}

TEST(DrawFrame, NarrowFrameHasOnlyCornersAndSides) {
    Harness h;
    h.start();
    const int w = win_create(4, 6, 17, 1);
    ASSERT_GE(w, 0);
    win_place(w, 2, 2);
    win_show(w, 1, 1);
    const char chars[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    draw_frame(w, 0, 1, 3, 2, 18, chars);
    const Screen& s = kit_screen();
    EXPECT_EQ(cells(s, 2, 2, 6), " ac   ");
    EXPECT_EQ(cells(s, 3, 2, 6), " hd   ");
    EXPECT_EQ(cells(s, 4, 2, 6), " hd   ");
    EXPECT_EQ(cells(s, 5, 2, 6), " ge   ");
    win_close(w);
}

}  // namespace
