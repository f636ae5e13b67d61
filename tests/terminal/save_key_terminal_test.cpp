// The save key F7 in the channel form of the real program on a real
// terminal: saved under a new name, the form goes on one field back (the
// save hands it Left), and the first key typed after it, Right, reaches the
// form: the value typed next lands in the field F7 was pressed in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tmux_session.h"

TEST(SaveKeyOnATerminal, TheFirstKeyAfterASaveUnderANewNameReachesTheForm) {
    REQUIRE_TMUX();
    ScratchDir dir;
    const std::string make =
        std::string(ZEPRAD_BINARY) + " read --demo -o " + shell_quote(dir.path + "/DEMO.DAT") + " --no-history -q";
    ASSERT_EQ(std::system(make.c_str()), 0);
    TmuxSession s(80, 25, {ZEPRAD_BINARY}, dir.path);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.wait_for("press any key")) << s.capture();
    s.send({"-l", "x"});
    ASSERT_TRUE(s.wait_for(" load a file ")) << s.capture();
    s.send({"Enter"});
    ASSERT_TRUE(s.wait_for("Enter filename: ")) << s.capture();
    s.send({"F3"});
    s.send({"-l", "DEMO.DAT"});
    s.send({"Enter"});
    ASSERT_TRUE(s.wait_for("file has been successfully read")) << s.capture();
    s.send({"Enter"});
    s.send({"Right", "Right"});
    ASSERT_TRUE(s.wait_for(" - channel ")) << s.capture();
    s.send({"Down", "Down", "Enter"});
    ASSERT_TRUE(s.wait_for("< CHANNEL DATA >")) << s.capture();
    // Channel 1's receive tone (the third field, screen column 39 of row 5),
    // then the save.
    s.send({"Right", "Right"});
    const std::string tone = "39,5";
    ASSERT_TRUE(s.wait_until([&](const std::string&) { return s.display("#{cursor_x},#{cursor_y}") == tone; }))
        << s.display("#{cursor_x},#{cursor_y}");
    s.send({"F7"});
    ASSERT_TRUE(s.wait_for("Enter filename: ")) << s.capture();
    s.send({"F3"});
    s.send({"-l", "NEW.DAT"});
    s.send({"Enter"});
    ASSERT_TRUE(s.wait_until([&](const std::string& screen) {
        return screen.find("Enter filename: ") == std::string::npos;
    })) << s.capture();
    s.send({"Right"});
    EXPECT_TRUE(s.wait_until([&](const std::string&) { return s.display("#{cursor_x},#{cursor_y}") == tone; }, 5000))
        << s.display("#{cursor_x},#{cursor_y}") << " not " << tone;
    s.send({"-l", "100.0"});
    s.send({"Enter"});
    EXPECT_TRUE(s.wait_for("162.025      157.425      100.0     103.5")) << s.capture();
    struct stat st {};
    EXPECT_EQ(::stat((dir.path + "/NEW.DAT").c_str(), &st), 0);
}
