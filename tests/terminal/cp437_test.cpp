// The code page 437 <-> Unicode table of the terminal backend.
#include <gtest/gtest.h>

#include "screen/terminal_ncurses.h"

TEST(Cp437, EveryByteButNulComesBackFromItsGlyph) {
    // 0x00 is shown as a blank, so its glyph comes back as 0x20.
    EXPECT_EQ(cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
    for (int b = 0x01; b < 0x100; ++b) {
        const char32_t u = cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_EQ(unicode_to_cp437(u), b) << "byte 0x" << std::hex << b << " glyph U+" << uint32_t(u);
    }
}

TEST(Cp437, GlyphsTheProgramDrawsWith) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        // the arrows of the form key line
        {24, U'↑'},
        {25, U'↓'},
        {26, U'→'},
        {27, U'←'},
        {18, U'↕'},
        // single and double borders: horizontal, vertical, corners clockwise
        {0xC4, U'─'},
        {0xB3, U'│'},
        {0xDA, U'┌'},
        {0xBF, U'┐'},
        {0xD9, U'┘'},
        {0xC0, U'└'},
        {0xCD, U'═'},
        {0xBA, U'║'},
        {0xC9, U'╔'},
        {0xBB, U'╗'},
        {0xBC, U'╝'},
        {0xC8, U'╚'},
        // plain ASCII is itself; a few of the upper half
        {'A', U'A'},
        {'~', U'~'},
        {0x7F, U'⌂'},
        {0x82, U'é'},
        {0x9C, U'£'},
        {0xE1, U'ß'},
        {0xE6, U'µ'},
        {0xF8, U'°'},
        {0xF1, U'±'},
        {0xDB, U'█'},
        {0xB0, U'░'},
        {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_to_unicode(c.byte), c.glyph) << "byte 0x" << std::hex << int(c.byte);
        EXPECT_EQ(unicode_to_cp437(c.glyph), c.byte) << "byte 0x" << std::hex << int(c.byte);
    }
}

TEST(Cp437, LookAlikesAndCharactersWithoutAByte) {
    struct Case {
        char32_t u;
        int byte;
    };
    const Case cases[] = {
        {U'β', 0xE1}, {U'μ', 0xE6}, {U'Ω', 0xEA}, {U'\u2126', 0xEA}, {U'∅', 0xED}, {U'∈', 0xEE},   {U'€', -1},
        {U'ą', -1},   {U'中', -1},  {U'\t', -1},  {U'\n', -1},       {0x1B, -1},   {0x10FFFF, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode_to_cp437(c.u), c.byte) << "U+" << std::hex << uint32_t(c.u);
}
