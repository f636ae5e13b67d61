// The store on both of its databases: a real SQLite file in a scratch
// folder, and a PostgreSQL server the test starts (skipped with the reason
// when it cannot start).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "store/store.h"
#include "store_fixture.h"
#include "support/pg_server.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;

namespace {

FleetInfo fleet_named(const std::string& name) {
    FleetInfo f;
    f.name = name;
    f.identityKey = "selcall.ani_code";
    return f;
}

std::vector<UnitInfo> roster(int n) {
    std::vector<UnitInfo> units;
    for (int i = 1; i <= n; ++i) {
        UnitInfo u;
        u.name = "UNIT-" + std::to_string(i);
        u.identity = std::to_string(20000 + i);
        u.overrides["selcall.ani_code"] = "\"" + u.identity + "\"";
        units.push_back(u);
    }
    return units;
}

PlanVersion plan_of(const std::string& bytes) {
    PlanVersion v;
    v.format = "dat";
    v.plan = bytes;
    return v;
}

RunRecord run_named(const std::string& command, const std::string& result) {
    RunRecord r;
    r.time = "2026-12-24T20:41:07Z";
    r.station = "bench1";
    r.port = "/dev/ttyUSB0";
    r.command = command;
    r.result = result;
    r.seconds = 3.25;
    return r;
}

}  // namespace

// ------------------------------------------------------------ both backends

class StoreBackend : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        url_ = fixture_.fresh_url(GetParam());
        if (url_.empty()) GTEST_SKIP() << fixture_.reason();
        StoreStatus s;
        store_ = Store::open(url_, StoreOpenOptions{}, &s);
        ASSERT_TRUE(store_) << s.message;
    }
    StoreFixture fixture_;
    std::string url_;
    std::unique_ptr<Store> store_;
};

TEST_P(StoreBackend, AFleetItsVersionsAndUnitsComeBackAsStored) {
    PlanVersion v1 = plan_of(std::string("\x00\x01plan one\xff", 12));
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(3)));
    EXPECT_EQ(v1.version, 1);
    EXPECT_EQ(v1.planSha256, store_sha256(v1.plan));

    // The name again: refused, nothing more stored.
    PlanVersion again = plan_of("other");
    StoreStatus s = store_->create_fleet(fleet_named("north"), again, roster(1));
    EXPECT_EQ(s.code, StoreCode::Exists) << s.message;
    // Two units of one name: refused whole.
    std::vector<UnitInfo> twice = roster(2);
    twice[1].name = twice[0].name;
    PlanVersion v = plan_of("x");
    EXPECT_EQ(store_->create_fleet(fleet_named("south"), v, twice).code, StoreCode::Exists);
    std::vector<FleetInfo> fleets;
    ASSERT_TRUE(store_->list_fleets(&fleets));
    ASSERT_EQ(fleets.size(), 1u);
    EXPECT_EQ(fleets[0].currentVersion, 1);

    // Version 2: unit 3 retired, a new unit 4, unit 1 with a new identity.
    std::vector<UnitInfo> next = roster(4);
    next[0].identity = "29999";
    next[0].overrides["selcall.ani_code"] = "\"29999\"";
    next[2].retired = true;
    PlanVersion v2 = plan_of("plan two");
    v2.message = "new channels";
    ASSERT_TRUE(store_->add_plan_version("north", v2, next));
    EXPECT_EQ(v2.version, 2);
    // A roster that drops a unit without retiring it: refused.
    PlanVersion v3 = plan_of("plan three");
    EXPECT_EQ(store_->add_plan_version("north", v3, roster(2)).code, StoreCode::Invalid);

    PlanVersion current;
    ASSERT_TRUE(store_->plan_version("north", 0, &current));
    EXPECT_EQ(current.version, 2);
    EXPECT_EQ(current.plan, "plan two");
    EXPECT_EQ(current.message, "new channels");
    PlanVersion first;
    ASSERT_TRUE(store_->plan_version("north", 1, &first));
    EXPECT_EQ(first.plan, v1.plan);
    EXPECT_EQ(store_->plan_version("north", 3, &first).code, StoreCode::NotFound);

    std::vector<UnitInfo> units;
    ASSERT_TRUE(store_->units("north", &units));
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0].identity, "29999");
    EXPECT_EQ(units[2].name, "UNIT-3");
    EXPECT_TRUE(units[2].retired);
    EXPECT_EQ(units[3].state, UNIT_WAITING);
    UnitInfo found;
    ASSERT_TRUE(store_->find_unit_by_identity("north", "20002", &found));
    EXPECT_EQ(found.name, "UNIT-2");
    std::map<std::string, std::string> old;
    std::string identity;
    ASSERT_TRUE(store_->unit_values("north", "UNIT-1", 1, &old, &identity));
    EXPECT_EQ(identity, "20001");
    EXPECT_EQ(old.at("selcall.ani_code"), "\"20001\"");
    EXPECT_EQ(store_->find_fleet("nowhere", &fleets[0]).code, StoreCode::NotFound);
}

