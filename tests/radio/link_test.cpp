// The command exchange: echoes, reply ends, the radio's "*ERR", line errors,
// the notices and the progress marks.
#include <gtest/gtest.h>

#include "fake_line.h"
#include "test_link.h"
#include "radio_fixture.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/radio.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "support/harness.h"

namespace {

// Members are built in this order and destroyed in reverse: the link goes first, then the
// installation, then the line, so neither of the first two outlives the line.
struct LinkTest : ::testing::Test {
    Harness h;
    FakeLine line;
    FakeLineInstalled installed{line};
    TestLink link;
    LinkTest() {
        // The line shares the harness's clock, so times a case gives to push_at, such as now + 50,
        // are on the scale the harness runs by.
        line.clock = &h.clock;
        h.start();
    }
    // Runs before the members go away, for tests that leave the port open. After a test that
    // closed it, this is a second com_close.
    ~LinkTest() override { com_close(link); }
    // A failed ASSERT here returns from open() only; the calling test goes on with its next line.
    void open() { ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok); }
};

void echo(FakeLine& l, uint8_t b) { l.push(std::string(1, static_cast<char>(b))); }

TEST_F(LinkTest, SendByteResults) {
    struct Case {
        const char* what;
        // Called with the byte just written; nullptr is a radio that stays silent.
        std::function<void(FakeLine&, uint8_t)> radio;
        bool refuse;
        int want;
    };
    // The timed cases fix the limit as inclusive: an echo due exactly ECHO_WAIT_MS after the write
    // still counts, one due 1 ms later is LINK_NO_ECHO.
    const Case cases[] = {
        {"echo", echo, false, LINK_OK},
        {"silent", nullptr, false, LINK_NO_ECHO},
        {"other byte", [](FakeLine& l, uint8_t) { l.push("#"); }, false, LINK_WRONG_ECHO},
        {"0x7F, then the echo",
         [](FakeLine& l, uint8_t b) {
             // The 0x7F is there at once and must be skipped, not judged a wrong echo; the wait
             // goes on to the real echo 50 ms later.
             l.push("\x7F");
             l.push_at(l.clock->now + 50, std::string(1, char(b)));
         },
         false, LINK_OK},
        {"echo too late",
         [](FakeLine& l, uint8_t b) { l.push_at(l.clock->now + ECHO_WAIT_MS + 1, std::string(1, char(b))); }, false,
         LINK_NO_ECHO},
        {"echo just in time",
         [](FakeLine& l, uint8_t b) { l.push_at(l.clock->now + ECHO_WAIT_MS, std::string(1, char(b))); }, false,
         LINK_OK},
        {"line error",
         [](FakeLine& l, uint8_t b) {
             // The right echo follows, so this shows that a line error outweighs a matching byte.
             l.lineErrors = 1;
             echo(l, b);
         },
         false, LINK_LINE_ERROR},
        {"output stuck", nullptr, true, LINK_QUEUE_FULL},
    };
    for (const Case& c : cases) {
        open();
        line.on_write = c.radio;
        line.refuseWrites = c.refuse;
        EXPECT_EQ(link_send_byte(link, 'A'), c.want) << c.what;
        com_close(link);
        // The line is shared by all cases: bytes unread or not yet due, such as the echo past the
        // limit, must not answer the next case.
        line.inbox.clear();
        line.later.clear();
    }
}

TEST_F(LinkTest, HangupIsALineError) {
    open();
    // The line drops from inside the write, so 'A' has gone out and only its echo is missing.
    line.on_write = [](FakeLine& l, uint8_t) { l.hungUp = true; };
    EXPECT_EQ(link_send_byte(link, 'A'), LINK_LINE_ERROR);
    // Once gone, nothing more is sent.
    EXPECT_EQ(link_send_byte(link, 'B'), LINK_QUEUE_FULL);
    EXPECT_EQ(line.written, "A");
}

