// Windows on the virtual screen: placement, borders, titles, z-order,
// output at a place and at the cursor, clipping, bad handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// These helpers ask for the screen anew on each call, so a check sees the effect of the window
// call just before it. Rows and columns count from 0.
uint8_t ch_at(int r, int c) { return kit_screen().cells[r][c].ch; }
uint8_t attr_at(int r, int c) { return kit_screen().cells[r][c].attr; }
std::string cells(int r, int c, int n) { return kit_screen().row_text(r).substr(c, n); }

TEST(Windows, BorderSitsOneCellOutsideTheViewWithTheTitleCentred) {
    Harness h;
    scr_set_attr(18, 0x1B);
    scr_set_attr(19, 0x1E);
    scr_set_attr(20, 0x4F);
    // The arguments are rows, columns, attribute slot and whether to make the window current. Slot
    // 20 therefore colours the window's own cells with 0x4F.
    int w = win_create(2, 78, 20, 0);
    ASSERT_GE(w, 0);
    // The place is that of the view's first cell, not of the border. The view covers rows 22 to 23
    // and columns 1 to 78, so the border just fits at rows 21 and 24, columns 0 and 79.
    win_place(w, 22, 1);
    win_set_border(w, 18, BORDER_SINGLE);
    win_set_title(w, 19, "< T >");
    win_show(w, 1, 0);

    EXPECT_EQ(ch_at(21, 0), 0xDA);
    EXPECT_EQ(ch_at(21, 79), 0xBF);
    EXPECT_EQ(ch_at(24, 79), 0xD9);
    EXPECT_EQ(ch_at(24, 0), 0xC0);
    EXPECT_EQ(ch_at(21, 1), 0xC4);
    EXPECT_EQ(ch_at(24, 78), 0xC4);
    EXPECT_EQ(ch_at(22, 0), 0xB3);
    EXPECT_EQ(ch_at(23, 79), 0xB3);
    EXPECT_EQ(attr_at(21, 0), 0x1B);
    // 78 inner columns from column 1, a title of 5: (78 - 5) / 2 = 36.
    EXPECT_EQ(cells(21, 37, 5), "< T >");
    EXPECT_EQ(attr_at(21, 37), 0x1E);
    EXPECT_EQ(ch_at(21, 36), 0xC4);
    // The window's own cells: blanks in its slot.
    EXPECT_EQ(ch_at(22, 1), ' ');
    EXPECT_EQ(attr_at(22, 1), 0x4F);
    EXPECT_EQ(attr_at(20, 1), 0x07);  // nothing else drawn

    // Changing the border of a window already on show takes effect at once, without another
    // win_show.
    win_set_border(w, 18, BORDER_DOUBLE);
    EXPECT_EQ(ch_at(21, 0), 0xC9);
    EXPECT_EQ(ch_at(21, 79), 0xBB);
    EXPECT_EQ(ch_at(24, 79), 0xBC);
    EXPECT_EQ(ch_at(24, 0), 0xC8);
    EXPECT_EQ(ch_at(21, 5), 0xCD);
    EXPECT_EQ(ch_at(22, 0), 0xBA);
}

