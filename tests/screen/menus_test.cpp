// Bar menus, pick menus and pick lists through the headless screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// A choice is reported as title number times 100 plus item number, both counted from 1, so "
// program radio " is 202. The blanks inside each title count towards its width, which puts " Radio
// " at column 6.
const std::vector<MenuTitle> BAR = {
    {" Disk ", {{" load a file ", ""}, {" save a file ", ""}}},
    {" Radio ", {{" read radio ", ""}, {" program radio ", ""}}},
    {" Edit ", {{" RADIO   - specifications ", ""}, {"         - options", ""}, {"         - channel", ""}}},
    {" Quit ", {{" exit ", ""}}},
};

// Each case queues its whole script before the menu opens and gets a fresh Harness, so neither
// keys nor screen contents carry over from the case before.
TEST(MenuBar, KeysGiveTheCodeOfTheItemChosen) {
    const int L = KEY_LEFT_CODE, R = KEY_RIGHT_CODE, U = KEY_UP_CODE, D = KEY_DOWN_CODE, E = KEY_ENTER_CODE,
              ESC = KEY_ESC_CODE;
    struct Case {
        std::vector<int> keys;
        // These count from 0, unlike the code: starting at title 3, item 0 and pressing Enter
        // gives 401.
        int start_bar, start_item;
        // Esc gives 0, which cannot be mistaken for a choice because the smallest item code is
        // 101.
        int code;
    };
    // A typed character is compared with the first non-blank of each item, ignoring case. In {R,
    // R, '-', E} the two Rights reach " Edit ", and '-' skips the RADIO item and stops at "-
    // options", the second one: 302. 'z' matches nothing, so the highlight stays on item 1 and
    // Enter gives 102.
    const std::vector<Case> cases = {
        {{E}, 0, 0, 101},
        {{D, E}, 0, 0, 102},
        {{D, D, E}, 0, 0, 101},  // Down wraps
        {{U, E}, 0, 0, 102},     // Up wraps
        {{R, E}, 0, 0, 201},
        {{D, R, E}, 0, 0, 201},  // a new title opens on its first item
        {{L, E}, 0, 0, 401},     // Left wraps to the last title
        {{R, R, R, R, E}, 0, 0, 101},
        {{E}, 3, 0, 401},
        {{E}, 2, 2, 303},
        {{E}, 9, 9, 401},       // out of range: clamped
        {{'s', E}, 0, 0, 102},  // a character jumps (first non-blank)
        {{R, R, '-', E}, 0, 0, 302},
        {{'p', E}, 1, 0, 202},
        {{'P', 'P', E}, 1, 0, 202},  // no other item with P: stays
        {{'z', E}, 0, 1, 102},
        {{ESC}, 0, 0, 0},
        {{D, ESC}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys) + " from " + std::to_string(c.start_bar));
        Harness h;
        for (int k : c.keys) h.key(k);
        // No case expects -1, so a call that never assigned a code cannot pass unnoticed, even
        // where 0 is the right answer.
        int code = -1;
        h.call([&] { code = menu_bar(0, 0, 22, 21, BAR, c.start_bar, c.start_item); });
        EXPECT_EQ(code, c.code);
        // The menu must stop reading at Enter or Esc and must not have stopped earlier.
        EXPECT_EQ(h.backend.keys_left(), 0u);
    }
}

