// The command line's one handling of Ctrl-C and SIGTERM, raised in this
// process: a single run stops at the first Ctrl-C and gives the second to
// the handling found before; a fleet finishes at the first and stops at the
// second; SIGTERM stops both and is told apart.
#include <gtest/gtest.h>

#include <csignal>

#include "cli/stop_signal.h"

namespace {

volatile std::sig_atomic_t g_before = 0;
extern "C" void count_before(int) { g_before = g_before + 1; }

// The handling found before the command: a handler of the test's own,
// put back at the end.
struct BeforeHandler {
    struct sigaction oldInt {
    }, oldTerm{};
    BeforeHandler() {
        g_before = 0;
        struct sigaction sa {};
        sa.sa_handler = count_before;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt);
        sigaction(SIGTERM, &sa, &oldTerm);
    }
    ~BeforeHandler() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

}  // namespace

TEST(StopSignals, ARunStopsAtTheFirstCtrlCAndTheSecondIsAsBefore) {
    BeforeHandler before;
    {
        StopSignals signals(StopSignals::Mode::Run);
        EXPECT_FALSE(StopSignals::stop_now());
        std::raise(SIGINT);
        EXPECT_TRUE(StopSignals::stop_now());
        EXPECT_FALSE(StopSignals::termed());
        EXPECT_EQ(g_before, 0);
        std::raise(SIGINT);
        EXPECT_EQ(g_before, 1) << "the second Ctrl-C goes where it went before the run";
    }
    std::raise(SIGTERM);
    EXPECT_EQ(g_before, 2) << "SIGTERM's handling is put back at the end";
}

TEST(StopSignals, AFleetFinishesAtTheFirstCtrlCAndStopsAtTheSecond) {
    BeforeHandler before;
    StopSignals signals(StopSignals::Mode::Fleet);
    EXPECT_FALSE(StopSignals::finish());
    EXPECT_FALSE(wait_finish(0));
    std::raise(SIGINT);
    EXPECT_TRUE(StopSignals::finish());
    EXPECT_TRUE(wait_finish(0));
    EXPECT_FALSE(StopSignals::stop_now()) << "the radios in progress go on";
    std::raise(SIGINT);
    EXPECT_TRUE(StopSignals::stop_now());
    EXPECT_FALSE(StopSignals::termed());
    EXPECT_EQ(g_before, 0);
}

TEST(StopSignals, SigtermStopsAtOnceAndIsToldApart) {
    BeforeHandler before;
    for (const auto mode : {StopSignals::Mode::Run, StopSignals::Mode::Fleet}) {
        StopSignals signals(mode);
        EXPECT_FALSE(StopSignals::termed()) << "the flags start cleared";
        std::raise(SIGTERM);
        EXPECT_TRUE(StopSignals::stop_now());
        EXPECT_TRUE(StopSignals::finish());
        EXPECT_TRUE(StopSignals::termed());
    }
    EXPECT_EQ(g_before, 0);
}
