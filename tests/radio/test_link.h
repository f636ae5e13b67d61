// The link the radio tests drive by hand: it opens whatever device the
// interactive program's factory gives at the moment of opening (what the
// test installed with set_device_factory), tells the user on the screen as
// the interactive program does, and keeps time on whatever clock the test
// has installed when it waits.
#pragma once

#include "platform/clock.h"
#include "radio/link.h"
#include "shell/radio_menu.h"
#include "ui_services/screen_notifier.h"

// The program clock in use at each call (the harness's fake clock while a
// harness lives).
class ProgramClock : public Clock {
public:
    int64_t now_ms() override { return clock_now().now_ms(); }
    void sleep_ms(int64_t ms) override { clock_now().sleep_ms(ms); }
    CalendarDate today() override { return clock_now().today(); }
};

inline ProgramClock& program_clock() {
    static ProgramClock c;
    return c;
}

struct TestLink : RadioLink {
    TestLink()
        : RadioLink([](int port) { return make_interactive_device(port); }, screen_notifier(), &program_clock()) {}
};
