// The group forms driven through the headless screen: membership refusals,
// the finish check, the sort and the default Tx channel; every parameters
// column's test, warning and forced value; row movement; the options form.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// A key that acknowledges a message shown with a key wait (and does nothing
// if it ever reached a form).
constexpr int ACK = KEY_F2;

// Clear the current field, type `text` and leave the field to the right.
void put(Harness& h, const std::string& text) { h.key(KEY_F3).type(text).key(KEY_RIGHT_CODE); }

// Fills all slots of a group, not just the listed ones: a slot past the end of the list gets 0,
// which stands for an empty slot, so nothing from an earlier setup stays behind. Group numbers
// count from 1 here, as on the screen, while the record's array counts from 0. set_members(2, {3})
// writes 3 to groupMembers[1][0] and 0 to the rest of that row.
void set_members(int group, std::vector<int16_t> members) {
    // The loop runs over the slots and not over the list, so members beyond GROUP_SLOTS are
    // dropped instead of written past the row.
    for (int s = 0; s < GROUP_SLOTS; ++s)
        RadioData.groupMembers[group - 1][s] = s < static_cast<int>(members.size()) ? members[s] : 0;
}

// Copies the whole row, empty slots included, so a comparison needs a list of the same length;
// padded() makes one. The group number counts from 1.
std::vector<int16_t> members_of(int group) {
    return {RadioData.groupMembers[group - 1], RadioData.groupMembers[group - 1] + GROUP_SLOTS};
}

// Brings an expected list to GROUP_SLOTS entries by adding zeros. Comparing it with members_of()
// then also proves that the slots after the last member are empty: padded({5, 6}) fails if a stray
// third member was stored.
std::vector<int16_t> padded(std::vector<int16_t> v) {
    v.resize(GROUP_SLOTS, 0);
    return v;
}

// The channel count is the upper limit for a member and for the priority channel of a type P
// group, so tests choose it to put their inputs on or just past that limit.
void groups_setup(int groups, int channels) {
    RadioData.groupCount = static_cast<int16_t>(groups);
    RadioData.channelCount = static_cast<int16_t>(channels);
}

// ---------------------------------------------------------------- membership

TEST(GroupMembership, DuplicateMemberIsRefusedWithMessageAndFieldEmptied) {
    Harness h;
    h.start();
    groups_setup(2, 10);
    set_members(1, {1, 2});
    // Down from group 1 slot 1 reaches group 2 slot 1; 5 there, 5 again in
    // slot 2 is refused; 6 typed next lands in the same slot.
    h.key(KEY_DOWN_CODE);
    put(h, "5");
    put(h, "5");
    h.key(ACK);
    // No F3 before the 6: the refused field has been emptied already, and the cursor has stayed in
    // it.
    h.type("6").key(KEY_RIGHT_CODE);
    h.key(KEY_RIGHT_CODE);  // an empty slot: 0 may stand in any number of slots
    // The whole key script is queued before the form is called, so it has to hold the key that
    // ends the form as well.
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    EXPECT_TRUE(h.ever_showed("Error, Duplicated channel member."));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(members_of(2), padded({5, 6}));
    // Group 1 was only passed through on the way down, so it must come out as it went in.
    EXPECT_EQ(members_of(1), padded({1, 2}));
    EXPECT_EQ(cfg.groupMembersSpecified, 1);
}

// Tests both sides of the limit with 10 channels: 11 is refused, 10 is taken in the same slot. No
// acknowledging key is queued, because this refusal shows no message that waits for one. The 4
// then goes into slot 2, and the finish sorts 10, 4 into 4, 10.
TEST(GroupMembership, MemberAboveChannelCountIsRefusedWithBeepOnly) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    put(h, "11");
    h.type("10").key(KEY_RIGHT_CODE);
    put(h, "4");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_FALSE(h.ever_showed("Error,"));
    EXPECT_EQ(members_of(1), padded({4, 10}));
}