TEST(MenuBar, DrawsTheBarAndThePullDownAndRemovesThemAfterwards) {
    Harness h;
    // menu_bar is passed slot 22 for ordinary text and slot 21 for the highlight. Two distinct
    // attributes let the checks below tell which entry is current.
    scr_set_attr(21, 0x70);
    scr_set_attr(22, 0x1F);
    // A blank full-screen window, shown and current, lies under the menu. It gives the test
    // something to find uncovered and current again at the end.
    int w = win_create(25, 80, 0, 1);
    win_show(w, 1, 1);
    h.key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    int code = 0;
    h.call([&] { code = menu_bar(0, 0, 22, 21, BAR, 0, 0); });
    EXPECT_EQ(code, 202);
    // A screen is stored at each key read, before that key takes effect: s[0] is the menu as
    // opened, s[1] follows Right, s[2] follows Down. The effect of Enter is visible only on the
    // live screen.
    const auto& s = h.backend.screens_at_keys();
    ASSERT_EQ(s.size(), 3u);
    // The titles take 6 + 7 + 6 + 6 = 25 columns, and the bar fills the other 55 with blanks.
    EXPECT_EQ(s[0].row_text(0), " Disk  Radio  Edit  Quit " + std::string(55, ' '));
    EXPECT_EQ(s[0].cells[0][1].attr, 0x70);  // current title
    EXPECT_EQ(s[0].cells[0][7].attr, 0x1F);
    EXPECT_EQ(s[0].cells[0][79].attr, 0x1F);  // the whole row
    // Pull-down under " Disk ": border corner at (1, 0), items from (2, 1).
    EXPECT_EQ(s[0].cells[1][0].ch, 0xDA);
    EXPECT_EQ(s[0].cells[1][14].ch, 0xBF);  // 13 wide
    // The top border is on row 1 and the two items on rows 2 and 3, which leaves row 4 for the
    // bottom border.
    EXPECT_EQ(s[0].cells[4][0].ch, 0xC0);
    EXPECT_EQ(s[0].row_text(2).substr(1, 13), " load a file ");
    EXPECT_EQ(s[0].cells[2][1].attr, 0x70);
    EXPECT_EQ(s[0].cells[3][1].attr, 0x1F);
    // After Right: the Radio pull-down under " Radio " at column 6.
    EXPECT_EQ(s[1].cells[1][6].ch, 0xDA);
    // " program radio " sets the inner width at 15, so the 12 characters of " read radio " are
    // padded with three more blanks.
    EXPECT_EQ(s[1].row_text(2).substr(7, 15), " read radio    ");
    EXPECT_EQ(s[1].cells[1][0].ch, ' ');  // the Disk pull-down is gone
    EXPECT_EQ(s[2].cells[3][7].attr, 0x70);
    // Gone after the choice; the window that was current is current again.
    EXPECT_EQ(kit_screen().row_text(0), std::string(80, ' '));
    EXPECT_EQ(kit_screen().row_text(2), std::string(80, ' '));
    EXPECT_EQ(win_current(-1), w);
}

// No key is queued, so the first read throws from inside menu_bar. The bar and pull-down must
// still be taken down while the exception passes through, and w must become current again.
TEST(MenuBar, KeysRunningOutLeaveNoMenuBehind) {
    Harness h;
    int w = win_create(25, 80, 0, 1);
    win_show(w, 1, 1);
    EXPECT_THROW(menu_bar(0, 0, 22, 21, BAR, 0, 0), KeysExhausted);
    EXPECT_EQ(kit_screen().row_text(0), std::string(80, ' '));
    EXPECT_EQ(win_current(-1), w);
}

// Each text is 13 characters wide, narrower than the 19-character title used below, so the title
// decides the box width. All three start with V, which makes repeated character jumps testable.
const std::vector<MenuItem> MODELS = {{"    V410     ", ""}, {"    V460     ", ""}, {"    V480     ", ""}};

TEST(MenuPick, KeysGiveTheItemChosen) {
    struct Case {
        std::vector<int> keys;
        // Here the start counts from 1, as the result does, whereas menu_bar takes starts from 0.
        // Values out of range are clamped: 0 opens on item 1 and 7 on item 3.
        int start;
        int result;
    };
    // The search for a character begins after the current item, so 'v' twice from item 1 goes to 2
    // and then 3. Esc gives 0.
    const std::vector<Case> cases = {
        {{KEY_ENTER_CODE}, 1, 1},
        {{KEY_DOWN_CODE, KEY_DOWN_CODE, KEY_ENTER_CODE}, 1, 3},
        {{KEY_DOWN_CODE, KEY_DOWN_CODE, KEY_DOWN_CODE, KEY_ENTER_CODE}, 1, 1},
        {{KEY_UP_CODE, KEY_ENTER_CODE}, 1, 3},
        {{KEY_ENTER_CODE}, 2, 2},
        {{KEY_ENTER_CODE}, 0, 1},
        {{KEY_ENTER_CODE}, 7, 3},
        {{'v', 'v', KEY_ENTER_CODE}, 1, 3},
        {{KEY_END_CODE, KEY_HOME_CODE, KEY_ENTER_CODE}, 2, 1},
        {{KEY_ESC_CODE}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys) + " from " + std::to_string(c.start));
        Harness h;
        for (int k : c.keys) h.key(k);
        int result = -1;
        h.call([&] { result = menu_pick(4, 62, 22, 21, 19, 18, "< RADIO SELECTION >", MODELS, c.start); });
        EXPECT_EQ(result, c.result);
    }
}

