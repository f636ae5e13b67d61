// Faults on the line under the command exchange: a line that never falls
// silent (noise without end from a device faster than the program looks at
// it) must not hold the program past the wait's own limit.
#include <gtest/gtest.h>

#include "test_link.h"

#include <functional>
#include <memory>

#include "radio/com.h"
#include "radio/link.h"
#include "radio/radio.h"
#include "radio/run.h"
#include "radio/serial_device.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// A device with a noise byte waiting every time the program looks: each byte
// read has taken a millisecond to arrive, and the next one is already there.
// After `cap` bytes it falls silent, so that a wait that would never end
// still lets the test finish and tell.
class BabblingDevice : public SerialDevice {
public:
    BabblingDevice(FakeClock& clock, uint8_t noise, long cap) : clock_(clock), noise_(noise), cap_(cap) {}
    DeviceStatus open(const LineParams&, std::string*) override { return DeviceStatus::Ok; }
    void close() override {}
    DeviceStatus write_byte(uint8_t) override { return DeviceStatus::Ok; }
    DeviceStatus wait_readable(int64_t deadline_ms) override {
        if (sent_ < cap_) return DeviceStatus::Ok;
        if (clock_.now < deadline_ms) clock_.now = deadline_ms;
        return DeviceStatus::Timeout;
    }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        *got = 0;
        if (max > 0 && sent_ < cap_) {
            buf[0] = noise_;
            *got = 1;
            sent_++;
            clock_.now += 1;
        }
        return DeviceStatus::Ok;
    }
    int take_line_errors() override { return 0; }
    std::string name() const override { return "/dev/ttyNOISE"; }
    long sent() const { return sent_; }

private:
    FakeClock& clock_;
    uint8_t noise_;
    long cap_;
    long sent_ = 0;
};

struct BabbleCase {
    const char* what;
    uint8_t noise;
    std::function<int(RadioLink&)> step;  // the exchange step under test
    int want;
    int64_t limit_ms;  // the longest the step may take on the program clock
};

void PrintTo(const BabbleCase& c, std::ostream* os) { *os << c.what; }

class NoiseWithoutEnd : public ::testing::TestWithParam<BabbleCase> {};

TEST_P(NoiseWithoutEnd, TheWaitEndsAtItsLimit) {
    const BabbleCase& c = GetParam();
    Harness h;
    h.start();
    TestLink link;
    constexpr long CAP = 100'000;  // 100 s of noise, far beyond every wait
    BabblingDevice* device = nullptr;
    set_device_factory([&](int) {
        auto d = std::make_unique<BabblingDevice>(h.clock, c.noise, CAP);
        device = d.get();
        return d;
    });
    ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
    h.key(' ', 4);
    const int64_t start = h.clock.now;
    int result = 0;
    ASSERT_TRUE(h.call([&] { result = c.step(link); }));
    EXPECT_EQ(result, c.want);
    EXPECT_LE(h.clock.now - start, c.limit_ms) << "the noise held the exchange past its limit";
    EXPECT_LT(device->sent(), CAP) << "the exchange waited until the noise stopped";
    com_close(link);
    set_device_factory(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Link, NoiseWithoutEnd,
                         ::testing::Values(
                             // A 0x7F byte cannot be told from "nothing received": a stream of them
                             // is no echo.
                             BabbleCase{"echo wait under 0x7F noise", 0x7F,
                                        [](RadioLink& link) { return link_send_byte(link, 'V'); }, LINK_NO_ECHO,
                                        ECHO_WAIT_MS + 5},
                             BabbleCase{"probe under 0x7F noise", 0x7F,
                                        [](RadioLink& link) { return probe_radio(link); }, 0, ECHO_WAIT_MS + 5},
                             // The ring overflows long before the limit: a line error.
                             BabbleCase{"reply wait under noise", 'A',
                                        [](RadioLink& link) { return link_await_reply(link, REPLY_POLLS_SHORT); },
                                        LINK_LINE_ERROR, REPLY_POLLS_SHORT + 5},
                             BabbleCase{"long reply wait under CR noise", '\r',
                                        [](RadioLink& link) { return link_await_reply(link, REPLY_POLLS_LONG); },
                                        LINK_LINE_ERROR, REPLY_POLLS_LONG + 5}),
                         [](const ::testing::TestParamInfo<BabbleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; p++)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