// A slot that holds a value no channel can have (a damaged file) is read as
// a whole: left as it stands it is refused and emptied, never taken for
// another channel or for an empty slot.
TEST(GroupMembership, OutOfRangeSlotLeftAsItStandsIsRefused) {
    struct Case {
        const char* name;
        int16_t damaged;
    };
    // The channel count of 100 used below matters for the first case: 1000 cut to its first three
    // digits reads 100, which would be a valid channel. A form that tested the displayed text
    // would accept it without a beep. The last value is the smallest an int16_t can hold.
    const Case cases[] = {
        {"four digits, shown as its first three", 1000},
        {"negative", -5},
        {"far below zero", -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps the beep count and the record of shown texts from
        // carrying over from the case before.
        Harness h;
        h.start();
        groups_setup(1, 100);
        set_members(1, {c.damaged, 2});
        h.key(KEY_RIGHT_CODE);  // leave the slot untouched: refused, emptied
        h.type("7").key(KEY_RIGHT_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { group_membership_form(); }));
        EXPECT_EQ(h.beeps(), 1);
        // The 7 went into the emptied slot 1 ahead of the 2, and the finish sorted the pair. A
        // damaged value taken as empty would have given no beep.
        EXPECT_EQ(members_of(1), padded({2, 7}));
    }
}

// A group with a single member blocks the finish. The form stays open with the cursor where it
// was, at group 1 slot 1, which is why one Down and one Right reach group 2 slot 2. The second F10
// then finds two members in both groups and ends the form.
TEST(GroupMembership, FinishWithOneMemberGroupKeepsFormOpenUntilFixed) {
    Harness h;
    h.start();
    groups_setup(2, 10);
    cfg.groupMembersSpecified = 1;
    set_members(1, {1, 2});
    set_members(2, {3});
    h.key(KEY_F10).key(ACK);
    // Still in the form: group 2 slot 2 gets a second member, then F10 again.
    h.key(KEY_DOWN_CODE).key(KEY_RIGHT_CODE);
    put(h, "4");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    EXPECT_TRUE(h.ever_showed("Error, Each group must has at least 2 members."));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(members_of(2), padded({3, 4}));
    // The refused finish clears this flag, as the next test shows, so the 1 here comes from the
    // second, successful F10.
    EXPECT_EQ(cfg.groupMembersSpecified, 1);
}

// The flag starts at 1 so that its clearing can be seen. The refused F10 sets it to 0, and
// abandoning the form does not bring the old 1 back, although the members themselves are
// unchanged.
TEST(GroupMembership, RefusedFinishClearsSpecifiedAndAbandonKeepsMembers) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    cfg.groupMembersSpecified = 1;
    // One member, placed in slot 2 on purpose: a sort would move the 7 to slot 1, so the final
    // check can tell whether sorting took place.
    set_members(1, {0, 7});
    h.key(KEY_F10).key(ACK);
    h.key(KEY_ESC_CODE, 2);  // F10 tested the field: Esc asks first
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    EXPECT_TRUE(h.ever_showed("Aborting can cause data loss."));
    EXPECT_EQ(cfg.groupMembersSpecified, 0);
    EXPECT_EQ(members_of(1), padded({0, 7}));  // not sorted: the form did not finish
}

// The slots are entered as 7, empty, 3, 5. A plain ascending sort would put the zeros first; the
// form must give 3, 5, 7 and then the empty slots.
TEST(GroupMembership, MembersAreSortedWithEmptySlotsLast) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    // -1 marks a default Tx channel that is not set. It is replaced after the sort, so it becomes
    // 3 and not the 7 that was typed first.
    RadioData.groupDefaultTx[0] = -1;
    put(h, "7");
    h.key(KEY_RIGHT_CODE);  // blank
    put(h, "3");
    put(h, "5");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    EXPECT_EQ(members_of(1), padded({3, 5, 7}));
    EXPECT_EQ(RadioData.groupDefaultTx[0], 3);  // -1 takes the first member
    EXPECT_EQ(cfg.groupMembersSpecified, 1);
}

