// Fixed texts that no other test reads whole: the main menu with every Edit
// item shown, the headings of the three table forms in their places, and the
// help window's title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/working.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "shell/app.h"
#include "support/form_helpers.h"
#include "support/harness.h"

namespace {

// The keypad head (memory keys), two groups of two members, selcall on: the
// data for which every item of the menu and every row of the forms is shown.
void everything_in_use() {
    std::strcpy(RadioData.modelName, "V460");
    ASSERT_TRUE(find_model("V460"));
    std::strcpy(RadioData.controlHeadName, "  KEYPAD");
    ASSERT_TRUE(find_control_head(RadioData.controlHeadName));
    RadioData.channelCount = 10;
    RadioData.groupCount = 2;
    for (int g = 0; g < 2; ++g) {
        RadioData.groupMembers[g][0] = 1;
        RadioData.groupMembers[g][1] = 2;
    }
    cfg.groupMembersSpecified = 1;
    RadioData.selcallActive = 1;
}

TEST(FixedTexts, MainMenuWithEveryItemShown) {
    Harness h;
    h.start();
    everything_in_use();
    const std::vector<MenuTitle> bar = build_main_menu();
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {" Disk ", {" load a file ", " save a file "}},
        {" Radio ", {" read radio ", " program radio "}},
        {" Edit ",
         {" RADIO   - specifications ", "         - options", "         - channel", "         - memory",
          " GROUP   - options", "         - membership ", "         - parameters ", " SELCALL - setup",
          "         - identity", "         - parameters"}},
        {" Utility ", {" clear/new ", " print "}},
        {" Quit ", {" exit "}},
    };
    ASSERT_EQ(bar.size(), want.size());
    for (size_t t = 0; t < want.size(); ++t) {
        EXPECT_EQ(bar[t].title, want[t].first);
        std::vector<std::string> items;
        for (const MenuItem& item : bar[t].items) {
            items.push_back(item.text);
            EXPECT_EQ(item.description, "") << item.text;
        }
        EXPECT_EQ(items, want[t].second) << want[t].first;
    }
}

struct HeadingCase {
    const char* name;
    void (*form)();
    const char* title;
    int col;  // of the heading lines
    const char* row2;
    const char* row3;
};

class TableFormHeading : public ::testing::TestWithParam<HeadingCase> {};

// The heading window stands at screen row 0, column 0 with its border; the
// title at column 3 of its top row, the two heading lines on rows 2 and 3
// (at column 4 for the channels, at column 1 for the groups).
TEST_P(TableFormHeading, StandsInItsPlace) {
    const HeadingCase& c = GetParam();
    Harness h;
    h.start();
    everything_in_use();
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([&] { c.form(); }));
    const Screen& s = screen_at(h, 0);
    EXPECT_EQ(cells(s, 0, 3, static_cast<int>(std::strlen(c.title))), c.title);
    EXPECT_EQ(cells(s, 2, c.col, static_cast<int>(std::strlen(c.row2))), c.row2);
    EXPECT_EQ(cells(s, 3, c.col, static_cast<int>(std::strlen(c.row3))), c.row3);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeForms, TableFormHeading,
    ::testing::Values(HeadingCase{"channel", channel_data_form, "< CHANNEL DATA >", 4,
                                  "          Rx freq      Tx freq     CTCSS     CTCSS    Tx    Disp",
                                  "channel    [MHz]        [MHz]     Rx [Hz]   Tx [Hz]  Power  code"},
                      HeadingCase{"membership", group_membership_form, "< GROUP MEMBERSHIP >", 1,
                                  "     Group                          members",
                                  "             1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16"},
                      HeadingCase{"parameters", group_parameters_form, "< GROUP PARAMETERS >", 1,
                                  "                         Prio             Default   LID    HLD   POL",
                                  "   Group   Type   Vote   chan   Display   Tx chan   (ms)   (s)   (s)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedTexts, HelpWindowTitle) {
    Harness h;
    h.start();
    h.key(KEY_F1).key(KEY_F2).key(KEY_ESC_CODE, 2);
    const size_t shown = 1;
    ASSERT_TRUE(h.call([] { radio_options_form(); }));
    // The help window: screen row 19, column 1, 2 rows inside a border; the
    // title on the top border.
    EXPECT_NE(screen_at(h, shown).row_text(18).find("< HELP WINDOW >"), std::string::npos);
}

}  // namespace
