// The memory, GROUP and SELCALL forms reached through the main menu.
#include <gtest/gtest.h>

#include <cstring>

#include "config/record.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

constexpr int ACK = ' ';  // acknowledges a message with a key wait

// Edit is the third bar title; Down `downs` times from "specifications".
void choose_edit_item(Harness& h, int downs) { h.key(KEY_RIGHT_CODE, 2).key(KEY_DOWN_CODE, downs).key(KEY_ENTER_CODE); }

void leave_program(Harness& h) { h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE); }

TEST(EditMenuForms, EachMovableItemOpensItsForm) {
    struct Case {
        int downs;
        const char* title;
    };
    // ENHANCED head, 2 groups, selcall on: memory and every GROUP and
    // SELCALL item are shown after the three RADIO items.
    const Case cases[] = {
        {3, "< MEMORY KEY STORAGE >"}, {4, "< GROUP OPTIONS >"}, {5, "< GROUP MEMBERSHIP >"},
        {6, "< GROUP PARAMETERS >"},   {7, "< SELCALL SETUP >"}, {8, "< SELCALL IDENTITY >"},
        {9, "< SELCALL PARAMETERS >"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        h.start();
        std::strcpy(RadioData.controlHeadName, "ENHANCED");
        RadioData.controlHead = 1;
        RadioData.groupCount = 2;
        cfg.groupMembersSpecified = 1;
        RadioData.selcallActive = 1;
        choose_edit_item(h, c.downs);
        h.key(KEY_ESC_CODE);  // nothing touched: the form is left at once
        leave_program(h);
        ASSERT_TRUE(h.call([] { main_menu_loop(); }));
        EXPECT_TRUE(h.ever_showed(c.title));
        EXPECT_EQ(h.beeps(), 0);
    }
}

TEST(EditMenuForms, GroupParametersOpenOnlyAfterMembershipFinished) {
    Harness h;
    h.start();
    RadioData.groupCount = 2;
    RadioData.channelCount = 10;
    cfg.groupMembersSpecified = 0;
    // Edit list: specifications, options, channel, GROUP options,
    // membership, parameters.
    choose_edit_item(h, 5);
    h.key(ACK);
    // The menu reopens on parameters: Up to membership.
    h.key(KEY_UP_CODE).key(KEY_ENTER_CODE);
    h.key(KEY_F3).type("2").key(KEY_RIGHT_CODE);
    h.key(KEY_F3).type("1").key(KEY_DOWN_CODE);  // -> group 2, slot 2
    h.key(KEY_F3).type("4").key(KEY_RIGHT_CODE);
    h.key(KEY_F3).type("3").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);  // group 1: 2, 1; group 2: empty, 4, 3 -> sorted
    // The menu reopens on membership: Down to parameters, which opens now.
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    h.key(KEY_ESC_CODE);
    leave_program(h);
    ASSERT_TRUE(h.call([] { main_menu_loop(); }));
    EXPECT_TRUE(h.ever_showed("Error, Voting group has no channel member"));
    EXPECT_TRUE(h.ever_showed("< GROUP PARAMETERS >"));
    EXPECT_EQ(h.beeps(), 1);
    EXPECT_EQ(cfg.groupMembersSpecified, 1);
    EXPECT_EQ(RadioData.groupMembers[0][0], 1);
    EXPECT_EQ(RadioData.groupMembers[0][1], 2);
    EXPECT_EQ(RadioData.groupMembers[1][0], 3);
    EXPECT_EQ(RadioData.groupMembers[1][1], 4);
    EXPECT_EQ(RadioData.groupMembers[1][2], 0);
}

}  // namespace