// An image far larger than the connection's buffers goes out whole and
// comes back whole (the server's connection is written without blocking,
// as the socket takes it).
TEST_P(StoreBackend, AnImageLargerThanTheConnectionsBuffersComesBackWhole) {
    std::string bytes(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    std::string sha, back;
    ASSERT_TRUE(store_->put_image(bytes, &sha));
    ASSERT_TRUE(store_->get_image(sha, &back));
    EXPECT_TRUE(back == bytes);
}

TEST_P(StoreBackend, AnImageIsKeptOnceByItsHash) {
    const std::string bytes(5000, '\x7f');
    std::string a, b, back;
    ASSERT_TRUE(store_->put_image(bytes, &a));
    ASSERT_TRUE(store_->put_image(bytes, &b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(store_->get_image(a, &back));
    EXPECT_EQ(back, bytes);
    RunRecord run = run_named("read", "read");
    run.readBackImage = bytes;
    ASSERT_TRUE(store_->add_run(run));
    EXPECT_EQ(run.readBackSha256, a);
    StoreCounts c;
    ASSERT_TRUE(store_->counts(&c));
    EXPECT_EQ(c.images, 1);
    EXPECT_EQ(c.imageBytes, 5000);
    // A run whose image does not match the hash it names is refused whole.
    RunRecord wrong = run_named("program", "verified");
    wrong.sentImage = std::string("other");
    wrong.sentSha256 = a;
    EXPECT_EQ(store_->add_run(wrong).code, StoreCode::Invalid);
    ASSERT_TRUE(store_->counts(&c));
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(c.images, 1);
}

TEST_P(StoreBackend, RunsComeBackWithEveryFieldAndFilter) {
    RunRecord r = run_named("program", "verified");
    r.byId = "/dev/serial/by-id/usb-FTDI-if00";
    r.model = "V400";
    r.version = "3.2";
    r.file = "fleet.dat";
    r.fleet = "north";
    r.unit = "UNIT-2";
    r.planVersion = 2;
    r.sentImage = std::string("sent");
    r.backupImage = std::string("backup");
    r.readBackImage = std::string("sent");
    r.reason = "";
    r.differences = 0;
    ASSERT_TRUE(store_->add_run(r));
    RunRecord other = run_named("read", "failed");
    other.time = "2026-12-25T08:00:00Z";
    other.port = "/dev/ttyUSB1";
    other.reason = "Error, the radio does not answer";
    ASSERT_TRUE(store_->add_run(other));
    RunRecord remote = run_named("read", "read");
    remote.time = "2026-12-25T09:00:00Z";
    remote.port = "rfc2217://bench2:4001";
    ASSERT_TRUE(store_->add_run(remote));
    RunRecord again = run_named("verify", "verified");
    again.time = "2026-12-25T10:00:00Z";
    again.port = "/dev/ttyUSB1";
    ASSERT_TRUE(store_->add_run(again));

    std::vector<RunRecord> all;
    ASSERT_TRUE(store_->runs({}, &all));
    ASSERT_EQ(all.size(), 4u);
    const RunRecord& a = all[0];
    EXPECT_EQ(a.id, r.id);
    EXPECT_EQ(a.time, r.time);
    EXPECT_EQ(a.station, "bench1");
    EXPECT_EQ(a.byId, r.byId);
    EXPECT_EQ(a.model, "V400");
    EXPECT_EQ(a.version, "3.2");
    EXPECT_EQ(a.file, "fleet.dat");
    EXPECT_EQ(a.fleet, "north");
    EXPECT_EQ(a.unit, "UNIT-2");
    EXPECT_EQ(a.planVersion, 2);
    EXPECT_EQ(a.sentSha256, store_sha256("sent"));
    EXPECT_EQ(a.backupSha256, store_sha256("backup"));
    EXPECT_EQ(a.readBackSha256, store_sha256("sent"));
    EXPECT_DOUBLE_EQ(a.seconds, 3.25);
    EXPECT_EQ(all[1].reason, other.reason);

    // A port by its address, its by-id name or the file name of either;
    // the newest `limit` of those found, oldest first.
    struct Case {
        RunFilter filter;
        std::vector<int64_t> ids;
    } cases[] = {
        {{"2026-12-25T00:00:00Z", "", "", "", 0, 0}, {other.id, remote.id, again.id}},
        {{"", "ttyUSB1", "", "", 0, 0}, {other.id, again.id}},
        {{"", "/dev/ttyUSB1", "", "", 0, 0}, {other.id, again.id}},
        {{"", "ttyUSB1", "", "", 0, 1}, {again.id}},
        {{"", "ttyUSB0", "", "", 0, 0}, {r.id}},
        {{"", "usb-FTDI-if00", "", "", 0, 0}, {r.id}},
        {{"", "/dev/serial/by-id/usb-FTDI-if00", "", "", 0, 0}, {r.id}},
        {{"", "bench2-4001", "", "", 0, 0}, {remote.id}},
        {{"", "rfc2217://bench2:4001", "", "", 0, 0}, {remote.id}},
        {{"", "bench2:4001", "", "", 0, 0}, {}},
        {{"", "ttyUSB", "", "", 0, 0}, {}},
        {{"", "%", "", "", 0, 0}, {}},
        {{"", "", "north", "", 0, 0}, {r.id}},
        {{"", "", "north", "UNIT-3", 0, 0}, {}},
        {{"", "", "", "", r.id, 0}, {other.id, remote.id, again.id}},
        {{"", "", "", "", 0, 2}, {remote.id, again.id}},
    };
    for (const Case& c : cases) {
        std::vector<RunRecord> got;
        ASSERT_TRUE(store_->runs(c.filter, &got));
        std::vector<int64_t> ids;
        for (const RunRecord& run : got) ids.push_back(run.id);
        EXPECT_EQ(ids, c.ids) << c.filter.since << c.filter.port << c.filter.fleet << c.filter.unit << c.filter.limit;
    }
    RunRecord back;
    ASSERT_TRUE(store_->find_run(other.id, &back));
    EXPECT_EQ(back.result, "failed");
    EXPECT_EQ(store_->find_run(999999, &back).code, StoreCode::NotFound);
}

TEST_P(StoreBackend, ClaimsTakeUnitsInRosterOrderAndNeverTwice) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(3)));
    Claim a, b, c, d;
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 60, std::nullopt, &a));
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p2", 60, std::nullopt, &b));
    EXPECT_EQ(a.unit, "UNIT-1");
    EXPECT_EQ(b.unit, "UNIT-2");
    // A radio that holds unit 1's identity, asked for while unit 1 is held.
    EXPECT_EQ(store_->claim_unit("north", "s2", "p3", 60, std::string("UNIT-1"), &c).code, StoreCode::Held);
    EXPECT_EQ(store_->claim_unit("north", "s2", "p3", 60, std::string("UNIT-9"), &c).code, StoreCode::NotFound);

    RunRecord done = run_named("program", "verified");
    bool held = false;
    ASSERT_TRUE(store_->complete_claim(a, 1, done, &held));
    EXPECT_TRUE(held);
    EXPECT_EQ(done.fleet, "north");
    EXPECT_EQ(done.unit, "UNIT-1");
    RunRecord failed = run_named("program", "failed");
    failed.reason = "Error, the radio does not answer";
    ASSERT_TRUE(store_->fail_claim(b, failed, &held));

    UnitInfo u;
    ASSERT_TRUE(store_->find_unit("north", "UNIT-1", &u));
    EXPECT_EQ(u.state, UNIT_PROGRAMMED);
    EXPECT_EQ(u.onRadioVersion, 1);
    EXPECT_EQ(u.lastRunId, done.id);
    EXPECT_TRUE(u.claimStation.empty());
    ASSERT_TRUE(store_->find_unit("north", "UNIT-2", &u));
    EXPECT_EQ(u.state, UNIT_FAILED);
    EXPECT_EQ(u.reason, failed.reason);

    // A failed unit is taken again, before the later waiting one.
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 60, std::nullopt, &c));
    EXPECT_EQ(c.unit, "UNIT-2");
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p2", 60, std::nullopt, &d));
    EXPECT_EQ(d.unit, "UNIT-3");
    EXPECT_EQ(store_->claim_unit("north", "s1", "p4", 60, std::nullopt, &a).code, StoreCode::NothingToClaim);
    // A programmed unit whose radio turns up again is taken by name.
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p4", 60, std::string("UNIT-1"), &a));
    ASSERT_TRUE(store_->release_claim(a));
    ASSERT_TRUE(store_->find_unit("north", "UNIT-1", &u));
    EXPECT_EQ(u.state, UNIT_PROGRAMMED);
}

TEST_P(StoreBackend, AnExpiredLeaseFreesItsUnitAndTheLateRunIsStillRecorded) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(1)));
    Claim dead, next;
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 1, std::nullopt, &dead));
    EXPECT_EQ(store_->claim_unit("north", "s2", "p1", 60, std::nullopt, &next).code, StoreCode::NothingToClaim);
    // The lease is in whole seconds of the database's clock.
    StoreStatus s;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s = store_->claim_unit("north", "s2", "p1", 60, std::nullopt, &next);
        if (s.ok()) break;
    }
    ASSERT_TRUE(s) << s.message;
    EXPECT_EQ(next.unit, "UNIT-1");
    EXPECT_EQ(store_->renew_claim(dead, 60).code, StoreCode::LeaseLost);
    RunRecord late = run_named("program", "verified");
    bool held = true;
    ASSERT_TRUE(store_->complete_claim(dead, 1, late, &held));
    EXPECT_FALSE(held);
    EXPECT_GT(late.id, 0);
    UnitInfo u;
    ASSERT_TRUE(store_->find_unit("north", "UNIT-1", &u));
    EXPECT_EQ(u.state, UNIT_WAITING);  // left to its new claim
    EXPECT_EQ(u.claimStation, "s2");
}

