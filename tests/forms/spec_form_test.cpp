// The radio specifications form through the headless screen: the radio
// selection, every field's accepted and refused values, the voting messages,
// the finish check, the control head list and the restore on abandon.
#include <gtest/gtest.h>

#include <cstdio>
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

constexpr int ACK = KEY_F2;  // acknowledges a message; does nothing in a form

// Screen places of the form's data (window at row 1, column 9).
constexpr int MODEL_ROW = 2, MODEL_COL = 9 + 38;
// Both places appear again as the first two entries of ROWS and COLS in the field value test. If
// the form moves, change them together.
constexpr int SYNTH_ROW = 4, SYNTH_COL = 9 + 38;

// Sets name, selected row and step as one consistent state. The search must come before the step,
// which is read from the row it selects. A failed ASSERT leaves this helper only, not the calling
// test, and the step is then not set.
void use_model(const char* name) {
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "%s", name);
    ASSERT_TRUE(find_model(name));
    RadioData.synthStepKHz = selected_model_row()->step2KHz;
}

// Move from field 0 to field f with Enter (every field on the way passes).
void go_to(Harness& h, int f) { h.key(KEY_ENTER_CODE, f); }

TEST(RadioSelection, OpensWithoutModelAndChoosingV480FillsNameAndStep) {
    Harness h;
    h.start();
    // With -1 no model is selected, and the form opens the radio selection by itself. That is why
    // the first keys below go to the list and not to a field.
    ASSERT_EQ(cfg.selectedModel, -1);
    h.key(KEY_DOWN_CODE, 2).key(KEY_ENTER_CODE);  // third item: V480
    // Marks the next key to be queued, so that screen_at can later show the screen as it stood
    // when that key was read. It has to be taken before put adds its keys. Here it catches the
    // refilled 12.5 before 10 replaces it.
    const size_t after = next_key(h);
    put(h, "10");  // the cursor stands in "Synth. freq"
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));

    EXPECT_TRUE(h.ever_showed("< RADIO SELECTION >"));
    EXPECT_TRUE(h.ever_showed("    V480     "));
    EXPECT_TRUE(h.ever_showed("Select the radio type with \x12 cursor, then [ENTER] "));
    const Screen& s = screen_at(h, after);
    EXPECT_EQ(cells(s, MODEL_ROW, MODEL_COL, 4), "V480");
    EXPECT_EQ(cells(s, SYNTH_ROW, SYNTH_COL, 4), "12.5");
    EXPECT_STREQ(RadioData.modelName, "V480");
    EXPECT_EQ(cfg.selectedModel, 2);
    EXPECT_EQ(RadioData.synthStepKHz, 10.0);
    // The mark of a model change is used up once the step has been refilled. Left set, it would
    // let a later entry overwrite the 10 just typed.
    EXPECT_EQ(formState.modelChanged, 0);
    EXPECT_EQ(h.beeps(), 0);
}

TEST(RadioSelection, EscLeavesModelEmptyAndTheFieldCannotBeLeft) {
    Harness h;
    h.start();
    h.key(KEY_ESC_CODE);  // the radio selection
    const size_t after_list = next_key(h);
    h.key(KEY_ENTER_CODE);  // leaving an empty "Radio model" is refused
    const size_t after_refusal = next_key(h);
    // No F3, as the refused field is empty. Enter then passes the name test and moves on to
    // "Synth. freq", which takes the step of V410.
    h.type("V410").key(KEY_ENTER_CODE);  // typed in the same field
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cells(screen_at(h, after_list), MODEL_ROW, MODEL_COL, 4), "    ");
    // The list had its own text on the message line, so the key line must be back after Esc. The
    // string is built from exactly 77 characters, so the key line must be at least that long.
    EXPECT_EQ(cells(screen_at(h, after_list), 22, 1, 77), std::string(form_key_line(), 77));
    EXPECT_EQ(cells(screen_at(h, after_refusal), MODEL_ROW, MODEL_COL, 4), "    ");
    EXPECT_STREQ(RadioData.modelName, "V410");
    EXPECT_EQ(cfg.selectedModel, 0);
    EXPECT_EQ(RadioData.synthStepKHz, 6.25);  // refilled after the model change
}

