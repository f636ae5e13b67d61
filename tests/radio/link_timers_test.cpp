// While a link holds its port, the thread's sleeps and waits end when they
// are due (no timer slack); the thread's own setting is back once the port
// is closed, also when opening fails or the link goes away open.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <functional>

#include "support/harness.h"
#include "platform/notify.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/sim_device.h"

namespace {

long slack() { return prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL); }

struct SlackCase {
    const char* what;
    DeviceStatus openStatus;
    std::function<void(RadioLink&)> end;  // how the port is given up
    bool opens;
};

TEST(LinkTimers, PreciseWhileOpenThreadSettingBackAfter) {
    const SlackCase cases[] = {
        {"closed", DeviceStatus::Ok, [](RadioLink& l) { com_close(l); }, true},
        {"closed twice", DeviceStatus::Ok,
         [](RadioLink& l) {
             com_close(l);
             com_close(l);
         },
         true},
        {"opened again, then closed", DeviceStatus::Ok,
         [](RadioLink& l) {
             ASSERT_EQ(com_open(l, 1), DeviceStatus::Ok);
             EXPECT_EQ(slack(), 1);
             com_close(l);
         },
         true},
        {"open refused", DeviceStatus::Busy, [](RadioLink& l) { com_close(l); }, false},
    };
    const long before = 123'456;
    ASSERT_EQ(prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0UL, 0UL, 0UL), 0);
    for (const SlackCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimRadio radio;
        SimDeviceOptions options;
        options.openStatus = c.openStatus;
        FakeClock clock;
        SilentNotifier notes;
        RadioLink link(sim_device_factory(radio, options), notes, &clock);
        EXPECT_EQ(com_open(link, 1) == DeviceStatus::Ok, c.opens);
        EXPECT_EQ(slack(), c.opens ? 1 : before);
        c.end(link);
        EXPECT_EQ(slack(), before);
    }
    {
        SimRadio radio;
        FakeClock clock;
        SilentNotifier notes;
        {
            RadioLink link(sim_device_factory(radio), notes, &clock);
            ASSERT_EQ(com_open(link, 1), DeviceStatus::Ok);
            EXPECT_EQ(slack(), 1);
        }
        EXPECT_EQ(slack(), before) << "a link that goes away with its port open";
    }
    (void)prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
}

}  // namespace
