// The simulated radio behind the serial device interface: line timing on the
// program clock, waits that advance a fake clock instead of sleeping, and the
// injectable device faults.
#include <gtest/gtest.h>

#include <string>

#include "test_link.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/sim_device.h"
#include "support/harness.h"

namespace {

// Writes bytes to a SimDevice and checks which bytes come back, and when. A byte written goes over
// the simulated line to the radio, whose echo and reply wait there until their time has come and a
// read collects them. The fixture makes its own clock the program's clock, so a wait moves
// clock.now and a test can name the exact tick; a device must be opened before it carries
// anything. The line is also tested on its own with explicit nanosecond times, and once from above
// through the link layer.
class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { set_clock(&clock); }
    void TearDown() override {
        // The factory and the clock are taken out while the fixture still exists, so the program
        // is not left pointing at a destroyed clock.
        set_device_factory(nullptr);
        set_clock(nullptr);
    }

    // A failed ASSERT only leaves this helper; the test that called it goes on.
    void write(SimDevice& dev, const std::string& bytes) {
        for (char c : bytes) ASSERT_EQ(dev.write_byte(static_cast<uint8_t>(c)), DeviceStatus::Ok);
    }
    // Everything readable up to the deadline.
    std::string read_until(SimDevice& dev, int64_t deadline_ms) {
        std::string got;
        // The deadline is absolute, so bytes that keep arriving do not extend it. A status other
        // than Ok, such as a hangup, ends the loop as well.
        while (dev.wait_readable(deadline_ms) == DeviceStatus::Ok) {
            uint8_t buf[64];
            int n = 0;
            EXPECT_EQ(dev.read_available(buf, sizeof buf, &n), DeviceStatus::Ok);
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        return got;
    }
    // Does not wait: it returns what has arrived by the current tick, or an empty string when
    // there is nothing.
    std::string read_now(SimDevice& dev) {
        uint8_t buf[256];
        int n = 0;
        dev.read_available(buf, sizeof buf, &n);
        return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }

    FakeClock clock;
    SimRadio radio;
    // Left at the defaults, which the simulated radio understands.
    LineParams params;
};

}  // namespace

TEST_F(SimDeviceTest, WithoutTimingTheAnswerIsThereAtOnce) {
    SimDevice dev(radio);
    ASSERT_EQ(dev.open(params, nullptr), DeviceStatus::Ok);
    int64_t t0 = clock.now;
    write(dev, "V\r");
    EXPECT_EQ(dev.wait_readable(t0 + 200), DeviceStatus::Ok);
    EXPECT_EQ(clock.now, t0);
    // The echo of "V" and CR, then the reply "310" CR and its closing full stop.
    EXPECT_EQ(read_now(dev), "V\r310\r.");
}

TEST_F(SimDeviceTest, SilenceAdvancesTheClockToTheDeadline) {
    SimDevice dev(radio);
    ASSERT_EQ(dev.open(params, nullptr), DeviceStatus::Ok);
    int64_t t0 = clock.now;
    EXPECT_EQ(dev.wait_readable(t0 + 200), DeviceStatus::Timeout);
    EXPECT_EQ(clock.now, t0 + 200);
    EXPECT_EQ(dev.wait_readable(t0 + 100), DeviceStatus::Timeout);  // deadline already past
    // A deadline in the past must not turn the clock back.
    EXPECT_EQ(clock.now, t0 + 200);
}