TEST_F(LinkTest, ACommandStopsAtTheFirstByteThatFails) {
    struct Case {
        const char* what;
        std::function<void(FakeLine&, uint8_t)> radio;
        LinkStatus want;
        // What reached the line, the failing byte included: with 'A' echoed as 'B', "LA" is out
        // but the CR is never sent.
        std::string written;
    };
    const Case cases[] = {
        {"echoing radio", echo, LINK_OK, "LA\r"},
        {"silent radio", nullptr, LINK_NO_ECHO, "L"},
        {"wrong echo of the second byte",
         [](FakeLine& l, uint8_t b) { l.push(b == 'A' ? "B" : std::string(1, char(b))); }, LINK_WRONG_ECHO, "LA"},
    };
    for (const Case& c : cases) {
        open();
        line.written.clear();
        line.on_write = c.radio;
        const LinkResult sent = link_send_command(link, "LA\r");
        EXPECT_EQ(sent.status, c.want) << c.what;
        EXPECT_EQ(static_cast<bool>(sent), c.want == LINK_OK) << c.what;
        EXPECT_EQ(line.written, c.written) << c.what;
        com_close(link);
    }
}

TEST_F(LinkTest, SendCommandStartsFromAnEmptyRing) {
    open();
    // Pushed after the open and ending like a full reply, so if the send did not drop it, it could
    // pass for an echo or for the answer.
    line.push("stale bytes\r.");
    line.on_write = echo;
    ASSERT_TRUE(link_send_command(link, "V\r"));
    // Queued only after the send, which would have thrown it away with the stale bytes.
    line.push("310\r.");
    ASSERT_EQ(link_await_reply(link, REPLY_POLLS_SHORT), LINK_OK);
    EXPECT_STREQ(link.replyText, "310\r.");
}

TEST(LinkReply, ResultsNoticesAndReplyText) {
    struct Case {
        const char* what;
        std::string now;  // there at once
        // The limit cases use REPLY_POLLS_SHORT as milliseconds: an end arriving exactly then is
        // accepted, 1 ms later it is not.
        int64_t laterMs;  // then, after this long (0: nothing)
        std::string later;
        int lineErrors;
        int want;
        std::string notice;  // "" : none
        std::string reply;   // link.replyText on success / radio error
    };
    const std::string endNotFound = "Error, End of message from radio not found, try again.";
    // A reply is complete only when CR and '.' are its last bytes, so "1\r.2" runs into the time
    // limit. A line error wins over a complete reply, and an overlong reply counts as a line
    // error.
    const Case cases[] = {
        {"complete", "310\r.", 0, "", 0, LINK_OK, "", "310\r."},
        {"arrives in pieces", "31", 500, "0\r.", 0, LINK_OK, "", "310\r."},
        {"end at the limit", "", REPLY_POLLS_SHORT, "1\r.", 0, LINK_OK, "", "1\r."},
        {"end after the limit", "1", REPLY_POLLS_SHORT + 1, "\r.", 0, LINK_NO_END, endNotFound, ""},
        {"never ends", "123,4", 0, "", 0, LINK_NO_END, endNotFound, ""},
        {"CR . in the middle only", "1\r.2", 0, "", 0, LINK_NO_END, endNotFound, ""},
        {"nothing at all", "", 0, "", 0, LINK_NO_END, endNotFound, ""},
        {"error reply", "*ERR\r.", 0, "", 0, LINK_RADIO_ERROR, "Error, Received error message from radio.", "*ERR\r."},
        {"error inside a reply", "12*ERR3\r.", 0, "", 0, LINK_RADIO_ERROR, "Error, Received error message from radio.",
         "12*ERR3\r."},
        {"line error on a complete reply", "310\r.", 0, "", 1, LINK_LINE_ERROR,
         "Error, PC radio communication error detected, try again.", ""},
        {"overlong reply", std::string(300, '1') + "\r.", 0, "", 0, LINK_LINE_ERROR,
         "Error, PC radio communication error detected, try again.", ""},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case, so that rows and beeps count this case's notice alone.
        Harness hh;
        FakeLine l;
        l.clock = &hh.clock;
        FakeLineInstalled inst(l);
        hh.start();
        TestLink link;
        ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
        com_flush_rx(link);
        l.push(c.now);
        if (c.laterMs) l.push_at(hh.clock.now + c.laterMs, c.later);
        l.lineErrors = c.lineErrors;
        // Queued beforehand because a notice waits for a key inside the call; without a notice the
        // key stays unread and message_rows is empty.
        hh.key(' ');
        int got = 0;
        ASSERT_TRUE(hh.call([&] { got = link_await_reply(link, REPLY_POLLS_SHORT); })) << c.what;
        EXPECT_EQ(got, c.want) << c.what;
        std::vector<std::string> rows = message_rows(hh);
        if (c.notice.empty()) {
            EXPECT_TRUE(rows.empty()) << c.what;
            EXPECT_EQ(hh.beeps(), 0) << c.what;
        } else {
            ASSERT_EQ(rows.size(), 1u) << c.what;
            EXPECT_EQ(rows[0], c.notice) << c.what;
            EXPECT_EQ(hh.beeps(), 1) << c.what;
        }
        if (c.want == LINK_OK || c.want == LINK_RADIO_ERROR) {
            EXPECT_EQ(std::string(link.replyText), c.reply) << c.what;
        }
        com_close(link);
    }
}