TEST(SpecForm, TypedModelNameIsTestedAndSetsTheModel) {
    Harness h;
    h.start();
    use_model("V410");
    // A part of a name does not match: "V46" costs one beep and leaves the field empty, ready for
    // the full name in the next line.
    put(h, "V46");  // no such model
    h.type("V460").key(KEY_ENTER_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cfg.selectedModel, 1);
    EXPECT_STREQ(RadioData.modelName, "V460");
    // The model changed, so "Synth. freq" was refilled with its second step.
    EXPECT_EQ(RadioData.synthStepKHz, 6.25);
    EXPECT_EQ(formState.modelChanged, 0);
}

TEST(SpecForm, TypedModelTakesItsStepEvenIfSynthFreqIsNeverEntered) {
    Harness h;
    h.start();
    use_model("V410");
    // Up from the first field wraps to the last one, so "Synth. freq" is skipped. The step must
    // still change from V410's 6.25 to V480's 12.5.
    h.key(KEY_F3).type("V480").key(KEY_UP_CODE);  // on to "Selcall active"
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_STREQ(RadioData.modelName, "V480");
    EXPECT_EQ(cfg.selectedModel, 2);
    EXPECT_EQ(RadioData.synthStepKHz, 12.5);
}

// For a refused text the test expects one beep, an emptied field and, after the abandon, the old
// values.
struct FieldCase {
    const char* model;
    int field;
    const char* text;
    bool accepted;
};
// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// FieldCase. It makes a failing case readable by its model, field and text.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.model << " field " << c.field << " \"" << c.text << "\"";
}

class SpecFieldValues : public ::testing::TestWithParam<FieldCase> {};

TEST_P(SpecFieldValues, AreAcceptedOrRefusedWithBeepAndEmptyField) {
    const FieldCase& c = GetParam();
    Harness h;
    h.start();
    use_model(c.model);
    // Enough channels for the Scan/Voting cases: any group needs at least 2 channels, so 16 groups
    // would be refused with a single one.
    RadioData.channelCount = 10;
    // A full copy, taken after the setup and before the form runs, to compare with after the
    // abandon.
    const RadioRecord before = RadioData;
    go_to(h, c.field);
    put(h, c.text);
    const size_t after = next_key(h);
    // Both branches begin with the key marked by after. In the refused case that is the first Esc,
    // read while the field stands empty.
    if (c.accepted)
        h.key(KEY_F10);
    else
        h.key(KEY_ESC_CODE).key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));

    // The three tables are indexed by field number, 0 to 6, and belong together. Field 2, the
    // control head, lies at row 6, column 43 and is 8 wide, room for "ENHANCED".
    static constexpr int ROWS[] = {2, 4, 6, 8, 10, 12, 14};
    static constexpr int COLS[] = {47, 47, 43, 48, 48, 49, 50};
    static constexpr int WIDTHS[] = {4, 4, 8, 3, 3, 2, 1};
    if (c.accepted) {
        EXPECT_EQ(h.beeps(), 0);
    } else {
        EXPECT_EQ(h.beeps(), 1);
        EXPECT_EQ(cells(screen_at(h, after), ROWS[c.field], COLS[c.field], WIDTHS[c.field]),
                  std::string(WIDTHS[c.field], ' '));
        // Abandoned: every field back as it was.
        EXPECT_EQ(RadioData.synthStepKHz, before.synthStepKHz);
        EXPECT_STREQ(RadioData.controlHeadName, before.controlHeadName);
        EXPECT_EQ(RadioData.txTimerSec, before.txTimerSec);
        EXPECT_EQ(RadioData.channelCount, before.channelCount);
    }
}

// The step depends on the model: 10 is good for V480 and refused for V410. The control head
// ignores case but not the leading spaces, so "  keypad" passes and "KEYPAD" does not. The timer
// takes 0 or tens up to 990: 995 is too large, 15 is no multiple of 10. Channels run from 1 to
// 100.
INSTANTIATE_TEST_SUITE_P(Cases, SpecFieldValues,
                         ::testing::Values(FieldCase{"V480", 1, "10", true}, FieldCase{"V480", 1, "12.5", true},
                                           FieldCase{"V480", 1, "6.25", false}, FieldCase{"V410", 1, "5", true},
                                           FieldCase{"V410", 1, "10", false}, FieldCase{"V460", 2, "enhanced", true},
                                           FieldCase{"V460", 2, "  keypad", true},
                                           FieldCase{"V460", 2, "KEYPAD", false}, FieldCase{"V460", 3, "0", true},
                                           FieldCase{"V460", 3, "990", true}, FieldCase{"V460", 3, "995", false},
                                           FieldCase{"V460", 3, "15", false}, FieldCase{"V460", 4, "1", true},
                                           FieldCase{"V460", 4, "100", true}, FieldCase{"V460", 4, "0", false},
                                           FieldCase{"V460", 4, "101", false}, FieldCase{"V460", 5, "16", true},
                                           FieldCase{"V460", 5, "0", true}));

