// Claims under concurrency: threads with a store each and threads sharing
// one store, on both databases (two processes: claim_processes_test.cpp);
// and a PostgreSQL server stopped and started again in the middle of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "store/store.h"
#include "claim_fixture.h"
#include "store_fixture.h"
#include "support/pg_server.h"

namespace {

TEST_P(StoreClaimThreads, EightStationsEachWithItsOwnConnectionNeverTakeOneUnitTwice) {
    std::vector<std::vector<std::string>> taken(8);
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            StoreStatus s;
            StoreOpenOptions o;
            o.busyTimeoutMs = 10000;
            auto store = Store::open(url_, o, &s);
            if (!store) {
                errors[i] = s.message;
                return;
            }
            taken[i] = claim_all(*store, "station" + std::to_string(i), "/dev/ttyUSB0", &errors[i]);
        });
    for (auto& t : threads) t.join();
    std::vector<std::string> all;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        all.insert(all.end(), taken[i].begin(), taken[i].end());
    }
    expect_every_unit_once(all);
}

TEST_P(StoreClaimThreads, FourPortsSharingOneStoreNeverTakeOneUnitTwice) {
    StoreStatus s;
    auto store = Store::open(url_, {}, &s);
    ASSERT_TRUE(store) << s.message;
    std::vector<std::vector<std::string>> taken(4);
    std::vector<std::string> errors(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i] { taken[i] = claim_all(*store, "bench", "/dev/ttyUSB" + std::to_string(i), &errors[i]); });
    for (auto& t : threads) t.join();
    std::vector<std::string> all;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        all.insert(all.end(), taken[i].begin(), taken[i].end());
    }
    expect_every_unit_once(all);
}

// Eight stations read radios of one identity at once: one of them holds
// its claim, each of the others is told that one holds it.
TEST_P(StoreClaimThreads, EightStationsClaimingOneIdentityAtOnceLeaveOneHolder) {
    std::vector<StoreStatus> results(8);
    std::vector<IdentityClaim> seen(8);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            StoreOpenOptions o;
            o.busyTimeoutMs = 10000;
            auto store = Store::open(url_, o, &results[i]);
            ++ready;
            while (ready.load() < 8) std::this_thread::yield();
            if (!store) return;
            const std::string station = "station" + std::to_string(i);
            do
                results[i] = store->claim_identity("north", "30001", "run-" + std::to_string(i), station,
                                                   "/dev/ttyUSB0", 60, &seen[i]);
            while (results[i].retryable());
        });
    for (auto& t : threads) t.join();
    int holders = 0;
    std::set<std::string> named;
    for (int i = 0; i < 8; ++i) {
        if (results[i].ok())
            ++holders;
        else
            EXPECT_EQ(results[i].code, StoreCode::Held) << results[i].message;
        named.insert(seen[i].runUuid);
    }
    EXPECT_EQ(holders, 1);
    EXPECT_EQ(named.size(), 1u);  // every station names the one holder
}

INSTANTIATE_TEST_SUITE_P(Both, StoreClaimThreads, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace

// The server goes away between a radio's start and its end: the run's
// record waits in memory and is written once the server is back.
TEST(StoreServerLost, ARecordWaitsWhileTheServerIsDownAndIsWrittenWhenItIsBack) {
    // A server of this test's own, as it is stopped.
    PgServer pg;
    if (!pg.ok()) GTEST_SKIP() << pg.reason();
    const std::string url = pg.fresh_database();
    ASSERT_FALSE(url.empty()) << pg.reason();
    StoreStatus s;
    StoreOpenOptions o;
    o.connectTimeoutSeconds = 2;
    auto store = Store::open(url, o, &s);
    ASSERT_TRUE(store) << s.message;
    PlanVersion v;
    v.format = "dat";
    v.plan = "plan";
    FleetInfo f;
    f.name = "north";
    ASSERT_TRUE(store->create_fleet(f, v, roster(2)));
    Claim c;
    ASSERT_TRUE(store->claim_unit("north", "s1", "p1", 60, std::nullopt, &c));

    ASSERT_TRUE(pg.stop());
    RunRecorder recorder(store.get());
    RunRecord r;
    r.command = "read";
    r.result = "read";
    r.readBackImage = std::string("what the radio held");
    s = recorder.record(r);
    EXPECT_EQ(s.code, StoreCode::Lost) << s.message;
    ASSERT_EQ(recorder.waiting().size(), 1u);
    s = recorder.flush(500);
    EXPECT_EQ(s.code, StoreCode::Lost) << s.message;
    EXPECT_EQ(recorder.waiting().size(), 1u);
    // The claim's end fails whole, retryably, too.
    RunRecord done;
    done.command = "program";
    done.result = "verified";
    bool held = false;
    s = store->complete_claim(c, 1, done, &held);
    EXPECT_TRUE(s.retryable()) << s.message;

    ASSERT_TRUE(pg.start());
    ASSERT_TRUE(s = recorder.flush(10000)) << s.message;
    EXPECT_TRUE(recorder.waiting().empty());
    ASSERT_TRUE(s = store->complete_claim(c, 1, done, &held)) << s.message;
    EXPECT_TRUE(held);
    StoreCounts counts;
    ASSERT_TRUE(store->counts(&counts));
    EXPECT_EQ(counts.runs, 2);
    EXPECT_EQ(counts.images, 2);  // the plan and the read's image
}
