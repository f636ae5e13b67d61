// The program from start-up to exit, through the headless screen.
#include <gtest/gtest.h>

#include <cstring>

#include "config/record.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "ui_services/message.h"
#include "platform/options.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

TEST(Startup, BannerTextsStandAtTheirPlacesAndWaitForAKey) {
    Harness h2;
    h2.key('x').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h2.run(), 0);
    const auto& screens = h2.backend.screens_at_keys();
    ASSERT_GE(screens.size(), 1u);
    const Screen& banner = screens[0];
    // Banner window at row 1, column 12 with a border: text row 2 -> screen
    // row 3, column 5 -> screen column 17.
    EXPECT_EQ(banner.row_text(3).substr(17, 40), "        V400 Radio Programmer           ");
    EXPECT_EQ(banner.row_text(7).substr(17, 40), "       Version 3.02   May 1991          ");
    // Message window at row 22, column 1: ".. press any key .." on its row 1,
    // column 29.
    EXPECT_EQ(banner.row_text(23).substr(30, 19), ".. press any key ..");
}

TEST(Startup, EscThenEnterEndsTheProgramWithStatusZero) {
    Harness h;
    h.key('x').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.backend.keys_left(), 0u);
}

TEST(Startup, ExitFromTheQuitMenu) {
    Harness h;
    // banner key; bar starts on Disk: Left wraps to Quit; Enter on exit
    h.key('x').key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run(), 0);
}

TEST(Startup, ConfigurationIsTheDefaultOne) {
    Harness h;
    h.start();
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_STREQ(RadioData.modelName, "");
    EXPECT_EQ(RadioData.channelCount, 1);
    EXPECT_STREQ(RadioData.controlHeadName, "STANDARD");
}

// Command-line options: --help and --version answer on standard output and
// end at once; anything unknown or a missing value gives the usage on
// standard error and status 2, before the screen is touched.
TEST(Startup, CommandLineOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the start of standard output
        bool usageOnStderr;
    };
    // The version is the project's version of the build, on a line of its own.
    const std::string version = std::string("zeprad ") + ZEPRAD_PROJECT_VERSION + "\n";
    const Case cases[] = {
        {{"--help"}, 0, "Usage: zeprad [OPTION]...", false},
        {{"--version"}, 0, version.c_str(), false},
        {{"--com1=/dev/ttyUSB0", "--help"}, 0, "Usage: zeprad", false},
        {{"--bogus"}, 2, "", true},
        {{"radio.dat"}, 2, "", true},
        {{"-h"}, 2, "", true},
        {{"--com1"}, 2, "", true},
        {{"--com2="}, 2, "", true},
        {{"--printer="}, 2, "", true},
        {{"--demo=yes"}, 2, "", true},
        {{"--help=1"}, 2, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Harness h;
        h.key('x');
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = h.run(c.args);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        EXPECT_EQ(err.find("Usage: zeprad") != std::string::npos, c.usageOnStderr) << err;
        EXPECT_EQ(h.backend.keys_left(), 1u) << "the program started";
    }
    // Options that only name devices leave the program as the Parts describe it.
    Harness h;
    h.key('x').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run({"--com1", "/dev/ttyUSB0", "--com2=/dev/ttyUSB1", "--printer", "report.txt"}), 0);
    EXPECT_EQ(program_options().com1, "/dev/ttyUSB0");
    EXPECT_EQ(program_options().com2, "/dev/ttyUSB1");
    EXPECT_EQ(program_options().printer, "report.txt");
}

struct ColourCase {
    const char* name;
    bool colour;
    std::string file;  // empty: no file
    bool has_file;
    short expected[8];
};

class ColourFile : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourFile, LoadsTheSlots) {
    const ColourCase& c = GetParam();
    Harness h(c.colour);
    if (c.has_file) h.write_file("ZEPRAD.CNF", c.file);
    h.start();
    const int slots[8] = {17, 18, 19, 20, 23, 24, 21, 22};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(colour_table()[i], c.expected[i]) << "entry " << i;
        EXPECT_EQ(scr_get_attr(slots[i]), c.expected[i] & 0xFF) << "slot " << slots[i];
    }
}

