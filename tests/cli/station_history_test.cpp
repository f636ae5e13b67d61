// The station, the operator and the work order on the records of runs (from
// the settings file and the command line), one run shown whole by history
// --run, and an image taken out of the store by its hash: through the
// binary, against the simulator, on SQLite and on the PostgreSQL server the
// tests start.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "cli/history.h"
#include "cli_run.h"
#include "fleet_radios.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "store/store.h"
#include "support/pg_server.h"
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

nlohmann::json parse(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text;
    return j;
}

// A station with its settings file, a store of the kind asked for, and the
// demo configuration as fleet.dat.
struct Station {
    ScratchDir dir, config, state;
    std::string store;

    explicit Station(StoreKind kind, const std::string& settings = "") {
        if (kind == StoreKind::Sqlite) {
            store = "sqlite:" + dir.file("shop.sqlite");
        } else {
            PgServer* pg = PgServer::shared();
            if (pg->ok()) store = pg->fresh_database();
        }
        std::filesystem::create_directories(config.path + "/zeprad");
        config.write("zeprad/config.toml", settings);
        RadioRecord demo;
        demo_record(demo);
        dir.write("fleet.dat", image_of(demo));
    }
    CliRun run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--store", store});
        return run_cli(args, {.dir = dir.path, .configHome = config.path, .stateHome = state.path});
    }
    // The runs as history --json lists them.
    nlohmann::json runs(std::vector<std::string> filter = {}) const {
        filter.insert(filter.begin(), "history");
        filter.push_back("--json");
        const CliRun r = run(filter);
        EXPECT_EQ(r.exit, 0) << r.err;
        return parse(r.out)["entries"];
    }
};

class Records : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        if (GetParam() == StoreKind::Postgres && !PgServer::shared()->ok())
            GTEST_SKIP() << PgServer::shared()->reason();
    }
};

std::string param_name(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

}  // namespace

