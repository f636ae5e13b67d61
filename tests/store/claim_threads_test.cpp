// Claims under concurrency: threads with a store each, threads sharing one
// store, and two processes, on both databases; and a PostgreSQL server
// stopped and started again in the middle of a run.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "store/store.h"
#include "store_fixture.h"
#include "support/pg_server.h"

namespace {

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
        taken.push_back(c.unit);
        RunRecord r;
        r.station = station;
        r.port = port;
        r.command = "program";
        r.result = "verified";
        bool held = false;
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
        EXPECT_EQ(c.runs, UNITS);
    }
    static constexpr int UNITS = 40;
    StoreFixture fixture_;
    std::string url_;
};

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

TEST_P(StoreClaimThreads, TwoProcessesNeverTakeOneUnitTwice) {
    int pipes[2][2];
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        pids[p] = ::fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            // The child: its own connection; its names down the pipe. It
            // ends with _exit, so that nothing of the parent (the test
            // server) is torn down by it.
            ::close(pipes[p][0]);
            StoreStatus s;
            StoreOpenOptions o;
            o.busyTimeoutMs = 10000;
            auto store = Store::open(url_, o, &s);
            std::string out, error;
            if (store) {
                for (const std::string& n : claim_all(*store, "process" + std::to_string(p), "/dev/ttyUSB0", &error))
                    out += n + "\n";
            } else {
                error = s.message;
            }
            if (!error.empty()) out += "!" + error + "\n";
            (void)!::write(pipes[p][1], out.data(), out.size());
            store.reset();
            ::_exit(0);
        }
        ::close(pipes[p][1]);
    }
    std::vector<std::string> all;
    for (int p = 0; p < 2; ++p) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipes[p][0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(pipes[p][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pids[p], &status, 0), pids[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        size_t at = 0;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            const std::string line = text.substr(at, nl - at);
            at = nl == std::string::npos ? text.size() : nl + 1;
            EXPECT_NE(line[0], '!') << line;
            if (line[0] != '!') all.push_back(line);
        }
    }
    expect_every_unit_once(all);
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
