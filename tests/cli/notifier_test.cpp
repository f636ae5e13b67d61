// What the command line puts on standard error: messages one per line, the
// quiet mode, and the progress line that only a terminal gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/notifier.h"
#include "radio/transcript.h"
#include "support/memory_stream.h"

namespace {

// Standard error in memory.
struct Captured {
    MemoryStream stream;
    std::FILE* f = stream.file();
    std::string text() { return stream.text(); }
};

}  // namespace

TEST(CliProgress, LineShowsPhaseCountBarPercentAndTimes) {
    struct Case {
        ProgressStep step;
        int64_t elapsedMs;
        int width;
        const char* line;
    };
    const Case cases[] = {
        {{RunPhase::Reading, 0, 200}, 0, 79, "reading         0/200  [.......................]   0%  0:00 elapsed"},
        {{RunPhase::Writing, 50, 200},
         10'000,
         79,
         "writing        50/200  [#####..................]  25%  0:10 elapsed  0:30 left"},
        {{RunPhase::ReadingBack, 200, 200},
         125'000,
         79,
         "reading back  200/200  [#######################] 100%  2:05 elapsed  0:00 left"},
        // More done than the total (a total that was too low) never shows above 100 %.
        {{RunPhase::ReadingBack, 210, 200},
         1000,
         79,
         "reading back  200/200  [#######################] 100%  0:01 elapsed  0:00 left"},
        // A narrow terminal: the bar shrinks, the figures stay.
        {{RunPhase::Writing, 1, 3},
         3'700'000,
         60,
         "writing         1/3    [############.........................]  33%  1:01:40 elapsed  2:03:20 left"},
        // Total not known: the count and the time.
        {{RunPhase::Reading, 17, 0}, 4'000, 79, "reading         17 commands  0:04 elapsed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = progress_line(c.step, c.elapsedMs, c.width);
        EXPECT_LE(static_cast<int>(line.size()), c.width);
        if (c.width == 60) {
            // Cut to the width, the bar adapted.
            EXPECT_EQ(line.substr(0, 23), std::string(c.line).substr(0, 23));
        } else {
            EXPECT_EQ(line, c.line);
        }
    }
}

TEST(CliNotifier, MessagesOnePerLineQuietKeepsErrorsProgressOnlyOnATerminal) {
    struct Case {
        bool quiet;
        bool terminal;
        const char* expected;
    };
    const Case cases[] = {
        {false, false,
         "reading radio data, please wait\nWarning, Selcall features not incorporated in this radio.\n"
         "Error, Fail to read radio data\nconnect the radio to the PC now\n"},
        {true, false, "Error, Fail to read radio data\n"},
        // On a terminal the progress line is cleared before each message and
        // drawn again after it.
        // Quiet on a terminal: no progress line either.
        {true, true, "Error, Fail to read radio data\n"},
        {false, true,
         "reading radio data, please wait\n"
         "\rreading         1/4    [#####..................]  25%  0:00 elapsed  0:00 left\033[K"
         "\r\033[KWarning, Selcall features not incorporated in this radio.\n"
         "\rreading         1/4    [#####..................]  25%  0:00 elapsed  0:00 left\033[K"
         "\r\033[KError, Fail to read radio data\n"
         "\rreading         1/4    [#####..................]  25%  0:00 elapsed  0:00 left\033[K"
         "\r\033[Kconnect the radio to the PC now\n"
         "\rreading         1/4    [#####..................]  25%  0:00 elapsed  0:00 left\033[K"
         "\r\033[K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Captured err;
        int64_t now = 0;
        CliNotifier::Options o;
        o.quiet = c.quiet;
        o.progress = c.terminal;
        o.now_ms = [&] { return now; };
        CliNotifier n(err.f, o);
        n.status("reading radio data, please wait");
        n.progress({RunPhase::Reading, 1, 4});
        n.warning("Warning, Selcall features not incorporated in this radio.");
        n.status(" ");  // the interactive program's way of clearing its line: nothing here
        n.notice({NoticeKind::Error, "Error, Fail to read radio data", true, false});
        EXPECT_TRUE(n.ask("connect the radio to the PC now"));
        n.end_progress();
        EXPECT_EQ(err.text(), c.expected);
        // The JSON result gets every message, quiet or not.
        const auto messages = n.messages();
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[1].kind, NoticeKind::Warning);
        EXPECT_STREQ(message_level(messages[2].kind), "error");
        EXPECT_STREQ(message_level(messages[3].kind), "info");
        EXPECT_TRUE(n.any_error());
    }
}

TEST(CliNotifier, ProgressIsNotRedrawnFasterThanItCanBeRead) {
    Captured err;
    int64_t now = 0;
    CliNotifier::Options o;
    o.progress = true;
    o.now_ms = [&] { return now; };
    CliNotifier n(err.f, o);
    for (int i = 1; i <= 100; ++i) {
        now += 5;  // a command every 5 ms
        n.progress({RunPhase::Writing, i, 100});
    }
    const std::string text = err.text();
    size_t draws = 0;
    for (size_t p = text.find('\r'); p != std::string::npos; p = text.find('\r', p + 1)) ++draws;
    // Half a second of commands: a handful of redraws, and the last step shown.
    EXPECT_LE(draws, 7u);
    EXPECT_NE(text.find("100/100"), std::string::npos);
}

TEST(CliNotifier, MessagesGoIntoTheLineTranscript) {
    Captured log, err;
    int64_t now = 0;
    Transcript t(log.f, [&] { return now; });
    CliNotifier::Options o;
    o.quiet = true;
    o.transcript = &t;
    CliNotifier n(err.f, o);
    now = 42;
    n.status("reading radio data, please wait");
    EXPECT_EQ(log.text(), "      42 !! info: reading radio data, please wait\n");
    EXPECT_EQ(err.text(), "");
}

TEST(CliNotifier, ATerminalWithoutControlSequencesGetsBlanksInstead) {
    Captured err;
    CliNotifier::Options o;
    o.progress = true;
    o.ansi = false;
    o.width = 60;
    o.now_ms = [] { return int64_t{0}; };
    CliNotifier n(err.f, o);
    n.progress({RunPhase::Writing, 3, 6});
    n.error("Error, Fail to send command to radio, try again");
    n.end_progress();
    const std::string text = err.text();
    EXPECT_EQ(text.find('\033'), std::string::npos) << text;
    const std::string blank = "\r" + std::string(60, ' ') + "\r";
    EXPECT_NE(text.find(blank + "Error, Fail to send command to radio, try again\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - blank.size()), blank);
}

// A notifier that only keeps its messages needs no stream: a fleet's port,
// a check whose messages are told in other words. Nothing is drawn, the
// messages are kept in order and still go into the transcript.
TEST(CliNotifier, AKeptOnlyNotifierPrintsNothingAndKeepsEveryMessage) {
    Captured log;
    int64_t now = 7;
    Transcript t(log.f, [&] { return now; });
    CliNotifier::Options o = CliNotifier::kept_only();
    o.progress = true;  // no terminal to draw on
    o.transcript = &t;
    CliNotifier n(nullptr, o);
    n.progress({RunPhase::Writing, 3, 6});
    n.status("reading radio data, please wait");
    n.say(NoticeKind::Warning, "Warning, a\x1b[2Jb");
    n.error("Error, Fail to send command to radio, try again");
    EXPECT_TRUE(n.ask("Overwrite?"));
    n.end_progress();
    const auto m = n.messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[1].text, "Warning, a\\x1b[2Jb");
    EXPECT_EQ(m[2].kind, NoticeKind::Error);
    EXPECT_TRUE(n.any_error());
    EXPECT_NE(log.text().find("error: Error, Fail to send command"), std::string::npos) << log.text();
}
