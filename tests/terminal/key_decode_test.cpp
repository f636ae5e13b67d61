// Keys from the terminal's bytes: the decoder on its own, and the real
// program in tmux with bytes the locale cannot decode. No byte sequence may
// hold up the keys that follow it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "screen/key_decoder.h"
#include "support/tmux_session.h"

namespace {

// Bytes in, one by one; with `pause`, the input then pauses (flush).
std::u32string decode(const char* locale, const std::string& bytes, bool pause) {
    KeyDecoder d(locale);
    std::u32string out;
    for (unsigned char b : bytes) d.feed(b, out);
    if (pause) d.flush(out);
    EXPECT_FALSE(pause && d.pending());
    return out;
}

}  // namespace

TEST(KeyDecoder, EveryByteSequenceEndsWithTheKeysAfterIt) {
    struct Case {
        const char* locale;
        std::string bytes;
        bool pause;
        std::u32string chars;
    };
    const Case cases[] = {
        // UTF-8: whole characters are themselves, anything else is dropped
        // and the next byte starts afresh.
        {"C.UTF-8", "abc", false, U"abc"},
        {"C.UTF-8",
         "\xC3\xA9"
         "a",
         false, U"\u00E9a"},
        {"C.UTF-8", "\xE2\x86\x91", false, U"\u2191"},
        {"C.UTF-8",
         "\xE9"
         "abc",
         false, U"abc"},  // Latin-1 byte
        {"C.UTF-8",
         "\xC3"
         "abc",
         false, U"abc"},  // lone lead byte
        {"C.UTF-8",
         "\xF0\x9F\x98"
         "abc",
         false, U"abc"},  // cut-off four-byte character
        {"C.UTF-8",
         "\xFF\xFE\x80\xBF"
         "a",
         false, U"a"},  // never in UTF-8
        {"C.UTF-8",
         "\xC0\xAF"
         "a",
         false, U"a"},  // overlong '/'
        {"C.UTF-8",
         "\xED\xA0\x80"
         "a",
         false, U"a"},                    // a surrogate
        {"C.UTF-8", "\xC3", false, U""},  // waits for the rest ...
        {"C.UTF-8", "\xC3", true, U""},   // ... and drops it at a pause
        {"C.UTF-8", "\xE2\x86", true, U""},
        {"C.UTF-8", "\xC3\x1B", false, U"\x1B"},  // Esc cuts a character short
        // C: a UTF-8 terminal's characters are what was typed; other high
        // bytes are ISO 8859-1.
        {"C", "abc", false, U"abc"},
        {"C", "c\xC3\xA9.dat", false, U"c\u00E9.dat"},
        {"C",
         "\xE9"
         "abc",
         false, U"\u00E9abc"},
        {"C", "\xE9", true, U"\u00E9"},
        {"C", "\xB0\xFC", true, U"\u00B0\u00FC"},
        {"C",
         "\xC3"
         "a",
         false, U"\u00C3a"},
        {"C", "\xE2\x86\x91", false, U"\u2191"},
        {"C", "\xE2\x86", true, U"\u00E2\u0086"},
        {"C",
         "\x80"
         "a",
         false, U"\u0080a"},
        {"POSIX", "\xC3\xA9", false, U"\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " bytes " + ::testing::PrintToString(c.bytes) +
                     (c.pause ? " then a pause" : ""));
        EXPECT_EQ(decode(c.locale, c.bytes, c.pause), c.chars);
    }
}

TEST(KeyDecoder, HoldsNoMoreThanOneCharacter) {
    KeyDecoder d("C.UTF-8");
    std::u32string out;
    // A long run of bytes that never make a character: nothing piles up.
    for (int i = 0; i < 1000; ++i) {
        d.feed(0xE9, out);
        d.feed(0x80, out);
    }
    d.feed('x', out);
    EXPECT_EQ(out, U"x");
    EXPECT_FALSE(d.pending());
    EXPECT_TRUE(d.multibyte());
    EXPECT_FALSE(KeyDecoder("C").multibyte());
}

// ---------------------------------------------------------------- the program

namespace {

const char* const PROMPT = "Enter filename: ";

// The program in tmux at the save prompt of the Disk menu, field cleared.
struct AtPrompt {
    explicit AtPrompt(const std::string& locale)
        : session(80, 25, {ZEPRAD_BINARY, "--demo"}, dir.path, "tmux-256color", locale) {}
    ScratchDir dir;
    TmuxSession session;

