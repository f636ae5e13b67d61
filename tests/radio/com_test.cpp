// The serial port driver: the receive ring, NO_BYTE, the reply end test and
// the line parameters handed to the device.
#include <gtest/gtest.h>

#include "fake_line.h"
#include "test_link.h"
#include "radio/com.h"
#include "support/harness.h"

namespace {

// Drives the com_ calls against a scripted line instead of a real port and checks which bytes,
// flags and parameters come through. A typical test opens the link, pushes bytes into the line's
// inbox and takes them back, while the com_ calls draw them from the device into the link's ring.
// The destructor closes the link before the members go, so the device still has its line to refer
// to. The line shares the harness clock, so a wait moves that clock and nothing sleeps.
struct ComTest : ::testing::Test {
    Harness h;
    FakeLine line;
    FakeLineInstalled installed{line};
    TestLink link;
    ComTest() { line.clock = &h.clock; }
    ~ComTest() override { com_close(link); }
    void open() { ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok); }
};

TEST_F(ComTest, RadioByte7FCannotBeToldFromAnEmptyRing) {
    open();
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // \x7FA would be read as a single escape and not as 0x7F and 'A'.
    line.push("\x7F"
              "A");
    EXPECT_EQ(com_get(link), NO_BYTE);
    EXPECT_EQ(com_get(link), 'A');
    EXPECT_EQ(com_get(link), NO_BYTE);
    EXPECT_EQ(link.lineError, 0);
}

TEST_F(ComTest, The257thUnreadByteIsDroppedAndFlagged) {
    open();
    std::string bytes;
    for (int i = 0; i < 257; i++) bytes += static_cast<char>('a' + i % 26);
    // The ring holds 256 bytes, so the one at index 256, a 'w' (256 % 26 is 22), finds no room.
    // Indices 0 to 255 come back in order below, which shows that the newest byte is lost and not
    // the oldest.
    line.push(bytes);
    EXPECT_EQ(com_rx_count(link), 256);
    EXPECT_EQ(link.lineError, 1);
    for (int i = 0; i < 256; i++) ASSERT_EQ(com_get(link), 'a' + i % 26) << "byte " << i;
    EXPECT_EQ(com_get(link), NO_BYTE);
}

TEST_F(ComTest, RingWrapsAroundWithoutLoss) {
    open();
    // Fill and drain in steps so that the indices pass 255 and wrap.
    for (int round = 0; round < 5; round++) {
        std::string chunk;
        // Values run from 0x30 to 0x6F, so none is 0x7F, which com_get could not tell from an
        // empty ring. Round 1 sends bytes 200 to 399 and crosses the ring's edge after 56 of them;
        // the 1000 bytes cross it three times.
        for (int i = 0; i < 200; i++) chunk += static_cast<char>('0' + (round * 200 + i) % 64);
        line.push(chunk);
        for (int i = 0; i < 200; i++) ASSERT_EQ(com_get(link), '0' + (round * 200 + i) % 64);
    }
    EXPECT_EQ(link.lineError, 0);
}

TEST_F(ComTest, ReplyCompleteLooksAtTheTwoBytesStoredLast) {
    struct Case {
        std::string bytes;
        int takeFirst;  // bytes taken with com_get before the test
        int complete;
    };
    const Case cases[] = {
        {"abc\r.", 0, 1}, {"abc\r.", 5, 1},  // taken bytes still count
        {"a\r.bc", 0, 0},                    // CR "." in the middle only
        {"abc.\r", 0, 0},                    // wrong order
        {"\r", 0, 0},     {".", 0, 0},      {"", 0, 0},
    };
    for (const Case& c : cases) {
        open();
        // The link is reused from case to case, so the flush removes what an earlier case left
        // unread. It must come before the push, as it empties the device too.
        com_flush_rx(link);
        line.push(c.bytes);
        for (int i = 0; i < c.takeFirst; i++) com_get(link);
        EXPECT_EQ(com_reply_complete(link), c.complete) << testing::PrintToString(c.bytes);
        com_close(link);
    }
}

TEST_F(ComTest, ReplyCompleteWrapsAtTheRingEdge) {
    open();
    // 255 bytes, then CR "." lands at indices 255 and 0.
    line.push(std::string(255, 'x'));
    // Draining first matters: 255 unread bytes and two more would make 257, one over the ring's
    // 256, and the "." would be dropped.
    for (int i = 0; i < 255; i++) com_get(link);
    line.push("\r.");
    EXPECT_EQ(com_reply_complete(link), 1);
}

TEST_F(ComTest, FlushEmptiesTheRingAndWhatTheDeviceHeld) {
    open();
    line.push("old\r.");
    EXPECT_EQ(com_reply_complete(link), 1);
    com_flush_rx(link);
    EXPECT_EQ(com_reply_complete(link), 0);
    EXPECT_EQ(com_get(link), NO_BYTE);
    EXPECT_TRUE(line.inbox.empty());
}

