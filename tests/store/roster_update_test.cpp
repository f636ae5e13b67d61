// A roster change on the plan a fleet has (update_roster), on SQLite and on
// the PostgreSQL server the tests start: the plan version stays; a unit
// given new values alone is marked, and only when its radio holds the
// earlier ones; a unit being programmed keeps its values (Held), and nothing
// of the change is stored.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "store/store.h"
#include "store_fixture.h"

namespace {

UnitInfo unit(const char* name, const char* ani, const char* rxdecode) {
    UnitInfo u;
    u.name = name;
    u.identity = ani;
    u.overrides = {{"selcall.ani_code", ani}, {"selcall.rxdecode_code", rxdecode}};
    return u;
}

std::map<std::string, UnitInfo> by_name(Store& store) {
    std::vector<UnitInfo> all;
    EXPECT_TRUE(store.units("depot", &all));
    std::map<std::string, UnitInfo> out;
    for (UnitInfo& u : all) out[u.name] = u;
    return out;
}

class RosterUpdate : public ::testing::TestWithParam<StoreKind> {};

TEST_P(RosterUpdate, TouchesOnlyTheUnitsItChanges) {
    StoreFixture fixture;
    const std::string url = fixture.fresh_url(GetParam());
    if (url.empty()) GTEST_SKIP() << fixture.reason();
    StoreStatus s;
    auto store = Store::open(url, {}, &s);
    ASSERT_TRUE(store) << s.message;
    FleetInfo f;
    f.name = "depot";
    f.identityKey = "selcall.ani_code";
    PlanVersion v;
    v.format = "dat";
    v.plan = "plan";
    ASSERT_TRUE(store->create_fleet(f, v, {unit("U1", "21001", "21001"), unit("U2", "21002", "21002")}));
    // U1 programmed on version 1; U2 held by a live claim.
    Claim c1, c2;
    ASSERT_TRUE(store->claim_unit("depot", "bench", "p1", 300, std::string("U1"), &c1));
    RunRecord run;
    run.command = "program";
    run.result = "verified";
    bool still = false;
    ASSERT_TRUE(store->complete_claim(c1, 1, run, &still));
    ASSERT_TRUE(store->claim_unit("depot", "bench", "p2", 300, std::string("U2"), &c2));

    // U2's values cannot change while it is being programmed: nothing is stored.
    RosterChanges changes;
    s = store->update_roster("depot", {unit("U1", "21001", "21011"), unit("U2", "21002", "21012")}, &changes);
    EXPECT_EQ(s.code, StoreCode::Held) << s.message;
    auto units = by_name(*store);
    EXPECT_EQ(units["U1"].overrides.at("selcall.rxdecode_code"), "21001");
    EXPECT_TRUE(units["U1"].reason.empty());

    // Added, changed, kept.
    s = store->update_roster(
        "depot", {unit("U1", "21001", "21011"), unit("U2", "21002", "21002"), unit("U3", "21003", "21003")}, &changes);
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(changes.added, std::vector<std::string>{"U3"});
    EXPECT_EQ(changes.changed, std::vector<std::string>{"U1"});
    EXPECT_TRUE(changes.retired.empty());
    FleetInfo after;
    ASSERT_TRUE(store->find_fleet("depot", &after));
    EXPECT_EQ(after.currentVersion, 1);
    units = by_name(*store);
    EXPECT_EQ(units["U1"].state, UNIT_PROGRAMMED);
    EXPECT_EQ(units["U1"].reason, std::string(VALUES_CHANGED_REASON) + "selcall.rxdecode_code");
    EXPECT_EQ(units["U1"].overrides.at("selcall.rxdecode_code"), "21011");
    EXPECT_EQ(units["U2"].claimPort, "p2") << "the claim stands";
    EXPECT_EQ(units["U3"].state, UNIT_WAITING);
    std::map<std::string, std::string> values;
    ASSERT_TRUE(store->unit_values("depot", "U3", 1, &values, nullptr));
    EXPECT_EQ(values.at("selcall.ani_code"), "21003");

    // Programmed again, the reason goes; a unit missing is refused unless retired.
    Claim again;
    ASSERT_TRUE(store->claim_unit("depot", "bench", "p1", 300, std::string("U1"), &again));
    RunRecord second = run;
    ASSERT_TRUE(store->complete_claim(again, 1, second, &still));
    EXPECT_TRUE(by_name(*store)["U1"].reason.empty());
    s = store->update_roster("depot", {unit("U1", "21001", "21011"), unit("U2", "21002", "21002")}, &changes);
    EXPECT_EQ(s.code, StoreCode::Invalid) << s.message;
    UnitInfo gone = unit("U3", "21003", "21003");
    gone.retired = true;
    s = store->update_roster("depot", {unit("U1", "21001", "21011"), unit("U2", "21002", "21002"), gone}, &changes);
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(changes.retired, std::vector<std::string>{"U3"});
    EXPECT_TRUE(by_name(*store)["U3"].retired);
}

INSTANTIATE_TEST_SUITE_P(Both, RosterUpdate, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
