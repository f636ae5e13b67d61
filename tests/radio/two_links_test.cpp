// Two radios at once from two threads of one process: each run has its own
// link (device, ring, reply, counters, level), its own clock and its own
// notifier, and works only on the records it is given.
#include <gtest/gtest.h>

#include <thread>

#include "platform/notify.h"
#include "program_fixture.h"
#include "radio/run.h"
#include "radio/sim_device.h"
#include "radio_fixture.h"

namespace {

// What one reading thread works on. The thread writes the records, the result, the clock and the
// notifier through a reference to its own Side, and the main thread looks at them only after
// joining it, so no lock is needed.
struct Side {
    SimRadio radio;
    FakeClock clock;
    RecordingNotifier notifier;
    RadioRecord working{};
    RadioRecord out{};
    RunResult result;
};

TEST(TwoLinks, TwoRadiosAreReadAtOnceFromTwoThreads) {
    // The records are made before the threads start.
    Side a, b;
    const RadioRecord givenA = sample_record(true);
    RadioRecord givenB = sample_record(false);
    RadioRecord defaults{};
    default_record(defaults);
    // Nine channels occupy indexes 0 to 8, so the frequency set below belongs to the last channel
    // the radio has. Indexes 9 to 11 take the defaults because that is what the output record
    // starts with.
    givenB.channelCount = 9;
    givenB.txFreqMHz[8] = 151.5;
    for (int i = 9; i < 12; i++) {  // channels the radio does not have keep what the record held
        givenB.txFreqMHz[i] = defaults.txFreqMHz[i];
        givenB.rxFreqMHz[i] = defaults.rxFreqMHz[i];
        givenB.ctcssTxHz[i] = defaults.ctcssTxHz[i];
        givenB.ctcssRxHz[i] = defaults.ctcssRxHz[i];
        std::memcpy(givenB.txPower[i], defaults.txPower[i], sizeof givenB.txPower[i]);
        std::memcpy(givenB.displayCode[i], defaults.displayCode[i], sizeof givenB.displayCode[i]);
    }
    give_to(a.radio, givenA, "310");
    give_to(b.radio, givenB, "210");
    // Both records start from the defaults, so a value expected from the radio but never read
    // shows up as a difference from the given record.
    a.working = a.out = defaults;
    b.working = b.out = defaults;
    a.clock.now = 5'000'000;  // the clocks disagree: each link keeps to its own

    // The link is built inside the thread and dies with the run, while the radio, clock and
    // notifier live on in the Side for the next round.
    auto read = [](Side& s) {
        RadioLink link(sim_device_factory(s.radio), s.notifier, &s.clock);
        s.result = run_read(link, 1, s.working, s.out);
    };
    // The Sides are not reset between rounds: the second and third reads start from the records
    // and clocks the round before left behind.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // std::thread copies its arguments, so std::ref is needed to let the lambda work on the
        // Side itself.
        std::thread ta(read, std::ref(a));
        std::thread tb(read, std::ref(b));
        ta.join();
        tb.join();

        EXPECT_TRUE(a.result.ok) << a.result.message;
        EXPECT_TRUE(b.result.ok) << b.result.message;
        // The radio with version 310 is compared in more blocks than the one with 210; block 3 is
        // left out for both.
        EXPECT_EQ(differing_fields(a.out, givenA, {1, 2, 4, 5, 6}), std::vector<std::string>{});
        EXPECT_EQ(differing_fields(b.out, givenB, {1, 2}), std::vector<std::string>{});
        EXPECT_EQ(a.result.version, "310");
        EXPECT_EQ(b.result.version, "210");
        EXPECT_EQ(a.result.model, "V460");
        EXPECT_GT(a.result.commandsSent, b.result.commandsSent) << "a level 3 radio with selcall is asked more";
    }
    EXPECT_GT(a.clock.now, 5'000'000);
    EXPECT_GT(b.clock.now, 1'000'000);
    // The result is overwritten in each round, so the last recorded step is matched with the
    // command count of the third read.
    EXPECT_EQ(a.notifier.steps.back().done, a.result.commandsSent);
    EXPECT_EQ(b.notifier.steps.back().done, b.result.commandsSent);
}

TEST(TwoLinks, OneRadioIsProgrammedWhileAnotherIsVerified) {
    using namespace program_test;
    SimRadio first, second;
    first.config().model = "V410";
    const RadioRecord programmed = large_record();
    give_to(second, programmed, "310");
    second.config().model = "V410";
    FakeClock clockA, clockB;
    RecordingNotifier notesA, notesB;
    RadioRecord dataA = programmed, readbackA{}, readbackB{};
    RadioRecord dataB = programmed;
    // Only this record has its version set by hand: the run on dataA puts the version there
    // itself, which is checked after the threads end.
    std::memcpy(dataB.radioVersion, "310", 3);
    RunResult ra, rb;
    // The two lambdas capture by reference but use separate radios, clocks, notifiers, records and
    // results; the joins below must come before any of these is checked.
    std::thread ta([&] {
        RadioLink link(sim_device_factory(first), notesA, &clockA);
        ra = run_program(link, 1, dataA, readbackA);
    });
    std::thread tb([&] {
        RadioLink link(sim_device_factory(second), notesB, &clockB);
        rb = run_verify(link, 2, dataB, readbackB);
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(ra.ok) << ra.message;
    EXPECT_TRUE(rb.ok) << rb.message;
    EXPECT_EQ(ra.differences, std::vector<FieldDifference>{});
    EXPECT_EQ(rb.differences, std::vector<FieldDifference>{});
    EXPECT_EQ(std::string(dataA.radioVersion), "310") << "programming refreshes the version of its record";
    ASSERT_FALSE(notesB.notices.empty());
    EXPECT_EQ(notesB.notices.back().text, "The radio holds the same data");
    EXPECT_EQ(notesA.notices.back().text, "The data has been successfully written into the radio");
}

}  // namespace
