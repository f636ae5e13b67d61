// Placement rules of the message line. The message window's row 0 is screen
// row 22 and its column 0 is screen column 1.
#include <gtest/gtest.h>

#include <string>

#include "screen/kit.h"
#include "ui_services/message.h"
#include "support/harness.h"

namespace {

std::string message_row(const Screen& s, int r) { return s.row_text(22 + r).substr(1, 78); }

std::string at(int col, const std::string& text) {
    std::string row(78, ' ');
    row.replace(static_cast<size_t>(col), text.size(), text);
    return row;
}

const std::string PROMPT = ".. press any key ..";
const std::string TOO_LONG = "Message too long to be displayed";

struct WaitCase {
    const char* name;
    int wait;
    std::string text;
    std::string row0;
    std::string row1;
    bool waits;
};

class ShowMessage : public ::testing::TestWithParam<WaitCase> {};

TEST_P(ShowMessage, PlacesTheText) {
    const WaitCase& c = GetParam();
    Harness h;
    h.start();
    if (c.waits) h.key(' ');
    ASSERT_TRUE(h.call([&] { show_message(c.wait, "%s", c.text.c_str()); }));
    // A waiting message is read off the screen at its key; one without a
    // wait stays on the screen.
    const Screen& s = c.waits ? h.backend.screens_at_keys().back() : kit_screen();
    EXPECT_EQ(message_row(s, 0), c.row0);
    EXPECT_EQ(message_row(s, 1), c.row1);
    EXPECT_EQ(h.backend.keys_left(), 0u);
    if (c.waits) {  // hidden again after the key
        EXPECT_EQ(kit_screen().row_text(23).find(PROMPT), std::string::npos);
    }
}

std::string chars(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

std::string key_line() {
    std::string r0 = " F1 Help,  F3 clear field,  F5 print data,  F7 save data,  F10 entry complete";
    std::string r1 = " ENTER data,       ";
    r1 += "\x18 \x19 \x1a \x1b cursor,          \x12 page,        ESC to abort";
    return r0 + r1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowMessage,
    ::testing::Values(WaitCase{"wait_78_whole", 1, chars(78), chars(78), at(29, PROMPT), true},
                      WaitCase{"wait_79_too_long", 1, chars(79), at(23, TOO_LONG), at(29, PROMPT), true},
                      WaitCase{"nowait_10_centred", 0, "0123456789", at(34, "0123456789"), at(0, ""), false},
                      WaitCase{"nowait_148_two_rows", 0, key_line(), at(0, key_line().substr(0, 77)),
                               at(0, key_line().substr(77)), false},
                      WaitCase{"nowait_200_too_long_waits", 0, chars(200), at(23, TOO_LONG), at(29, PROMPT), true},
                      WaitCase{"wait_blank_only_prompt", 1, " ", at(0, ""), at(29, PROMPT), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowMessage, KeyLineIsOneHundredFortyEightCharacters) { EXPECT_EQ(key_line().size(), 148u); }

TEST(ShowMessage, WindowThatWasCurrentIsCurrentAgain) {
    Harness h;
    h.start();
    int w = win_create(5, 20, 17, 1);
    win_show(w, 1, 1);
    h.key(' ');
    ASSERT_TRUE(h.call([] { show_message(1, "Error, something"); }));
    EXPECT_EQ(win_current(-1), w);
}

TEST(PleaseWait, NoticeOpensAndClosesBackToTheWindow) {
    Harness h;
    h.start();
    int w = win_create(5, 20, 17, 1);
    win_show(w, 1, 1);
    please_wait();
    EXPECT_TRUE(please_wait_open());
    // row 8, column 15 with a double border; the text at row 1, column 3
    EXPECT_EQ(kit_screen().row_text(9).substr(18, 45), "Please wait till the form is entirely created");
    please_wait_close(w);
    EXPECT_FALSE(please_wait_open());
    EXPECT_EQ(win_current(-1), w);
    EXPECT_EQ(kit_screen().row_text(9).find("Please wait"), std::string::npos);
}

}  // namespace

namespace {

// A screen failure while a message is shown ends the program after a key,
// with a failure status (the message window does not exist here).
TEST(ShowMessage, ScreenFailureEndsTheProgramWithAFailureStatus) {
    Harness h;
    h.key(' ');
    int code = -1;
    try {
        show_message(1, "Error, anything");
    } catch (const ProgramExit& e) { code = e.code; }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(h.backend.keys_left(), 0u);
}

}  // namespace