TEST(Windows, HiddenWindowsAreNotDrawnAndAWindowAppearingComesOnTop) {
    Harness h;
    int a = win_create(3, 10, 0, 0);
    int b = win_create(3, 10, 0, 0);
    // Text written to a hidden window is kept in its buffer and appears when the window is shown.
    win_puts_at(a, 0, 0, "AAAAAAAAAA");
    win_puts_at(b, 0, 0, "BBBBBBBBBB");
    // a covers columns 5 to 14 and b columns 10 to 19. The five shared columns, 10 to 14, reveal
    // which window is on top.
    win_place(a, 5, 5);
    win_place(b, 5, 10);
    EXPECT_EQ(cells(5, 5, 15), std::string(15, ' '));  // created hidden

    win_show(a, 1, 0);
    win_show(b, 1, 0);
    EXPECT_EQ(cells(5, 5, 15), "AAAAABBBBBBBBBB");
    // Showing a shown window again, or making it current, keeps its place
    // (a form made current again stays under the message line).
    win_show(a, 1, 1);
    EXPECT_EQ(cells(5, 5, 15), "AAAAABBBBBBBBBB");
    win_current(a);
    EXPECT_EQ(cells(5, 5, 15), "AAAAABBBBBBBBBB");
    // Hiding a uncovers blanks in its own columns and gives up its place in the order, which is
    // why the next win_show counts as appearing.
    win_show(a, 0, 0);
    EXPECT_EQ(cells(5, 5, 15), "     BBBBBBBBBB");
    win_show(a, 1, 0);  // appearing again: on top
    EXPECT_EQ(cells(5, 5, 15), "AAAAAAAAAABBBBB");
    win_show(b, 0, 0);
    // The columns b had covered show a's text again, so overlapping windows do not damage each
    // other's contents.
    EXPECT_EQ(cells(5, 5, 15), "AAAAAAAAAA     ");
}

TEST(Windows, CurrentWindowAskingMakingAndClosing) {
    Harness h;
    // The argument -1 only asks which window is current, and the answer is also -1 when there is
    // none.
    EXPECT_EQ(win_current(-1), -1);
    int a = win_create(2, 5, 0, 1);
    // The last argument of win_create makes a window current at once, even though it is still
    // hidden.
    EXPECT_EQ(win_current(-1), a);
    int b = win_create(2, 5, 0, 0);
    EXPECT_EQ(win_current(-1), a);
    win_show(a, 1, 0);
    win_show(b, 1, 0);
    EXPECT_EQ(win_current(b), a);  // returns the previous one
    EXPECT_EQ(win_current(-1), b);
    int c = win_create(2, 5, 0, 1);  // current but hidden
    EXPECT_EQ(win_close(c), 1);
    EXPECT_EQ(win_current(-1), b);  // c was current: the topmost visible one follows
    // a lies under b, so making it current separates the two ideas: closing a then has to hand
    // over to b, the visible window that remains.
    win_current(a);
    win_close(a);
    EXPECT_EQ(win_current(-1), b);
    // The closing order is now c, a, b. The next win_create returns a's handle, so reuse follows
    // neither the first nor the last one closed.
    win_close(b);
    EXPECT_EQ(win_current(-1), -1);
    // Handles are reused after close.
    EXPECT_EQ(win_create(1, 1, 0, 0), a);
}

TEST(Windows, BadHandlesAndArgumentsFailWithoutHarm) {
    Harness h;
    int w = win_create(2, 5, 0, 0);
    int closed = win_create(2, 5, 0, 0);
    win_close(closed);
    // These cover a negative number, the value that means "ask" to win_current, a handle that was
    // valid until its window was closed, and one far beyond any created here.
    for (int bad : {-5, -1, closed, 999}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(win_set_view(bad, 1, 1, 0, 0), 0);
        EXPECT_EQ(win_place(bad, 0, 0), 0);
        EXPECT_EQ(win_set_border(bad, 0, BORDER_SINGLE), 0);
        EXPECT_EQ(win_set_title(bad, 0, "x"), 0);
        EXPECT_EQ(win_show(bad, 1, 1), 0);
        EXPECT_EQ(win_activate(bad), 0);
        EXPECT_EQ(win_clear(bad), 0);
        EXPECT_EQ(win_cursor(bad, 1), 0);
        EXPECT_EQ(win_wrap(bad, 1), 0);
        EXPECT_EQ(win_goto(bad, 0, 0), 0);
        EXPECT_EQ(win_puts_at(bad, 0, 0, "x"), 0);
        EXPECT_EQ(win_puts_attr(bad, 0, 0, 1, "x"), 0);
        EXPECT_EQ(win_putc_at(bad, 0, 0, 'x'), 0);
        EXPECT_EQ(win_putc_attr(bad, 0, 0, 1, 'x'), 0);
        EXPECT_EQ(win_printf_at(bad, 0, 0, "%d", 1), 0);
        EXPECT_EQ(win_puts(bad, "x"), 0);
        EXPECT_EQ(win_printf(bad, "%d", 1), 0);
        EXPECT_EQ(win_close(bad), 0);
        // -1 is left out because win_current takes it as a question, not as a bad handle.
        if (bad != -1) { EXPECT_EQ(win_current(bad), -1); }
    }
    EXPECT_LT(win_create(0, 5, 0, 0), 0);
    EXPECT_LT(win_create(5, -1, 0, 0), 0);
    // Slots run from 0 to 255, so 256 is the first one refused. The same limit applies to
    // scr_set_attr below.
    EXPECT_LT(win_create(5, 5, 256, 0), 0);
    // This would be 10,000,000,000 cells, more than a 32-bit int can count, so a plain int product
    // of the two sizes could not be relied on to refuse it.
    EXPECT_LT(win_create(100000, 100000, 0, 0), 0);
    EXPECT_EQ(win_set_border(w, 0, 7), 0);
    EXPECT_EQ(win_set_border(w, 300, BORDER_SINGLE), 0);
    EXPECT_EQ(win_puts_attr(w, 0, 0, -1, "x"), 0);
    EXPECT_EQ(win_puts_at(w, 0, 0, nullptr), 0);
    // The window has rows 0 and 1, so row 2 is the first one outside.
    EXPECT_EQ(win_goto(w, 2, 0), 0);
    EXPECT_EQ(scr_set_attr(256, 1), 0);
    // A bad slot reads as 0, which differs from the 0x07 of a slot that was never set.
    EXPECT_EQ(scr_get_attr(-1), 0);
}

