// A run's record is made safe in the station's journal before it goes to the
// store: end to end through the binary, against simulated radios on
// pseudo-terminals, a PostgreSQL server of the test's own that is restarted
// or stopped in the middle of a fleet's radio, a full SQLite store, a
// journal that cannot be written, a claim lost in the middle of a radio and
// a restore onto a radio of another unit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "fleet_radios.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"
#include "store/store.h"
#include "support/pg_server.h"
#include "support/radiosim_process.h"
#include "support/scoped_env.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

nlohmann::json parse(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text;
    return j;
}

// A fleet "depot" of three units in the store at url, its station's state
// folder and working folder.
struct Station {
    ScratchDir dir, state;
    std::string store;
    explicit Station(std::string url) : store(std::move(url)) {
        RadioRecord plan;
        demo_record(plan);
        dir.write("plan.dat", image_of(plan));
        dir.write("roster.csv", "unit,selcall.ani_code\nUNIT-1,21001\nUNIT-2,21002\nUNIT-3,21003\n");
    }
    CliRun run(std::vector<std::string> args, int timeoutMs = 120'000) const {
        args.insert(args.end(), {"--store", store});
        return run_cli(args, {.timeoutMs = timeoutMs, .dir = dir.path, .stateHome = state.path});
    }
    void create() const {
        const CliRun r = run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    nlohmann::json unit(const std::string& name) const {
        const CliRun r = run({"fleet", "show", "depot", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        const nlohmann::json shown = parse(r.out);
        for (const auto& u : shown["units"])
            if (u["unit"] == name) return u;
        return nlohmann::json::object();
    }
    nlohmann::json history() const {
        const CliRun r = run({"history", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        return parse(r.out)["entries"];
    }
};

// Waits (in small steps, at most 60 s) until the unit's programming began.
bool wait_running(const std::string& url, const std::string& unit) {
    StoreStatus s;
    auto store = Store::open(url, {}, &s);
    if (!store) return false;
    for (int i = 0; i < 1200; ++i) {
        UnitInfo u;
        if (store->find_unit("depot", unit, &u).ok() && u.state == UNIT_RUNNING) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A run of the binary on its own thread.
struct Background {
    CliRun result;
    std::thread thread;
    explicit Background(std::function<CliRun()> f) : thread([this, f] { result = f(); }) {}
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() {
        if (thread.joinable()) thread.join();
    }
    CliRun& join() {
        if (thread.joinable()) thread.join();
        return result;
    }
};

}  // namespace

// A fleet's radio on a PostgreSQL store at real line timing: the server
// restarted in the middle of the radio loses nothing.
TEST(RunJournalCli, AServerRestartedInTheMiddleOfAFleetRadioLosesNothing) {
    PgServer pg;
    if (!pg.ok()) GTEST_SKIP() << pg.reason();
    const std::string url = pg.fresh_database();
    ASSERT_FALSE(url.empty()) << pg.reason();
    Station station(url);
    station.create();
    const ScopedEnv retry("ZEPRAD_STORE_RETRY_MS", "3000");
    Radio first(nullptr, {"--timing", "real"});
    Background restarted([&] {
        return station.run({"program", "--fleet", "depot", "--next", "--port", first.path(), "--json"});
    });
    if (!wait_running(url, "UNIT-1")) FAIL() << "no run began programming: " << restarted.join().err;
    ASSERT_TRUE(pg.stop());
    ASSERT_TRUE(pg.start());
    CliRun& r = restarted.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["recorded"], true) << r.out;
    EXPECT_EQ(station.unit("UNIT-1")["state"], "programmed");
    const auto runs = station.history();
    ASSERT_EQ(runs.size(), 1u) << runs;
    EXPECT_EQ(runs[0]["result"], "verified");
}

// The server stopped from the middle of a fleet's radio until after the
// command: the record waits in the station's journal (said so; the unit is
// never free meanwhile) and goes in, once, with the next command after the
// server is back.
TEST(RunJournalCli, AServerDownAtAFleetRunsEndLosesNoRunAndStoresNoneTwice) {
    PgServer pg;
    if (!pg.ok()) GTEST_SKIP() << pg.reason();
    const std::string url = pg.fresh_database();
    ASSERT_FALSE(url.empty()) << pg.reason();
    Station station(url);
    station.create();
    const ScopedEnv retry("ZEPRAD_STORE_RETRY_MS", "3000");
    Radio radio(nullptr, {"--timing", "real"});
    Background down([&] {
        return station.run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--json"});
    });
    if (!wait_running(url, "UNIT-1")) FAIL() << "no run began programming: " << down.join().err;
    ASSERT_TRUE(pg.stop());
    CliRun& d = down.join();
    EXPECT_EQ(d.exit, 0) << d.err;
    EXPECT_EQ(parse(d.out)["recorded"], "waiting") << d.out;
    EXPECT_NE(d.err.find("1 run waits in this station's journal: it goes to the store when it answers."),
              std::string::npos)
        << d.err;
    ASSERT_TRUE(pg.start());
    const nlohmann::json unit = station.unit("UNIT-1");  // fleet show writes what waits
    EXPECT_EQ(unit["state"], "programmed") << unit;
    for (int i = 0; i < 2; ++i) {
        const auto runs = station.history();
        ASSERT_EQ(runs.size(), 1u) << runs;
        EXPECT_EQ(runs[0]["unit"], "UNIT-1");
        EXPECT_EQ(runs[0]["result"], "verified");
        EXPECT_EQ(runs[0]["backup_sha256"].get<std::string>().size(), 64u);
    }
    // A fresh radio takes the next unit: UNIT-1 was never free meanwhile.
    Radio fresh;
    CliRun t = station.run({"program", "--fleet", "depot", "--next", "--port", fresh.path(), "--json"});
    EXPECT_EQ(t.exit, 0) << t.err;
    EXPECT_EQ(parse(t.out)["unit"], "UNIT-2") << t.out;
}

// A plain program onto a full disk: the radio's exit status is unchanged,
// the record waits in the journal (store check says so) and store flush
// writes it once the disk has room.
TEST(RunJournalCli, AFullStoreKeepsTheRecordInTheJournalUntilStoreFlush) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root";
    ScratchDir dir, state;
    const std::string mnt = dir.file("small");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const std::string url = "sqlite:" + mnt + "/st.sqlite";
    {
        StoreStatus s;
        auto store = Store::open(url, {}, &s);
        ASSERT_TRUE(store) << s.message;
    }
    // Fill what is left.
    {
        std::ofstream fill(mnt + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1024 && fill; ++i) fill.write(block.data(), block.size());
    }
    RadioRecord plan;
    demo_record(plan);
    dir.write("fleet.dat", image_of(plan));
    Radio radio;
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    CliRun run = run_cli({"program", "fleet.dat", "--port", radio.path(), "--store", url, "--json"}, opts);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(parse(run.out)["recorded"], "waiting") << run.out;
    EXPECT_NE(run.err.find("1 run waits in this station's journal"), std::string::npos) << run.err;

    CliRun early = run_cli({"store", "flush", "--store", url}, opts);
    EXPECT_EQ(early.exit, 1) << early.out << early.err;

    ASSERT_EQ(::unlink((mnt + "/filler").c_str()), 0);
    CliRun check = run_cli({"store", "check", "--store", url}, opts);
    EXPECT_EQ(check.exit, 0) << check.err;
    EXPECT_NE(check.out.find("1 run of this station waits for the store since "), std::string::npos) << check.out;
    CliRun flush = run_cli({"store", "flush", "--store", url, "--json"}, opts);
    EXPECT_EQ(flush.exit, 0) << flush.out << flush.err;
    EXPECT_EQ(parse(flush.out)["written"], 1) << flush.out;
    CliRun history = run_cli({"history", "--json", "--store", url}, opts);
    ASSERT_EQ(history.exit, 0) << history.err;
    const auto entries = parse(history.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << history.out;
    EXPECT_EQ(entries[0]["result"], "verified");
    check = run_cli({"store", "check", "--store", url, "--json"}, opts);
    EXPECT_EQ(parse(check.out)["waiting"]["runs"], 0) << check.out;
}

// A store that cannot be reached does not block a plain read (one warning);
// a record that reaches neither the store nor the journal is an error,
// printed whole.
TEST(RunJournalCli, ARecordThatCannotEvenReachTheJournalIsAnErrorPrintedWhole) {
    ScratchDir dir;
    Radio radio;
    const std::string url = "host=" + dir.path + " port=1 dbname=gone user=zeprad connect_timeout=2";
    CliRun run = run_cli({"read", "--port", radio.path(), "-o", "a.dat", "--store", url, "--json"},
                         {.dir = dir.path, .stateHome = "/dev/null"});
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_TRUE(std::ifstream(dir.file("a.dat")).good()) << "the read itself was done";
    EXPECT_NE(run.err.find("cannot be used now"), std::string::npos) << run.err;
    const size_t at = run.err.find("Error, a run's record could not be kept");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    const size_t brace = line.find('{');
    ASSERT_NE(brace, std::string::npos) << line;
    const nlohmann::json record = parse(line.substr(brace));
    EXPECT_EQ(record["command"], "read");
    EXPECT_EQ(record["readback_sha256"].get<std::string>().size(), 64u) << line;
    EXPECT_EQ(parse(run.out)["recorded"], false) << run.out;

    // With a journal, the same read is fine, and its record waits.
    ScratchDir state;
    run = run_cli({"read", "--port", radio.path(), "-o", "b.dat", "--store", url, "--json"},
                  {.dir = dir.path, .stateHome = state.path});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(parse(run.out)["recorded"], "waiting") << run.out;
    // A fleet command needs the store: refused before any radio, with the reason.
    run = run_cli({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--store", url},
                  {.dir = dir.path, .stateHome = state.path});
    EXPECT_EQ(run.exit, 2) << run.err;
    EXPECT_EQ(run.err.find("journal"), std::string::npos) << run.err;
}

// A run whose claim is lost in the middle of its radio (its lease passed
// and another run took the unit) fails, says so, and does not mark the
// unit programmed.
TEST(RunJournalCli, ARunThatLostItsClaimFailsAndLeavesTheUnitAlone) {
    ScratchDir scratch;
    Station station("sqlite:" + scratch.file("st.sqlite"));
    station.create();
    const ScopedEnv lease("ZEPRAD_LEASE_SECONDS", "60");
    const ScopedEnv renew("ZEPRAD_LEASE_RENEW_MS", "0");
    Radio slow(nullptr, {"--timing", "real"});
    Background run([&] {
        return station.run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", slow.path()});
    });
    if (!wait_running(station.store, "UNIT-1")) FAIL() << "no run began programming: " << run.join().err;
    // The lease passes (the database's clock, moved), and another run takes the unit.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.file("st.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE units SET lease_until = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    StoreStatus s;
    auto store = Store::open(station.store, {}, &s);
    ASSERT_TRUE(store) << s.message;
    Claim other;
    ASSERT_TRUE(s = store->claim_unit("depot", "bench-9", "/dev/ttyUSB9", 60, std::string("UNIT-1"), &other))
        << s.message;
    CliRun& r = run.join();
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("the claim of UNIT-1 was lost during the run"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("label the radio"), std::string::npos) << r.err;
    UnitInfo u;
    ASSERT_TRUE(store->find_unit("depot", "UNIT-1", &u));
    EXPECT_NE(u.state, UNIT_PROGRAMMED);
    EXPECT_EQ(u.claimStation, "bench-9");
}

// restore onto a radio that holds another unit's identity is refused
// unless --force: no two radios end with one identity without a word.
TEST(RunJournalCli, RestoreRefusesARadioOfAnotherUnitUnlessForced) {
    ScratchDir scratch;
    Station station("sqlite:" + scratch.file("st.sqlite"));
    station.create();
    const RadioRecord holdsA = demo_with_ani("21001"), holdsB = demo_with_ani("21002");
    Radio a(&holdsA), b(&holdsB);
    for (const Radio* radio : {&a, &b}) {
        CliRun r = station.run({"program", "--fleet", "depot", "--next", "--port", radio->path()});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    CliRun refused =
        station.run({"restore", "--fleet", "depot", "--unit", "UNIT-1", "--version", "1", "--port", b.path()});
    EXPECT_EQ(refused.exit, 1) << refused.err;
    EXPECT_NE(refused.err.find("holds the identity 21002 of unit UNIT-2"), std::string::npos) << refused.err;
    CliRun audit = station.run({"audit", "--fleet", "depot", "--port", b.path(), "--json"});
    EXPECT_EQ(parse(audit.out)["unit"], "UNIT-2") << audit.out;
    CliRun forced = station.run(
        {"restore", "--fleet", "depot", "--unit", "UNIT-1", "--version", "1", "--port", b.path(), "--force"});
    EXPECT_EQ(forced.exit, 0) << forced.err;
    // The radio's own unit restores without a word.
    CliRun own = station.run({"restore", "--fleet", "depot", "--unit", "UNIT-1", "--version", "1", "--port", a.path()});
    EXPECT_EQ(own.exit, 0) << own.err;
}

// Two radios that hold one identity, audited at once: each is told so, and
// the audit fails, though each conforms on its own.
TEST(AuditThreads, AnAuditThatSeesOneIdentityOnTwoRadiosSaysSoForBoth) {
    ScratchDir scratch;
    Station station("sqlite:" + scratch.file("st.sqlite"));
    station.create();
    const RadioRecord holds = demo_with_ani("21001");
    Radio a(&holds), b(&holds);
    for (const Radio* radio : {&a, &b}) {
        CliRun r = station.run({"program", "--fleet", "depot", "--next", "--port", radio->path()});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    CliRun alone = station.run({"audit", "--fleet", "depot", "--port", a.path()});
    EXPECT_EQ(alone.exit, 0) << alone.err;
    CliRun both = station.run({"audit", "--fleet", "depot", "--port", a.path(), "--port", b.path(), "--json"});
    EXPECT_EQ(both.exit, 1) << both.err;
    const nlohmann::json j = parse(both.out);
    ASSERT_EQ(j["radios"].size(), 2u) << both.out;
    for (const auto& radio : j["radios"]) {
        EXPECT_EQ(radio["same_identity"].size(), 2u) << radio;
        bool told = false;
        for (const auto& m : radio["messages"])
            told = told || m["text"].get<std::string>().find("ANI 21001 is on two radios: ") != std::string::npos;
        EXPECT_TRUE(told) << radio;
    }
}

// A plain program killed outright in the middle of programming (once the
// radio has taken its first programming command) is on the record from its
// start: running while its lease holds, interrupted once it has passed (the
// test moves the database's lease time into the past).
TEST(RunJournalCli, AKilledPlainRunIsRunningThenInterruptedInTheHistory) {
    ScratchDir dir, state;
    RadioRecord plan;
    demo_record(plan);
    dir.write("fleet.dat", image_of(plan));
    Radio slow(nullptr, {"--timing", "real"});
    const std::string url = "sqlite:" + dir.file("st.sqlite");
    CliRunOptions killed{.dir = dir.path, .stateHome = state.path, .killSignal = SIGKILL};
    killed.killWhen = [&](const std::string&) { return slow.home.exists("radio.mem"); };
    CliRun run = run_cli({"program", "fleet.dat", "--port", slow.path(), "--store", url}, killed);
    EXPECT_EQ(run.exit, 128 + SIGKILL) << run.err;
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    CliRun h = run_cli({"history", "--json", "--store", url}, opts);
    ASSERT_EQ(h.exit, 0) << h.err;
    auto entries = parse(h.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << h.out;
    EXPECT_EQ(entries[0]["result"], "running");
    EXPECT_EQ(entries[0]["command"], "program");
    EXPECT_EQ(entries[0]["file"], "fleet.dat");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("st.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE runs SET lease_until = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    h = run_cli({"history", "--json", "--store", url}, opts);
    entries = parse(h.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << h.out;
    EXPECT_EQ(entries[0]["result"], "interrupted");
}

// A store held locked by another program across a fleet run's end: the
// run's end waits in the journal (exit status unchanged), its unit is never
// free meanwhile, and the next command writes the end once the lock is gone.
TEST(RunJournalCli, AStoreLockedAtAFleetRunsEndLeavesTheUnitTakenUntilTheEndIsWritten) {
    ScratchDir scratch;
    const std::string path = scratch.file("st.sqlite");
    Station station("sqlite:" + path);
    station.create();
    const ScopedEnv retry("ZEPRAD_STORE_RETRY_MS", "300");
    Radio slow(nullptr, {"--timing", "real"});
    Background run([&] {
        return station.run({"program", "--fleet", "depot", "--next", "--port", slow.path(), "--json"});
    });
    if (!wait_running(station.store, "UNIT-1")) FAIL() << "no run began programming: " << run.join().err;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    sqlite3_busy_timeout(holder, 5000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CliRun& r = run.join();
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["recorded"], "waiting") << r.out;
    EXPECT_NE(r.err.find("waits for the store"), std::string::npos) << r.err;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    // The unit was never free: it is still marked by the run's start.
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(holder, "SELECT state FROM units WHERE name = 'UNIT-1'", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "running");
    sqlite3_finalize(q);
    sqlite3_close(holder);

    Radio fresh;
    CliRun next = station.run({"program", "--fleet", "depot", "--next", "--port", fresh.path(), "--json"});
    EXPECT_EQ(next.exit, 0) << next.err;
    EXPECT_EQ(parse(next.out)["unit"], "UNIT-2") << next.out;
    EXPECT_EQ(station.unit("UNIT-1")["state"], "programmed");
    const auto runs = station.history();
    ASSERT_EQ(runs.size(), 2u) << runs;
    EXPECT_EQ(runs[0]["result"], "verified");
}

// A store file on a disk that has become read-only before the command: the
// command is refused before the radio (its record could only wait), saying
// why; once the disk is writable again the run goes in as ever.
TEST(RunJournalCli, AStoreOnAReadOnlyDiskIsToldBeforeTheRadio) {
    if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs needs root";
    ScratchDir dir, state;
    const std::string mnt = dir.file("ro");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};
    const std::string url = "sqlite:" + mnt + "/st.sqlite";
    {
        StoreStatus s;
        auto store = Store::open(url, {}, &s);
        ASSERT_TRUE(store) << s.message;
    }
    ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    RadioRecord plan;
    demo_record(plan);
    dir.write("fleet.dat", image_of(plan));
    Radio radio;
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    CliRun refused = run_cli({"program", "fleet.dat", "--port", radio.path(), "--store", url}, opts);
    EXPECT_EQ(refused.exit, 2) << refused.err;
    EXPECT_NE(refused.err.find("may only be read here"), std::string::npos) << refused.err;
    ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
    CliRun run = run_cli({"program", "fleet.dat", "--port", radio.path(), "--store", url, "--json"}, opts);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(parse(run.out)["recorded"], true) << run.out;
    CliRun history = run_cli({"history", "--json", "--store", url}, opts);
    ASSERT_EQ(history.exit, 0) << history.err;
    const auto entries = parse(history.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << history.out;
    EXPECT_EQ(entries[0]["result"], "verified");
}