TEST_F(SimDeviceTest, TimedBytesArriveWhenTheyHaveCrossedTheLine) {
    SimDeviceOptions o;
    o.timing = true;
    SimDevice dev(radio, o);
    ASSERT_EQ(dev.open(params, nullptr), DeviceStatus::Ok);
    int64_t t0 = clock.now;
    write(dev, "V");
    // The byte goes out (one byte time) and its echo comes back (another):
    // 4.58 ms, so nothing on the 4 ms tick and the echo on the 5 ms tick.
    EXPECT_EQ(dev.wait_readable(t0 + 4), DeviceStatus::Timeout);
    EXPECT_EQ(read_now(dev), "");
    EXPECT_EQ(dev.wait_readable(t0 + 200), DeviceStatus::Ok);
    EXPECT_EQ(clock.now, t0 + 5);
    EXPECT_EQ(read_now(dev), "V");
    write(dev, "\r");
    EXPECT_EQ(read_until(dev, clock.now + 200), "\r310\r.");
}

// Drives SimLine without a device or a clock: each call is told the time, so the borders can be
// tested to the nanosecond.
TEST(SimLineTiming, EachDirectionCarriesOneByteAfterTheOther) {
    SimRadio radio;
    SimLine line(radio, true);
    const int64_t B = SIM_BYTE_NS;
    line.send('V', 0);
    // Both bytes are sent at time 0, but the V occupies the line until B, so the CR crosses from B
    // to 2B.
    line.send('\r', 0);  // queued behind the V
    uint8_t buf[16];
    // The V arrives at B and its echo needs another B to return, so one nanosecond before 2B there
    // is nothing to take.
    EXPECT_EQ(line.take(buf, 16, 2 * B - 1), 0);
    ASSERT_EQ(line.take(buf, 16, 2 * B), 1);
    EXPECT_EQ(buf[0], 'V');
    // The CR reaches the radio at 2B; its echo and the five reply bytes
    // "310" CR "." follow back to back from 3B to 8B.
    EXPECT_EQ(line.take(buf, 16, 8 * B - 1), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "\r310\r");
    EXPECT_EQ(line.take(buf, 16, 8 * B), 1);
    EXPECT_EQ(buf[0], '.');
    EXPECT_TRUE(line.idle());
    // With the last byte taken nothing is under way in either direction, so there is no next event
    // to wait for.
    EXPECT_FALSE(line.next_event_ns().has_value());
}

TEST_F(SimDeviceTest, InjectedOpenFailures) {
    SimDeviceLog log;
    SimDeviceOptions o;
    o.openStatus = DeviceStatus::Busy;
    o.openReason = "held by another program";
    // The count belongs to the factory and not to one device: the first device uses up the failure
    // and the second one opens.
    o.failOpens = 1;
    o.log = &log;
    DeviceFactory factory = sim_device_factory(radio, o);
    std::string reason;
    auto first = factory(1);
    EXPECT_EQ(first->open(params, &reason), DeviceStatus::Busy);
    EXPECT_EQ(reason, "held by another program");
    EXPECT_EQ(first->write_byte('V'), DeviceStatus::IoError);
    auto second = factory(1);
    EXPECT_EQ(second->open(params, &reason), DeviceStatus::Ok);
    EXPECT_TRUE(log.isOpen);
    second->close();
    // Closing twice is allowed and is logged as one close.
    second->close();
    // Counts successful opens only; the refused one is in failedOpens.
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.failedOpens, 1);
    EXPECT_EQ(log.closes, 1);
    EXPECT_FALSE(log.isOpen);

    SimDeviceOptions always;
    // Without failOpens the refusal has no end.
    always.openStatus = DeviceStatus::NoPermission;
    DeviceFactory refusing = sim_device_factory(radio, always);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(refusing(1)->open(params, nullptr), DeviceStatus::NoPermission);
}

TEST_F(SimDeviceTest, LineErrorComesWithTheChosenByte) {
    SimDeviceOptions o;
    // The count runs on across reads: the echo of V is byte 1, the echo of CR byte 2, and the "3"
    // of the reply byte 3.
    o.lineErrorAtByte = 3;
    SimDevice dev(radio, o);
    ASSERT_EQ(dev.open(params, nullptr), DeviceStatus::Ok);
    write(dev, "V");
    read_now(dev);
    write(dev, "\r");
    // The bytes are waiting but unread, so the error is not reported yet; it comes with the read
    // and is cleared once taken.
    EXPECT_EQ(dev.take_line_errors(), 0);
    EXPECT_EQ(read_now(dev), "\r310\r.");
    EXPECT_EQ(dev.take_line_errors(), 1);
    EXPECT_EQ(dev.take_line_errors(), 0);
    dev.add_line_errors(2);
    EXPECT_EQ(dev.take_line_errors(), 2);
}