TEST(MenuPick, BoxStandsAtItsPlaceWithTheTitleInItsBorder) {
    Harness h;
    // Slot 18 colours the border, 19 the title and 21 the highlighted item. Slot 22, for the other
    // items, keeps its default.
    scr_set_attr(18, 0x0B);
    scr_set_attr(19, 0x0E);
    scr_set_attr(21, 0x70);
    int w = win_create(25, 80, 0, 1);
    win_show(w, 1, 1);
    std::vector<MenuItem> items = MODELS;
    // The blank entry goes in before V480, so that model is never offered and the box has two item
    // rows.
    items.insert(items.begin() + 2, MenuItem{"", ""});  // ends the list
    h.key(KEY_DOWN_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    int result = 0;
    h.call([&] { result = menu_pick(4, 62, 22, 21, 19, 18, "< RADIO SELECTION >", items, 1); });
    EXPECT_EQ(result, 1);  // two items only: Down twice wraps
    const Screen& s = h.backend.screens_at_keys()[0];
    // The box is wide enough for the 19-character title with a stretch of
    // border on each side (21 columns), and moves left to stay on the
    // screen; the title stands between the corners.
    EXPECT_EQ(s.cells[4][57].ch, 0xDA);
    EXPECT_EQ(s.cells[4][58].ch, 0xC4);
    EXPECT_EQ(s.cells[4][78].ch, 0xC4);
    // With its borders the box is 21 + 2 = 23 columns wide. From the requested column 62 it would
    // reach column 84, so it starts at 80 - 23 = 57 and ends exactly at column 79.
    EXPECT_EQ(s.cells[4][79].ch, 0xBF);
    EXPECT_EQ(s.cells[5][57].ch, 0xB3);
    EXPECT_EQ(s.cells[5][57].attr, 0x0B);
    EXPECT_EQ(s.cells[6][79].ch, 0xB3);
    EXPECT_EQ(s.cells[7][57].ch, 0xC0);  // two item rows
    EXPECT_EQ(s.cells[7][79].ch, 0xD9);
    EXPECT_EQ(s.row_text(5).substr(58, 21), "    V410             ");
    EXPECT_EQ(s.cells[5][58].attr, 0x70);
    // One column of border line is left on each side: (21 - 19) / 2 = 1, so the title starts at 58
    // + 1 = 59.
    EXPECT_EQ(s.row_text(4).substr(59, 19), "< RADIO SELECTION >");
    EXPECT_EQ(s.cells[4][59].attr, 0x0E);
    EXPECT_EQ(kit_screen().cells[4][62].ch, ' ');
    EXPECT_EQ(win_current(-1), w);
}

// With no keys queued any read would throw, so returning 0 shows that the menu never waited. In
// the second call the blank first entry ends the list before "a" is reached.
TEST(MenuPick, NoItemsChoosesNothingWithoutAKey) {
    Harness h;
    EXPECT_EQ(menu_pick(3, 3, 22, 21, 19, 18, "x", {}, 1), 0);
    EXPECT_EQ(menu_pick(3, 3, 22, 21, 19, 18, "x", {{"", ""}, {"a", ""}}, 1), 0);
}

// The 39 texts of a tone list.
PickList* tone_list() {
    // The caller owns the list and must pass it to list_free.
    PickList* list = list_create();
    for (int i = 0; i < 39; ++i) {
        // This buffer is reused on every pass, so the list has to hold its own copy of each text
        // for the 39 entries to stay distinct.
        char text[16];
        std::snprintf(text, sizeof text, "  %5d  ", 100 + i);
        list_append(list, text);
    }
    return list;
}

TEST(ListPick, KeysMoveAndPage) {
    const int U = KEY_UP_CODE, D = KEY_DOWN_CODE, PD = KEY_PGDN_CODE, PU = KEY_PGUP_CODE, HOME = KEY_HOME_CODE,
              END = KEY_END_CODE, E = KEY_ENTER_CODE;
    struct Case {
        std::vector<int> keys;
        int chosen;  // index, -1 for none
        int top;     // the first item shown when Enter was read
    };
    // With 39 items and 17 rows, the highest possible top is 39 - 17 = 22. Two PgDns move the
    // highlight 0, 17, 34 while the top goes 0, 17, 22. PgUp then takes 17 off both, giving item
    // 17 with top 5, not top 17. A third PgDn would reach 51 and stops at the last item, 38.
    const std::vector<Case> cases = {
        {{E}, 0, 0},
        {{D, D, E}, 2, 0},
        {{U, E}, 38, 22},  // Up wraps to the last
        {{PD, E}, 17, 17},
        {{PD, PD, PD, E}, 38, 22},
        {{PD, PD, PU, E}, 17, 5},
        {{END, E}, 38, 22},
        {{END, HOME, E}, 0, 0},
        {{'1', '1', E}, 2, 0},  // every text starts with 1 after its blanks
        {{KEY_ESC_CODE}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        Harness h;
        PickList* list = tone_list();
        for (int k : c.keys) h.key(k);
        const char* chosen = nullptr;
        h.call([&] { chosen = list_pick(list, 3, 60, 17, 22, 21, 19, "< CTCSS TONE >", 18); });
        if (c.chosen < 0) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            ASSERT_NE(chosen, nullptr);
            char expected[16];
            std::snprintf(expected, sizeof expected, "  %5d  ", 100 + c.chosen);
            EXPECT_STREQ(chosen, expected);
        }
        // The last stored screen was taken when Enter or Esc was read, so it shows the result of
        // all the moves before it.
        const Screen& last = h.backend.screens_at_keys().back();
        char top[16];
        std::snprintf(top, sizeof top, "  %5d  ", 100 + c.top);
        EXPECT_EQ(last.row_text(4).substr(61, 9), top);
        list_free(list);
    }
}

TEST(ListPick, BoxHasADoubleBorderAndTheTextStaysValid) {
    Harness h;
    scr_set_attr(21, 0x70);
    PickList* list = tone_list();
    h.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);
    const char* chosen = nullptr;
    h.call([&] { chosen = list_pick(list, 3, 60, 17, 22, 21, 19, "< CTCSS TONE >", 18); });
    // The second stored screen is the one after Down, with item 1 highlighted on row 5.
    const Screen& s = h.backend.screens_at_keys()[1];
    // 16 columns: the 14-character title and a stretch of border each side.
    EXPECT_EQ(s.cells[3][60].ch, 0xC9);
    EXPECT_EQ(s.cells[3][61].ch, 0xCD);
    EXPECT_EQ(s.cells[3][76].ch, 0xCD);
    EXPECT_EQ(s.cells[3][77].ch, 0xBB);
    EXPECT_EQ(s.cells[4][77].ch, 0xBA);
    // Top border on row 3, 17 item rows from 4 to 20, bottom border on row 21.
    EXPECT_EQ(s.cells[21][60].ch, 0xC8);
    EXPECT_EQ(s.cells[21][77].ch, 0xBC);
    EXPECT_EQ(s.cells[10][60].ch, 0xBA);
    EXPECT_EQ(s.row_text(3).substr(62, 14), "< CTCSS TONE >");
    EXPECT_EQ(s.cells[5][61].attr, 0x70);  // the second item highlighted
    EXPECT_EQ(s.cells[4][61].attr, 0x07);
    // chosen points at text held by the list. Growing from 39 to 89 entries would leave it
    // dangling if the texts moved along with their container.
    for (int i = 0; i < 50; ++i) list_append(list, "more");  // the chosen text does not move
    EXPECT_STREQ(chosen, "    101  ");
    list_free(list);
    EXPECT_EQ(list_pick(list, 0, 0, 5, 22, 21, 19, "x", 18), nullptr);  // freed: refused
    EXPECT_EQ(list_append(list, "x"), 0);
}