// The default Tx step after each group's sort looks at every group, so a
// later group whose first slot is still empty is marked -1 and then gets its
// first member once sorted; a group with a first member keeps its channel.
TEST(GroupMembership, DefaultTxChannelFollowsTheSortOrder) {
    struct Case {
        const char* name;
        std::vector<int16_t> group1, group2;
        int16_t tx1, tx2;
        std::vector<int16_t> sorted2;
        int16_t wantTx1, wantTx2;
    };
    // In the second case group 1 is sorted first, while group 2 still starts with 0, so group 2's
    // default turns from 5 into -1. After group 2 is sorted to 3, 5, the -1 becomes 3, even though
    // 5 was a member all along. In the third case -1 becomes 2, the smallest of 6 and 2. In the
    // last case 9 and 8 belong to neither group and still stay, since membership is not tested at
    // this step.
    const Case cases[] = {
        {"both first slots set", {1, 2}, {4, 3}, 2, 4, {3, 4}, 2, 4},
        {"later group with empty first slot", {2, 1}, {0, 5, 3}, 1, 5, {3, 5}, 1, 3},
        {"first group -1", {0, 6, 2}, {3, 4}, -1, 3, {3, 4}, 2, 3},
        {"non-member default left alone", {1, 2}, {3, 4}, 9, 8, {3, 4}, 9, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        groups_setup(2, 10);
        set_members(1, c.group1);
        set_members(2, c.group2);
        RadioData.groupDefaultTx[0] = c.tx1;
        RadioData.groupDefaultTx[1] = c.tx2;
        // F10 is the only key: sorting and the default Tx step belong to the finish and need no
        // field to be edited.
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { group_membership_form(); }));
        EXPECT_EQ(members_of(2), padded(c.sorted2));
        EXPECT_EQ(RadioData.groupDefaultTx[0], c.wantTx1);
        EXPECT_EQ(RadioData.groupDefaultTx[1], c.wantTx2);
    }
}

TEST(GroupMembership, UpAndDownMoveToTheSameSlotOfTheNeighbourGroup) {
    Harness h;
    h.start();
    groups_setup(3, 20);
    set_members(1, {1, 2});
    set_members(2, {3, 4});
    set_members(3, {5, 6});
    h.key(KEY_UP_CODE);                          // group 1 slot 1 -> group 3 slot 1 (wraps)
    put(h, "9");                                 // -> group 3 slot 2
    // Typed by hand instead of through put(), because put() leaves the field to the right and this
    // step has to leave it downwards.
    h.key(KEY_F3).type("8").key(KEY_DOWN_CODE);  // -> group 1 slot 2 (wraps)
    h.key(KEY_F3).type("7").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    // The sort hides which slot was typed into, but the remaining member shows it: 7 over slot 2
    // leaves 1, 7, while 7 over slot 1 would have left 2, 7.
    EXPECT_EQ(members_of(1), padded({1, 7}));
    EXPECT_EQ(members_of(2), padded({3, 4}));
    EXPECT_EQ(members_of(3), padded({8, 9}));
}