TEST(SpecForm, TimerOfThousandIsRefused) {
    // Four digits cannot be typed into the field; the value may come from a file.
    Harness h;
    h.start();
    use_model("V460");
    RadioData.txTimerSec = 1000;
    go_to(h, 3);
    // Enter runs the field's test on the stored value even though nothing was typed.
    h.key(KEY_ENTER_CODE);  // leave it unchanged
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_EQ(h.beeps(), 1);
    // The abandon puts back what was there before, without judging it, so the refused 1000 returns
    // as well.
    EXPECT_EQ(RadioData.txTimerSec, 1000);
}

TEST(SpecForm, ControlHeadTypedInLowerCaseSetsItsRow) {
    Harness h;
    h.start();
    use_model("V460");
    go_to(h, 2);
    // The comparison ignores case, but the list's own spelling is stored: "enhanced" becomes
    // "ENHANCED" with row 1.
    put(h, "enhanced");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_STREQ(RadioData.controlHeadName, "ENHANCED");
    EXPECT_EQ(RadioData.controlHead, 1);
}

struct GroupCase {
    int channels;
    const char* groups;
    const char* message;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.channels << " channels, groups " << c.groups; }

class ScanVoting : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ScanVoting, RefusesWithItsMessage) {
    const GroupCase& c = GetParam();
    Harness h;
    h.start();
    use_model("V460");
    // Set before the walk to field 5, because the voting test compares the number of groups with
    // it.
    RadioData.channelCount = static_cast<int16_t>(c.channels);
    go_to(h, 5);
    put(h, c.groups);
    h.key(ACK);
    // Taken after the ACK, so it marks the first Esc. At that moment the message is gone, the
    // field is empty and the key line is back.
    const size_t after = next_key(h);
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{c.message});
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cells(screen_at(h, after), 12, 49, 2), "  ");
    EXPECT_EQ(cells(screen_at(h, after), 22, 1, 77), std::string(form_key_line(), 77));
    EXPECT_EQ(RadioData.groupCount, 0);
}

// Each case breaks one rule only: 17 groups exceed the limit of 16 while 10 channels are plenty,
// and 1 group is within the limit but has just 1 channel.
INSTANTIATE_TEST_SUITE_P(Cases, ScanVoting,
                         ::testing::Values(GroupCase{10, "17", "Error, Exceed maximum number of active group."},
                                           GroupCase{1, "1",
                                                     "Error, For voting, radio must have at least 2 channels"}));

// Groups are tested against channels when "Scan/Voting" is left, but the channel count can be
// lowered afterwards without a refusal. The finish check catches that combination.
TEST(SpecFinish, VotingWithOneChannelSendsTheCursorToScanVoting) {
    Harness h;
    h.start();
    use_model("V460");
    RadioData.channelCount = 5;
    go_to(h, 5);
    put(h, "1");                               // 1 group with 5 channels: accepted
    h.key(KEY_UP_CODE, 2);                     // back to "Channels"
    h.key(KEY_F3).type("1").key(KEY_UP_CODE);  // 1 channel: accepted as well
    h.key(KEY_F10).key(ACK);                   // refused: the cursor goes to "Scan/Voting"
    put(h, "0");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    // This text ends with a full stop, the one shown by the field itself does not. The exact
    // comparison therefore tells which of the two checks spoke.
    EXPECT_EQ(waited_messages(h), std::vector<std::string>{"Error, For voting, radio must have at least 2 channels."});
    EXPECT_EQ(RadioData.channelCount, 1);
    EXPECT_EQ(RadioData.groupCount, 0);
}