    bool open() {
        if (!session.ok() || !session.wait_for("press any key")) return false;
        session.send({"-l", "x"});
        if (!session.wait_for(" save a file ")) return false;
        session.send({"Down", "Enter"});
        if (!session.wait_for(PROMPT)) return false;
        session.send({"F3"});
        return true;
    }
    // The field's text (UTF-8, trailing blanks cut).
    std::string field() const {
        const std::string screen = session.capture();
        const size_t at = screen.find(PROMPT);
        if (at == std::string::npos) return "<no prompt>";
        const size_t from = at + std::string(PROMPT).size();
        std::string rest = screen.substr(from, screen.find('\n', from) - from);
        // up to the window's right border
        for (const char* border : {"\u2502", "x"}) {
            const size_t b = rest.rfind(border);
            if (b != std::string::npos && b + std::string(border).size() >= rest.size()) rest = rest.substr(0, b);
        }
        while (!rest.empty() && rest.back() == ' ') rest.pop_back();
        return rest;
    }
};

std::vector<std::string> hex_args(const std::string& bytes) {
    std::vector<std::string> args{"-H"};
    for (unsigned char b : bytes) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        args.emplace_back(h);
    }
    return args;
}

struct ProgramCase {
    const char* what;
    std::string before;  // raw bytes
    bool pause;          // let the input rest before the letters
    const char* key;     // a named key between, or nullptr
    std::string shown;   // the field afterwards (UTF-8 as the pane shows it)
};

void run_cases(const std::string& locale, const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(locale + ": " + c.what);
        AtPrompt p(locale);
        ASSERT_TRUE(p.open()) << p.session.capture();
        p.session.send(hex_args(c.before));
        if (c.pause) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.key != nullptr) p.session.send({c.key});
        p.session.send({"-l", "abc"});
        EXPECT_TRUE(p.session.wait_until([&](const std::string&) { return p.field() == c.shown; }, 5000))
            << "field: [" << p.field() << "]\n"
            << p.session.capture();
        // The keys after go on working and the screen goes on drawing.
        p.session.send({"Escape"});
        EXPECT_TRUE(p.session.wait_for(" load a file ")) << p.session.capture();
        p.session.send({"Escape"});
        p.session.send({"Enter"});  // Quit / exit
        EXPECT_EQ(p.session.exit_status(), 0) << p.session.capture();
    }
}

}  // namespace

TEST(KeyInput, UndecodableBytesInAUtf8LocaleAreDropped) {
    REQUIRE_TMUX();
    run_cases("C.UTF-8", {
                             {"a Latin-1 byte", "\xE9", false, nullptr, "abc"},
                             {"a lone lead byte, then letters", "\xC3", false, nullptr, "abc"},
                             {"a lone lead byte, then a pause", "\xC3", true, nullptr, "abc"},
                             {"a lone lead byte, then a key", "\xE2\x86", false, "Home", "abc"},
                             {"bytes never in UTF-8", "\xFF\xFE\xC0\xAF", false, nullptr, "abc"},
                             {"a whole character", "\xC3\xA9", false, nullptr, "\u00E9abc"},
                             {"a character without a code page 437 byte", "\xE2\x82\xAC", false, nullptr, "abc"},
                         });
}

TEST(KeyInput, HighBytesInTheCLocale) {
    REQUIRE_TMUX();
    // The C locale shows no accented letters: the program draws é as e.
    run_cases("C", {
                       {"a Latin-1 byte", "\xE9", false, nullptr, "eabc"},
                       {"a Latin-1 byte, then a pause", "\xE9", true, nullptr, "eabc"},
                       {"a UTF-8 character", "\xC3\xA9", false, nullptr, "eabc"},
                       {"a lone UTF-8 lead byte, then a key", "\xE2\x86", false, "Home", "abc"},
                       {"a C1 control byte", "\x85", false, nullptr, "abc"},
                   });
}

// The run that hung: in the C locale a name with an accented letter typed
// on a UTF-8 terminal, Enter, Esc and more letters.
TEST(KeyInput, AccentedNameInTheCLocaleDoesNotStopTheKeys) {
    REQUIRE_TMUX();
    AtPrompt p("C");
    ASSERT_TRUE(p.open()) << p.session.capture();
    p.session.send({"-l", "c\u00E9.dat"});
    ASSERT_TRUE(p.session.wait_until([&](const std::string&) { return p.field() == "ce.dat"; }, 5000))
        << p.session.capture();
    p.session.send({"Enter"});
    // The C locale has no é for a file name.
    ASSERT_TRUE(p.session.wait_for("Error, Illegal character used in filename.")) << p.session.capture();
    p.session.send({"Enter"});
    p.session.send({"F3"});
    p.session.send({"-l", "xyz"});
    EXPECT_TRUE(p.session.wait_until([&](const std::string&) { return p.field() == "xyz"; }, 5000))
        << p.session.capture();
    p.session.send({"Escape"});
    EXPECT_TRUE(p.session.wait_for(" load a file ")) << p.session.capture();
}