TEST(GroupMembership, SixteenGroupsScrollThirteenRowsAtATime) {
    Harness h;
    h.start();
    groups_setup(16, 40);
    // Group g gets g and g + 20, so no group holds a duplicate and the highest member, 36, stays
    // within the 40 channels.
    for (int g = 1; g <= 16; ++g) set_members(g, {static_cast<int16_t>(g), static_cast<int16_t>(g + 20)});
    h.key(KEY_UP_CODE);  // group 1 -> group 16
    put(h, "40");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    // The 40 replaced the 16 in slot 1 and was sorted behind 36.
    EXPECT_EQ(members_of(16), padded({36, 40}));
    // Screen 0 is the one standing when the first key is read, screen 1 the one after Up has been
    // handled. Rows 5 to 17 hold 13 groups, so the list first shows 1 to 13 with nothing on row
    // 18. Moving to group 16 scrolls it just far enough for 16 to stand on the last row, which
    // puts group 4 (16 - 12) on the first.
    const Screen& opened = h.backend.screens_at_keys().at(0);
    const Screen& scrolled = h.backend.screens_at_keys().at(1);
    EXPECT_EQ(opened.row_text(5).substr(5, 2), " 1");
    EXPECT_EQ(opened.row_text(17).substr(5, 2), "13");
    EXPECT_EQ(opened.row_text(18).substr(5, 2), "  ");
    EXPECT_EQ(scrolled.row_text(17).substr(5, 2), "16");
    EXPECT_EQ(scrolled.row_text(5).substr(5, 2), " 4");
}

TEST(GroupMembership, ShowsHeadingsGroupNumbersBlankEmptySlotsAndHelp) {
    Harness h;
    h.start();
    groups_setup(2, 12);
    set_members(1, {1, 2});
    set_members(2, {3, 0, 12});
    // Nothing has been changed, so a single Esc after the help leaves the form without a question.
    h.key(KEY_F1).key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { group_membership_form(); }));
    // The list stands at screen row 5; group g on row 4 + g, the number in
    // columns 5 and 6, slot s from column 11 + 4 s.
    const Screen& first = h.backend.screens_at_keys().at(0);
    EXPECT_EQ(first.row_text(5).substr(5, 2), " 1");
    EXPECT_EQ(first.row_text(6).substr(5, 2), " 2");
    EXPECT_EQ(first.row_text(5).substr(11, 16), "1   2           ");
    // Slots count from 0 in the column formula: the 12 is in slot 2 and starts at 11 + 4 * 2 = 19,
    // the ninth character of this piece. The empty slot between is blank, not a 0.
    EXPECT_EQ(first.row_text(6).substr(11, 16), "3       12      ");
    EXPECT_EQ(first.row_text(6).substr(27, 50), std::string(50, ' '));
    EXPECT_TRUE(h.ever_showed("< GROUP MEMBERSHIP >"));
    EXPECT_TRUE(h.ever_showed("     Group                          members"));
    EXPECT_TRUE(h.ever_showed("             1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16"));
    EXPECT_TRUE(h.ever_showed("Enter a channel number between 1 and 12,"));
}

// ---------------------------------------------------------------- parameters

struct ParamCase {
    // One row of the parameters table: what group 1 looks like beforehand, what is typed into one
    // column, and what must have happened by the end. A refused input needs a retry, since
    // otherwise the column would have no valid value to finish with; a forced value needs none,
    // because the form supplies it.
    const char* name;
    char type;       // group 1's type before the form opens
    int scanGroup1;  // userScanGroup1
    int column;      // 0..7
    const char* input;
    const char* retry;  // typed after a refusal (nullptr: the input is accepted)
    // Must match the number of messages that wait for a key. A refusal that only beeps has 0 here
    // but still counts in beeps.
    int acks;           // messages with a key wait
    const char* message;
    // Held as text so that letters and numbers go through the same comparison with column_value().
    std::string stored;  // the column's value after F10
    int beeps;
};

// Reads back the field behind a screen column, in the order the cursor passes them. The group
// index counts from 0 here, unlike in set_members() and members_of().
std::string column_value(int g, int column) {
    const RadioRecord& r = RadioData;
    switch (column) {
    case 0: return r.groupType[g];
    case 1: return std::to_string(r.groupVote[g]);
    case 2: return std::to_string(r.groupPrioChannel[g]);
    case 3: return r.groupDisplay[g];
    case 4: return std::to_string(r.groupDefaultTx[g]);
    case 5: return std::to_string(r.groupLidMs[g]);
    case 6: return std::to_string(r.groupHldSec[g]);
    case 7: return std::to_string(r.groupPolSec[g]);
    }
    return {};
}

