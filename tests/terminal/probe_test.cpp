// The terminal backend on a real terminal: the probe (probe.cpp) runs in a
// tmux pane; its screen is read back with capture-pane and its key codes off
// its own screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "probe.h"
#include "screen/terminal_ncurses.h"
#include "support/tmux_session.h"

namespace {

class Probe {
public:
    explicit Probe(const std::string& term = "tmux-256color", const std::string& locale = "C.UTF-8", int cols = 80,
                   int rows = 25, std::vector<std::string> env = {}, bool ignore_hangup = false)
        : session(cols, rows, {self_executable()}, dir.path, term, locale, with_probe(std::move(env)), ignore_hangup) {}

    // The probe's screen is there and has stopped changing (a capture taken
    // while the terminal is still being written can show half a screen).
    bool ready() const {
        if (!session.ok() || !session.wait_for("TERMINAL PROBE")) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string before = session.capture(true);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = session.capture(true);
            if (now == before) return true;
            before = now;
        }
        return true;
    }

    ScratchDir dir;
    TmuxSession session;

private:
    static std::vector<std::string> with_probe(std::vector<std::string> env) {
        env.push_back("ZEPRAD_TERMINAL_PROBE=1");
        return env;
    }
};

}  // namespace

TEST(TerminalProbe, ShowsEveryCodePage437ByteAsItsGlyph) {
    REQUIRE_TMUX();
    Probe p;
    ASSERT_TRUE(p.ready()) << p.session.capture();
    const std::vector<std::u32string> lines = lines_of(p.session.capture());
    ASSERT_GE(lines.size(), 10u);
    for (int b = 0; b < 256; ++b) {
        const std::u32string& line = lines[2 + b / 32];
        ASSERT_GT(line.size(), static_cast<size_t>(b % 32)) << "row " << 2 + b / 32;
        EXPECT_EQ(uint32_t(line[b % 32]), uint32_t(cp437_to_unicode(static_cast<uint8_t>(b))))
            << "byte 0x" << std::hex << b;
    }
    // Nothing spills past the 32 columns of each row (every glyph is one
    // column wide).
    for (int r = 2; r <= 9; ++r) EXPECT_EQ(lines[r].size(), 32u) << "row " << r;
    // The bottom-right cell of an exactly 80 x 25 terminal is drawn too.
    ASSERT_GE(lines.size(), 25u);
    EXPECT_EQ(lines[24], std::u32string(79, U' ') + U"┘");
}

TEST(TerminalProbe, ColoursAndAttributesPerTerminalKind) {
    REQUIRE_TMUX();
    // What each probe attribute must look like. Colour numbers are the
    // terminal's (ANSI order: 1 red, 3 yellow/brown, 4 blue, 6 cyan; 8-15
    // bright). On 8 colours a bright foreground is bold; without colours
    // dark-on-light is reverse video and bright is bold.
    struct Look {
        int fg, bg;
        bool bold, reverse;
    };
    struct Kind {
        const char* term;
        Look looks[PROBE_ATTR_COUNT];
    };
    const Kind kinds[] = {
        {"tmux-256color",
         {{7, 0, false, false},
          {4, 0, false, false},
          {2, 0, false, false},
          {6, 0, false, false},
          {1, 0, false, false},
          {5, 0, false, false},
          {3, 0, false, false},
          {15, 0, false, false},
          {11, 4, false, false},
          {0, 7, false, false},
          {15, 1, false, false},
          {0, 7, false, false},
          {8, 0, false, false},
          {10, 2, false, false}}},
        {"screen",
         {{7, 0, false, false},
          {4, 0, false, false},
          {2, 0, false, false},
          {6, 0, false, false},
          {1, 0, false, false},
          {5, 0, false, false},
          {3, 0, false, false},
          {7, 0, true, false},
          {3, 4, true, false},
          {0, 7, false, false},
          {7, 1, true, false},
          {0, 7, false, false},
          {0, 0, true, false},
          {2, 2, true, false}}},
        {"vt100",
         {{-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, false, false},
          {-1, -1, true, false},
          {-1, -1, true, false},
          {-1, -1, false, true},
          {-1, -1, true, false},
          {-1, -1, false, true},
          {-1, -1, true, false},
          {-1, -1, true, false}}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.term);
        Probe p(kind.term);
        ASSERT_TRUE(p.ready()) << p.session.capture();
        const auto rows = parse_styled(p.session.capture(true));
        ASSERT_GT(rows.size(), 11u);
        const auto& row = rows[11];
        for (int i = 0; i < PROBE_ATTR_COUNT; ++i) {
            SCOPED_TRACE("attribute 0x" + [&] {
                char b[8];
                snprintf(b, sizeof b, "%02X", PROBE_ATTRS[i]);
                return std::string(b);
            }());
            ASSERT_GT(row.size(), static_cast<size_t>(2 * i));
            const StyledCell& c = row[2 * i];
            EXPECT_EQ(uint32_t(c.ch), uint32_t('A' + i));
            EXPECT_EQ(c.fg, kind.looks[i].fg);
            EXPECT_EQ(c.bg, kind.looks[i].bg);
            EXPECT_EQ(c.bold, kind.looks[i].bold);
            EXPECT_EQ(c.reverse, kind.looks[i].reverse);
            EXPECT_FALSE(c.blink);
        }
    }
}