TEST_F(SimDeviceTest, OtherLineParametersGiveOnlyNoise) {
    // Each row differs from {4800, 8, 2, 0} in one value, so each setting is shown to matter by
    // itself.
    const LineParams wrong[] = {{9600, 8, 2, 0}, {4800, 7, 2, 0}, {4800, 8, 2, 2}, {4800, 8, 1, 0}};
    for (const auto& p : wrong) {
        // A new radio for each row, so received() holds just the one byte sent here.
        SimRadio r;
        SimDevice dev(r);
        ASSERT_EQ(dev.open(p, nullptr), DeviceStatus::Ok);
        write(dev, "\r");
        EXPECT_EQ(read_now(dev), std::string(1, static_cast<char>(SIM_NOISE_BYTE))) << p.baud;
        EXPECT_GT(dev.take_line_errors(), 0) << p.baud;
        // The noise goes both ways: the radio does not see a carriage return either.
        EXPECT_EQ(r.received(), std::string(1, static_cast<char>(SIM_NOISE_BYTE)));
    }
}

TEST_F(SimDeviceTest, DisconnectDeliversTheLastReplyThenHangsUp) {
    radio.faults().disconnectAfter = 1;
    SimDeviceOptions o;
    o.timing = true;
    SimDevice dev(radio, o);
    ASSERT_EQ(dev.open(params, nullptr), DeviceStatus::Ok);
    write(dev, "V\r");
    std::string got;
    DeviceStatus st;
    while ((st = dev.wait_readable(clock.now + 200)) == DeviceStatus::Ok) got += read_now(dev);
    EXPECT_EQ(got, "V\r310\r.");
    EXPECT_EQ(st, DeviceStatus::Hangup);
    // After the hangup writing fails too, not only waiting.
    EXPECT_EQ(dev.write_byte('T'), DeviceStatus::Hangup);
}

TEST_F(SimDeviceTest, ClosedDeviceRefusesEverything) {
    // Never opened, which must look the same as closed; only the name can be asked for.
    SimDevice dev(radio);
    int n = 0;
    uint8_t buf[4];
    EXPECT_EQ(dev.write_byte('V'), DeviceStatus::IoError);
    EXPECT_EQ(dev.wait_readable(clock.now + 10), DeviceStatus::IoError);
    EXPECT_EQ(dev.read_available(buf, 4, &n), DeviceStatus::IoError);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(dev.name(), "simulated radio");
}

// The link layer over the timed simulated radio: a probe and a query.
TEST(SimDeviceLink, ProbeAndQueryOverTheTimedRadio) {
    Harness h;
    h.start();
    SimRadio radio;
    SimDeviceOptions o;
    o.timing = true;
    set_device_factory(sim_device_factory(radio, o));
    TestLink link;
    ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
    // The probe: a bare carriage return that must come back as its own echo.
    EXPECT_EQ(link_send_byte(link, '\r'), LINK_OK);
    ASSERT_TRUE(link_send_command(link, "I\r"));
    ASSERT_EQ(link_await_reply(link, REPLY_POLLS_SHORT), LINK_OK);
    // Sending the command has used up its echo, so only the reply itself is left in replyText.
    EXPECT_STREQ(link.replyText, "460,0,100\r.");
    com_close(link);
    set_device_factory(nullptr);
    EXPECT_EQ(radio.received(), "\rI\r");
    EXPECT_EQ(h.beeps(), 0);
}