TEST(GroupParameters, EachColumnTestsWarnsAndForcesByGroupType) {
    // Three outcomes appear: accepted, refused and typed again, or replaced by a fixed value with
    // a warning. The group type decides which: priority channel 3 is a legal channel, yet for type
    // A it becomes 1, while for type P 11 is refused because there are 10 channels. The lead in
    // delay cases for type A separate range from step: 10 is a multiple of ten but below 20, 25 is
    // in range but off the step, and 995 fails on both counts.
    const ParamCase cases[] = {
        {"type X refused", 'A', 0, 0, "X", "S", 0, nullptr, "S", 1},
        {"small a taken as A", 'S', 0, 0, "a", nullptr, 0, nullptr, "A", 0},
        {"type B with user scan group 1 warns and stays", 'A', 1, 0, "B", nullptr, 1,
         "Warning, Group 1 has been specified as an user programmable scan group", "B", 1},
        {"type S with user scan group 1", 'A', 1, 0, "S", nullptr, 0, nullptr, "S", 0},
        {"vote 2 for A", 'A', 0, 1, "2", nullptr, 0, nullptr, "2", 0},
        {"vote 3 for A refused", 'A', 0, 1, "3", "2", 0, nullptr, "2", 1},
        {"vote 0 for B refused", 'B', 0, 1, "0", "1", 0, nullptr, "1", 1},
        {"vote 2 for S forced to 1", 'S', 0, 1, "2", nullptr, 1, "Warning, vote of group 1 will be default to 1", "1",
         1},
        {"vote 1 for P", 'P', 0, 1, "1", nullptr, 0, nullptr, "1", 0},
        {"prio 10 for P", 'P', 0, 2, "10", nullptr, 0, nullptr, "10", 0},
        {"prio 11 for P refused", 'P', 0, 2, "11", "5", 1, "Error, Valid channels are 1..10", "5", 1},
        {"prio 0 for P refused", 'P', 0, 2, "0", "1", 1, "Error, Valid channels are 1..10", "1", 1},
        {"prio 3 for A forced to 1", 'A', 0, 2, "3", nullptr, 1,
         "Warning, priority channel of group 1 will be default to 1", "1", 1},
        {"display 1A", 'A', 0, 3, "1A", nullptr, 0, nullptr, "1A", 0},
        {"display E_", 'S', 0, 3, "E_", nullptr, 0, nullptr, "E_", 0},
        {"display 1a refused", 'A', 0, 3, "1a", "bc", 0, nullptr, "bc", 1},
        {"display of one digit refused", 'A', 0, 3, "1", "hE", 0, nullptr, "hE", 1},
        {"default Tx member", 'A', 0, 4, "2", nullptr, 0, nullptr, "2", 0},
        {"default Tx 0 refused", 'A', 0, 4, "0", "2", 1, "Error, This is not a member of the group", "2", 1},
        {"default Tx non-member refused", 'B', 0, 4, "9", "1", 1, "Error, This is not a member of the group", "1", 1},
        {"LID 0 for A", 'A', 0, 5, "0", nullptr, 0, nullptr, "0", 0},
        {"LID 20 for A", 'A', 0, 5, "20", nullptr, 0, nullptr, "20", 0},
        {"LID 500 for A", 'A', 0, 5, "500", nullptr, 0, nullptr, "500", 0},
        {"LID 990 for A", 'A', 0, 5, "990", nullptr, 0, nullptr, "990", 0},
        {"LID 10 for A refused", 'A', 0, 5, "10", "30", 0, nullptr, "30", 1},
        {"LID 25 for A refused", 'A', 0, 5, "25", "30", 0, nullptr, "30", 1},
        {"LID 995 for A refused", 'A', 0, 5, "995", "30", 0, nullptr, "30", 1},
        {"LID 70 for B forced to 50", 'B', 0, 5, "70", nullptr, 1,
         "Warning, Lead in delay of group 1 will be default to 50 sec", "50", 1},
        {"LID 50 for S", 'S', 0, 5, "50", nullptr, 0, nullptr, "50", 0},
        {"HLD 25", 'P', 0, 6, "25", nullptr, 0, nullptr, "25", 0},
        {"HLD 26 refused", 'A', 0, 6, "26", "0", 0, nullptr, "0", 1},
        {"POL 990 for B", 'B', 0, 7, "990", nullptr, 0, nullptr, "990", 0},
        {"POL 10 for B", 'B', 0, 7, "10", nullptr, 0, nullptr, "10", 0},
        {"POL 5 for B refused", 'B', 0, 7, "5", "20", 0, nullptr, "20", 1},
        {"POL 995 for B refused", 'B', 0, 7, "995", "20", 0, nullptr, "20", 1},
        {"POL 15 for B refused", 'B', 0, 7, "15", "20", 0, nullptr, "20", 1},
        {"POL 90 for A forced to 60", 'A', 0, 7, "90", nullptr, 1,
         "Warning, polling interval of group 1 will be default to 60 sec", "60", 1},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        groups_setup(1, 10);
        cfg.groupMembersSpecified = 1;
        // Members 1 and 2 make 2 a valid default Tx channel and 9 an invalid one. The unused slots
        // hold 0, yet a typed 0 must still be refused as no member.
        set_members(1, {1, 2});
        RadioData.groupType[0][0] = c.type;
        RadioData.userScanGroup1 = static_cast<int16_t>(c.scanGroup1);
        // The defaults of the other columns pass for every type, so moving
        // right to the column under test shows nothing.
        h.key(KEY_RIGHT_CODE, c.column);
        put(h, c.input);
        h.key(ACK, c.acks);
        // Typed without F3, as a refused field is already empty.
        if (c.retry != nullptr) h.type(c.retry).key(KEY_RIGHT_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { group_parameters_form(); }));
        EXPECT_EQ(column_value(0, c.column), c.stored);
        EXPECT_EQ(h.beeps(), c.beeps);
        if (c.message != nullptr) {
            EXPECT_TRUE(h.ever_showed(c.message));
        } else {
            // Cases without a message must be silent apart from the beep, so neither kind of text
            // may have appeared at any time.
            EXPECT_FALSE(h.ever_showed("Error,") || h.ever_showed("Warning,"));
        }
    }
}

