// Programming only what differs from a read made before, on a line opened
// anew (a fleet's re-fit: the first read is its backup, the unit is chosen
// between): nothing to send opens nothing; the identity asked again in the
// read-back tells another radio put on the line since the read; a level 2
// radio is refused a scan group before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/record.h"
#include "platform/notify.h"
#include "program_fixture.h"
#include "radio/demo_config.h"
#include "radio/plan.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/sim_device.h"

namespace {

using namespace program_test;

RadioRecord with_ani(const char* ani) {
    RadioRecord r;
    demo_record(r);
    std::memset(r.aniCode, 0, sizeof r.aniCode);
    std::memcpy(r.aniCode, ani, std::strlen(ani));
    return r;
}

// The ANI code's query, as a fleet told apart by it asks again.
std::vector<std::pair<int, int>> ani_query() { return {{query_index(WireQuery::AniCode), 0}}; }

struct FirstRead {
    RadioRecord held = default_record();
    ReadLog log;
    std::string version;
};

FirstRead read_of(SimRadio& radio) {
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    FirstRead first;
    const RadioRecord working = default_record();
    const RunResult r = run_read(link, 1, working, first.held, &first.log);
    EXPECT_TRUE(r.ok) << r.message;
    first.version = r.version;
    return first;
}

RunResult refit(SimRadio& radio, RadioRecord data, const FirstRead& first,
                const std::vector<std::pair<int, int>>& vouch) {
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord readback = default_record();
    return run_program_changed_after(link, 1, data, first.held, first.log, first.version, readback, nullptr, vouch);
}

SimRadio holding(const RadioRecord& r) {
    SimRadio radio;
    std::string error;
    EXPECT_TRUE(radio.load_record(r, &error)) << error;
    return radio;
}

TEST(RefitAfterRead, NothingToSendOpensNothing) {
    const RadioRecord unit = with_ani("21001");
    SimRadio radio = holding(unit);
    const FirstRead first = read_of(radio);
    const size_t seen = radio.received().size();
    const RunResult r = refit(radio, unit, first, ani_query());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.unchanged);
    EXPECT_EQ(r.commandsSent, 0);
    EXPECT_EQ(radio.received().size(), seen) << "not a byte after the read";
}

TEST(RefitAfterRead, ARadioSwappedSinceTheReadIsTold) {
    RadioRecord unit = with_ani("21001");
    SimRadio read = holding(unit);
    const FirstRead first = read_of(read);
    unit.txTimerSec = 90;  // the one field to send
    // Another radio on the line now, the same but for its identity.
    for (const bool vouched : {true, false}) {
        SimRadio other = holding(with_ani("21009"));
        const RunResult r = refit(other, unit, first, vouched ? ani_query() : std::vector<std::pair<int, int>>{});
        if (!vouched) {
            EXPECT_TRUE(r.ok) << "without the identity asked again the swap goes unseen";
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, LinkFailure::Differs);
        ASSERT_EQ(r.changes.size(), 1u);
        EXPECT_EQ(r.changes[0].key, "selcall.ani_code");
    }
}

TEST(RefitAfterRead, ALevelTwoRadioIsRefusedAScanGroupBeforeAnythingIsSent) {
    SimRadio radio;
    radio.config().version = "210";
    const FirstRead first = read_of(radio);
    const size_t seen = radio.received().size();
    RadioRecord data = default_record();
    data.groupCount = 1;
    std::strcpy(data.groupType[0], "S");
    const RunResult r = refit(radio, data, first, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, LinkFailure::NoGroupScan);
    EXPECT_EQ(radio.received().size(), seen);
}

}  // namespace