TEST(TerminalProbe, LineDrawingWithoutAUnicodeLocale) {
    REQUIRE_TMUX();
    // In the C locale the borders come from the terminal's line-drawing set
    // and other glyphs from ASCII look-alikes; nothing is sent that the
    // locale cannot encode.
    Probe p("tmux-256color", "C");
    ASSERT_TRUE(p.ready()) << p.session.capture();
    const auto rows = parse_styled(p.session.capture(true));
    ASSERT_GT(rows.size(), 15u);
    // The VT100 line-drawing letters of the box: l q k / x x / m q j.
    const char* box[] = {"lqqqqqqqqk", "x        x", "mqqqqqqqqj"};
    for (int r = 0; r < 3; ++r) {
        const auto& row = rows[13 + r];
        ASSERT_GE(row.size(), 10u) << "row " << 13 + r;
        for (int c = 0; c < 10; ++c) {
            SCOPED_TRACE("row " + std::to_string(13 + r) + " column " + std::to_string(c));
            EXPECT_EQ(uint32_t(row[c].ch), uint32_t(static_cast<unsigned char>(box[r][c])));
            EXPECT_EQ(row[c].line_drawing, box[r][c] != ' ');
        }
    }
    struct Case {
        uint8_t byte;
        char32_t shown;
        bool line_drawing;
    };
    const Case cases[] = {
        {'A', U'A', false}, {0x82, U'e', false}, {0x8E, U'A', false}, {0xA4, U'n', false}, {0x00, U' ', false},
        {0xC4, U'q', true}, {0xCD, U'q', true},  {0xC9, U'l', true},  {0xC5, U'n', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte));
        const auto& row = rows[2 + c.byte / 32];
        ASSERT_GT(row.size(), static_cast<size_t>(c.byte % 32));
        EXPECT_EQ(uint32_t(row[c.byte % 32].ch), uint32_t(c.shown));
        EXPECT_EQ(row[c.byte % 32].line_drawing, c.line_drawing);
    }
    for (int r = 2; r <= 9; ++r) {
        // capture -N keeps the trailing blanks: 32 glyphs, then blanks.
        ASSERT_EQ(rows[r].size(), 80u) << "row " << r;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            EXPECT_LT(uint32_t(rows[r][c].ch), 0x80u) << "row " << r << " column " << c;
            if (c >= 32) { EXPECT_EQ(uint32_t(rows[r][c].ch), uint32_t(' ')) << "row " << r << " column " << c; }
        }
    }
}