TEST(GroupParameters, UpAndDownMoveToTheSameColumnOfTheNeighbourGroup) {
    Harness h;
    h.start();
    groups_setup(2, 10);
    cfg.groupMembersSpecified = 1;
    // The groups share channel 1 but differ in the other member. The 3 typed below is valid in
    // group 2 alone and the 2 in group 1 alone, so a cursor in the wrong group would cause a
    // refusal and a beep.
    set_members(1, {1, 2});
    set_members(2, {1, 3});
    h.key(KEY_F3).type("P").key(KEY_DOWN_CODE);  // group 1 type -> group 2 type
    h.key(KEY_F3).type("S").key(KEY_UP_CODE);    // group 2 type -> group 1 type
    h.key(KEY_F3).type("B").key(KEY_UP_CODE);    // group 1 type -> group 2 type (wraps)
    // Passes the vote, priority and display columns of a type S group; their untouched values must
    // be accepted without a warning, which the beep count of 0 confirms.
    h.key(KEY_RIGHT_CODE, 4);                    // group 2 default Tx
    h.key(KEY_F3).type("3").key(KEY_DOWN_CODE);  // -> group 1 default Tx (wraps)
    h.key(KEY_F3).type("2").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_parameters_form(); }));
    EXPECT_STREQ(RadioData.groupType[0], "B");
    EXPECT_STREQ(RadioData.groupType[1], "S");
    EXPECT_EQ(RadioData.groupDefaultTx[0], 2);
    EXPECT_EQ(RadioData.groupDefaultTx[1], 3);
    EXPECT_EQ(h.beeps(), 0);
}

