// The progress line's total: for every kind of radio the total the run
// announces is the number of commands it sends, so the bar ends at 100 %.
#include <gtest/gtest.h>

#include <cstring>

#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/link.h"
#include "radio/run.h"
#include "radio/sim_device.h"
#include "radio/sim_radio.h"
#include "radio/verify.h"
#include "support/harness.h"

namespace {

struct Case {
    const char* what;
    const char* version;  // the radio's software version
    int groups;           // of the configuration programmed
    bool selcall;
};

RadioRecord configuration(const Case& c) {
    RadioRecord r;
    demo_record(r);
    r.groupCount = static_cast<int16_t>(c.groups);
    for (int g = 0; g < c.groups; ++g) r.groupType[g][0] = 'A';  // a level 2 radio scans no groups
    r.selcallActive = c.selcall ? 1 : 0;
    for (auto& k : r.memoryKeys)
        if (!c.selcall && k.type[0] == 'S') {
            std::memcpy(k.type, "C", 2);
            std::memcpy(k.number, "1", 2);
        }
    std::memcpy(r.radioVersion, c.version, 3);
    return r;
}

// Once the total is known (a read learns it from the radio's first
// answers) it stays known and covers the commands done; the last step is
// the end.
void expect_totals(const RecordingNotifier& n, const RunResult& run, int unknownAtMost) {
    ASSERT_TRUE(run.ok) << run.message << " differences " << run.differences.size()
                        << (run.differences.empty() ? "" : " " + describe(run.differences[0]));
    ASSERT_FALSE(n.steps.empty());
    for (const ProgressStep& s : n.steps) {
        if (s.total == 0) {
            EXPECT_LE(s.done, unknownAtMost);
            continue;
        }
        EXPECT_LE(s.done, s.total);
    }
    EXPECT_EQ(n.steps.back().done, run.commandsSent);
    EXPECT_EQ(n.steps.back().total, run.commandsSent);
}

}  // namespace

TEST(ProgressTotal, TheAnnouncedTotalIsWhatTheRunSends) {
    const Case cases[] = {
        {"level 3 with groups and selcall", "310", 3, true},
        {"level 3 without groups or selcall", "307", 0, false},
        {"level 2 with groups", "210", 3, false},
        {"level 1", "105", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        SimConfig config;
        config.version = c.version;
        SimRadio radio(config);
        RadioRecord data = configuration(c);
        {
            SCOPED_TRACE("program and read back");
            RecordingNotifier n;
            RadioLink link(sim_device_factory(radio), n, &clock);
            RadioRecord readback;
            RunResult run = run_program(link, 1, data, readback);
            expect_totals(n, run, 2);  // known once the radio has told its level
        }
        {
            SCOPED_TRACE("read");
            RecordingNotifier n;
            RadioLink link(sim_device_factory(radio), n, &clock);
            RadioRecord working, out;
            working = RadioRecord{};
            default_record(working);
            out = working;
            RunResult run = run_read(link, 1, working, out);
            expect_totals(n, run, 5);  // the level and the channel count come first
        }
    }
}