TEST(Windows, OutputAtAPlaceClipsAtTheEdges) {
    struct Case {
        int row, col;
        const char* text;
        int result;
        const char* row0;  // the window's row 0 afterwards (or row 1 for row 1)
    };
    // The result is 1 when the text lands at least partly inside, and also for an empty text at a
    // valid place. From column -2, "abcd" loses its first two characters and "cd" lands at column
    // 0. From column -3, "abc" ends just before the window, so the result is 0. "xyz" at column 5
    // shows only x, as the rest does not run on to another row.
    const std::vector<Case> cases = {
        {0, 0, "abc", 1, "abc   "},  {0, 4, "abcdef", 1, "    ab"}, {0, -2, "abcd", 1, "cd    "},
        {0, 6, "abc", 0, "      "},  {0, -3, "abc", 0, "      "},   {2, 0, "abc", 0, "      "},
        {-1, 0, "abc", 0, "      "}, {0, 2, "", 1, "      "},       {1, 5, "xyz", 1, "     x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.row) + "," + std::to_string(c.col));
        Harness h;
        int w = win_create(2, 6, 0, 0);
        win_show(w, 1, 0);
        EXPECT_EQ(win_puts_at(w, c.row, c.col, c.text), c.result);
        // For a row outside the window this looks at row 0, which must have stayed blank.
        EXPECT_EQ(cells(c.row == 1 ? 1 : 0, 0, 6), c.row0);
    }
}

TEST(Windows, TextTakesTheSlotAttributeAtWriteTimeAndByteZeroShowsBlank) {
    Harness h;
    scr_set_attr(5, 0x1E);
    int w = win_create(1, 10, 0, 0);
    win_show(w, 1, 0);
    win_puts_attr(w, 0, 0, 5, "ab");
    // The zero byte is shown as a blank but still takes the attribute of slot 5.
    win_putc_attr(w, 0, 2, 5, 0);
    // Bytes above 0x7F reach the screen unchanged.
    win_putc_at(w, 0, 3, 0xDB);
    // A cell stores the attribute itself, not the slot number, so changing the slot now must leave
    // the cells already written at 0x1E.
    scr_set_attr(5, 0x70);
    EXPECT_EQ(attr_at(0, 0), 0x1E);
    EXPECT_EQ(attr_at(0, 2), 0x1E);
    EXPECT_EQ(cells(0, 0, 4), "ab \xDB");
    EXPECT_EQ(win_printf_at(w, 0, 4, "%03d|%s", 7, "x"), 1);
    EXPECT_EQ(cells(0, 4, 6), "007|x ");
}

TEST(Windows, PutsAtTheCursorBreaksLinesWrapsAndScrolls) {
    struct Case {
        bool wrap;
        std::vector<std::string> pieces;
        std::vector<std::string> rows;  // the 3 rows of a 3 x 6 window
    };
    // CR, LF and the pair CR LF each make a single line break. With wrap on, 21 characters fill
    // rows of 6, 6, 6 and 3. The fourth row forces a scroll, so "123456" is lost and "789012"
    // becomes the top row. Without wrap the characters past column 5 are dropped until the next
    // break.
    const std::vector<Case> cases = {
        {false, {"ab\ncd"}, {"ab    ", "cd    ", "      "}},
        {false, {"ab\rcd"}, {"ab    ", "cd    ", "      "}},
        {false, {"ab\r\ncd"}, {"ab    ", "cd    ", "      "}},
        {false, {"ab\n\ncd"}, {"ab    ", "      ", "cd    "}},
        {false, {"abcdefgh\nx"}, {"abcdef", "x     ", "      "}},  // clipped without wrap
        {true, {"abcdefgh"}, {"abcdef", "gh    ", "      "}},
        {false, {"1\n2\n3\n4"}, {"2     ", "3     ", "4     "}},  // scrolled up one row
        {true, {"123456789012345678901"}, {"789012", "345678", "901   "}},
        {false, {"ab", "cd\n", "e"}, {"abcd  ", "e     ", "      "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pieces[0]);
        Harness h;
        int w = win_create(3, 6, 0, 0);
        win_show(w, 1, 0);
        win_wrap(w, c.wrap ? 1 : 0);
        // The cursor stays where the previous piece ended: "ab" then "cd\n" gives "abcd", and "e"
        // starts the next row.
        for (const auto& p : c.pieces) EXPECT_EQ(win_puts(w, p.c_str()), 1);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(cells(r, 0, 6), c.rows[r]) << "row " << r;
    }
}

TEST(Windows, ClearFillsInTheSlotAndHomesTheCursor) {
    Harness h;
    scr_set_attr(3, 0x2A);
    int w = win_create(2, 4, 3, 0);
    win_show(w, 1, 0);
    // This leaves the cursor on row 1, so the "Z" written after the clear reaches row 0 only if
    // win_clear moved the cursor home.
    win_puts(w, "abcd\nef");
    win_clear(w);
    win_puts(w, "Z");
    EXPECT_EQ(cells(0, 0, 4), "Z   ");
    EXPECT_EQ(cells(1, 0, 4), "    ");
    EXPECT_EQ(attr_at(1, 3), 0x2A);
}

TEST(Windows, ViewShowsPartOfTheBufferAtThePlace) {
    Harness h;
    int w = win_create(10, 20, 0, 0);
    for (int r = 0; r < 10; ++r) win_printf_at(w, r, 0, "row%d....+....1....", r);
    // The arguments are the view's rows and columns, then the first buffer row and column it
    // shows. Starting at row 4, column 2, the text "row4...." is seen from its w onwards.
    win_set_view(w, 3, 5, 4, 2);
    win_place(w, 10, 30);
    win_show(w, 1, 0);
    EXPECT_EQ(cells(10, 30, 5), "w4...");
    EXPECT_EQ(cells(12, 30, 5), "w6...");
    // Row 13 lies just below the three-row view and column 35 just right of its five columns. Both
    // stay blank although the buffer holds text there.
    EXPECT_EQ(cells(13, 30, 5), "     ");
    EXPECT_EQ(ch_at(10, 35), ' ');
    // A view beyond the buffer is kept inside it.
    win_set_view(w, 3, 5, 9, 0);
    // A view of 3 rows in a buffer of 10 can start no lower than row 7, so the requested 9 becomes
    // 7.
    EXPECT_EQ(cells(10, 30, 5), "row7.");
}

TEST(Windows, CursorShowsOnlyForTheCurrentWindowWithItsCursorOn) {
    Harness h;
    int w = win_create(5, 10, 0, 1);
    win_place(w, 3, 7);
    win_show(w, 1, 1);
    // The position is set while the cursor is still off, and it must be kept until the cursor is
    // turned on.
    win_goto(w, 2, 4);
    EXPECT_FALSE(kit_screen().cursor_on);
    win_cursor(w, 1);
    const Screen& s = kit_screen();
    EXPECT_TRUE(s.cursor_on);
    // Screen position is the window's place plus the cursor's place in it: row 3 + 2 = 5, column 7
    // + 4 = 11.
    EXPECT_EQ(s.cursor_row, 5);
    EXPECT_EQ(s.cursor_col, 11);
    int other = win_create(1, 1, 0, 1);
    win_show(other, 1, 1);
    // The new current window has its own cursor off, and w's setting no longer counts although w
    // is still shown.
    EXPECT_FALSE(kit_screen().cursor_on);
}

// Counts the calls that should put the terminal back, so a test can tell one shutdown from none or
// several.
class CountingBackend : public HeadlessBackend {
public:
    int shutdowns = 0;
    void shutdown() override { ++shutdowns; }
};

TEST(Screen, ExitPutsTheTerminalBackAndThrowsTheCode) {
    Harness h;
    CountingBackend b;
    kit_set_backend(&b);
    // The exception is caught by hand so that the code it carries can be checked. If scr_exit
    // returned, FAIL would report it.
    try {
        scr_exit(3);
        FAIL() << "scr_exit returned";
    } catch (const ProgramExit& e) { EXPECT_EQ(e.code, 3); }
    EXPECT_EQ(b.shutdowns, 1);
    // b is destroyed before h, so the kit must stop pointing at it before the test ends.
    kit_set_backend(&h.backend);
}

TEST(Screen, KeysComeFromTheScriptWithTheScreenAndBeepsRecorded) {
    Harness h;
    int w = win_create(1, 5, 0, 0);
    win_show(w, 1, 0);
    win_puts_at(w, 0, 0, "one");
    h.key('a').key(KEY_F10);
    EXPECT_EQ(key_read(), 'a');
    win_puts_at(w, 0, 0, "two");
    scr_beep();
    EXPECT_EQ(key_read(), KEY_F10);
    // The third read finds the script empty. It throws without storing a screen, so two screens
    // remain.
    EXPECT_THROW(key_read(), KeysExhausted);
    ASSERT_EQ(h.backend.screens_at_keys().size(), 2u);
    EXPECT_EQ(h.backend.screens_at_keys()[0].row_text(0).substr(0, 3), "one");
    EXPECT_EQ(h.backend.screens_at_keys()[1].row_text(0).substr(0, 3), "two");
    // No beep had sounded when the first key was read, and one had by the second.
    EXPECT_EQ(h.backend.beeps_at_keys(), (std::vector<int>{0, 1}));
    EXPECT_EQ(scr_is_colour(), 1);
}

TEST(Screen, WithoutABackendKeysFailLoudly) {
    Harness h;
    kit_set_backend(nullptr);
    EXPECT_THROW(key_read(), std::runtime_error);
    scr_beep();  // no bell, no crash
    // Puts the harness's own backend back in place before h is destroyed.
    kit_set_backend(&h.backend);
}

TEST(Screen, ResetLeavesEverySlotAtLightGreyAndNoWindows) {
    Harness h;
    scr_set_attr(17, 0x1F);
    int w = win_create(2, 2, 0, 1);
    win_show(w, 1, 1);
    kit_reset();
    // Slot 17 was changed above and has to return to 0x07. Slots 0 and 255 are the two ends of the
    // range.
    for (int slot : {0, 17, 21, 255}) EXPECT_EQ(scr_get_attr(slot), 0x07);
    EXPECT_EQ(win_current(-1), -1);
    // A handle from before the reset is refused like that of a closed window.
    EXPECT_EQ(win_show(w, 1, 1), 0);
    EXPECT_EQ(kit_screen().row_text(0), std::string(80, ' '));
}

}  // namespace