TEST_F(ComTest, FlushThrowsAwayAllThatPiledUpOnThePort) {
    // More than the ring holds arrived while nobody looked (a notice waiting
    // for its key): none of it is left after the flush.
    for (size_t held : {size_t{600}, size_t{5000}, size_t{70000}}) {
        SCOPED_TRACE(held);
        open();
        // The bytes end in CR ".", so a flush that left the tail behind would show up as a
        // complete reply.
        line.push(std::string(held - 2, 'x') + "\r.");
        com_flush_rx(link);
        EXPECT_TRUE(line.inbox.empty());
        EXPECT_EQ(com_get(link), NO_BYTE);
        EXPECT_EQ(com_reply_complete(link), 0);
        com_close(link);
        line.inbox.clear();
    }
}

TEST_F(ComTest, FlushLeavesTheLineErrorFlag) {
    open();
    line.lineErrors = 1;
    line.push("x");
    com_get(link);
    ASSERT_EQ(link.lineError, 1);
    com_flush_rx(link);
    EXPECT_EQ(link.lineError, 1);
}

TEST_F(ComTest, LineErrorsAndHangupsSetTheFlag) {
    open();
    line.lineErrors = 2;
    line.push("x");
    EXPECT_EQ(com_get(link), 'x');
    EXPECT_EQ(link.lineError, 1);

    // A count of 2 became a flag of 1. It is cleared by hand so that the next check sees the
    // hang-up alone set it.
    link.lineError = 0;
    line.hungUp = true;
    EXPECT_FALSE(com_wait(link, h.clock.now + 100));
    EXPECT_EQ(link.lineError, 1);
    EXPECT_EQ(com_put(link, 'A'), DeviceStatus::Hangup);
}

TEST_F(ComTest, WaitReturnsAtTheDeadlineWithNothingThere) {
    open();
    const int64_t start = h.clock.now;
    EXPECT_FALSE(com_wait(link, start + 200));
    EXPECT_EQ(h.clock.now, start + 200);
    line.push("z");
    EXPECT_TRUE(com_wait(link, h.clock.now + 200));
    EXPECT_EQ(com_get(link), 'z');
}

TEST_F(ComTest, LineParametersAndPortSelection) {
    struct Case {
        int port, dataBits, stopBits, parity, baud;
        int wantPort, wantBaud, wantData, wantStop, wantParity;
    };
    const Case cases[] = {
        {1, 8, 2, 0, 4800, 1, 4800, 8, 2, 0}, {2, 8, 2, 0, 4800, 2, 4800, 8, 2, 0},
        {0, 8, 2, 0, 4800, 1, 4800, 8, 2, 0},                                         // any other port number: COM1
        {7, 8, 2, 0, 4800, 1, 4800, 8, 2, 0}, {1, 8, 2, 0, 19200, 1, 4800, 8, 2, 0},  // unlisted rate: 4800
        {1, 8, 2, 0, 1234, 1, 4800, 8, 2, 0}, {1, 8, 2, 0, 9600, 1, 9600, 8, 2, 0},
        {1, 8, 2, 0, 110, 1, 110, 8, 2, 0},   {1, 7, 1, 2, 2400, 1, 2400, 7, 1, 2},
        {1, 8, 2, 5, 4800, 1, 4800, 8, 2, 0},  // unknown parity: none
    };
    for (const Case& c : cases) {
        line.ports.clear();
        LineParams asked;
        asked.baud = c.baud;
        asked.dataBits = c.dataBits;
        asked.stopBits = c.stopBits;
        asked.parity = c.parity;
        ASSERT_EQ(com_open(link, c.port, asked), DeviceStatus::Ok);
        ASSERT_EQ(line.ports.size(), 1u);
        EXPECT_EQ(line.ports[0], c.wantPort) << "port " << c.port;
        EXPECT_EQ(line.params.baud, c.wantBaud) << "baud " << c.baud;
        EXPECT_EQ(line.params.dataBits, c.wantData);
        EXPECT_EQ(line.params.stopBits, c.wantStop);
        EXPECT_EQ(line.params.parity, c.wantParity);
        com_close(link);
        EXPECT_EQ(line.openNow, 0);
    }
}

TEST_F(ComTest, FailedOpenKeepsNothingOpenAndTellsWhy) {
    line.openResults = {DeviceStatus::NoPermission};
    line.openReason = "Permission denied";
    EXPECT_EQ(com_open(link, 1), DeviceStatus::NoPermission);
    EXPECT_EQ(line.openNow, 0);
    std::string why;
    EXPECT_EQ(com_open_failure(link, &why), DeviceStatus::NoPermission);
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(link.deviceName, "/dev/ttyFAKE0");
    // After a failed open there is no device: a put says NoDevice, while a get looks just like an
    // empty ring.
    EXPECT_EQ(com_put(link, 'A'), DeviceStatus::NoDevice);
    EXPECT_EQ(com_get(link), NO_BYTE);
    com_close(link);
    com_close(link);  // closing twice is harmless
    EXPECT_EQ(line.openNow, 0);
}

}  // namespace