// An empty list gives the same null result as Esc, and with no key queued a read would have
// thrown.
TEST(ListPick, EmptyListChoosesNothingWithoutAKey) {
    Harness h;
    PickList* list = list_create();
    EXPECT_EQ(list_pick(list, 0, 0, 5, 22, 21, 19, "x", 18), nullptr);
    list_free(list);
}

}  // namespace

namespace {

TEST(MenuBar, APullDownLongerThanTheScreenBelowScrollsWithTheHighlight) {
    Harness h;
    std::vector<MenuItem> items;
    for (int i = 0; i < 8; ++i) items.push_back({" item " + std::to_string(i) + " ", ""});
    const std::vector<MenuTitle> bar = {{" Long ", items}};
    // Up from the first item wraps to the eighth. Its text is " item 7 " because the texts count
    // from 0, while its code is 100 + 8 = 108.
    h.key(KEY_UP_CODE).key(KEY_ENTER_CODE);
    int code = 0;
    // The bar on row 20 puts the border on row 21 and items from row 22. Eight items would run to
    // row 29, but the screen ends at row 24, so only two fit.
    h.call([&] { code = menu_bar(20, 0, 22, 21, bar, 0, 0); });
    EXPECT_EQ(code, 108);
    const auto& s = h.backend.screens_at_keys();
    // Rows 22 and 23 hold items, row 24 the bottom border.
    EXPECT_EQ(s[0].row_text(22).substr(1, 8), " item 0 ");
    EXPECT_EQ(s[0].row_text(23).substr(1, 8), " item 1 ");
    EXPECT_EQ(s[0].cells[24][0].ch, 0xC0);
    // The list scrolls just far enough to bring the highlighted last item onto the bottom row.
    EXPECT_EQ(s[1].row_text(22).substr(1, 8), " item 6 ");
    EXPECT_EQ(s[1].row_text(23).substr(1, 8), " item 7 ");
}

}  // namespace