// A record written again (a COMMIT whose answer was lost, a journal that
// a second command empties) stays one run; a run's start never replaces
// its end; the end of a claim written twice is one end, still this run's.
TEST_P(StoreBackend, ARunWrittenTwiceIsOneRunAndItsStartNeverReplacesItsEnd) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(2)));
    RunRecord read = run_named("read", "read");
    read.uuid = new_run_uuid();
    ASSERT_TRUE(store_->add_run(read));
    RunRecord again = read;
    again.id = 0;
    ASSERT_TRUE(store_->add_run(again));
    EXPECT_EQ(again.id, read.id);

    Claim c;
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 60, std::nullopt, &c));
    RunRecord run = run_named("program", "");
    run.uuid = new_run_uuid();
    run.backupImage = std::string("what the radio held");
    ASSERT_TRUE(store_->start_programming(c, run, 60));
    EXPECT_EQ(c.runUuid, run.uuid);
    UnitInfo u;
    ASSERT_TRUE(store_->find_unit("north", c.unit, &u));
    EXPECT_EQ(u.state, UNIT_RUNNING);
    EXPECT_EQ(u.lastRunId, run.id);
    // --next passes a unit whose programming began.
    Claim next;
    ASSERT_TRUE(store_->claim_unit("north", "s2", "p2", 60, std::nullopt, &next));
    EXPECT_EQ(next.unit, "UNIT-2");
    ASSERT_TRUE(store_->release_claim(next));

    RunRecord end = run;
    end.result = "verified";
    end.sentImage = std::string("what was sent");
    bool held = false;
    ASSERT_TRUE(store_->complete_claim(c, 1, end, &held));
    EXPECT_TRUE(held);
    EXPECT_EQ(end.id, run.id);
    RunRecord endAgain = end;
    held = false;
    ASSERT_TRUE(store_->complete_claim(c, 1, endAgain, &held));
    EXPECT_TRUE(held) << "the same end written again is still this run's";
    RunRecord startAgain = run;
    ASSERT_TRUE(store_->add_run(startAgain));

    std::vector<RunRecord> runs;
    ASSERT_TRUE(store_->runs({}, &runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].result, "verified");
    EXPECT_EQ(runs[1].uuid, run.uuid);
    EXPECT_EQ(runs[1].backupSha256, store_sha256("what the radio held"));
    ASSERT_TRUE(store_->find_unit("north", c.unit, &u));
    EXPECT_EQ(u.state, UNIT_PROGRAMMED);
}

// A run recorded at its start whose lease passed is interrupted, and so is
// its unit; a run that failed once programming began leaves its unit
// interrupted too. --next hands neither to a fresh radio; the radio that
// holds the identity takes its unit again.
TEST_P(StoreBackend, AnInterruptedUnitGoesOnlyToTheRadioThatHoldsIt) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(3)));
    Claim a, b;
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 60, std::nullopt, &a));
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p2", 60, std::nullopt, &b));
    RunRecord ra = run_named("program", ""), rb = run_named("program", "");
    // A lease that has passed already: the run was killed and its time is up.
    ASSERT_TRUE(store_->start_programming(a, ra, -3));
    ASSERT_TRUE(store_->start_programming(b, rb, 60));
    rb.result = "failed";
    rb.reason = "Fail to send command";
    bool held = false;
    ASSERT_TRUE(store_->fail_claim(b, rb, &held, true));
    std::vector<RunRecord> runs;
    ASSERT_TRUE(store_->runs({}, &runs));
    EXPECT_EQ(runs[0].result, "interrupted");
    std::vector<UnitInfo> units;
    ASSERT_TRUE(store_->units("north", &units));
    EXPECT_EQ(units[0].state, UNIT_INTERRUPTED);
    EXPECT_EQ(units[0].reason, INTERRUPTED_REASON);
    EXPECT_EQ(units[1].state, UNIT_INTERRUPTED);
    EXPECT_NE(units[1].reason.find("Fail to send command"), std::string::npos) << units[1].reason;
    Claim c;
    ASSERT_TRUE(store_->claim_unit("north", "s2", "p1", 60, std::nullopt, &c));
    EXPECT_EQ(c.unit, "UNIT-3");
    Claim own;
    ASSERT_TRUE(store_->claim_unit("north", "s2", "p2", 60, std::string("UNIT-1"), &own));
}

// A unit held by a live claim says where and until when.
TEST_P(StoreBackend, AHeldUnitNamesItsStationPortAndLease) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(1)));
    Claim a, b;
    ASSERT_TRUE(store_->claim_unit("north", "bench-2", "/dev/ttyUSB1", 300, std::nullopt, &a));
    const StoreStatus s = store_->claim_unit("north", "bench-3", "/dev/ttyUSB0", 60, std::string("UNIT-1"), &b);
    ASSERT_EQ(s.code, StoreCode::Held);
    EXPECT_NE(s.message.find("UNIT-1 is being programmed at bench-2 /dev/ttyUSB1 since "), std::string::npos)
        << s.message;
    EXPECT_NE(s.message.find("; its claim ends "), std::string::npos) << s.message;
    EXPECT_NE(s.message.find(" unless that run goes on"), std::string::npos) << s.message;
}

TEST_P(StoreBackend, CopyIntoTheOtherDatabaseAndBackKeepsEveryRowAndImage) {
    PlanVersion v1 = plan_of(std::string(3000, '\x01'));
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(4)));
    PlanVersion v2 = plan_of("two");
    ASSERT_TRUE(store_->add_plan_version("north", v2, roster(4)));
    Claim c;
    ASSERT_TRUE(store_->claim_unit("north", "s1", "p1", 60, std::nullopt, &c));
    RunRecord r = run_named("program", "verified");
    r.backupImage = std::string(2000, '\x02');
    bool held;
    ASSERT_TRUE(store_->complete_claim(c, 2, r, &held));
    for (int i = 0; i < 5; ++i) {
        RunRecord x = run_named("read", "read");
        x.readBackImage = std::string(100 + i, '\x03');
        ASSERT_TRUE(store_->add_run(x));
    }
    StoreCounts before;
    ASSERT_TRUE(store_->counts(&before));

    const StoreKind other = GetParam() == StoreKind::Sqlite ? StoreKind::Postgres : StoreKind::Sqlite;
    const std::string middleUrl = fixture_.fresh_url(other);
    if (middleUrl.empty()) GTEST_SKIP() << fixture_.reason();
    const std::string lastUrl = fixture_.fresh_url(GetParam());
    StoreStatus s;
    auto middle = Store::open(middleUrl, {}, &s);
    ASSERT_TRUE(middle) << s.message;
    auto last = Store::open(lastUrl, {}, &s);
    ASSERT_TRUE(last) << s.message;
    StoreCounts copied;
    ASSERT_TRUE(s = copy_store(*store_, *middle, &copied)) << s.message;
    ASSERT_TRUE(s = copy_store(*middle, *last, &copied)) << s.message;
    for (const StoreCounts& k : {copied}) {
        EXPECT_EQ(k.fleets, before.fleets);
        EXPECT_EQ(k.planVersions, before.planVersions);
        EXPECT_EQ(k.units, before.units);
        EXPECT_EQ(k.runs, before.runs);
        EXPECT_EQ(k.images, before.images);
        EXPECT_EQ(k.imageBytes, before.imageBytes);
    }
    std::vector<RunRecord> a, b;
    ASSERT_TRUE(store_->runs({}, &a));
    ASSERT_TRUE(last->runs({}, &b));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].backupSha256, b[i].backupSha256);
        EXPECT_EQ(a[i].readBackSha256, b[i].readBackSha256);
        EXPECT_DOUBLE_EQ(a[i].seconds, b[i].seconds);
    }
    // The ids go on after the copied ones.
    RunRecord after = run_named("read", "read");
    ASSERT_TRUE(middle->add_run(after));
    EXPECT_GT(after.id, a.back().id);
    // Into a store that holds fleets: refused, nothing changed.
    EXPECT_EQ(copy_store(*store_, *last, &copied).code, StoreCode::Exists);
    StoreCounts unchanged;
    ASSERT_TRUE(last->counts(&unchanged));
    EXPECT_EQ(unchanged.runs, before.runs);
}

