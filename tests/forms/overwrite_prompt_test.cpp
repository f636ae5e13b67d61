// The overwrite question of the file dialogue waits for its answer with the
// cursor right after the question.
#include <gtest/gtest.h>

#include <string>

#include "config/files.h"
#include "forms/file_dialog.h"
#include "screen/kit.h"
#include "support/harness.h"

TEST(OverwriteQuestion, CursorStandsAfterTheQuestion) {
    const std::string question = "file already exists, overwrite ?  y/n : ";
    Harness h;
    h.start();
    h.write_file("old.dat", "old");
    h.key(KEY_F3).type("old.dat").key(KEY_ENTER_CODE).key('n').key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(2), 0); }));
    const auto& screens = h.backend.screens_at_keys();
    ASSERT_GE(screens.size(), 2u);
    const Screen& s = screens[screens.size() - 2];  // when the answer was read
    const size_t at = s.row_text(22).find(question);
    ASSERT_NE(at, std::string::npos) << s.text();
    EXPECT_TRUE(s.cursor_on);
    EXPECT_EQ(s.cursor_row, 22);
    EXPECT_EQ(s.cursor_col, static_cast<int>(at + question.size()));
    EXPECT_EQ(h.read_file("old.dat"), "old");
}