TEST(TerminalProbe, KeysComeBackAsPcKeyCodes) {
    REQUIRE_TMUX();
    Probe p;
    ASSERT_TRUE(p.ready()) << p.session.capture();
    // send-keys arguments and the code the program must get; code -1: the
    // key means nothing, the probe sees only the 'z' sent after it.
    struct Case {
        std::vector<std::string> keys;
        int code;
    };
    const std::vector<Case> cases = {
        {{"F1"}, 0x8000},
        {{"F2"}, 0x8100},
        {{"F3"}, 0x8200},
        {{"F4"}, 0x8300},
        {{"F5"}, 0x8400},
        {{"F6"}, 0x8500},
        {{"F7"}, 0x8600},
        {{"F8"}, 0x8700},
        {{"F9"}, 0x8800},
        {{"F10"}, 0x8900},
        {{"Up"}, 0x8D00},
        {{"Down"}, 0x8E00},
        {{"Left"}, 0x8B00},
        {{"Right"}, 0x9B00},
        {{"Home"}, 0x8A00},
        {{"End"}, 0x9A00},
        {{"PPage"}, 0x8C00},
        {{"NPage"}, 0x8F00},
        {{"IC"}, 0x9D00},
        {{"DC"}, 0x9C00},
        {{"BSpace"}, 0x0008},
        {{"Enter"}, 0x000D},
        {{"Tab"}, 0x0009},
        {{"BTab"}, 0x9E00},
        {{"Escape"}, 0x001B},
        {{"-l", "a"}, 0x0061},
        {{"-l", "Z"}, 0x005A},
        {{"-l", "9"}, 0x0039},
        {{"Space"}, 0x0020},
        // printable characters beyond ASCII come back as code page 437 bytes
        {{"-H", "c3", "a9"}, 0x0082},  // é
        {{"-H", "c2", "a3"}, 0x009C},  // £
        {{"-H", "c3", "9f"}, 0x00E1},  // ß
        {{"-H", "c2", "b0"}, 0x00F8},  // °
        // sequences of other terminals
        {{"-H", "1b", "5b", "31", "31", "7e"}, 0x8000},  // ESC [ 1 1 ~
        {{"-H", "1b", "5b", "31", "34", "7e"}, 0x8300},  // ESC [ 1 4 ~
        {{"-H", "1b", "5b", "5b", "41"}, 0x8000},        // ESC [ [ A (Linux console)
        {{"-H", "1b", "4f", "50"}, 0x8000},              // ESC O P
        {{"-H", "1b", "5b", "31", "7e"}, 0x8A00},        // ESC [ 1 ~
        {{"-H", "1b", "5b", "34", "7e"}, 0x9A00},        // ESC [ 4 ~
        {{"-H", "1b", "5b", "48"}, 0x8A00},              // ESC [ H
        {{"-H", "1b", "5b", "46"}, 0x9A00},              // ESC [ F
        {{"-H", "7f"}, 0x0008},                          // DEL as backspace
        {{"-H", "08"}, 0x0008},                          // Ctrl-H
        {{"-H", "0a"}, 0x000D},                          // LF as Enter
        // keys without a meaning here: nothing, and above all no Esc
        {{"F11"}, -1},
        {{"-H", "01"}, -1},                                // Ctrl-A
        {{"-H", "1b", "5b", "31", "3b", "35", "41"}, -1},  // Ctrl-Up
        {{"-H", "1b", "5b", "39", "39", "7e"}, -1},        // an unknown ESC [ 9 9 ~
        {{"-H", "e2", "82", "ac"}, -1},                    // €
    };
    int count = 0;
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& k : c.keys) what += k + " ";
        SCOPED_TRACE("keys " + what);
        p.session.send(c.keys);
        int expect = c.code;
        if (expect < 0) {
            p.session.send({"-l", "z"});
            expect = 'z';
        }
        ++count;
        char line[64];
        snprintf(line, sizeof line, "KEYS n=%d last=%04x", count, expect);
        const bool seen = p.session.wait_until([&](const std::string& s) {
            return s.find("KEYS n=" + std::to_string(count) + " ") != std::string::npos ||
                   s.find("KEYS n=" + std::to_string(count + 1) + " ") != std::string::npos;
        });
        const std::string screen = p.session.capture();
        ASSERT_TRUE(seen) << screen;
        ASSERT_NE(screen.find(line), std::string::npos) << screen;
    }
}

TEST(TerminalProbe, EscRightBeforeAnotherKeyIsStillEsc) {
    REQUIRE_TMUX();
    Probe p;
    ASSERT_TRUE(p.ready()) << p.session.capture();
    // Both in one write, as a fast typist or a paste gives them.
    p.session.send({"-H", "1b", "0d"});
    EXPECT_TRUE(p.session.wait_for("KEYS n=2 last=000d")) << p.session.capture();
    EXPECT_TRUE(p.session.wait_for("001b 000d")) << p.session.capture();
}

TEST(TerminalProbe, CursorFollowsTheScreen) {
    REQUIRE_TMUX();
    Probe p;
    ASSERT_TRUE(p.ready()) << p.session.capture();
    EXPECT_EQ(p.session.display("#{cursor_x},#{cursor_y},#{cursor_flag}"), "10,22,1");
    p.session.send({"-l", "c"});  // the probe turns its cursor off
    ASSERT_TRUE(p.session.wait_for("KEYS n=1")) << p.session.capture();
    EXPECT_EQ(p.session.display("#{cursor_flag}"), "0");
    p.session.send({"-l", "c"});
    ASSERT_TRUE(p.session.wait_for("KEYS n=2")) << p.session.capture();
    EXPECT_EQ(p.session.display("#{cursor_x},#{cursor_y},#{cursor_flag}"), "10,22,1");
}