TEST_F(LinkTest, ErrorSearchSeesPastANulByte) {
    open();
    // The length is given because a plain literal would end at the NUL. A search that stopped
    // there would see only "1" and miss the *ERR.
    line.push(std::string("1\0*ERR\r.", 8));
    h.key(' ');
    int got = 0;
    ASSERT_TRUE(h.call([&] { got = link_await_reply(link, REPLY_POLLS_SHORT); }));
    EXPECT_EQ(got, LINK_RADIO_ERROR);
}

TEST_F(LinkTest, LinkCommandNoticeOnAFailedSend) {
    open();
    h.key(' ');
    LinkResult got;
    ASSERT_TRUE(h.call([&] { got = link_command(link, "N001\r"); }));
    EXPECT_EQ(got.status, LINK_NO_ECHO);
    EXPECT_EQ(message_rows(h), std::vector<std::string>{"Error, Fail to send command to radio, try again"});
    EXPECT_EQ(h.beeps(), 1);
}

TEST_F(LinkTest, ProgressMarksEveryFifthCommand) {
    SimRadio radio;
    line.radio = &radio;
    open();
    show_message(0, "reading radio data, please wait");
    link_start_run(link);
    // Marks come with commands 1, 6 and 11, so 12 commands give three.
    for (int i = 0; i < 12; i++) {
        ASSERT_TRUE(link_send_command(link, "N\r"));
        ASSERT_EQ(link_await_reply(link, REPLY_POLLS_SHORT), LINK_OK);
    }
    // Window row 1, columns 10..12: screen row 23, from column 11.
    std::string row = h.row(23);
    EXPECT_EQ(row.substr(10, 5), " *** ") << row;
    EXPECT_EQ(link.commandCount, 12);
    // The next mark goes to the column after them, with the 16th command.
    for (int i = 12; i < 16; i++) ASSERT_TRUE(link_send_command(link, "N\r"));
    // Sends alone move the marks on; the replies to these four are never awaited.
    row = h.row(23);
    EXPECT_EQ(row.substr(10, 6), " **** ") << row;
}

TEST_F(LinkTest, ProgressMarksStopAtTheWindowEdge) {
    SimRadio radio;
    line.radio = &radio;
    open();
    show_message(0, "writing data to radio, please wait");
    link_start_run(link);
    // 400 commands would earn 80 marks, but only 68 columns are free; the last is filled by
    // command 336 (1 + 5 * 67).
    for (int i = 0; i < 400; i++) ASSERT_TRUE(link_send_command(link, "N\r"));
    std::string row = h.row(23);
    EXPECT_EQ(row.substr(11, 68), std::string(68, '*')) << row;
    EXPECT_EQ(static_cast<unsigned char>(row[79]), 0xB3) << row;  // the border stays
}

}  // namespace

namespace {

// What the display shows while a read goes on (not only at the next key).
TEST(LinkDisplay, StatusAndMarksReachTheDisplayDuringARun) {
    Harness h;
    FakeLine line;
    line.clock = &h.clock;
    FakeLineInstalled installed(line);
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    line.radio = &radio;
    std::string status, marks;
    // Looks at the display from within the run, at the moment a byte is written; checked after
    // radio_run, it could show a later screen.
    line.on_write = [&](FakeLine&, uint8_t b) {
        if (b == 'K' && status.empty()) {  // the first memory key query, well into the read
            status = h.backend.last_screen().row_text(22);
            marks = h.backend.last_screen().row_text(23);
        }
    };
    h.start();
    h.key(KEY_ENTER_CODE).key(' ');
    ASSERT_TRUE(h.call([] { EXPECT_EQ(radio_run(READ_RUN), 1); }));
    EXPECT_NE(status.find("reading radio data, please wait"), std::string::npos) << status;
    // Five marks in a row mean that at least 21 commands had been sent by then.
    EXPECT_NE(marks.find("*****"), std::string::npos) << marks;
}

}  // namespace
