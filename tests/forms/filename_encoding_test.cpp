// File names between the screen (code page 437) and the file system (the
// locale's encoding): the conversion by table, and the file dialogue end to
// end with real files in a scratch folder, in a UTF-8 and in the C locale.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/files.h"
#include "forms/file_dialog.h"
#include "config/layout.h"
#include "config/message_waits.h"
#include "config/record.h"
#include "forms/working.h"
#include "platform/filename_encoding.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// The calling thread works in `name` while the guard lives.
class InLocale {
public:
    explicit InLocale(const char* name) : loc_(newlocale(LC_CTYPE_MASK, name, nullptr)) {
        if (loc_ != nullptr) before_ = uselocale(loc_);
    }
    ~InLocale() {
        if (loc_ != nullptr) {
            uselocale(before_);
            freelocale(loc_);
        }
    }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
    bool ok() const { return loc_ != nullptr; }

private:
    locale_t loc_;
    locale_t before_ = nullptr;
};

const char* const UTF8 = "C.UTF-8";
const std::string STAND_IN(1, static_cast<char>(FILENAME_STAND_IN));

// Type a name into the prompt (clearing what the field showed) and Enter.
Harness& enter_name(Harness& h, const std::string& name) { return h.key(KEY_F3).type(name).key(KEY_ENTER_CODE); }

// A configuration that passes the tests of a loaded file.
void loadable_config() {
    std::strcpy(RadioData.modelName, "V460");
    RadioData.synthStepKHz = 6.25;
    RadioData.txTimerSec = 120;
    RadioData.channelCount = 3;
    std::strcpy(RadioData.controlHeadName, "ENHANCED");
    RadioData.controlHead = 1;
}

// A file under the raw name `native` holding a loadable configuration.
void make_data_file(Harness& h, const std::string& native) {
    loadable_config();
    auto image = encode_record(RadioData);
    h.write_file(native, std::string(image.begin(), image.end()));
}

}  // namespace

TEST(FilenameEncoding, BothWaysByTable) {
    struct Case {
        const char* locale;
        std::string cp437;                  // as typed
        std::optional<std::string> system;  // the file system's name, none: refused
    };
    const Case cases[] = {
        {UTF8, "radio-1.dat", "radio-1.dat"},
        {UTF8, "caf\x82.dat", "caf\xC3\xA9.dat"},
        {UTF8, "\x9C\xE1\xF8", "\xC2\xA3\xC3\x9F\xC2\xB0"},              // £ß°
        {UTF8, "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},  // ╔═╗
        {UTF8, "sub/\x94.dat", "sub/\xC3\xB6.dat"},
        {UTF8, "a" + STAND_IN + ".dat", std::nullopt},
        {"C", "radio-1.dat", "radio-1.dat"},
        {"C", "caf\x82.dat", std::nullopt},
        {"C", "\xB3", std::nullopt},
        {"C", "a" + STAND_IN, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.cp437));
        InLocale in(c.locale);
        ASSERT_TRUE(in.ok());
        EXPECT_EQ(filename_to_system(c.cp437), c.system);
        // What goes to the file system comes back as it was typed.
        if (c.system) { EXPECT_EQ(filename_from_system(*c.system), c.cp437); }
    }
}

TEST(FilenameEncoding, NamesCodePage437CannotShowGetTheStandIn) {
    struct Case {
        const char* locale;
        std::string system;
        std::string listed;
    };
    const Case cases[] = {
        {UTF8, "z\xC3\xA9.dat", "z\x82.dat"},
        {UTF8, "bad\xE9.dat", "bad" + STAND_IN + ".dat"},  // Latin-1 byte
        {UTF8, "\xE6\x97\xA5.dat", STAND_IN + ".dat"},     // no code page 437 glyph
        {UTF8, "\xE2\x82\xAC", STAND_IN},                  // euro sign
        {UTF8, "\xCE\xB2", STAND_IN},                      // beta: not the sharp s
        {UTF8, "\xE2\x96\xA0.dat", STAND_IN + ".dat"},     // the stand-in's own glyph
        {UTF8, "tab\there", "tab" + STAND_IN + "here"},    // control character
        {UTF8, "cut\xE2\x82", "cut" + STAND_IN + STAND_IN},
        {"C", "z\xC3\xA9.dat", "z" + STAND_IN + STAND_IN + ".dat"},
        {"C", "plain.dat", "plain.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.system));
        InLocale in(c.locale);
        ASSERT_TRUE(in.ok());
        const std::string listed = filename_from_system(c.system);
        EXPECT_EQ(listed, c.listed);
        // A listed name with a stand-in reaches no file.
        if (listed.find(STAND_IN) != std::string::npos) { EXPECT_EQ(filename_to_system(listed), std::nullopt); }
    }
}

// ---------------------------------------------------------------- the dialogue

TEST(FilenameDialog, SaveGoesToTheFileSystemInTheLocalesEncoding) {
    struct Case {
        const char* locale;
        std::string typed;
        std::string file;  // the name on disk; empty: refused
    };
    const Case cases[] = {
        {UTF8, "caf\x82.dat", "caf\xC3\xA9.dat"},
        {UTF8,
         "\x9C"
         "5.dat",
         "\xC2\xA3"
         "5.dat"},
        {UTF8, "a" + STAND_IN + ".dat", ""},
        {"C", "caf\x82.dat", ""},
        {"C", "plain.dat", "plain.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.typed));
        InLocale in(c.locale);
        Harness h;
        h.start();
        enter_name(h, c.typed);
        if (c.file.empty()) h.key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(2); }));
        if (c.file.empty()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"Error, Illegal character used in filename.", 1}}));
            EXPECT_FALSE(h.file_exists("caf\x82.dat"));
            EXPECT_FALSE(h.file_exists("a" + STAND_IN + ".dat"));
        } else {
            EXPECT_EQ(result, 1);
            ASSERT_TRUE(h.file_exists(c.file));
            auto image = encode_record(RadioData);
            EXPECT_EQ(h.read_file(c.file), std::string(image.begin(), image.end()));
            EXPECT_FALSE(h.file_exists(c.typed) && c.typed != c.file);
        }
    }
}

