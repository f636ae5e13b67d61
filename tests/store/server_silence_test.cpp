// A store's server that goes silent without closing its connections (its
// processes held still with SIGSTOP): every call ends in bounded time with
// a clear error, a stop cuts the wait short, and the connection is made
// anew for the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/clock.h"
#include "store/store.h"
#include "support/frozen_process.h"
#include "support/pg_server.h"

namespace {

// A call run aside, so that a call that hangs fails the test instead of
// holding it: the answer within ms, or none.
struct Aside {
    std::future<StoreStatus> answer;
    std::optional<StoreStatus> within(int ms) {
        if (answer.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) return std::nullopt;
        return answer.get();
    }
};

Aside aside(std::function<StoreStatus()> call) { return {std::async(std::launch::async, std::move(call))}; }

struct Opened {
    std::unique_ptr<Store> store;
    int backend = 0;
};

// A fresh store on the shared server, and the process that serves its connection.
Opened open_fresh(PgServer* pg, const StoreOpenOptions& options, std::string* why) {
    Opened o;
    const std::string url = pg->fresh_database();
    if (url.empty()) {
        *why = pg->reason();
        return o;
    }
    StoreStatus s;
    o.store = Store::open(url, options, &s);
    if (!o.store) {
        *why = s.message;
        return o;
    }
    const std::vector<int> pids = pg->program_backends(pg_database_of(url));
    if (pids.size() == 1) o.backend = pids[0];
    if (!o.backend) *why = "the store's connection was not found in pg_stat_activity";
    return o;
}

}  // namespace

// The backend stops answering between two calls: the next call ends after
// the call's deadline with the reason, and the one after it is served by a
// new connection.
TEST(StoreServerSilenceThreads, AFrozenBackendEndsTheCallAtItsDeadline) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    StoreOpenOptions o;
    o.callTimeoutMs = 300;
    std::string why;
    Opened opened = open_fresh(pg, o, &why);
    ASSERT_TRUE(opened.store && opened.backend) << why;
    FrozenProcess frozen(opened.backend);
    ASSERT_TRUE(frozen.frozen());
    const int64_t start = monotonic_ms();
    Aside call = aside([&] {
        std::vector<FleetInfo> fleets;
        return opened.store->list_fleets(&fleets);
    });
    const std::optional<StoreStatus> s = call.within(5000);
    const int64_t took = monotonic_ms() - start;
    frozen.thaw();
    ASSERT_TRUE(s) << "the call waited on a silent server past 5 s";
    EXPECT_EQ(s->code, StoreCode::Lost) << s->message;
    EXPECT_NE(s->message.find("did not answer within 300 ms"), std::string::npos) << s->message;
    EXPECT_GE(took, 280);
    std::vector<FleetInfo> fleets;
    EXPECT_TRUE(opened.store->list_fleets(&fleets));
}

// A stop while a call waits on a silent server ends the call at once (the
// grace after it), though its deadline is far; a call after the stop to a
// server that answers is still made (the record of a stopped run).
TEST(StoreServerSilenceThreads, AStopEndsTheWaitAndALiveServerIsStillAnswered) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    std::atomic<bool> stop{false};
    StoreOpenOptions o;
    o.callTimeoutMs = 60'000;
    o.stopRequested = [&stop] { return stop.load(); };
    std::string why;
    Opened opened = open_fresh(pg, o, &why);
    ASSERT_TRUE(opened.store && opened.backend) << why;
    FrozenProcess frozen(opened.backend);
    ASSERT_TRUE(frozen.frozen());
    Aside call = aside([&] {
        FleetInfo f;
        return opened.store->find_fleet("north", &f);
    });
    EXPECT_FALSE(call.within(200)) << "the call ended before the stop";
    const int64_t stopped = monotonic_ms();
    stop = true;
    const std::optional<StoreStatus> s = call.within(5000);
    const int64_t took = monotonic_ms() - stopped;
    frozen.thaw();
    ASSERT_TRUE(s) << "a stop did not end the wait on a silent server";
    EXPECT_EQ(s->code, StoreCode::Lost) << s->message;
    EXPECT_NE(s->message.find("stopped"), std::string::npos) << s->message;
    EXPECT_LT(took, STORE_STOP_GRACE_MS + 1000);
    std::vector<FleetInfo> fleets;
    EXPECT_TRUE(opened.store->list_fleets(&fleets));
}

// The server's main process is silent: the opening ends at its deadline.
TEST(StoreServerSilenceThreads, AnOpeningToASilentServerEndsAtItsDeadline) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    const std::string url = pg->fresh_database();
    ASSERT_FALSE(url.empty()) << pg->reason();
    FrozenProcess frozen(pg->postmaster_pid());
    ASSERT_TRUE(frozen.frozen());
    StoreOpenOptions o;
    o.callTimeoutMs = 300;
    const int64_t start = monotonic_ms();
    Aside call = aside([&] {
        StoreStatus s;
        return Store::open(url, o, &s) ? StoreStatus::good() : s;
    });
    const std::optional<StoreStatus> s = call.within(5000);
    frozen.thaw();
    ASSERT_TRUE(s) << "the opening waited on a silent server past 5 s";
    EXPECT_EQ(s->code, StoreCode::CannotOpen) << s->message;
    EXPECT_NE(s->message.find("no answer within 300 ms"), std::string::npos) << s->message;
    EXPECT_GE(monotonic_ms() - start, 280);
}
