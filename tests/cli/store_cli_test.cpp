// The store on the command line: store check, migrate and copy (SQLite to
// a PostgreSQL server of the test's own and back), a store of a newer
// schema, and a server that goes away in the middle of a radio.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "store/journal.h"
#include "store/store.h"
#include "support/frozen_process.h"
#include "support/pg_server.h"
#include "platform/clock.h"
#include "support/radiosim_process.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

std::string demo_image() {
    RadioRecord r;
    demo_record(r);
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

nlohmann::json parse(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text;
    return j;
}

// Whether a record of the run with this result waits in a journal of the
// state folder.
bool waits_in_journal(const std::string& stateHome, const std::string& result) {
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(stateHome + "/zeprad/journal", error))
        for (const JournalEntry& e : RunJournal(folder.path().string()).entries())
            if (e.run.result == result) return true;
    return false;
}

}  // namespace

// Runs on one station's SQLite store, copied onto the server and back: the
// same counts, the same runs; a copy into a store with fleets is refused.
TEST(StoreCommand, CheckMigrateAndCopyThroughTheServerAndBack) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    RadiosimProcess sim(SIMULATOR, {"--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    ASSERT_EQ(run_cli({"read", "--port", sim.path, "-o", "a.dat"}, opts).exit, 0);
    ASSERT_EQ(run_cli({"verify", "fleet.dat", "--port", sim.path}, opts).exit, 0);
    ASSERT_EQ(run_cli({"program", "fleet.dat", "--port", sim.path, "--plan"}, opts).exit, 0);
    {
        StoreStatus s;
        auto store = Store::open("sqlite:" + state.path + "/zeprad/zeprad.sqlite", {}, &s);
        ASSERT_TRUE(store) << s.message;
        FleetInfo f;
        f.name = "north";
        f.identityKey = "selcall.ani_code";
        PlanVersion v;
        v.format = "dat";
        v.plan = demo_image();
        UnitInfo u;
        u.name = "UNIT-1";
        u.identity = "20001";
        ASSERT_TRUE(store->create_fleet(f, v, {u}));
    }

    CliRun check = run_cli({"store", "check", "--json"}, opts);
    ASSERT_EQ(check.exit, 0) << check.err;
    const nlohmann::json before = parse(check.out)["check"];
    EXPECT_EQ(before["kind"], "sqlite");
    EXPECT_EQ(before["schema_version"], STORE_SCHEMA_VERSION);
    EXPECT_EQ(before["runs"], 3);
    EXPECT_EQ(before["fleets"], 1);
    EXPECT_EQ(before["units"], 1);
    CliRun table = run_cli({"store", "check"}, opts);
    EXPECT_NE(table.out.find("kind: sqlite"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("runs: 3"), std::string::npos) << table.out;

    const std::string server = pg->fresh_database();
    ASSERT_FALSE(server.empty()) << pg->reason();
    CliRun migrated = run_cli({"store", "migrate", "--store", server, "--json"}, opts);
    ASSERT_EQ(migrated.exit, 0) << migrated.err;
    EXPECT_EQ(parse(migrated.out)["from_version"], 0);
    CliRun again = run_cli({"store", "migrate", "--store", server}, opts);
    EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;

    const std::string local = "sqlite:" + state.path + "/zeprad/zeprad.sqlite";
    CliRun up = run_cli({"store", "copy", "--from", local, "--to", server, "--json"}, opts);
    ASSERT_EQ(up.exit, 0) << up.err;
    const std::string back = "sqlite:" + dir.file("back.sqlite");
    CliRun down = run_cli({"store", "copy", "--from", server, "--to", back, "--json"}, opts);
    ASSERT_EQ(down.exit, 0) << down.err;
    for (const std::string& url : {server, back}) {
        CliRun c = run_cli({"store", "check", "--store", url, "--json"}, opts);
        ASSERT_EQ(c.exit, 0) << c.err;
        const nlohmann::json k = parse(c.out)["check"];
        for (const char* key : {"fleets", "plan_versions", "units", "runs", "images", "image_bytes"})
            EXPECT_EQ(k[key], before[key]) << url << " " << key;
    }
    CliRun a = run_cli({"history", "--json"}, opts);
    CliRun b = run_cli({"history", "--json", "--store", back}, opts);
    EXPECT_EQ(parse(a.out)["entries"], parse(b.out)["entries"]);

    CliRun refused = run_cli({"store", "copy", "--from", local, "--to", server}, opts);
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("already holds fleets"), std::string::npos) << refused.err;
}

// A store of a newer schema is left alone: the radio command is refused
// with status 2 before anything is sent, and the store is as it was.
TEST(StoreCommand, ANewerStoreRefusesTheRunBeforeTheRadio) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    const std::string path = state.path + "/zeprad/zeprad.sqlite";
    {
        StoreStatus s;
        ASSERT_TRUE(Store::open("sqlite:" + path, {}, &s)) << s.message;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO schema_version VALUES (7, 'later')", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    RadiosimProcess sim(SIMULATOR, {});
    ASSERT_FALSE(sim.path.empty());
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"program", "fleet.dat", "--port", sim.path, "--json"},
          std::vector<std::string>{"history"}, std::vector<std::string>{"store", "migrate"}}) {
        CliRun run = run_cli(args, opts);
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_NE(run.err.find("schema version 7, made by a newer ZEPRAD"), std::string::npos) << run.err;
    }
    // Nothing was programmed: the fresh radio still differs from the file.
    EXPECT_EQ(run_cli({"verify", "fleet.dat", "--port", sim.path, "--no-history"}, opts).exit, 1);
}