TEST(SpecForm, EscEscRestoresEveryFieldAndKeepsModelRowInStep) {
    Harness h;
    h.start();
    use_model("V460");
    // Starts at 0 and is expected to be 1 at the end: unlike the fields, this flag is not put back
    // by the abandon.
    RadioData.specFlag = 0;
    RadioData.txTimerSec = 60;
    RadioData.channelCount = 5;
    const RadioRecord before = RadioData;
    // From here the entries go through the form in field order, and Enter alone passes the
    // refilled step. They have to be valid, as a refusal would hold the cursor; 3 groups are fine
    // with the 50 channels entered before.
    put(h, "V480");  // a new model: the step is refilled with 12.5
    h.key(KEY_ENTER_CODE);
    put(h, "enhanced");
    put(h, "120");
    put(h, "50");
    put(h, "3");
    put(h, "Y");
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_TRUE(h.ever_showed("Aborting can cause data loss."));
    EXPECT_STREQ(RadioData.modelName, before.modelName);
    EXPECT_EQ(RadioData.synthStepKHz, before.synthStepKHz);
    EXPECT_STREQ(RadioData.controlHeadName, before.controlHeadName);
    EXPECT_EQ(RadioData.txTimerSec, before.txTimerSec);
    EXPECT_EQ(RadioData.channelCount, before.channelCount);
    EXPECT_EQ(RadioData.groupCount, before.groupCount);
    EXPECT_EQ(RadioData.selcallActive, before.selcallActive);
    // What follows the fields is put back with them.
    EXPECT_EQ(cfg.selectedModel, 1);
    // The row number follows from the name: "enhanced" had set it to 1. If only the name came
    // back, the two would contradict each other.
    EXPECT_EQ(RadioData.controlHead, before.controlHead);
    EXPECT_EQ(formState.modelChanged, 0);
    EXPECT_EQ(RadioData.specFlag, 1);
}

TEST(SpecForm, AbandonedSelectionWithoutModelLeavesNoModel) {
    Harness h;
    h.start();
    // Takes the first item, which fills in the name, row 0 and a step. The abandon has to go back
    // to the state before the selection, with row -1 and step 0, not to the V410 just chosen.
    h.key(KEY_ENTER_CODE);  // V410 from the selection
    h.key(KEY_ENTER_CODE);  // leave "Synth. freq"
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_STREQ(RadioData.modelName, "");
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_EQ(RadioData.synthStepKHz, 0.0);
}

struct HelpCase {
    int field;
    const char* text;
};
// Prints the field number alone, so the two cases of field 3 or 6 look the same here; the failure
// message adds the text.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << "field " << c.field; }

class SpecHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(SpecHelp, ShowsTheFieldsText) {
    Harness h;
    h.start();
    use_model("V460");
    // With a model set beforehand the selection list does not open, so the Enter presses go to the
    // fields. The model also decides the help of field 1, which names V460 and its steps.
    go_to(h, GetParam().field);
    h.key(KEY_F1).key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_TRUE(h.ever_showed(GetParam().text)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SpecHelp,
    ::testing::Values(HelpCase{1, "For the V460 model select either:  5 kHz   or   6.25 kHz"},
                      HelpCase{3, " The transmit timer can be set between 10 and 990 sec in steps of 10"},
                      HelpCase{3, " sec or can be disabled (enter 0), i.e transmitting continously."},
                      HelpCase{4, "             The number of programmable channels is 1 - 100 "},
                      HelpCase{5, "          Enter a total of 0..16 voting and scanning groups"},
                      HelpCase{6, "    Enter 'Y' if V400-SM SELCALL module is fitted."},
                      HelpCase{6, "    Enter 'N' if no module is fitted or if a 3rd party unit is fitted."}));

TEST(SpecHelp, ModelFieldOpensTheSelectionAndControlHeadTheList) {
    Harness h;
    h.start();
    use_model("V460");
    // The list starts on its first item although V460 is set, so two steps down give V480. The
    // choice is replayed as typed input and moves the cursor on to the next field.
    h.key(KEY_F1).key(KEY_DOWN_CODE, 2).key(KEY_ENTER_CODE);  // V480 from the list
    // Now in "Synth. freq" (12.5 refilled); on to "Control head".
    h.key(KEY_ENTER_CODE);
    // The replayed name keeps its two leading spaces, which the field's test demands. The absence
    // of beeps at the end shows that both replayed names were accepted.
    h.key(KEY_F1).key(KEY_DOWN_CODE, 2).key(KEY_ENTER_CODE);  // "  KEYPAD"
    put(h, "300");                                            // the replay moved the cursor on to "Tx timer"
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { radio_specifications_form(); }));
    EXPECT_TRUE(h.ever_showed("< CONTROL HEAD >"));
    EXPECT_TRUE(h.ever_showed("Select the control head type with \x12 cursor, then [ENTER] "));
    EXPECT_STREQ(RadioData.modelName, "V480");
    EXPECT_EQ(RadioData.synthStepKHz, 12.5);
    EXPECT_STREQ(RadioData.controlHeadName, "  KEYPAD");
    EXPECT_EQ(RadioData.controlHead, 2);
    EXPECT_EQ(RadioData.txTimerSec, 300);
    EXPECT_EQ(h.beeps(), 0);
}

}  // namespace