// A store that holds only images (a run's images kept before any fleet or
// run) takes a copy: the images it has are the same bytes by their hash
// and stay, once each.
TEST_P(StoreBackend, ACopyGoesIntoAStoreThatHoldsOnlyImages) {
    PlanVersion v1 = plan_of(std::string(300, '\x07'));
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(2)));
    RunRecord r = run_named("read", "read");
    r.readBackImage = std::string(200, '\x08');
    ASSERT_TRUE(store_->add_run(r));
    const std::string intoUrl = fixture_.fresh_url(GetParam());
    StoreStatus s;
    auto into = Store::open(intoUrl, {}, &s);
    ASSERT_TRUE(into) << s.message;
    std::string shared, own;
    ASSERT_TRUE(into->put_image(std::string(300, '\x07'), &shared));
    ASSERT_TRUE(into->put_image("only the copy's", &own));
    StoreCounts copied;
    ASSERT_TRUE(s = copy_store(*store_, *into, &copied)) << s.message;
    EXPECT_EQ(copied.images, 2);
    EXPECT_EQ(copied.runs, 1);
    StoreCounts now;
    ASSERT_TRUE(into->counts(&now));
    EXPECT_EQ(now.images, 3);
    std::string bytes;
    EXPECT_TRUE(into->get_image(own, &bytes));
    EXPECT_TRUE(into->get_image(r.readBackSha256, &bytes));
    EXPECT_EQ(bytes, std::string(200, '\x08'));
}

// Who identifies a radio of an identity now: one holder; its own claim
// asked for again is still its; the other is told who holds it; a claim
// let go, or whose lease ran out, goes to the next; a holder that lost it
// cannot renew it, nor let the new holder's go.
TEST_P(StoreBackend, AnIdentityIsClaimedByOneHolderAndAnExpiredLeaseIsTaken) {
    PlanVersion v1 = plan_of("plan");
    ASSERT_TRUE(store_->create_fleet(fleet_named("north"), v1, roster(2)));
    IdentityClaim a, b;
    ASSERT_TRUE(store_->claim_identity("north", "20001", "run-a", "bench1", "/dev/ttyUSB0", 60, &a));
    EXPECT_EQ(a.runUuid, "run-a");
    EXPECT_EQ(a.station, "bench1");
    EXPECT_GT(a.leaseUntil, a.since);
    StoreStatus s = store_->claim_identity("north", "20001", "run-b", "bench2", "/dev/ttyUSB3", 60, &b);
    EXPECT_EQ(s.code, StoreCode::Held) << s.message;
    EXPECT_NE(s.message.find("bench1 /dev/ttyUSB0"), std::string::npos) << s.message;
    EXPECT_EQ(b.runUuid, "run-a");
    // Another identity, another fleet's: free.
    IdentityClaim other;
    EXPECT_TRUE(store_->claim_identity("north", "20002", "run-b", "bench2", "/dev/ttyUSB3", 60, &other));
    EXPECT_EQ(store_->claim_identity("south", "20001", "run-b", "bench2", "/dev/ttyUSB3", 60, &other).code,
              StoreCode::NotFound);
    // The holder again (its first answer lost): its claim still.
    IdentityClaim mine;
    ASSERT_TRUE(store_->claim_identity("north", "20001", "run-a", "bench1", "/dev/ttyUSB0", 60, &mine));
    EXPECT_EQ(mine.since, a.since);
    // Let go: the next takes it; the one who let go cannot free the new holder's.
    ASSERT_TRUE(store_->release_identity(a));
    ASSERT_TRUE(store_->claim_identity("north", "20001", "run-b", "bench2", "/dev/ttyUSB3", 60, &b));
    ASSERT_TRUE(store_->release_identity(a));
    IdentityClaim now;
    ASSERT_TRUE(store_->identity_claim("north", "20001", &now));
    EXPECT_EQ(now.runUuid, "run-b");
    EXPECT_TRUE(now.live);

    // run-b's station is killed: its lease runs out (aged in the database
    // itself, whose clock the leases keep), and run-c takes the identity over.
    const std::string aging = "UPDATE identity_claims SET lease_until = lease_until - 3600, since = since - 3600";
    if (GetParam() == StoreKind::Sqlite) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url_.substr(7).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, aging.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        ASSERT_TRUE(PgServer::shared()->psql(pg_database_of(url_), aging));
    }
    ASSERT_TRUE(store_->identity_claim("north", "20001", &now));
    EXPECT_FALSE(now.live);
    IdentityClaim c;
    ASSERT_TRUE(store_->claim_identity("north", "20001", "run-c", "bench1", "/dev/ttyUSB1", 60, &c));
    EXPECT_EQ(c.runUuid, "run-c");
    EXPECT_GT(c.since, now.since);
    EXPECT_EQ(store_->renew_identity(b, 60).code, StoreCode::LeaseLost);
    ASSERT_TRUE(store_->renew_identity(c, 120));
    EXPECT_GE(c.leaseUntil, c.since + 120);

    struct Bad {
        const char* identity;
        const char* run;
        int lease;
    } bad[] = {{"", "run-d", 60}, {"20002", "", 60}, {"20002", "run-d", 0}};
    for (const Bad& x : bad)
        EXPECT_EQ(store_->claim_identity("north", x.identity, x.run, "s", "p", x.lease, &c).code, StoreCode::Invalid)
            << x.identity << " " << x.run << " " << x.lease;
}

