// The --log transcript: what crossed the line, one line per command and per
// reply, with the trouble marked where it happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "radio/transcript.h"
#include "support/memory_stream.h"

namespace {

// A device that plays a script: each wait gives the next event (bytes that
// arrived, a time-out, a hang-up); writes succeed unless told otherwise.
struct ScriptDevice : SerialDevice {
    // One result of wait_readable: the status it returns, the bytes that become readable with it
    // and the damaged bytes to count. lineErrors may be left out of the braces and is then 0.
    struct Event {
        DeviceStatus status;
        std::string bytes;
        int lineErrors = 0;
    };
    std::deque<Event> events;
    // Bytes that have arrived but have not been read yet; a read smaller than this leaves the rest
    // for the next one.
    std::string pending;
    int lineErrors = 0;
    DeviceStatus openStatus = DeviceStatus::Ok;
    DeviceStatus writeStatus = DeviceStatus::Ok;
    // The test's own clock, which the Transcript reads too. It is moved only by writes and waits,
    // so the times in the expected logs are exact. The variable must outlive the device.
    int64_t* now;
    explicit ScriptDevice(int64_t* clock) : now(clock) {}

    DeviceStatus open(const LineParams&, std::string* reason) override {
        if (openStatus != DeviceStatus::Ok && reason) *reason = "in use by another program";
        return openStatus;
    }
    void close() override {}
    // A write takes 2 on the clock and a wait takes 3, whatever the outcome; the times in the
    // expected logs are sums of these.
    DeviceStatus write_byte(uint8_t) override {
        *now += 2;
        return writeStatus;
    }
    DeviceStatus wait_readable(int64_t) override {
        *now += 3;
        // A script that has run out counts as silence, so a test can wait more often than it has
        // events.
        if (events.empty()) return DeviceStatus::Timeout;
        Event e = events.front();
        events.pop_front();
        pending += e.bytes;
        lineErrors += e.lineErrors;
        return e.status;
    }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        int n = std::min<int>(max, static_cast<int>(pending.size()));
        std::copy(pending.begin(), pending.begin() + n, buf);
        pending.erase(0, static_cast<size_t>(n));
        *got = n;
        return DeviceStatus::Ok;
    }
    // Hands over the count and sets it back to 0, so the same damage is not reported twice.
    int take_line_errors() override {
        int n = lineErrors;
        lineErrors = 0;
        return n;
    }
    std::string name() const override { return "/dev/ttyUSB0"; }
};

struct Memory {
    MemoryStream stream;
    std::FILE* f = stream.file();
    std::string text() { return stream.text(); }
};

// Send a command byte by byte the way the link does: each byte, then a wait
// for what comes back, taken at once.
void exchange(SerialDevice& d, const std::string& command, int waits) {
    for (char c : command) d.write_byte(static_cast<uint8_t>(c));
    for (int i = 0; i < waits; ++i) {
        // A time-out or hang-up uses up one of the waits and has nothing to read.
        if (d.wait_readable(0) != DeviceStatus::Ok) continue;
        uint8_t buf[256];
        int got = 0;
        d.read_available(buf, sizeof buf, &got);
        // Asked after the read: in the damaged-byte case the count of 1 is handed over here, and
        // the expected log has the error line below the reply.
        d.take_line_errors();
    }
}

}  // namespace