TEST(TerminalProbe, ResizingRedrawsAndTooSmallShowsTheNotice) {
    REQUIRE_TMUX();
    Probe p;
    ASSERT_TRUE(p.ready()) << p.session.capture();
    p.session.send({"-l", "x"});
    ASSERT_TRUE(p.session.wait_for("KEYS n=1 last=0078")) << p.session.capture();
    const std::string before = p.session.capture();

    // Larger: the same screen at the top-left, nothing else.
    p.session.resize(100, 30);
    ASSERT_TRUE(p.session.wait_until([](const std::string& s) { return lines_of(s).size() >= 30; }))
        << p.session.capture();
    const std::vector<std::u32string> big = lines_of(p.session.capture());
    const std::vector<std::u32string> small = lines_of(before);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(big[r], small[r]) << "row " << r;
    for (size_t r = 25; r < big.size(); ++r) EXPECT_TRUE(big[r].empty()) << "row " << r;

    // Too small: the notice, and keys typed meanwhile do nothing.
    p.session.resize(60, 20);
    ASSERT_TRUE(shows_notice(p.session, 60, 20)) << p.session.capture();
    p.session.send({"-l", "y"});
    // Still too small; the notice follows.
    p.session.resize(70, 22);
    ASSERT_TRUE(shows_notice(p.session, 70, 22)) << p.session.capture();

    // Large enough again: the screen as it was, the key ignored.
    p.session.resize(80, 25);
    ASSERT_TRUE(p.session.wait_for("TERMINAL PROBE")) << p.session.capture();
    p.session.send({"-l", "w"});
    ASSERT_TRUE(p.session.wait_for("KEYS n=2 last=0077")) << p.session.capture();
    EXPECT_NE(p.session.capture().find("0078 0077"), std::string::npos) << p.session.capture();
    const std::vector<std::u32string> again = lines_of(p.session.capture());
    for (int r = 0; r < 20; ++r) EXPECT_EQ(again[r], small[r]) << "row " << r;
}

TEST(TerminalProbe, EndingNormallyOrBySignalPutsTheTerminalBack) {
    REQUIRE_TMUX();
    struct Case {
        const char* how;
        int signal;  // 0: the key 'q' ends the probe
        int status;
    };
    const Case cases[] = {
        {"q", 0, 0},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGINT", SIGINT, 128 + SIGINT},
        {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
        {"SIGSEGV", SIGSEGV, 128 + SIGSEGV},
        {"SIGABRT", SIGABRT, 128 + SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScratchDir hookdir;
        const std::string hook_file = hookdir.path + "/hook";
        Probe p("tmux-256color", "C.UTF-8", 80, 25, {"ZEPRAD_PROBE_HOOK_FILE=" + hook_file});
        ASSERT_TRUE(p.ready()) << p.session.capture();
        EXPECT_EQ(p.session.display("#{alternate_on}"), "1");
        if (c.signal == 0) {
            p.session.send({"-l", "q"});
        } else {
            const pid_t pid = p.session.program_pid();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, c.signal), 0);
        }
        EXPECT_EQ(p.session.exit_status(), c.status) << p.session.capture();
        EXPECT_TRUE(p.session.terminal_restored()) << p.session.capture();
        EXPECT_EQ(p.session.display("#{alternate_on}"), "0");
        EXPECT_EQ(p.session.display("#{cursor_flag}"), "1");
        std::ifstream hook(hook_file);
        std::string text((std::istreambuf_iterator<char>(hook)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "hook ran\n");
    }
}

TEST(TerminalProbe, ATerminalThatGoesAwayUnderNohupEndsTheProgram) {
    REQUIRE_TMUX();
    // SIGHUP ignored: the program learns of the hang-up only from its input.
    // It must end (running its exit hooks), not spin or hang.
    ScratchDir hookdir;
    const std::string hook_file = hookdir.path + "/hook";
    Probe p("tmux-256color", "C.UTF-8", 80, 25, {"ZEPRAD_PROBE_HOOK_FILE=" + hook_file}, true);
    ASSERT_TRUE(p.ready()) << p.session.capture();
    const pid_t pid = p.session.program_pid();
    ASSERT_GT(pid, 0);
    p.session.close();
    const auto ended = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const size_t paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool gone = ended();
    if (!gone) kill(pid, SIGKILL);
    EXPECT_TRUE(gone);
    std::ifstream hook(hook_file);
    std::string text((std::istreambuf_iterator<char>(hook)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "hook ran\n");
}
