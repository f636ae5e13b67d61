// The file dialogue of the real program on a real terminal: names with an
// accented letter on disk, the cursor of the overwrite question, and the
// first key of a name typed in one burst with the key that ends a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace {

struct Dialog {
    explicit Dialog(const std::string& locale = "C.UTF-8")
        : session(80, 25, {ZEPRAD_BINARY, "--demo"}, dir.path, "tmux-256color", locale) {}
    ScratchDir dir;
    TmuxSession session;

    // Disk menu, item `down` (0 load, 1 save), the name field cleared.
    bool open(int down) {
        if (!session.ok() || !session.wait_for("press any key")) return false;
        session.send({"-l", "x"});
        if (!session.wait_for(" save a file ")) return false;
        for (int i = 0; i < down; ++i) session.send({"Down"});
        session.send({"Enter"});
        if (!session.wait_for("Enter filename: ")) return false;
        session.send({"F3"});
        return true;
    }
    bool exists(const std::string& name) const {
        struct stat st {};
        return ::stat((dir.path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
};

std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.emplace_back(1, c);
    return keys;
}

}  // namespace

TEST(DialogOnATerminal, AccentedNameIsSavedListedAndLoadedInUtf8) {
    REQUIRE_TMUX();
    Dialog d;
    ASSERT_TRUE(d.open(1)) << d.session.capture();
    d.session.send({"-l", "caf\u00E9.dat"});
    d.session.send({"Enter"});
    ASSERT_TRUE(d.session.wait_for(" load a file ")) << d.session.capture();
    EXPECT_TRUE(d.exists("caf\u00E9.dat"));
    // Load: the listing shows the name as it is spelt; loading it by that
    // name reads the file.
    d.session.send({"Up", "Enter"});
    ASSERT_TRUE(d.session.wait_for("Enter filename: ")) << d.session.capture();
    d.session.send({"F3"});
    d.session.send({"-l", "*.dat"});
    d.session.send({"Enter"});
    ASSERT_TRUE(d.session.wait_for("caf\u00E9.dat ")) << d.session.capture();
    d.session.send({"F3"});
    d.session.send({"-l", "caf\u00E9.dat"});
    d.session.send({"Enter"});
    EXPECT_TRUE(d.session.wait_for("Error, fail to read file")) << d.session.capture();  // no model yet
    EXPECT_EQ(d.session.capture().find("does not exist"), std::string::npos);
}

TEST(DialogOnATerminal, CursorAfterTheOverwriteQuestion) {
    REQUIRE_TMUX();
    Dialog d;
    std::ofstream(d.dir.path + "/old.dat") << "old";
    ASSERT_TRUE(d.open(1)) << d.session.capture();
    d.session.send({"-l", "old.dat"});
    d.session.send({"Enter"});
    ASSERT_TRUE(d.session.wait_for("file already exists, overwrite ?  y/n :")) << d.session.capture();
    // The message window's first text row is screen row 22 and its text
    // starts at screen column 1; the question stands centred from the
    // window's column 19 and is 40 characters long.
    EXPECT_TRUE(d.session.wait_until(
        [&](const std::string&) { return d.session.display("#{cursor_x},#{cursor_y}") == "60,22"; }, 5000))
        << d.session.display("#{cursor_x},#{cursor_y}");
    EXPECT_EQ(d.session.display("#{cursor_flag}"), "1");
}

TEST(DialogOnATerminal, FirstKeyOfANameTypedRightAfterTheKeyThatEndsAMessage) {
    REQUIRE_TMUX();
    for (const char* key : {"x", "Enter", "Escape", "Down", "F3"}) {
        SCOPED_TRACE(key);
        Dialog d;
        ASSERT_TRUE(d.open(0)) << d.session.capture();
        d.session.send({"-l", "a.dat"});
        d.session.send({"Enter"});
        ASSERT_TRUE(d.session.wait_for("Error, a.dat does not exist")) << d.session.capture();
        std::vector<std::string> burst{key};
        for (const std::string& k : keys_of("ch50.dat")) burst.push_back(k);
        burst.emplace_back("Enter");
        d.session.send(burst);
        EXPECT_TRUE(d.session.wait_for("Error, ch50.dat does not exist")) << d.session.capture();
    }
}
