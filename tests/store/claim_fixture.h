// Claims until none waits, on a fleet of 40 units made fresh for each
// test on either database: the fixture of the claims under concurrency.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/store.h"
#include "store_fixture.h"

namespace {

// Sets up a numbered roster in a new store, drains it through repeated claims and checks what was
// stored. SetUp creates the fleet before each test body; the bodies run claim_all from several
// threads or processes, merge the returned names and pass them to expect_every_unit_once. The
// workers share only the store behind url_, so its claims alone must keep them apart.
std::vector<UnitInfo> roster(int n) {
    std::vector<UnitInfo> units;
    for (int i = 1; i <= n; ++i) {
        UnitInfo u;
        u.name = "UNIT-" + std::to_string(i);
        u.identity = std::to_string(30000 + i);
        units.push_back(u);
    }
    return units;
}

// Claims units until none waits; each claim is completed with a run. The
// names taken, in order.
std::vector<std::string> claim_all(Store& store, const std::string& station, const std::string& port,
                                   std::string* error) {
    std::vector<std::string> taken;
    for (;;) {
        Claim c;
        StoreStatus s = store.claim_unit("north", station, port, 60, std::nullopt, &c);
        if (s.code == StoreCode::NothingToClaim) break;
        if (s.retryable()) continue;  // bounded: the busy timeout
        if (!s.ok()) {
            *error = s.message;
            break;
        }
        // Noted before completion, so a name stays in the list even when its completion then fails
        // and ends the loop.
        taken.push_back(c.unit);
        RunRecord r;
        r.station = station;
        r.port = port;
        r.command = "program";
        r.result = "verified";
        bool held = false;
        // Retries reuse the same claim and record; going back to claim_unit instead would leave
        // this unit claimed but unfinished.
        s = store.complete_claim(c, 1, r, &held);
        while (s.retryable()) s = store.complete_claim(c, 1, r, &held);
        if (!s.ok() || !held) {
            *error = s.ok() ? "a lease was lost" : s.message;
            break;
        }
    }
    return taken;
}

class StoreClaimThreads : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        url_ = fixture_.fresh_url(GetParam());
        if (url_.empty()) GTEST_SKIP() << fixture_.reason();
        StoreStatus s;
        // This store is local, so its connection closes before the test body opens its own or
        // forks.
        auto store = Store::open(url_, {}, &s);
        ASSERT_TRUE(store) << s.message;
        PlanVersion v;
        v.format = "dat";
        v.plan = "plan";
        FleetInfo f;
        f.name = "north";
        f.identityKey = "selcall.ani_code";
        ASSERT_TRUE(store->create_fleet(f, v, roster(UNITS)));
    }
    void expect_every_unit_once(const std::vector<std::string>& all) {
        std::set<std::string> distinct(all.begin(), all.end());
        // Both sizes are needed: 40 names with one taken twice pass here but give only 39
        // distinct.
        EXPECT_EQ(all.size(), static_cast<size_t>(UNITS));
        EXPECT_EQ(distinct.size(), static_cast<size_t>(UNITS));
        StoreStatus s;
        auto store = Store::open(url_, {}, &s);
        ASSERT_TRUE(store) << s.message;
        std::vector<UnitInfo> units;
        ASSERT_TRUE(store->units("north", &units));
        for (const UnitInfo& u : units) EXPECT_EQ(u.state, UNIT_PROGRAMMED) << u.name;
        StoreCounts c;
        ASSERT_TRUE(store->counts(&c));
        // One run per unit: a retried completion stored twice would make 41.
        EXPECT_EQ(c.runs, UNITS);
    }
    static constexpr int UNITS = 40;
    StoreFixture fixture_;
    std::string url_;
};

}  // namespace