TEST(Transcript, OneLinePerCommandAndReplyWithTroubleMarked) {
    using E = ScriptDevice::Event;
    struct Case {
        const char* what;
        std::deque<E> events;
        std::string command;
        int waits;
        const char* expected;
    };
    // For "V\r" the writes end at 2 and 4 and the waits at 7 and 10. The command is stamped 2 and
    // the reply 7, the time of its first piece, although the second came at 10. For "LA\r" the
    // writes end at 6, so the reply is at 9 and the hang-up at 12. The unprintable reply gives its
    // length, 4, because a plain literal would stop at the zero byte.
    const Case cases[] = {
        {"a query and its reply, arriving in pieces",
         {{DeviceStatus::Ok, "V\r3"}, {DeviceStatus::Ok, "10\r."}},
         "V\r",
         2,
         "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
         "       2 -> V\\x0D\n"
         "       7 <- V\\x0D310\\x0D.\n"},
        {"unprintable bytes and the backslash",
         {{DeviceStatus::Ok, std::string("\xB1\x7F\\\x00", 4)}},
         "C00\r",
         1,
         "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
         "       2 -> C00\\x0D\n"
         "      11 <- \\xB1\\x7F\\\\\\x00\n"},
        {"a radio that stays silent",
         {},
         "\r",
         1,
         "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
         "       2 -> \\x0D\n"
         "       5 !! time-out, nothing more from the radio\n"},
        {"a damaged byte",
         {{DeviceStatus::Ok, "N\r0?0\r.", 1}},
         "N\r",
         1,
         "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
         "       2 -> N\\x0D\n"
         "       7 <- N\\x0D0?0\\x0D.\n"
         "       7 !! line error: 1 byte(s) damaged (framing, parity, overrun or break)\n"},
        {"the cable pulled",
         {{DeviceStatus::Ok, "L"}, {DeviceStatus::Hangup, ""}},
         "LA\r",
         2,
         "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
         "       2 -> LA\\x0D\n"
         "       9 <- L\n"
         "      12 !! the line went away while waiting for the radio\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Memory log;
        int64_t now = 0;
        // Captured by reference, so the transcript sees each step the device makes on the clock.
        Transcript t(log.f, [&] { return now; });
        auto inner = std::make_unique<ScriptDevice>(&now);
        // A copy, since the device removes events as it plays them and the case is const.
        inner->events = c.events;
        TranscriptDevice dev(std::move(inner), t);
        ASSERT_EQ(dev.open(LineParams{}, nullptr), DeviceStatus::Ok);
        exchange(dev, c.command, c.waits);
        // Pieces of a reply are joined into one line, so the last line may still be open; it is
        // flushed before the text is compared.
        t.flush();
        EXPECT_EQ(log.text(), c.expected);
    }
}

TEST(Transcript, EchoesOfACommandAndTheNextCommandStayApart) {
    // The echo of each byte comes back before the next byte goes out; the
    // transcript still shows the command whole and what came back whole.
    Memory log;
    int64_t now = 0;
    Transcript t(log.f, [&] { return now; });
    auto inner = std::make_unique<ScriptDevice>(&now);
    // The device is owned by dev after the move; this pointer serves to add events during the run
    // and is valid as long as dev exists.
    ScriptDevice* script = inner.get();
    TranscriptDevice dev(std::move(inner), t);
    dev.open(LineParams{}, nullptr);
    uint8_t buf[16];
    int got = 0;
    for (const char* command : {"N\r", "T\r"}) {
        for (const char* p = command; *p; ++p) {
            dev.write_byte(static_cast<uint8_t>(*p));
            // The echo is queued after the write and taken before the next byte goes out, so
            // sending and receiving alternate within one command.
            script->events.push_back({DeviceStatus::Ok, std::string(1, *p)});
            dev.wait_readable(0);
            dev.read_available(buf, sizeof buf, &got);
        }
        script->events.push_back({DeviceStatus::Ok, "24\r."});
        dev.wait_readable(0);
        dev.read_available(buf, sizeof buf, &got);
    }
    // No t.flush() here: closing alone must bring out the unfinished reply line, followed by the
    // closing line.
    dev.close();
    // Each command takes 13: two bytes at 2 + 3 each, then a wait of 3 for the reply. The first
    // goes out at 2 with its first echo at 5 and ends at 13; the second goes out at 15 with its
    // echo at 18 and ends at 26, when the device is closed.
    EXPECT_EQ(log.text(), "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
                          "       2 -> N\\x0D\n"
                          "       5 <- N\\x0D24\\x0D.\n"
                          "      15 -> T\\x0D\n"
                          "      18 <- T\\x0D24\\x0D.\n"
                          "      26 == /dev/ttyUSB0 closed\n");
}

TEST(Transcript, FailedOpenAndLoginByteAreShown) {
    Memory log;
    int64_t now = 0;
    Transcript t(log.f, [&] { return now; });
    auto inner = std::make_unique<ScriptDevice>(&now);
    inner->openStatus = DeviceStatus::Busy;
    // Both devices write to the same transcript and share the clock. A failed open takes no time,
    // so the second device's opening is stamped 0 as well.
    TranscriptDevice busy(std::move(inner), t);
    std::string reason;
    EXPECT_EQ(busy.open(LineParams{}, &reason), DeviceStatus::Busy);
    EXPECT_EQ(reason, "in use by another program");  // passed on unchanged

    auto second = std::make_unique<ScriptDevice>(&now);
    second->events = {{DeviceStatus::Ok, "\r#V460.\r."}};
    TranscriptDevice dev(std::move(second), t);
    dev.open(LineParams{}, nullptr);
    // The login byte goes out alone, without a carriage return, and must still get a line of its
    // own before the reply.
    exchange(dev, "#", 1);
    t.flush();
    EXPECT_EQ(log.text(), "       0 !! /dev/ttyUSB0 cannot be opened: in use by another program\n"
                          "       0 == /dev/ttyUSB0 opened, 4800 baud 8N2\n"
                          "       2 -> #\n"
                          "       5 <- \\x0D#V460.\\x0D.\n");
}
