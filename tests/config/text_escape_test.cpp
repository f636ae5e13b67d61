// Text from outside shown escaped: what a terminal would act on and what is
// not UTF-8 become \xHH escapes whose bytes can be read back, and a table
// cuts a long name between characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_escape.h"

TEST(TextEscape, ControlBytesAndBytesThatAreNotUtf8BecomeEscapes) {
    struct Case {
        std::string text, control, name;
    };
    const Case cases[] = {
        {"plain/path.dat", "plain/path.dat", "plain/path.dat"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb"},
        {"a\nb\x1b[2J\x7f", "a\\x0ab\\x1b[2J\\x7f", "a\\x0ab\\x1b[2J\\x7f"},
        {"\xff\xfe latin-1 \xe9t\xe9", "\\xff\\xfe latin-1 \\xe9t\\xe9", "\\xff\\xfe latin-1 \\xe9t\\xe9"},
        {"cut \xe2\x82", "cut \\xe2\\x82", "cut \\xe2\\x82"},  // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80", "surrogate \\xed\\xa0\\x80"},
        {"C1 \xc2\x9b", "C1 \\xc2\\x9b", "C1 \\xc2\\x9b"},
        {"back\\slash", "back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escape_control(c.text), c.control);
        EXPECT_EQ(shown_name(c.text), c.name);
        EXPECT_EQ(escape_control(c.control), c.control) << "a shown text stays as it is";
    }
}

TEST(TextEscape, ATableCutsALongNameBetweenCharacters) {
    EXPECT_EQ(cut_shown("short.dat", 48), "short.dat");
    const std::string huge = std::string(10000, 'n') + "-van12.dat";
    const std::string cut = cut_shown(huge, 48);
    EXPECT_EQ(cut.size(), 48u);
    EXPECT_EQ(cut.substr(0, 15), std::string(15, 'n'));
    EXPECT_EQ(cut.substr(15, 3), "...");
    EXPECT_EQ(cut.substr(cut.size() - 10), "-van12.dat");
    // Characters of more than one byte are kept whole, each one column.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
    const std::string cutWide = cut_shown(wide, 10);
    EXPECT_EQ(cutWide, "\xc3\xa9\xc3\xa9...\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}