INSTANTIATE_TEST_SUITE_P(Both, StoreBackend, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres"; });

// ------------------------------------------------------------ migrations

// A store as each earlier version of the program left it, with a little
// data; opening it brings it to the current schema and keeps the data.
// A new migration adds a row here (its SQL for the version before).
struct EarlierSchema {
    int version;
    std::vector<const char*> sql;  // SQLite statements that make it
    int64_t runs;                  // runs it holds
};

class StoreMigration : public ::testing::TestWithParam<EarlierSchema> {};

TEST_P(StoreMigration, AnEarlierStoreComesToTheCurrentSchemaWithItsData) {
    StoreFixture fixture;
    const std::string path = fixture.dir() + "/old.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        for (const char* sql : GetParam().sql)
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    StoreOpenOptions look;
    look.migrate = false;
    StoreStatus s;
    auto before = Store::open("sqlite:" + path, look, &s);
    ASSERT_TRUE(before) << s.message;
    EXPECT_EQ(before->schema_version(), GetParam().version);
    before.reset();
    auto store = Store::open("sqlite:" + path, {}, &s);
    ASSERT_TRUE(store) << s.message;
    EXPECT_EQ(store->schema_version(), STORE_SCHEMA_VERSION);
    StoreCounts c;
    ASSERT_TRUE(store->counts(&c));
    EXPECT_EQ(c.runs, GetParam().runs);
    // The runs kept before are found by their ports' names.
    for (const auto& [name, id] :
         {std::pair{"ttyUSB0", 1}, std::pair{"usb-FTDI_FT232R-if00-port0", 2}, std::pair{"fe80__1-4001", 3}}) {
        if (id > GetParam().runs) continue;
        RunFilter f;
        f.port = name;
        std::vector<RunRecord> found;
        ASSERT_TRUE(store->runs(f, &found));
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].id, id);
    }
    RunRecord r = run_named("read", "read");
    EXPECT_TRUE(store->add_run(r));
    int from = -1;
    ASSERT_TRUE(store->migrate(&from));
    EXPECT_EQ(from, STORE_SCHEMA_VERSION);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVersion, StoreMigration,
    ::testing::Values(
        EarlierSchema{0, {}, 0},
        EarlierSchema{
            1,
            {"CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
             "INSERT INTO schema_version VALUES (1, '2026-12-24T00:00:00Z')",
             "CREATE TABLE images (sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL, size BIGINT NOT NULL)",
             "CREATE TABLE fleets (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, identity_key TEXT NOT NULL, "
             "created TEXT NOT NULL)",
             "CREATE TABLE plan_versions (fleet_id BIGINT NOT NULL REFERENCES fleets (id), version INTEGER NOT NULL,"
             " format TEXT NOT NULL, plan_sha256 TEXT NOT NULL REFERENCES images (sha256), message TEXT NOT NULL,"
             " time TEXT NOT NULL, PRIMARY KEY (fleet_id, version))",
             "CREATE TABLE units (id INTEGER PRIMARY KEY, fleet_id BIGINT NOT NULL REFERENCES fleets (id), name TEXT "
             "NOT NULL,"
             " position INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, retired INTEGER NOT NULL,"
             " on_radio_version INTEGER NOT NULL, last_run_id BIGINT NOT NULL, claim_token TEXT NOT NULL,"
             " claim_station TEXT NOT NULL, claim_port TEXT NOT NULL, lease_until BIGINT NOT NULL,"
             " UNIQUE (fleet_id, name))",
             "CREATE TABLE unit_values (unit_id BIGINT NOT NULL REFERENCES units (id), version INTEGER NOT NULL,"
             " identity TEXT NOT NULL, overrides TEXT NOT NULL, PRIMARY KEY (unit_id, version))",
             "CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
             " by_id TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL, command TEXT NOT NULL,"
             " file TEXT NOT NULL, fleet TEXT NOT NULL, unit TEXT NOT NULL, plan_version INTEGER NOT NULL,"
             " sent_sha256 TEXT NOT NULL, backup_sha256 TEXT NOT NULL, readback_sha256 TEXT NOT NULL,"
             " result TEXT NOT NULL, reason TEXT NOT NULL, differences INTEGER NOT NULL, seconds REAL NOT NULL)",
             "CREATE INDEX runs_by_time ON runs (time)", "CREATE INDEX runs_by_unit ON runs (fleet, unit)",
             "INSERT INTO runs VALUES (1, '2026-12-24T00:00:00Z', 'b', '/dev/ttyUSB0', '', 'V400', '3', 'read',"
             " 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5)"},
            1},
        EarlierSchema{
            2,
            {"CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
             "INSERT INTO schema_version VALUES (1, '2026-12-24T00:00:00Z')",
             "INSERT INTO schema_version VALUES (2, '2026-12-28T00:00:00Z')",
             "CREATE TABLE images (sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL, size BIGINT NOT NULL)",
             "CREATE TABLE fleets (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, identity_key TEXT NOT NULL, "
             "created TEXT NOT NULL)",
             "CREATE TABLE plan_versions (fleet_id BIGINT NOT NULL REFERENCES fleets (id), version INTEGER NOT NULL,"
             " format TEXT NOT NULL, plan_sha256 TEXT NOT NULL REFERENCES images (sha256), message TEXT NOT NULL,"
             " time TEXT NOT NULL, PRIMARY KEY (fleet_id, version))",
             "CREATE TABLE units (id INTEGER PRIMARY KEY, fleet_id BIGINT NOT NULL REFERENCES fleets (id), name TEXT "
             "NOT NULL,"
             " position INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, retired INTEGER NOT NULL,"
             " on_radio_version INTEGER NOT NULL, last_run_id BIGINT NOT NULL, claim_token TEXT NOT NULL,"
             " claim_station TEXT NOT NULL, claim_port TEXT NOT NULL, lease_until BIGINT NOT NULL,"
             " claim_since BIGINT NOT NULL DEFAULT 0, UNIQUE (fleet_id, name))",
             "CREATE TABLE unit_values (unit_id BIGINT NOT NULL REFERENCES units (id), version INTEGER NOT NULL,"
             " identity TEXT NOT NULL, overrides TEXT NOT NULL, PRIMARY KEY (unit_id, version))",
             "CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
             " by_id TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL, command TEXT NOT NULL,"
             " file TEXT NOT NULL, fleet TEXT NOT NULL, unit TEXT NOT NULL, plan_version INTEGER NOT NULL,"
             " sent_sha256 TEXT NOT NULL, backup_sha256 TEXT NOT NULL, readback_sha256 TEXT NOT NULL,"
             " result TEXT NOT NULL, reason TEXT NOT NULL, differences INTEGER NOT NULL, seconds REAL NOT NULL,"
             " uuid TEXT NOT NULL DEFAULT '', lease_until BIGINT NOT NULL DEFAULT 0)",
             "CREATE INDEX runs_by_time ON runs (time)", "CREATE INDEX runs_by_unit ON runs (fleet, unit)",
             "CREATE UNIQUE INDEX runs_by_uuid ON runs (uuid)",
             "INSERT INTO runs VALUES (1, '2026-12-24T00:00:00Z', 'b', '/dev/ttyUSB0', '', 'V400', '3', 'read',"
             " 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-1', 0)",
             "INSERT INTO runs VALUES (2, '2026-12-24T00:05:00Z', 'b', '/dev/ttyUSB1',"
             " '/dev/serial/by-id/usb-FTDI_FT232R-if00-port0', 'V400', '3', 'read',"
             " 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-2', 0)",
             "INSERT INTO runs VALUES (3, '2026-12-24T00:09:00Z', 'b', 'tcp://[fe80::1]:04001/', '', 'V400', '3',"
             " 'read', 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-3', 0)"},
            3},
        EarlierSchema{
            3,
            {"CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
             "INSERT INTO schema_version VALUES (1, '2026-12-24T00:00:00Z')",
             "INSERT INTO schema_version VALUES (2, '2026-12-28T00:00:00Z')",
             "INSERT INTO schema_version VALUES (3, '2027-01-04T00:00:00Z')",
             "CREATE TABLE images (sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL, size BIGINT NOT NULL)",
             "CREATE TABLE fleets (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, identity_key TEXT NOT NULL, "
             "created TEXT NOT NULL)",
             "CREATE TABLE plan_versions (fleet_id BIGINT NOT NULL REFERENCES fleets (id), version INTEGER NOT NULL,"
             " format TEXT NOT NULL, plan_sha256 TEXT NOT NULL REFERENCES images (sha256), message TEXT NOT NULL,"
             " time TEXT NOT NULL, PRIMARY KEY (fleet_id, version))",
             "CREATE TABLE units (id INTEGER PRIMARY KEY, fleet_id BIGINT NOT NULL REFERENCES fleets (id), name TEXT "
             "NOT NULL,"
             " position INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, retired INTEGER NOT NULL,"
             " on_radio_version INTEGER NOT NULL, last_run_id BIGINT NOT NULL, claim_token TEXT NOT NULL,"
             " claim_station TEXT NOT NULL, claim_port TEXT NOT NULL, lease_until BIGINT NOT NULL,"
             " claim_since BIGINT NOT NULL DEFAULT 0, UNIQUE (fleet_id, name))",
             "CREATE TABLE unit_values (unit_id BIGINT NOT NULL REFERENCES units (id), version INTEGER NOT NULL,"
             " identity TEXT NOT NULL, overrides TEXT NOT NULL, PRIMARY KEY (unit_id, version))",
             "CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
             " by_id TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL, command TEXT NOT NULL,"
             " file TEXT NOT NULL, fleet TEXT NOT NULL, unit TEXT NOT NULL, plan_version INTEGER NOT NULL,"
             " sent_sha256 TEXT NOT NULL, backup_sha256 TEXT NOT NULL, readback_sha256 TEXT NOT NULL,"
             " result TEXT NOT NULL, reason TEXT NOT NULL, differences INTEGER NOT NULL, seconds REAL NOT NULL,"
             " uuid TEXT NOT NULL DEFAULT '', lease_until BIGINT NOT NULL DEFAULT 0,"
             " port_name TEXT NOT NULL DEFAULT '', by_id_name TEXT NOT NULL DEFAULT '')",
             "CREATE TABLE identity_claims (fleet_id BIGINT NOT NULL REFERENCES fleets (id), identity TEXT NOT NULL,"
             " run_uuid TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, since BIGINT NOT NULL,"
             " lease_until BIGINT NOT NULL, PRIMARY KEY (fleet_id, identity))",
             "CREATE INDEX runs_by_time ON runs (time)", "CREATE INDEX runs_by_unit ON runs (fleet, unit)",
             "CREATE UNIQUE INDEX runs_by_uuid ON runs (uuid)",
             "INSERT INTO runs VALUES (1, '2026-12-24T00:00:00Z', 'b', '/dev/ttyUSB0', '', 'V400', '3', 'read',"
             " 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-1', 0, 'ttyUSB0', '')",
             "INSERT INTO runs VALUES (2, '2026-12-24T00:05:00Z', 'b', '/dev/ttyUSB1',"
             " '/dev/serial/by-id/usb-FTDI_FT232R-if00-port0', 'V400', '3', 'read',"
             " 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-2', 0, 'ttyUSB1', "
             "'usb-FTDI_FT232R-if00-port0')",
             "INSERT INTO runs VALUES (3, '2026-12-24T00:09:00Z', 'b', 'tcp://[fe80::1]:04001/', '', 'V400', '3',"
             " 'read', 'a.dat', '', '', 0, '', '', '', 'read', '', 0, 1.5, 'run-3', 0, 'fe80__1-4001', '')"},
            3}),
    [](const auto& info) { return "FromVersion" + std::to_string(info.param.version); });