// The settings file names the station and the operator; the command line's
// --station, --operator and --work-order win. Every record carries them, a
// fleet's run and its claim too, and history shows them (control bytes
// escaped); a name longer than its limit is refused before the radio.
TEST_P(Records, StationOperatorAndWorkOrderAreOnEveryRecord) {
    Station st(GetParam(), "station = \"bench-2\"\noperator = \"ann\"\n");
    ASSERT_FALSE(st.store.empty());
    RadiosimProcess sim(SIMULATOR, {"--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    ASSERT_EQ(st.run({"verify", "fleet.dat", "--port", sim.path}).exit, 0);
    const CliRun program = st.run({"program", "fleet.dat", "--port", sim.path, "--station", "bench\x07-3", "--operator",
                                   "bo\x1b[2Jb", "--work-order", "WO 4411: van 7"});
    ASSERT_EQ(program.exit, 0) << program.err;

    // Refused before anything is sent or recorded.
    const CliRun longName = st.run({"verify", "fleet.dat", "--port", sim.path, "--operator", std::string(65, 'x')});
    EXPECT_EQ(longName.exit, 2) << longName.err;
    EXPECT_NE(longName.err.find("longer than 64 bytes"), std::string::npos) << longName.err;
    EXPECT_EQ(st.run({"read", "--port", sim.path, "-o", "x.dat", "--work-order", std::string(201, 'w')}).exit, 2);

    nlohmann::json runs = st.runs();
    ASSERT_EQ(runs.size(), 2u) << runs.dump(1);
    EXPECT_EQ(runs[0]["station"], "bench-2");
    EXPECT_EQ(runs[0]["operator"], "ann");
    EXPECT_EQ(runs[0]["work_order"], "");
    EXPECT_EQ(runs[1]["station"], "bench\\x07-3");
    EXPECT_EQ(runs[1]["operator"], "bo\\x1b[2Jb");
    EXPECT_EQ(runs[1]["work_order"], "WO 4411: van 7");

    // The table: each run's id, and who and where, as the JSON has them.
    const CliRun table = st.run({"history"});
    ASSERT_EQ(table.exit, 0) << table.err;
    EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find('\x07'), std::string::npos) << table.out;
    EXPECT_EQ(table.out.rfind("id  ", 0), 0u) << table.out;
    for (const char* shown :
         {"station", "operator", "work order", "bench-2", "bench\\x07-3", "bo\\x1b[2Jb", "WO 4411: van 7"})
        EXPECT_NE(table.out.find(shown), std::string::npos) << shown << "\n" << table.out;
    const std::string second = "\n" + std::to_string(runs[1]["id"].get<int64_t>()) + "  ";
    EXPECT_NE(table.out.find(second), std::string::npos) << table.out;

    // A fleet's run: its record, its unit's claim and fleet show name the station.
    st.dir.write("roster.csv", "unit,selcall.ani_code\nUNIT-1,21001\n");
    ASSERT_EQ(st.run({"fleet", "create", "depot", "--plan", "fleet.dat", "--roster", "roster.csv"}).exit, 0);
    RadiosimProcess fresh(SIMULATOR, {});
    ASSERT_FALSE(fresh.path.empty());
    const CliRun fleet = st.run({"program", "--fleet", "depot", "--next", "--port", fresh.path, "--station", "bench-4",
                                 "--work-order", "WO-9"});
    ASSERT_EQ(fleet.exit, 0) << fleet.err;
    const nlohmann::json fleetRuns = st.runs({"--fleet", "depot"});
    ASSERT_EQ(fleetRuns.size(), 1u) << fleetRuns.dump(1);
    EXPECT_EQ(fleetRuns[0]["station"], "bench-4");
    EXPECT_EQ(fleetRuns[0]["operator"], "ann");
    EXPECT_EQ(fleetRuns[0]["work_order"], "WO-9");
    const CliRun show = st.run({"fleet", "show", "depot", "--json"});
    ASSERT_EQ(show.exit, 0) << show.err;
    EXPECT_EQ(parse(show.out)["units"][0]["station"], "bench-4") << show.out;
}

// A settings file whose station is too long is refused with its line
// (the store of the runs is read from it).
TEST(RecordsSettings, AStationNameTooLongInTheSettingsFileIsRefused) {
    Station st(StoreKind::Sqlite, "\nstation = \"" + std::string(65, 's') + "\"\n");
    RadiosimProcess sim(SIMULATOR, {"--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    const CliRun r = run_cli({"verify", "fleet.dat", "--port", sim.path},
                             {.dir = st.dir.path, .configHome = st.config.path, .stateHome = st.state.path});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("config.toml:2: station is longer than 64 bytes"), std::string::npos) << r.err;
}

// history --run ID shows one run whole: the images with their hashes and
// sizes, each field that differed with both values, a failure's advice; an
// id the store does not hold is status 2.
TEST_P(Records, HistoryRunShowsOneRunWhole) {
    Station st(GetParam());
    ASSERT_FALSE(st.store.empty());
    const std::string other = image_of(demo_with_ani("21999"));
    st.dir.write("other.dat", other);
    RadiosimProcess sim(SIMULATOR, {"--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    EXPECT_EQ(st.run({"verify", "other.dat", "--port", sim.path}).exit, 1);
    RadiosimProcess refusing(SIMULATOR, {"--demo-config", "--err-on", "C"});
    ASSERT_FALSE(refusing.path.empty());
    EXPECT_EQ(st.run({"program", "fleet.dat", "--port", refusing.path}).exit, 1);
    const nlohmann::json runs = st.runs();
    ASSERT_EQ(runs.size(), 2u);
    const std::string differs = std::to_string(runs[0]["id"].get<int64_t>());
    const std::string failed = std::to_string(runs[1]["id"].get<int64_t>());

    const CliRun whole = st.run({"history", "--run", differs, "--json"});
    ASSERT_EQ(whole.exit, 0) << whole.err;
    const nlohmann::json run = parse(whole.out)["run"];
    EXPECT_EQ(run["result"], "differs");
    ASSERT_EQ(run["images"].size(), 2u) << run.dump(1);
    EXPECT_EQ(run["images"][0]["role"], "sent");
    EXPECT_EQ(run["images"][0]["sha256"], sha256_hex(other));
    EXPECT_EQ(run["images"][0]["size"], other.size());
    EXPECT_EQ(run["images"][1]["role"], "read back");
    EXPECT_EQ(run["images"][1]["kept"], true);
    ASSERT_EQ(run["changes"].size(), 1u) << run.dump(1);
    EXPECT_EQ(run["changes"][0]["field"], "selcall.ani_code");
    const std::string line = run["changes"][0]["line"];
    EXPECT_NE(line.find("21999"), std::string::npos) << line;

    const CliRun text = st.run({"history", "--run", differs});
    ASSERT_EQ(text.exit, 0) << text.err;
    for (const std::string& shown : {"Run " + differs + ", ", "image sent       " + sha256_hex(other) + "  9643 bytes",
                                     std::string("differences: 1\n  "), line})
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;

    const CliRun advice = st.run({"history", "--run", failed, "--json"});
    ASSERT_EQ(advice.exit, 0) << advice.err;
    EXPECT_EQ(parse(advice.out)["run"]["advice"], "the radio now holds part of the configuration: program it again");
    EXPECT_NE(st.run({"history", "--run", failed}).out.find("advice: the radio now holds part"), std::string::npos);

    const CliRun none = st.run({"history", "--run", "9999", "--json"});
    EXPECT_EQ(none.exit, 2);
    EXPECT_EQ(parse(none.out)["ok"], false);
    EXPECT_NE(none.err.find("holds no run 9999"), std::string::npos) << none.err;
    EXPECT_EQ(st.run({"history", "--run", "0"}).exit, 2);
    EXPECT_EQ(st.run({"history", "--run", differs, "--fleet", "depot"}).exit, 2);
}

// store image writes the image its hash names: the bytes the radio gave, or
// as TOML that imports back into the same data file; an existing file only
// with --force; an unknown hash or no hash at all is status 2 and writes
// nothing.
TEST_P(Records, AnImageComesOutOfTheStoreWithItsHash) {
    Station st(GetParam());
    ASSERT_FALSE(st.store.empty());
    RadiosimProcess sim(SIMULATOR, {"--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    ASSERT_EQ(st.run({"read", "--port", sim.path, "-o", "read.dat"}).exit, 0);
    const std::string read = st.dir.read("read.dat");
    const nlohmann::json runs = st.runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::string sha = runs[0]["readback_sha256"];
    ASSERT_EQ(sha, sha256_hex(read));

    const CliRun out = st.run({"store", "image", sha, "-o", "out.dat", "--json"});
    ASSERT_EQ(out.exit, 0) << out.err;
    EXPECT_EQ(st.dir.read("out.dat"), read);
    const nlohmann::json j = parse(out.out);
    EXPECT_EQ(j["image"], sha);
    EXPECT_EQ(j["written_sha256"], sha);
    EXPECT_EQ(j["size"], read.size());

    st.dir.write("kept.dat", "mine");
    EXPECT_EQ(st.run({"store", "image", sha, "-o", "kept.dat"}).exit, 2);
    EXPECT_EQ(st.dir.read("kept.dat"), "mine");
    std::string upper = sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(st.run({"store", "image", upper, "-o", "kept.dat", "--force"}).exit, 0);
    EXPECT_EQ(st.dir.read("kept.dat"), read);

    ASSERT_EQ(st.run({"store", "image", sha, "-o", "out.toml", "--format", "toml"}).exit, 0);
    EXPECT_EQ(st.dir.read("out.toml").rfind("# ZEPRAD radio configuration", 0), 0u);
    const CliRun back = st.run({"import", "out.toml", "-o", "back.dat"});
    ASSERT_EQ(back.exit, 0) << back.err;
    EXPECT_EQ(st.dir.read("back.dat"), read);
    ASSERT_EQ(st.run({"store", "image", sha, "-o", "out.json", "--format", "json"}).exit, 0);
    EXPECT_TRUE(parse(st.dir.read("out.json")).is_object());

    const std::string unknown(64, '0');
    const CliRun missing = st.run({"store", "image", unknown, "-o", "none.dat", "--json"});
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(parse(missing.out)["ok"], false);
    EXPECT_NE(missing.err.find("holds no image " + unknown), std::string::npos) << missing.err;
    EXPECT_EQ(st.run({"store", "image", "f89e0458", "-o", "none.dat"}).exit, 2);
    EXPECT_EQ(st.run({"store", "image", sha, "-o", "none.dat", "--format", "csv"}).exit, 2);
    EXPECT_FALSE(st.dir.exists("none.dat"));
}

INSTANTIATE_TEST_SUITE_P(Both, Records, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres), param_name);

// A store as the version before this one left it (no operator, work order
// or advice of a run) is migrated on first use and still shows its runs.
TEST(RecordsMigration, AStoreWithoutTheNewColumnsStillShowsItsRuns) {
    ScratchDir dir;
    const std::string path = dir.file("old.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        for (const char* sql : {
                 "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
                 "INSERT INTO schema_version VALUES (1, '2026-12-24T00:00:00Z'), (2, '2026-12-30T00:00:00Z')",
                 "CREATE TABLE images (sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL, size BIGINT NOT NULL)",
                 "CREATE TABLE fleets (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, identity_key TEXT NOT NULL,"
                 " created TEXT NOT NULL)",
                 "CREATE TABLE plan_versions (fleet_id BIGINT NOT NULL, version INTEGER NOT NULL,"
                 " format TEXT NOT NULL, plan_sha256 TEXT NOT NULL, message TEXT NOT NULL,"
                 " time TEXT NOT NULL, PRIMARY KEY (fleet_id, version))",
                 "CREATE TABLE units (id INTEGER PRIMARY KEY, fleet_id BIGINT NOT NULL, name TEXT NOT NULL,"
                 " position INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, retired INTEGER NOT NULL,"
                 " on_radio_version INTEGER NOT NULL, last_run_id BIGINT NOT NULL, claim_token TEXT NOT NULL,"
                 " claim_station TEXT NOT NULL, claim_port TEXT NOT NULL, lease_until BIGINT NOT NULL,"
                 " claim_since BIGINT NOT NULL DEFAULT 0, UNIQUE (fleet_id, name))",
                 "CREATE TABLE unit_values (unit_id BIGINT NOT NULL, version INTEGER NOT NULL,"
                 " identity TEXT NOT NULL, overrides TEXT NOT NULL, PRIMARY KEY (unit_id, version))",
                 "CREATE TABLE runs (id INTEGER PRIMARY KEY, time TEXT NOT NULL, station TEXT NOT NULL,"
                 " port TEXT NOT NULL, by_id TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL,"
                 " command TEXT NOT NULL, file TEXT NOT NULL, fleet TEXT NOT NULL, unit TEXT NOT NULL,"
                 " plan_version INTEGER NOT NULL, sent_sha256 TEXT NOT NULL, backup_sha256 TEXT NOT NULL,"
                 " readback_sha256 TEXT NOT NULL, result TEXT NOT NULL, reason TEXT NOT NULL,"
                 " differences INTEGER NOT NULL, seconds REAL NOT NULL, uuid TEXT NOT NULL DEFAULT '',"
                 " lease_until BIGINT NOT NULL DEFAULT 0)",
                 "CREATE UNIQUE INDEX runs_by_uuid ON runs (uuid)",
                 "INSERT INTO runs VALUES (1, '2026-12-30T09:00:00Z', 'vm', '/dev/ttyUSB0', '', 'V460', '310',"
                 " 'verify', 'a.dat', '', '', 0, '', '', '', 'verified', '', 0, 2.5, 'run-1', 0)",
             })
            ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
    ScratchDir state;
    const CliRunOptions opts{.dir = dir.path, .stateHome = state.path};
    const std::string store = "sqlite:" + path;
    const CliRun history = run_cli({"history", "--json", "--store", store}, opts);
    ASSERT_EQ(history.exit, 0) << history.err;
    const nlohmann::json entries = parse(history.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << history.out;
    EXPECT_EQ(entries[0]["id"], 1);
    EXPECT_EQ(entries[0]["station"], "vm");
    EXPECT_EQ(entries[0]["operator"], "");
    EXPECT_EQ(entries[0]["work_order"], "");
    const CliRun one = run_cli({"history", "--run", "1", "--store", store}, opts);
    ASSERT_EQ(one.exit, 0) << one.err;
    EXPECT_NE(one.out.find("Run 1, 2026-12-30T09:00:00Z: verify, verified\nstation: vm\n"), std::string::npos)
        << one.out;
    const CliRun check = run_cli({"store", "check", "--json", "--store", store}, opts);
    EXPECT_EQ(parse(check.out)["check"]["schema_version"], STORE_SCHEMA_VERSION);
}