// The server goes away in the middle of a radio, and then the run is
// ended by SIGTERM (it unwinds and is recorded): the run's record waits and
// is written when the server is back within the retries, or is reported
// with the reason and the record itself.
TEST(StoreCommand, AServerLostInTheMiddleOfARadioLosesNoRecord) {
    for (const bool back : {true, false}) {
        SCOPED_TRACE(back ? "the server comes back" : "the server stays away");
        PgServer pg;
        if (!pg.ok()) GTEST_SKIP() << pg.reason();
        const std::string url = pg.fresh_database();
        ASSERT_FALSE(url.empty()) << pg.reason();
        ScratchDir dir, state, home;
        dir.write("fleet.dat", demo_image());
        RadiosimProcess sim(SIMULATOR, {"--timing", "real", "--memory", home.file("radio.mem")});
        ASSERT_FALSE(sim.path.empty());
        // The record is tried again for half a minute when the server comes
        // back (whatever the load, its start fits), for a moment when not.
        const ScopedEnv retry("ZEPRAD_STORE_RETRY_MS", back ? "30000" : "300");
        // The server is started again once the stopped run's record waits
        // in the journal: the program is trying it again then.
        std::atomic<bool> ended{false};
        std::thread server([&] {
            if (back && wait_until([&] { return ended || waits_in_journal(state.path, "stopped"); }) && !ended)
                pg.start();
        });
        // In the middle of the radio (it has taken a programming command),
        // the server stops; then SIGTERM.
        CliRunOptions o{.timeoutMs = 60'000, .dir = dir.path, .stateHome = state.path};
        o.killWhen = [&](const std::string&) { return home.exists("radio.mem") && pg.stop(); };
        CliRun run = run_cli({"program", "fleet.dat", "--port", sim.path, "--store", url}, o);
        ended = true;
        server.join();
        EXPECT_EQ(run.exit, 128 + SIGTERM) << run.err;
        if (back) {
            EXPECT_EQ(run.err.find("could not be written"), std::string::npos) << run.err;
            CliRun shown = run_cli({"history", "--json", "--store", url}, {.dir = dir.path, .stateHome = state.path});
            ASSERT_EQ(shown.exit, 0) << shown.err;
            const auto entries = parse(shown.out)["entries"];
            ASSERT_EQ(entries.size(), 1u) << shown.out;
            EXPECT_EQ(entries[0]["result"], "stopped");
        } else {
            // Safe in this station's journal, said so; written by the next
            // command that opens the store, once.
            EXPECT_NE(run.err.find("1 run waits in this station's journal"), std::string::npos) << run.err;
            ASSERT_TRUE(pg.start());
            for (int i = 0; i < 2; ++i) {
                CliRun shown =
                    run_cli({"history", "--json", "--store", url}, {.dir = dir.path, .stateHome = state.path});
                ASSERT_EQ(shown.exit, 0) << shown.err;
                const auto entries = parse(shown.out)["entries"];
                ASSERT_EQ(entries.size(), 1u) << shown.out;
                EXPECT_EQ(entries[0]["result"], "stopped");
            }
        }
    }
}

// A store another program holds locked: the wait is bounded. A plain
// program goes on (its record waits in this station's journal, said once
// and in the summary); history, which only reads the store, is refused with
// status 2. Once the lock is gone, the next command writes the record.
TEST(StoreCommand, ALockedStoreDoesNotBlockAPlainProgramAndItsRecordWaits) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    const std::string path = dir.file("held.sqlite");
    {
        StoreStatus s;
        ASSERT_TRUE(Store::open("sqlite:" + path, {}, &s)) << s.message;
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(holder,
                     "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO schema_version VALUES (0, 'held');",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    RadiosimProcess sim(SIMULATOR, {});
    ASSERT_FALSE(sim.path.empty());
    const CliRunOptions opts{.timeoutMs = 60'000, .dir = dir.path, .stateHome = state.path};
    CliRun run = run_cli({"program", "fleet.dat", "--port", sim.path, "--store", "sqlite:" + path, "--json"}, opts);
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("is locked by another program"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 run waits in this station's journal"), std::string::npos) << run.err;
    EXPECT_EQ(parse(run.out)["recorded"], "waiting") << run.out;
    CliRun history = run_cli({"history", "--store", "sqlite:" + path}, opts);
    EXPECT_EQ(history.exit, 2) << history.err;
    EXPECT_NE(history.err.find("is locked by another program"), std::string::npos) << history.err;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The radio was programmed; its record goes in with the next command.
    EXPECT_EQ(run_cli({"verify", "fleet.dat", "--port", sim.path, "--no-history"}, {.dir = dir.path}).exit, 0);
    history = run_cli({"history", "--json", "--store", "sqlite:" + path}, opts);
    ASSERT_EQ(history.exit, 0) << history.err;
    const auto entries = parse(history.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << history.out;
    EXPECT_EQ(entries[0]["result"], "verified");
}

// The store's server goes silent in the middle of a radio (its backend held
// still), and the run is ended by SIGTERM: the program does not wait on the
// silent connection; the stopped run's record goes to the server through a
// new connection, and the program ends by the signal at once.
TEST(StoreCommand, ASilentServerDoesNotHoldAStoppedRun) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    const std::string url = pg->fresh_database();
    ASSERT_FALSE(url.empty()) << pg->reason();
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    RadiosimProcess sim(SIMULATOR, {"--timing", "real"});
    ASSERT_FALSE(sim.path.empty());
    // The store is made first (and that command's connection gone), so that
    // the program's opening ends with its look at the schema version.
    ASSERT_EQ(run_cli({"store", "migrate", "--store", url}, {.dir = dir.path, .stateHome = state.path}).exit, 0);
    for (int i = 0; i < 100 && !pg->program_backends(pg_database_of(url)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The backend of the program's connection is held still once the store
    // is open and the radio's run is on its record; SIGTERM comes then. It
    // is held until the program has ended.
    std::atomic<bool> ended{false}, held{false};
    std::unique_ptr<FrozenProcess> frozen;
    std::thread freezer([&] {
        while (!ended && !frozen) {
            const std::vector<int> pids = pg->program_backends(pg_database_of(url), "COMMIT");
            if (pids.size() == 1) {
                frozen = std::make_unique<FrozenProcess>(pids[0]);
                held = frozen->frozen();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    int64_t signalled = 0;
    CliRunOptions o{.timeoutMs = 60'000, .dir = dir.path, .stateHome = state.path};
    o.killWhen = [&](const std::string&) {
        signalled = monotonic_ms();
        return held.load();
    };
    CliRun run = run_cli({"program", "fleet.dat", "--port", sim.path, "--store", url}, o);
    const int64_t took = monotonic_ms() - signalled;
    ended = true;
    freezer.join();
    ASSERT_TRUE(frozen && frozen->frozen()) << "the program's connection was not seen";
    frozen->thaw();
    EXPECT_EQ(run.exit, 128 + SIGTERM) << run.err;
    EXPECT_LT(took, 5000) << "the program did not end at once: " << run.err;
    EXPECT_EQ(run.err.find("could not be written"), std::string::npos) << run.err;
    CliRun shown = run_cli({"history", "--json", "--store", url}, {.dir = dir.path, .stateHome = state.path});
    ASSERT_EQ(shown.exit, 0) << shown.err;
    const auto entries = parse(shown.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << shown.out;
    EXPECT_EQ(entries[0]["result"], "stopped");
}

// A password written every way libpq reads one: store check shows the
// connection string rebuilt without it, in its text and its JSON; one that
// does not parse is not shown, nor any piece of libpq's words that quote it.
TEST(StoreCommand, StoreCheckNeverShowsAPassword) {
    PgServer* pg = PgServer::shared();
    if (!pg->ok()) GTEST_SKIP() << pg->reason();
    const std::string base = pg->fresh_database();
    ASSERT_FALSE(base.empty()) << pg->reason();
    const std::string db = pg_database_of(base);
    ASSERT_TRUE(run_cli({"store", "migrate", "--store", base}, {}).exit == 0);
    // The server trusts its user: a password is sent to it by none of these.
    const size_t port = base.find("port=") + 5;
    const std::string socket = "host=" + pg->dir() + "&port=" + base.substr(port, base.find(' ', port) - port);
    struct Case {
        std::string url;
        int exit;
        std::string shown;  // in the text and the JSON (or the message)
    } cases[] = {
        {base + " password=ab&cdSECRET", 0, "password=***"},
        {base + " password='TOP SECRET'", 0, "password=***"},
        {base + " password=TOP@SECRET", 0, "password=***"},
        {base + " password=TOP/SECRET", 0, "password=***"},
        {"password\t=TOPSECRET " + base, 0, "password=***"},
        {"postgresql://zeprad:TOP%2FSECRET@/" + db + "?" + socket, 0, "postgresql://zeprad:***@/" + db},
        // No server there: libpq's words, without the password.
        {"postgresql://zeprad:TOPSECRET@/" + db + "?host=/nonexistent&port=5432", 2, "cannot be reached"},
        {"host=/nonexistent port=5432 password=TOPSECRET dbname=" + db, 2, "cannot be reached"},
        {"postgresql://zeprad:TOP%zzSECRET@/" + db + "?" + socket, 2, UNPARSED_CONNINFO},
        {"postgresql://zeprad:TOPSECRET@[/" + db + "?" + socket, 2, UNPARSED_CONNINFO},
        {"postgresql://zeprad:TOP@SECRET@/" + db + "?" + socket, 2, UNPARSED_CONNINFO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"store", "check", "--store", c.url};
            if (json) args.push_back("--json");
            CliRun run = run_cli(args, {});
            EXPECT_EQ(run.exit, c.exit) << run.err;
            const std::string all = run.out + run.err;
            EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
            EXPECT_EQ(all.find("ab&cd"), std::string::npos) << all;
            EXPECT_NE(all.find(c.shown), std::string::npos) << all;
            if (json && c.exit == 0) {
                const std::string shown = parse(run.out)["store"];
                EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
            }
        }
    }
}

// A store this user may only read (another user's file, in that user's
// folder): history and store check read it; nothing beside it is made. A
// command that would record a run in it is refused before the radio,
// saying why. The program runs as the user nobody, from a copy in a folder
// nobody can reach (the clone may sit where only root may enter).
TEST(StoreCommand, AStoreThisUserMayOnlyReadIsStillRead) {
    if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0)
        GTEST_SKIP() << "needs root and runuser to act as another user";
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string program = dir.file("zeprad"), store = dir.file("st.sqlite");
    std::filesystem::copy_file(ZEPRAD_BINARY, program);
    ASSERT_EQ(run_cli({"store", "migrate", "--store", "sqlite:" + store}, {.dir = dir.path}).exit, 0);
    ASSERT_EQ(::chmod(store.c_str(), 0644), 0);
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string says;
    } cases[] = {
        {{"history"}, 0, "No entries."},
        {{"store", "check", "--json"}, 0, "\"schema_version\": " + std::to_string(STORE_SCHEMA_VERSION)},
        {{"read", "--demo", "-o", out + "/a.dat"}, 2, "may only be read here"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& args = c.args;
        std::string command = "cd / && runuser -u nobody -- '" + program + "'";
        for (const std::string& a : args) command += " " + a;
        command += " --store 'sqlite:" + store + "' 2>&1";
        std::FILE* p = ::popen(command.c_str(), "r");
        ASSERT_TRUE(p);
        std::string said;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) said.append(buf, n);
        const int status = ::pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit) << joined_args(args) << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << joined_args(args) << ": " << said;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out", "st.sqlite", "zeprad"}));
    EXPECT_FALSE(dir.exists("out/a.dat"));
}

// The read-back image a program run keeps in the store is the radio's
// bytes: exactly what a read of the same radio writes to its file, on
// either store (no byte of it comes from the program's memory).
TEST(StoreCommand, TheKeptReadBackIsWhatAReadOfTheRadioWrites) {
    PgServer* pg = PgServer::shared();
    ScratchDir dir, state;
    std::vector<std::string> stores = {"sqlite:" + dir.file("runs.sqlite")};
    if (pg->ok()) stores.push_back(pg->fresh_database());
    dir.write("fleet.dat", demo_image());
    for (const std::string& url : stores) {
        SCOPED_TRACE(url);
        ASSERT_FALSE(url.empty()) << pg->reason();
        RadiosimProcess sim(SIMULATOR, {});
        ASSERT_FALSE(sim.path.empty());
        const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
        CliRun programmed = run_cli({"program", "fleet.dat", "--port", sim.path, "--store", url}, opts);
        ASSERT_EQ(programmed.exit, 0) << programmed.err;
        CliRun read = run_cli({"read", "--port", sim.path, "-o", "later.dat", "--force", "--no-history"}, opts);
        ASSERT_EQ(read.exit, 0) << read.err;
        CliRun shown = run_cli({"history", "--json", "--store", url}, opts);
        ASSERT_EQ(shown.exit, 0) << shown.err;
        const auto entries = parse(shown.out)["entries"];
        ASSERT_EQ(entries.size(), 1u) << shown.out;
        StoreStatus s;
        auto store = Store::open(url, {}, &s);
        ASSERT_TRUE(store) << s.message;
        std::string kept;
        ASSERT_TRUE(store->get_image(entries[0]["readback_sha256"].get<std::string>(), &kept));
        const std::string later = dir.read("later.dat");
        ASSERT_EQ(kept.size(), later.size());
        size_t differing = 0;
        for (size_t i = 0; i < kept.size(); i++) differing += kept[i] != later[i];
        EXPECT_EQ(differing, 0u);
    }
}
