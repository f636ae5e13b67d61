// The real program on a real terminal: the built binary in a tmux pane.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <string>

#include "support/tmux_session.h"

namespace {

const char* const BANNER_1 = "        V400 Radio Programmer";
const char* const BANNER_2 = "Version 3.02   May 1991";
// (capture-pane drops the blank after " Quit ")
const char* const MENU_BAR = " Disk  Radio  Edit  Utility  Quit";

struct Program {
    explicit Program(int cols = 80, int rows = 25, const std::string& term = "tmux-256color",
                     const std::string& locale = "C.UTF-8", const std::vector<std::string>& env = {})
        : session(cols, rows, {ZEPRAD_BINARY}, dir.path, term, locale, env) {}
    ScratchDir dir;
    TmuxSession session;
};

// The first row of the pane holding `text`, as styled cells, and the column
// where the text starts.
bool find_styled(const TmuxSession& s, const std::string& text, std::vector<StyledCell>& row, size_t& col) {
    const std::vector<char32_t> decoded = utf8_decode(text);
    const std::u32string want(decoded.begin(), decoded.end());
    for (const auto& r : parse_styled(s.capture(true))) {
        std::u32string chars;
        for (const StyledCell& c : r) chars.push_back(c.ch);
        const size_t at = chars.find(want);
        if (at != std::u32string::npos) {
            row = r;
            col = at;
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(Program, BannerMenuAndExitOnARealTerminal) {
    REQUIRE_TMUX();
    Program p;
    ASSERT_TRUE(p.session.ok());
    ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
    const std::string banner = p.session.capture();
    EXPECT_NE(banner.find(BANNER_2), std::string::npos) << banner;
    EXPECT_NE(banner.find(".. press any key .."), std::string::npos) << banner;
    // The borders come out as Unicode line drawing.
    EXPECT_NE(banner.find("┌──"), std::string::npos) << banner;
    EXPECT_NE(banner.find("──┘"), std::string::npos) << banner;
    EXPECT_NE(banner.find("│"), std::string::npos) << banner;

    p.session.send({"-l", "x"});
    ASSERT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
    EXPECT_TRUE(p.session.wait_for(" load a file ")) << p.session.capture();

    // Esc leaves the menu, which opens again on "exit"; Enter chooses it.
    p.session.send({"Escape"});
    ASSERT_TRUE(p.session.wait_for(" exit ")) << p.session.capture();
    p.session.send({"Enter"});
    EXPECT_EQ(p.session.exit_status(), 0) << p.session.capture();
    EXPECT_TRUE(p.session.terminal_restored()) << p.session.capture();
    EXPECT_EQ(p.session.display("#{alternate_on}"), "0");
}

TEST(Program, FormKeyLineShowsTheArrows) {
    REQUIRE_TMUX();
    Program p;
    ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
    p.session.send({"-l", "x"});
    ASSERT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
    // Edit / RADIO - specifications
    p.session.send({"Right", "Right"});
    ASSERT_TRUE(p.session.wait_for("RADIO   - specifications")) << p.session.capture();
    p.session.send({"Enter"});
    // The form asks for the radio model first; the first one will do.
    ASSERT_TRUE(p.session.wait_for("Select the radio type with ↕ cursor, then [ENTER]")) << p.session.capture();
    p.session.send({"Enter"});
    ASSERT_TRUE(p.session.wait_for("ESC to abort")) << p.session.capture();
    const std::string screen = p.session.capture();
    EXPECT_NE(screen.find(" F1 Help,  F3 clear field,  F5 print data,  F7 save data,  F10 entry complete"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(" ENTER data,       ↑ ↓ → ← cursor,          ↕ page,        ESC to abort"), std::string::npos)
        << screen;
}

TEST(Program, ColoursOfTheMenuOnColourAndMonochromeTerminals) {
    REQUIRE_TMUX();
    // Without ZEPRAD.CNF: on a colour terminal the bar is bright white on
    // black and the chosen title black on light grey; on a terminal without
    // colours the chosen title is in reverse video.
    struct Case {
        const char* term;
        int fg, bg, chosen_fg, chosen_bg;
        bool chosen_reverse;
    };
    const Case cases[] = {
        {"tmux-256color", 15, 0, 0, 7, false},
        {"vt100", -1, -1, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        Program p(80, 25, c.term);
        ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
        p.session.send({"-l", "x"});
        ASSERT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
        std::vector<StyledCell> row;
        size_t col = 0;
        ASSERT_TRUE(find_styled(p.session, MENU_BAR, row, col));
        const StyledCell& disk = row[col + 1];   // "D" of the chosen " Disk "
        const StyledCell& radio = row[col + 7];  // "R" of " Radio "
        EXPECT_EQ(uint32_t(disk.ch), uint32_t('D'));
        EXPECT_EQ(disk.fg, c.chosen_fg);
        EXPECT_EQ(disk.bg, c.chosen_bg);
        EXPECT_EQ(disk.reverse, c.chosen_reverse);
        EXPECT_EQ(uint32_t(radio.ch), uint32_t('R'));
        EXPECT_EQ(radio.fg, c.fg);
        EXPECT_EQ(radio.bg, c.bg);
        EXPECT_FALSE(radio.reverse);
    }
}

TEST(Program, TooSmallTerminalShowsTheNoticeUntilEnlarged) {
    REQUIRE_TMUX();
    Program p(60, 20);
    ASSERT_TRUE(p.session.ok());
    ASSERT_TRUE(shows_notice(p.session, 60, 20)) << p.session.capture();
    EXPECT_EQ(p.session.capture().find("V400"), std::string::npos);
    p.session.resize(80, 25);
    ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
    EXPECT_NE(p.session.capture().find(BANNER_2), std::string::npos);
    // The banner still waits for its key.
    p.session.send({"-l", "x"});
    EXPECT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
}

TEST(Program, SigtermPutsTheTerminalBack) {
    REQUIRE_TMUX();
    Program p;
    ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
    p.session.send({"-l", "x"});
    ASSERT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
    const pid_t pid = p.session.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(p.session.exit_status(), 128 + SIGTERM) << p.session.capture();
    EXPECT_TRUE(p.session.terminal_restored()) << p.session.capture();
    EXPECT_EQ(p.session.display("#{alternate_on}"), "0");
    EXPECT_EQ(p.session.display("#{cursor_flag}"), "1");
}

TEST(Program, WithoutATerminalItSaysSoAndEnds) {
    // Keyboard and screen redirected: a clear message and status 1, at once.
    ScratchDir dir;
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        if (chdir(dir.path.c_str()) != 0) _exit(98);
        execl(ZEPRAD_BINARY, ZEPRAD_BINARY, static_cast<char*>(nullptr));
        _exit(97);
    }
    close(err[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pf{err[0], POLLIN, 0};
        if (poll(&pf, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        const ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(err[0]);
    // Its output ends as it exits; give it the rest of the time to be gone.
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 10);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end; it wrote: " << text;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "zeprad: standard input and output must be a terminal\n");
}

TEST(Program, AnUnknownTerminalTypeIsNamed) {
    REQUIRE_TMUX();
    struct Case {
        const char* term;
        const char* message;
    };
    const Case cases[] = {
        {"nosuchterm", "zeprad: the terminal type \"nosuchterm\" is unknown; set TERM to the type of this terminal"},
        {"", "zeprad: TERM is not set; set it to the type of this terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        Program p(80, 25, c.term);
        ASSERT_TRUE(p.session.ok());
        EXPECT_EQ(p.session.exit_status(), 1) << p.session.capture();
        EXPECT_NE(flatten(p.session.capture()).find(c.message), std::string::npos) << p.session.capture();
        EXPECT_TRUE(p.session.terminal_restored()) << p.session.capture();
    }
}

TEST(Program, ALocaleWithADecimalCommaChangesOnlyTheCharacters) {
    REQUIRE_TMUX();
    // A German locale, built for this test: the terminal shows its UTF-8
    // characters, but numbers keep their decimal point in the forms (and so
    // in files, the report and on the wire).
    ScratchDir locales;
    const std::string build =
        "localedef -i de_DE -f UTF-8 " + shell_quote(locales.path + "/de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "cannot build the de_DE.UTF-8 locale";
    Program p(80, 25, "tmux-256color", "de_DE.UTF-8", {"LOCPATH=" + locales.path});
    ASSERT_TRUE(p.session.wait_for(BANNER_1)) << p.session.capture();
    EXPECT_NE(p.session.capture().find("┌──"), std::string::npos);
    p.session.send({"-l", "x"});
    ASSERT_TRUE(p.session.wait_for(MENU_BAR)) << p.session.capture();
    p.session.send({"Right", "Right"});
    ASSERT_TRUE(p.session.wait_for("RADIO   - specifications")) << p.session.capture();
    p.session.send({"Enter"});
    ASSERT_TRUE(p.session.wait_for("Select the radio type")) << p.session.capture();
    p.session.send({"Enter"});  // V410: 6.25 kHz steps
    ASSERT_TRUE(p.session.wait_for("ESC to abort")) << p.session.capture();
    const std::string screen = p.session.capture();
    EXPECT_NE(screen.find("6.25"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("6,25"), std::string::npos) << screen;
}

// A SIGTERM while a form is being edited puts the terminal back exactly as
// it was: stty -a after the program shows what it showed before it.
TEST(Program, SigtermDuringAFormLeavesTheTerminalSettingsAsBefore) {
    REQUIRE_TMUX();
    ScratchDir dir;
    const std::string script = "echo $$ > pid.txt; stty -a > before.txt; exec " + shell_quote(ZEPRAD_BINARY);
    TmuxSession session(80, 25, {"/bin/sh", "-c", script}, dir.path);
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.wait_for(BANNER_1)) << session.capture();
    session.send({"-l", "x"});
    ASSERT_TRUE(session.wait_for(MENU_BAR)) << session.capture();
    session.send({"Right", "Right"});
    ASSERT_TRUE(session.wait_for("RADIO   - specifications")) << session.capture();
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("Select the radio type")) << session.capture();
    session.send({"Enter"});
    ASSERT_TRUE(session.wait_for("ESC to abort")) << session.capture();

    auto read = [&](const std::string& name) {
        std::ifstream in(dir.path + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const pid_t pid = static_cast<pid_t>(std::atoi(read("pid.txt").c_str()));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(session.wait_until([](const std::string& s) {
        const size_t at = s.find("EXITED");
        return at != std::string::npos && s.find("eol2", at) != std::string::npos &&
               s.find("echoctl", at) != std::string::npos;
    })) << session.capture();
    const std::string screen = session.capture();
    EXPECT_NE(screen.find("EXITED " + std::to_string(128 + SIGTERM)), std::string::npos) << screen;
    // The settings the pane's shell printed after the program, against those
    // saved before it; stty wraps its lines at the same width both times.
    std::string after = screen.substr(screen.find("EXITED"));
    after = after.substr(after.find('\n') + 1);
    const std::string before = read("before.txt");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(flatten(after).substr(0, flatten(before).size()), flatten(before)) << screen;
    EXPECT_EQ(session.display("#{alternate_on}"), "0");
    EXPECT_EQ(session.display("#{cursor_flag}"), "1");
}
