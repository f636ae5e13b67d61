// Benchmark: the store's time per radio, as a fleet run spends it: taking a
// unit (claim_unit) and, at the radio's end, its run with three images of a
// data file's size (the image sent, the radio's backup, the read-back) and
// the unit's new state (complete_claim). On an SQLite file in a scratch
// folder and on a PostgreSQL server started for the run (initdb, pg_ctl;
// left out with the reason when it cannot start); one station alone, then
// four stations (threads, each its own connection) at once.
//
//   store_bench [--runs N]   (N radios per case, default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/pg_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t IMAGE = 9643;

std::string image(int radio, int which) {
    std::string bytes(IMAGE, '\0');
    uint32_t x = static_cast<uint32_t>(radio * 3 + which) * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return bytes;
}

struct Figures {
    std::vector<double> ms;  // per radio
    double wallMs = 0;
    std::string error;
};

bool fleet_of(const std::string& url, int units, std::string* error) {
    StoreStatus s;
    auto store = Store::open(url, {}, &s);
    if (!store) {
        *error = s.message;
        return false;
    }
    FleetInfo f;
    f.name = "bench";
    f.identityKey = "selcall.ani_code";
    PlanVersion v;
    v.format = "dat";
    v.plan = image(-1, 0);
    std::vector<UnitInfo> roster;
    for (int i = 1; i <= units; ++i) {
        UnitInfo u;
        u.name = "UNIT-" + std::to_string(i);
        u.identity = std::to_string(10000 + i);
        u.overrides["selcall.ani_code"] = "\"" + u.identity + "\"";
        roster.push_back(u);
    }
    s = store->create_fleet(f, v, roster);
    if (!s.ok()) *error = s.message;
    return s.ok();
}

// One station: radios one after another until no unit waits.
void station(const std::string& url, int id, Figures* out) {
    StoreStatus s;
    StoreOpenOptions o;
    o.busyTimeoutMs = 10000;
    auto store = Store::open(url, o, &s);
    if (!store) {
        out->error = s.message;
        return;
    }
    const std::string plan = image(-1, 0);
    for (int radio = 0;; ++radio) {
        const auto t0 = Clock::now();
        Claim c;
        s = store->claim_unit("bench", "station" + std::to_string(id), "/dev/ttyUSB0", 300, std::nullopt, &c);
        if (s.code == StoreCode::NothingToClaim) break;
        if (!s.ok()) {
            out->error = s.message;
            return;
        }
        const auto t1 = Clock::now();
        // (the radio is programmed here, outside the store)
        RunRecord r;
        r.time = "2026-12-26T03:00:00Z";
        r.station = c.station;
        r.port = c.port;
        r.model = "V460";
        r.version = "310";
        r.command = "program";
        r.planVersion = 1;
        r.sentImage = plan;
        r.backupImage = image(id * 100000 + radio, 1);
        r.readBackImage = image(id * 100000 + radio, 2);
        r.result = "verified";
        r.seconds = 42.0;
        bool held = false;
        const auto t2 = Clock::now();
        s = store->complete_claim(c, 1, r, &held);
        const auto t3 = Clock::now();
        if (!s.ok()) {
            out->error = s.message;
            return;
        }
        out->ms.push_back(std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count());
    }
}

void report(const char* what, const std::vector<Figures>& stations, double wallMs) {
    std::vector<double> all;
    for (const Figures& f : stations) {
        if (!f.error.empty()) {
            std::printf("%-34s failed: %s\n", what, f.error.c_str());
            return;
        }
        all.insert(all.end(), f.ms.begin(), f.ms.end());
    }
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (double v : all) sum += v;
    const auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
    std::printf("%-34s radios %4zu  per radio: mean %6.2f ms  median %6.2f  p95 %6.2f  max %6.2f  (wall %.0f ms)\n",
                what, all.size(), sum / all.size(), at(0.5), at(0.95), all.back(), wallMs);
}

void run_case(const char* what, const std::string& url, int radios, int stations) {
    std::string error;
    if (!fleet_of(url, radios, &error)) {
        std::printf("%-34s failed: %s\n", what, error.c_str());
        return;
    }
    std::vector<Figures> figures(static_cast<size_t>(stations));
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < stations; ++i) threads.emplace_back(station, url, i, &figures[static_cast<size_t>(i)]);
    for (auto& t : threads) t.join();
    report(what, figures, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
    int radios = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            radios = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: store_bench [--runs N]\n");
            return 2;
        }
    }
    char tmpl[] = "/tmp/zeprad-store-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    std::printf("The store's time per radio: claim_unit + complete_claim (a run with 3 images of %zu bytes)\n", IMAGE);
    run_case("sqlite, 1 station", "sqlite:" + dir + "/one.sqlite", radios, 1);
    run_case("sqlite, 4 stations at once", "sqlite:" + dir + "/four.sqlite", radios, 4);
    {
        PgServer pg;
        if (!pg.ok()) {
            std::printf("postgresql: left out: %s\n", pg.reason().c_str());
        } else {
            run_case("postgresql (unix socket), 1 station", pg.fresh_database(), radios, 1);
            run_case("postgresql (unix socket), 4 stations", pg.fresh_database(), radios, 4);
        }
    }
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