TEST(FilenameDialog, ListedNamesAreShownAsTheyAreSpelt) {
    struct Case {
        const char* locale;
        std::string file;    // on disk
        std::string listed;  // in the directory window
    };
    const Case cases[] = {
        {UTF8, "z\xC3\xA9.dat", "z\x82.dat"},
        {UTF8, "bad\xE9.dat", "bad" + STAND_IN + ".dat"},
        {UTF8, "\xE6\x97\xA5.dat", STAND_IN + ".dat"},
        {"C", "z\xC3\xA9.dat", "z" + STAND_IN + STAND_IN + ".dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.file));
        InLocale in(c.locale);
        Harness h;
        h.start();
        h.write_file(c.file, "x");
        enter_name(h, "*.dat").key(KEY_ESC_CODE);
        ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(1), 0); }));
        const Screen& s = h.backend.screens_at_keys().back();
        EXPECT_EQ(trimmed(s.row_text(3).substr(7, 65)), c.listed) << s.text();
    }
}

// Loading the name as listed: a name both sides spell reaches its file; a
// name with a stand-in, or one the locale cannot spell, ends in the
// not-found message, also when a file of a look-alike name exists.
TEST(FilenameDialog, LoadFindsOnlyTheFileOfTheTypedName) {
    struct Case {
        const char* locale;
        std::vector<std::string> files;  // on disk, each loadable
        std::string typed;
        bool loads;
    };
    const Case cases[] = {
        {UTF8, {"z\xC3\xA9.dat"}, "z\x82.dat", true},
        {UTF8, {"bad\xE9.dat", "bad\xE2\x96\xA0.dat", "bad?.dat", "bad.dat"}, "bad" + STAND_IN + ".dat", false},
        {UTF8, {"z\x82.dat"}, "z\x82.dat", false},  // the code page 437 byte itself is no name here
        {"C", {"z\xC3\xA9.dat", "z\x82.dat", "z.dat"}, "z\x82.dat", false},
        {"C", {"z\xC3\xA9.dat"}, "z" + STAND_IN + STAND_IN + ".dat", false},
        {"C", {"plain.dat"}, "plain.dat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.typed));
        InLocale in(c.locale);
        Harness h;
        h.start();
        for (const std::string& f : c.files) make_data_file(h, f);
        clear_new();
        RadioData.channelCount = 7;  // an edit in progress
        enter_name(h, c.typed).key('x');
        if (!c.loads) h.key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(1); }));
        if (c.loads) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"file has been successfully read", 0}}));
            EXPECT_STREQ(RadioData.modelName, "V460");
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(message_waits(h),
                      (std::vector<MessageWait>{{"Error, " + c.typed + " does not exist in current directory.", 1}}));
            EXPECT_EQ(RadioData.channelCount, 7);
        }
    }
}

// Saved under a name with an accented letter, found again by the listing
// and loaded by that name: the contents are the configuration's image.
TEST(FilenameDialog, SaveListAndLoadAgainInAUtf8Locale) {
    InLocale in(UTF8);
    Harness h;
    h.start();
    loadable_config();
    auto image = encode_record(RadioData);
    enter_name(h, "\x8E\x99\x9A.dat");  // ÄÖÜ.dat
    enter_name(h, "*.dat").key(KEY_ESC_CODE);
    enter_name(h, "\x8E\x99\x9A.dat").key('x');
    ASSERT_TRUE(h.call([] {
        EXPECT_EQ(file_dialog(2), 1);
        clear_new();
        EXPECT_EQ(file_dialog(1), 0);
        EXPECT_EQ(file_dialog(1), 1);
    }));
    EXPECT_EQ(h.read_file("\xC3\x84\xC3\x96\xC3\x9C.dat"), std::string(image.begin(), image.end()));
    bool listed = false;
    for (const Screen& s : h.backend.screens_at_keys())
        listed = listed || trimmed(s.row_text(3).substr(7, 65)) == "\x8E\x99\x9A.dat";
    EXPECT_TRUE(listed);
    EXPECT_STREQ(RadioData.modelName, "V460");
}