TEST(StoreMigrationPostgres, AnEmptyServerDatabaseIsMadeAndTwoOpenersAtOnceAgree) {
    StoreFixture fixture;
    const std::string url = fixture.fresh_url(StoreKind::Postgres);
    if (url.empty()) GTEST_SKIP() << fixture.reason();
    std::vector<std::thread> threads;
    std::vector<StoreStatus> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            StoreStatus s;
            auto st = Store::open(url, {}, &s);
            results[i] = s;
        });
    for (auto& t : threads) t.join();
    for (const StoreStatus& s : results) EXPECT_TRUE(s.ok()) << s.message;
}

// ------------------------------------------------------------ faults of a store file

// A cell that does not hold what its column should (text where a number
// belongs: another program wrote it, or the file was damaged) makes the
// read Damaged, naming the column: never a 0 that passes for a value.
TEST(StoreFaults, ACellThatIsNoNumberIsDamagedNotZero) {
    struct Case {
        const char* damage;
        const char* column;
        std::function<StoreStatus(Store&)> read;
    };
    const std::vector<Case> cases = {
        {"UPDATE units SET last_run_id = 'seven' WHERE name = 'UNIT-2'", "last_run_id",
         [](Store& st) {
             std::vector<UnitInfo> units;
             return st.units("north", &units);
         }},
        {"UPDATE units SET lease_until = '12:30' WHERE name = 'UNIT-1'", "lease_until",
         [](Store& st) {
             UnitInfo u;
             return st.find_unit("north", "UNIT-1", &u);
         }},
        {"UPDATE units SET retired = 'no'", "retired",
         [](Store& st) {
             Claim c;
             return st.claim_unit("north", "bench1", "/dev/ttyUSB0", 60, std::string("UNIT-1"), &c);
         }},
        {"UPDATE runs SET differences = '3 fields'", "differences",
         [](Store& st) {
             std::vector<RunRecord> runs;
             return st.runs(RunFilter{}, &runs);
         }},
        {"UPDATE runs SET seconds = 'slow'", "seconds",
         [](Store& st) {
             RunRecord r;
             return st.find_run(1, &r);
         }},
        {"UPDATE plan_versions SET version = '1st'", "version",
         [](Store& st) {
             std::vector<PlanVersion> versions;
             return st.plan_versions("north", &versions);
         }},
        {"UPDATE runs SET plan_version = '99999999999999999999'", "plan_version",
         [](Store& st) {
             StoreFixture other;
             StoreStatus opened;
             auto to = Store::open(other.fresh_url(StoreKind::Sqlite), {}, &opened);
             if (!to) return opened;
             StoreCounts c;
             return copy_store(st, *to, &c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        StoreFixture fixture;
        const std::string path = fixture.dir() + "/damaged.sqlite";
        {
            StoreStatus s;
            auto st = Store::open("sqlite:" + path, {}, &s);
            ASSERT_TRUE(st) << s.message;
            PlanVersion v1 = plan_of("plan");
            ASSERT_TRUE(st->create_fleet(fleet_named("north"), v1, roster(2)));
            RunRecord r = run_named("read", "read");
            ASSERT_TRUE(st->add_run(r));
        }
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, c.damage, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        StoreStatus s;
        auto st = Store::open("sqlite:" + path, {}, &s);
        ASSERT_TRUE(st) << s.message;
        const StoreStatus read = c.read(*st);
        EXPECT_EQ(read.code, StoreCode::Damaged) << read.message;
        EXPECT_NE(read.message.find(c.column), std::string::npos) << read.message;
    }
}

TEST(StoreFaults, AStoreThatCannotBeUsedSaysWhyAndMakesNothing) {
    StoreFixture fixture;
    const std::string dir = fixture.dir();
    fs::create_directory(dir + "/folder");
    { std::ofstream(dir + "/text.sqlite") << "this is no database, only text that is long enough to be looked at\n"; }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/other.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE customers (id INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    {
        StoreStatus s;
        auto st = Store::open("sqlite:" + dir + "/newer.sqlite", {}, &s);
        ASSERT_TRUE(st) << s.message;
        st.reset();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/newer.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_version VALUES (99, 'later')", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Versions that are no version of this program: never read as another.
    for (const char* version : {"4294967297", "-3"}) {
        const std::string path = dir + "/version" + std::to_string(std::string_view(version).size()) + ".sqlite";
        StoreStatus s;
        ASSERT_TRUE(Store::open("sqlite:" + path, {}, &s)) << s.message;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               ("DELETE FROM schema_version; INSERT INTO schema_version VALUES (" +
                                std::string(version) + ", 'x')")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto bytes_of = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string otherBefore = bytes_of(dir + "/other.sqlite");
    struct Case {
        std::string url;
        StoreCode code;
        std::string words;
    } cases[] = {
        {"sqlite:" + dir + "/version10.sqlite", StoreCode::NewerSchema, "schema version 4294967297"},
        {"sqlite:" + dir + "/version2.sqlite", StoreCode::Damaged, "\"-3\", which is no version"},
        {"sqlite:" + dir + "/folder", StoreCode::CannotOpen, "is a folder"},
        {"sqlite:" + dir + "/text.sqlite", StoreCode::Damaged, "not a store"},
        {"sqlite:" + dir + "/other.sqlite", StoreCode::Damaged, "not a ZEPRAD store"},
        {"sqlite:" + dir + "/newer.sqlite", StoreCode::NewerSchema, "schema version 99"},
        {"sqlite:" + dir + "/text.sqlite/below", StoreCode::CannotOpen, "cannot be made"},
        {"mysql://db/x", StoreCode::Invalid, "sqlite:PATH or postgresql://"},
        {"sqlite:", StoreCode::Invalid, "needs the store file"},
    };
    for (const Case& c : cases) {
        StoreStatus s;
        auto st = Store::open(c.url, {}, &s);
        EXPECT_FALSE(st) << c.url;
        EXPECT_EQ(s.code, c.code) << c.url << ": " << s.message;
        EXPECT_NE(s.message.find(c.words), std::string::npos) << c.url << ": " << s.message;
    }
    // Another program's database is left as it was, to the byte (its
    // journal mode too), with nothing beside it.
    EXPECT_EQ(bytes_of(dir + "/other.sqlite"), otherBefore);
    EXPECT_FALSE(fs::exists(dir + "/other.sqlite-wal"));
    // The newer store is left as it was.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/newer.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT MAX(version) FROM schema_version", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 99);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(StoreFaults, ALockedStoreWaitsABoundedTimeAndTheRecordWaitsInMemory) {
    StoreFixture fixture;
    const std::string path = fixture.dir() + "/locked.sqlite";
    StoreOpenOptions o;
    o.busyTimeoutMs = 200;
    StoreStatus s;
    auto store = Store::open("sqlite:" + path, o, &s);
    ASSERT_TRUE(store) << s.message;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    RunRecorder recorder(store.get());
    s = recorder.record(run_named("read", "read"));
    EXPECT_EQ(s.code, StoreCode::Locked) << s.message;
    EXPECT_NE(s.message.find("locked"), std::string::npos);
    ASSERT_EQ(recorder.waiting().size(), 1u);
    // Still locked: flushing gives up after its time, the record still waits.
    s = recorder.flush(300);
    EXPECT_EQ(s.code, StoreCode::Locked);
    EXPECT_EQ(recorder.waiting().size(), 1u);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(recorder.flush(2000));
    EXPECT_TRUE(recorder.waiting().empty());
    StoreCounts c;
    ASSERT_TRUE(store->counts(&c));
    EXPECT_EQ(c.runs, 1);
}

// A record whose id is needed at once (a unit's state names its run): tried
// again while the store is locked, and given its id once the lock goes; a
// record still not written when the wait is over waits like any other.
TEST(RecorderThreads, ARecordNowGetsItsIdOnceTheLockGoesOrWaits) {
    StoreFixture fixture;
    const std::string path = fixture.dir() + "/locked.sqlite";
    StoreOpenOptions o;
    o.busyTimeoutMs = 100;
    StoreStatus s;
    auto store = Store::open("sqlite:" + path, o, &s);
    ASSERT_TRUE(store) << s.message;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    RunRecorder recorder(store.get());
    RunRecord first = run_named("audit", "conforms");
    s = recorder.record_now(first, 300);
    EXPECT_EQ(s.code, StoreCode::Locked) << s.message;
    EXPECT_EQ(first.id, 0);
    ASSERT_EQ(recorder.waiting().size(), 1u) << "kept, never dropped";

    // The lock goes while the second record is being tried again.
    std::thread unlock([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    RunRecord second = run_named("audit", "drift");
    s = recorder.record_now(second, 20000);
    unlock.join();
    sqlite3_close(other);
    ASSERT_TRUE(s) << s.message;
    EXPECT_GT(second.id, 0);
    RunRecord found;
    ASSERT_TRUE(store->find_run(second.id, &found));
    EXPECT_EQ(found.result, "drift");

    ASSERT_TRUE(recorder.flush(2000));
    EXPECT_TRUE(recorder.waiting().empty());
    StoreCounts c;
    ASSERT_TRUE(store->counts(&c));
    EXPECT_EQ(c.runs, 2);
}

TEST(StoreFaults, AFullOrReadOnlyDiskRefusesTheWriteWhole) {
    StoreFixture fixture;
    std::string why;
    const std::string small = fixture.small_mount(256 * 1024, false, &why);
    if (small.empty()) GTEST_SKIP() << why;
    StoreStatus s;
    auto store = Store::open("sqlite:" + small + "/full.sqlite", {}, &s);
    ASSERT_TRUE(store) << s.message;
    int written = 0;
    for (int i = 0; i < 200; ++i) {
        RunRecord r = run_named("read", "read");
        std::string bytes(4096, '\0');
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 7 + i * 13) & 0xff);
        bytes[0] = static_cast<char>(i);
        bytes[1] = static_cast<char>(i >> 8);
        r.readBackImage = bytes;
        s = store->add_run(r);
        if (!s.ok()) break;
        ++written;
    }
    EXPECT_EQ(s.code, StoreCode::CannotWrite) << s.message;
    EXPECT_GT(written, 0);
    StoreCounts c;
    ASSERT_TRUE(store->counts(&c));
    EXPECT_EQ(c.runs, written);
    EXPECT_EQ(c.images, written);  // no image of the refused run

    const std::string ro = fixture.small_mount(1024 * 1024, true, &why);
    if (ro.empty()) GTEST_SKIP() << why;
    auto none = Store::open("sqlite:" + ro + "/new.sqlite", {}, &s);
    EXPECT_FALSE(none);
    EXPECT_EQ(s.code, StoreCode::CannotOpen) << s.message;
}

// A store on a mount that has become read-only: history, fleets and
// images are still read; a write fails whole, saying why.
TEST(StoreFaults, AReadOnlyStoreServesReadsAndRefusesWritesSayingSo) {
    StoreFixture fixture;
    std::string why;
    const std::string at = fixture.small_mount(4 * 1024 * 1024, false, &why);
    if (at.empty()) GTEST_SKIP() << why;
    const std::string url = "sqlite:" + at + "/st.sqlite";
    {
        StoreStatus s;
        auto st = Store::open(url, {}, &s);
        ASSERT_TRUE(st) << s.message;
        PlanVersion v = plan_of("plan");
        ASSERT_TRUE(st->create_fleet(fleet_named("north"), v, roster(2)));
        RunRecord r = run_named("read", "read");
        r.readBackImage = std::string(500, '\x05');
        ASSERT_TRUE(st->add_run(r));
    }
    ASSERT_TRUE(remount_small_disk_read_only(at, &why)) << why;
    StoreStatus s;
    auto st = Store::open(url, {}, &s);
    ASSERT_TRUE(st) << s.message;
    EXPECT_TRUE(st->read_only());
    std::vector<RunRecord> runs;
    ASSERT_TRUE(s = st->runs({}, &runs)) << s.message;
    ASSERT_EQ(runs.size(), 1u);
    std::string image;
    EXPECT_TRUE(st->get_image(runs[0].readBackSha256, &image));
    std::vector<UnitInfo> units;
    EXPECT_TRUE(st->units("north", &units));
    EXPECT_EQ(units.size(), 2u);
    RunRecord more = run_named("read", "read");
    s = st->add_run(more);
    EXPECT_EQ(s.code, StoreCode::CannotWrite) << s.message;
    EXPECT_NE(s.message.find("may only be read here"), std::string::npos) << s.message;
    EXPECT_TRUE(st->runs({}, &runs));
}

// ------------------------------------------------------------ URLs

TEST(StoreUrl, UrlsNameTheirDatabaseAndPasswordsAreNeverShown) {
    struct Case {
        std::string url;
        StoreKind kind;
        std::string target;
        std::string shown;
    } cases[] = {
        {"sqlite:/var/lib/z.sqlite", StoreKind::Sqlite, "/var/lib/z.sqlite", "sqlite:/var/lib/z.sqlite"},
        {"sqlite:///var/lib/z.sqlite", StoreKind::Sqlite, "/var/lib/z.sqlite", "sqlite:///var/lib/z.sqlite"},
        {"shop.sqlite", StoreKind::Sqlite, "shop.sqlite", "shop.sqlite"},
        {"postgresql://ann:secret@db.shop/zeprad", StoreKind::Postgres, "postgresql://ann:secret@db.shop/zeprad",
         "postgresql://ann:***@db.shop/zeprad"},
        {"postgres://ann@db/zeprad?password=secret&sslmode=require", StoreKind::Postgres,
         "postgres://ann@db/zeprad?password=secret&sslmode=require", "postgres://ann:***@db/zeprad?sslmode=require"},
        {"host=db user=ann password='s e c' dbname=zeprad", StoreKind::Postgres,
         "host=db user=ann password='s e c' dbname=zeprad", "host=db user=ann password=*** dbname=zeprad"},
        {"dbname = zeprad", StoreKind::Postgres, "dbname = zeprad", "dbname=zeprad"},
        // Passwords written every way libpq reads them: none of their
        // letters is shown.
        {"host=db password=ab&cdSECRET", StoreKind::Postgres, "host=db password=ab&cdSECRET", "host=db password=***"},
        {"host=db password='TOP SECRET' user=ann", StoreKind::Postgres, "host=db password='TOP SECRET' user=ann",
         "host=db password=*** user=ann"},
        {"host=db password=TOP@SECRET", StoreKind::Postgres, "host=db password=TOP@SECRET", "host=db password=***"},
        {"host=db password=TOP/SECRET", StoreKind::Postgres, "host=db password=TOP/SECRET", "host=db password=***"},
        {"password\t=TOPSECRET host=db", StoreKind::Postgres, "password\t=TOPSECRET host=db", "password=*** host=db"},
        {"postgresql://ann:TOP%40SECRET@db:5433/zeprad", StoreKind::Postgres,
         "postgresql://ann:TOP%40SECRET@db:5433/zeprad", "postgresql://ann:***@db:5433/zeprad"},
        {"postgresql://ann:TOP?SECRET@db/zeprad", StoreKind::Postgres, "postgresql://ann:TOP?SECRET@db/zeprad",
         "postgresql://ann:***@db/zeprad"},
        {"postgresql:///zeprad?host=/run/pg%20sock&password=TOPSECRET", StoreKind::Postgres,
         "postgresql:///zeprad?host=/run/pg%20sock&password=TOPSECRET",
         "postgresql:///zeprad?password=***&host=%2Frun%2Fpg%20sock"},
        {"postgresql://ann:TOPSECRET@[::1]:5433,db2/zeprad", StoreKind::Postgres,
         "postgresql://ann:TOPSECRET@[::1]:5433,db2/zeprad", "postgresql://ann:***@[::1]:5433,db2/zeprad"},
        {"dbname='postgresql://ann:TOPSECRET@db/zeprad'", StoreKind::Postgres,
         "dbname='postgresql://ann:TOPSECRET@db/zeprad'", "dbname=postgresql://ann:***@db/zeprad"},
    };
    for (const Case& c : cases) {
        StoreLocation where;
        ASSERT_TRUE(parse_store_url(c.url, &where)) << c.url;
        EXPECT_EQ(where.kind, c.kind) << c.url;
        EXPECT_EQ(where.target, c.target) << c.url;
        EXPECT_EQ(mask_store_url(c.url), c.shown) << c.url;
    }
    StoreStatus s;
    auto none = Store::open("postgresql://ann:secret@127.0.0.1:1/zeprad?connect_timeout=2", {}, &s);
    EXPECT_FALSE(none);
    EXPECT_EQ(s.code, StoreCode::CannotOpen);
    EXPECT_EQ(s.message.find("secret"), std::string::npos) << s.message;
}

// A connection string libpq cannot parse is never shown, nor any piece of
// it that libpq's reason quotes: only that it does not parse, and why in
// libpq's words without what they quote.
TEST(StoreUrl, AConnectionStringThatDoesNotParseIsNotShown) {
    const std::string unparsed = UNPARSED_CONNINFO;
    struct Case {
        std::string url;
        std::string why;  // what the message says after the unparsed string's words
    } cases[] = {
        {"postgresql://ann:TOP%zzSECRET@db/zeprad", "invalid percent-encoded token: \"...\""},
        {"postgresql://ann:TOPSECRET@[db/zeprad", "end of string reached when looking for matching \"]\""},
        {"host=db password=TOP SECRET", "missing \"=\" after \"...\" in connection info string"},
        {"host=db password='TOPSECRET", "unterminated quoted string in connection info string"},
        {"host=db passwrd=TOPSECRET", "invalid connection option \"...\""},
        // libpq would read the host "SECRET@db": an @ of a password is written %40.
        {"postgresql://ann:TOP@SECRET@db/zeprad", "a URI's user name or password holds an @"},
        {"postgresql://ann:TOP/SECRET@db/zeprad", "a URI's user name or password holds an @"},
        {"postgresql://ann:TOP?SE@CRET@db/zeprad", "a URI's user name or password holds an @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mask_store_url(c.url), unparsed);
        StoreLocation where;
        const StoreStatus parsed = parse_store_url(c.url, &where);
        StoreStatus s;
        const auto store = Store::open(c.url, {}, &s);
        EXPECT_FALSE(store);
        for (const std::string& m : {parsed.message, s.message, mask_store_url(c.url)})
            EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
        EXPECT_EQ(parsed.code, StoreCode::Invalid);
        EXPECT_EQ(parsed.message.rfind("no store can be opened with " + unparsed + ": " + c.why, 0), 0u)
            << parsed.message;
    }
}