TEST(GroupParameters, HelpFollowsTheGroupType) {
    struct Case {
        char type;
        int column;
        const char* help;
    };
    // Columns 2, 5 and 7 appear with a type that uses them and one that does not, because their
    // help text changes with the type set in the row. The hold time in column 6 shows its range
    // for type S too.
    const Case cases[] = {
        {'A', 2, "This field is irrelevant for group type A, B or S"},
        {'P', 2, "Enter the priority channel to scan"},
        {'A', 5, "Enter the Lead In Delay 0 or between 20 and 990 ms, in steps of 10 ms"},
        {'B', 5, "This field is irrelevant for group type B, P or S"},
        {'B', 7, "Enter the Polling Interval between 10 and 990 sec, in step of 10 sec"},
        {'S', 7, "This field is irrelevant for group type A, P or S"},
        {'S', 6, "Enter the Hold time between 0 and 25 sec, in steps of 1 sec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help);
        Harness h;
        h.start();
        groups_setup(1, 10);
        set_members(1, {1, 2});
        RadioData.groupType[0][0] = c.type;
        // F10 directly after F1 must finish the form, so the help may not swallow the next key.
        h.key(KEY_RIGHT_CODE, c.column).key(KEY_F1).key(KEY_F10);
        ASSERT_TRUE(h.call([] { group_parameters_form(); }));
        EXPECT_TRUE(h.ever_showed(c.help));
    }
}

TEST(GroupParameters, AbandonPutsEveryFieldBack) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    set_members(1, {1, 2});
    RadioData.groupType[0][0] = 'S';
    // The type has to become A before the vote is typed: for type S a vote of 2 would be forced
    // back to 1, and the restored value could not be told from the forced one.
    put(h, "A");
    put(h, "2");
    h.key(KEY_ESC_CODE);
    // The first Esc brings up the question because fields have been left; this second one confirms
    // the abandon.
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { group_parameters_form(); }));
    EXPECT_TRUE(h.ever_showed("Aborting can cause data loss."));
    EXPECT_STREQ(RadioData.groupType[0], "S");
    EXPECT_EQ(RadioData.groupVote[0], 1);
}

// ---------------------------------------------------------------- options

TEST(GroupOptions, FinishStoresBothSwitches) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    put(h, "N");
    // F10 is pressed while the cursor is still in the second field, so the finish itself must take
    // over what was typed there. The small y counts as Y.
    h.key(KEY_F3).type("y").key(KEY_F10);
    ASSERT_TRUE(h.call([] { group_options_form(); }));
    EXPECT_EQ(RadioData.channelAccess, 0);
    EXPECT_EQ(RadioData.userScanGroup1, 1);
    EXPECT_TRUE(h.ever_showed("< GROUP OPTIONS >"));
    EXPECT_TRUE(h.ever_showed("Channel access permitted"));
    EXPECT_TRUE(h.ever_showed("User programmable scan group 1"));
}

// Unlike the membership and parameters forms, this one asks no question: one Esc ends it although
// the N had already been entered, and channelAccess is back at 1.
TEST(GroupOptions, EscAbandonsAtOnceEvenAfterAFieldWasLeft) {
    Harness h;
    h.start();
    groups_setup(1, 10);
    put(h, "N");
    // The cursor is in the second field by now, so this brings up the help for the scan group
    // switch.
    h.key(KEY_F1);
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { group_options_form(); }));
    EXPECT_FALSE(h.ever_showed("Aborting"));
    EXPECT_EQ(RadioData.channelAccess, 1);
    EXPECT_TRUE(h.ever_showed("Enter 'Y' to make group 1 user programmable"));
}

}  // namespace