std::string words(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColourFile,
    ::testing::Values(
        ColourCase{"none_mono", false, "", false, {7, 7, 7, 7, 7, 7, 112, 7}},
        ColourCase{"none_colour", true, "", false, {15, 15, 15, 15, 15, 15, 112, 15}},
        ColourCase{"four_bytes", true, words({0x1E, 0x13}), true, {0x1E, 0x13, 0, 0, 0, 0, 0, 0}},
        ColourCase{
            "sixteen_bytes", false, words({1, 2, 3, 4, 5, 6, 0x70, 0x4F}), true, {1, 2, 3, 4, 5, 6, 0x70, 0x4F}}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> edit_items() {
    std::vector<std::string> out;
    std::vector<MenuTitle> bar = build_main_menu();
    for (const auto& item : bar[2].items) out.push_back(item.text);
    return out;
}

TEST(MainMenu, DefaultConfigurationShowsOnlyTheRadioItems) {
    Harness h;
    h.start();
    EXPECT_EQ(edit_items(),
              (std::vector<std::string>{" RADIO   - specifications ", "         - options", "         - channel"}));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(movable_menu_codes()[i], -1) << i;
}

TEST(MainMenu, EnhancedHeadWithGroupsShowsMemoryAndGroupItems) {
    Harness h;
    h.start();
    std::strcpy(RadioData.controlHeadName, "ENHANCED");
    RadioData.controlHead = 1;
    RadioData.groupCount = 2;
    EXPECT_EQ(edit_items(), (std::vector<std::string>{" RADIO   - specifications ", "         - options",
                                                      "         - channel", "         - memory", " GROUP   - options",
                                                      "         - membership ", "         - parameters "}));
    const int16_t expected[7] = {304, 305, 306, 307, -1, -1, -1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(movable_menu_codes()[i], expected[i]) << i;
}

TEST(MainMenu, SelcallItemsTakeTheLowCodesWithoutMemoryAndGroups) {
    Harness h;
    h.start();
    RadioData.selcallActive = 1;
    EXPECT_EQ(edit_items().size(), 6u);
    const int16_t expected[7] = {-1, -1, -1, -1, 304, 305, 306};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(movable_menu_codes()[i], expected[i]) << i;
}

TEST(MainMenu, EditPullDownOnTheScreenFollowsTheData) {
    Harness h;
    // banner, Right Right to Edit, look, Esc, Enter (exit)
    h.key('x').key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run(), 0);
    const auto& screens = h.backend.screens_at_keys();
    ASSERT_GE(screens.size(), 4u);
    std::string edit = screens[3].text();
    EXPECT_NE(edit.find(" RADIO   - specifications "), std::string::npos);
    EXPECT_NE(edit.find("- channel"), std::string::npos);
    EXPECT_EQ(edit.find("- memory"), std::string::npos);
    EXPECT_EQ(edit.find("GROUP"), std::string::npos);
    // menu bar titles on row 0
    std::string bar = screens[3].row_text(0);
    for (const char* t : {" Disk ", " Radio ", " Edit ", " Utility ", " Quit "})
        EXPECT_NE(bar.find(t), std::string::npos) << t;
}

TEST(MainMenu, ChannelWithoutAModelIsRefused) {
    Harness h;
    // banner, Edit / channel, the message's key wait, Esc, Enter
    h.key('x').key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE, 2).key(KEY_ENTER_CODE);
    h.key(' ').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run(), 0);
    EXPECT_TRUE(h.ever_showed("Error, Radio model has not been selected.")) << h.screen();
    EXPECT_EQ(h.beeps(), 1);
}

TEST(MainMenu, MenuReopensOnTheItemJustChosen) {
    Harness h;
    // banner; Edit / channel (refused), key wait; the menu reopens on Edit /
    // channel: Enter chooses it again (refused again), key wait; Esc, Enter.
    h.key('x').key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE).key(KEY_DOWN_CODE);
    h.key(KEY_ENTER_CODE).key(' ').key(KEY_ENTER_CODE).key(' ');
    h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run(), 0);
    EXPECT_EQ(h.beeps(), 2);
}

// Commands that need data set up first run inside call() after start().
TEST(MainMenu, ProgramRadioWithGroupsButNoMembershipIsRefusedBeforeValidation) {
    Harness h;
    h.start();
    RadioData.groupCount = 1;
    cfg.groupMembersSpecified = 0;
    // Radio / program radio, key wait, then leave
    h.key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE).key(' ');
    h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_TRUE(h.call([] { main_menu_loop(); }));
    EXPECT_TRUE(h.ever_showed("Error, Group member not specified"));
    EXPECT_FALSE(h.ever_showed("Validating all data..."));
    EXPECT_EQ(h.beeps(), 1);
}

struct MovableRefusal {
    const char* name;
    int groups;
    int16_t membersSpecified;
    int selcall;
    int downs;  // Down presses in the Edit list from "specifications"
    const char* message;
};

class MovableItemRefusal : public ::testing::TestWithParam<MovableRefusal> {};

TEST_P(MovableItemRefusal, RefusesWithItsMessage) {
    const MovableRefusal& r = GetParam();
    Harness h;
    h.start();
    RadioData.groupCount = static_cast<int16_t>(r.groups);
    cfg.groupMembersSpecified = r.membersSpecified;
    RadioData.selcallActive = static_cast<int16_t>(r.selcall);
    h.key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE, r.downs).key(KEY_ENTER_CODE);
    h.key(' ').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_TRUE(h.call([] { main_menu_loop(); }));
    EXPECT_TRUE(h.ever_showed(r.message));
    EXPECT_EQ(h.beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MovableItemRefusal,
                         ::testing::Values(MovableRefusal{"group_parameters_without_members", 2, 0, 0, 5,
                                                          "Error, Voting group has no channel member"},
                                           // a damaged file can hold 2: the items show, the command refuses
                                           MovableRefusal{"selcall_setup_with_flag_two", 0, 0, 2, 3,
                                                          "Error, Selcall not activated in radio specifications"},
                                           MovableRefusal{"selcall_parameters_with_flag_two", 0, 0, 2, 5,
                                                          "Error, Selcall not activated in radio specifications"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainMenu, ClearNewResetsTheConfiguration) {
    Harness h;
    h.start();
    std::strcpy(RadioData.modelName, "V460");
    cfg.selectedModel = 1;
    RadioData.channelCount = 12;
    RadioData.reservedBlock[0] = 0x5A;
    // Utility / clear/new, then leave
    h.key(KEY_LEFT_CODE).key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);
    h.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_TRUE(h.call([] { main_menu_loop(); }));
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_STREQ(RadioData.modelName, "");
    EXPECT_EQ(RadioData.channelCount, 1);
    EXPECT_EQ(RadioData.reservedBlock[0], 0x5A);
    EXPECT_EQ(h.beeps(), 0);
}

}  // namespace
