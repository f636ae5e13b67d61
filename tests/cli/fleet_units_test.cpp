// A fleet of units end to end: the real binary, a real SQLite store in a
// scratch folder, and simulated radios on pseudo-terminals that start with
// identities of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "cli_run.h"
#include "fleet_radios.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"
#include "store/store.h"
#include "support/child_process.h"
#include "support/radiosim_process.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

nlohmann::json parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not one JSON object: " << e.what() << "\n" << text;
        return nlohmann::json::object();
    }
}

// A store, a plan and a roster of four in a scratch folder.
struct Shop {
    ScratchDir dir;
    std::string store;
    Shop() : store("sqlite:" + dir.file("shop.sqlite")) {
        RadioRecord plan;
        demo_record(plan);
        dir.write("plan.dat", image_of(plan));
        dir.write("roster.csv", "unit,selcall.ani_code,selcall.rxdecode_code\n"
                                "UNIT-1,21001,21001\n"
                                "UNIT-2,21002,21002\n"
                                "UNIT-3,21003,21003\n"
                                "UNIT-4,21004,21004\n");
    }
    CliRun run(std::vector<std::string> args, CliRunOptions o = {}) const {
        args.insert(args.end(), {"--store", store});
        if (o.dir.empty()) o.dir = dir.path;
        return run_cli(args, o);
    }
    void create() const {
        const CliRun r = run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    // unit -> its row of fleet show --json
    std::map<std::string, nlohmann::json> units() const {
        const CliRun r = run({"fleet", "show", "depot", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::map<std::string, nlohmann::json> out;
        const nlohmann::json j = parse(r.out);
        for (const auto& u : j["units"]) out[u["unit"].get<std::string>()] = u;
        return out;
    }
};

std::vector<std::string> with_ports(std::vector<std::string> args, const std::vector<const Radio*>& radios) {
    for (const Radio* r : radios) args.insert(args.end(), {"--port", r->path()});
    return args;
}

// port -> unit of a --json result of several radios
std::map<std::string, std::string> units_by_port(const nlohmann::json& j) {
    std::map<std::string, std::string> out;
    for (const auto& r : j["radios"])
        if (r.contains("unit")) out[r["port"]] = r["unit"];
    return out;
}

}  // namespace

// A radio whose identity reply is garbled every time is not taken for a
// fresh radio: nothing is claimed, nothing programmed, the read names the query.
TEST(FleetUnits, ARadioWhoseIdentityIsGarbledIsNoUnit) {
    Shop shop;
    shop.create();
    const RadioRecord unit2 = demo_with_ani("21002");
    Radio holdsUnit2(&unit2, {"--garble-on", "LN"});
    ASSERT_FALSE(holdsUnit2.path().empty());
    const CliRun run = shop.run({"program", "--fleet", "depot", "--next", "--port", holdsUnit2.path()});
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_NE(run.err.find("Error, Fail to read radio data: the reply to \"LN\" is garbled"), std::string::npos)
        << run.err;
    for (const auto& [name, u] : shop.units()) EXPECT_EQ(u["state"], "waiting") << name;
}

// Four units, three radios: the one that holds unit 2's identity is unit 2
// again; the others take the waiting units in roster order; unit 4 waits.
// Each radio is then what its unit should be, and a label was printed for each.
TEST(FleetUnitsThreads, ARadioWithAUnitsIdentityIsThatUnitAgain) {
    Shop shop;
    shop.create();
    const RadioRecord unit2 = demo_with_ani("21002");
    const RadioRecord other = demo_with_ani("21777");
    Radio fresh, holdsUnit2(&unit2), stranger(&other);
    for (const Radio* r : {&fresh, &holdsUnit2, &stranger}) ASSERT_FALSE(r->path().empty());

    const CliRun run =
        shop.run(with_ports({"program", "--fleet", "depot", "--next", "--json", "--label-printer", "labels.txt"},
                            {&fresh, &holdsUnit2, &stranger}));
    ASSERT_EQ(run.exit, 0) << run.err << run.out;
    const auto taken = units_by_port(parse(run.out));
    ASSERT_EQ(taken.size(), 3u) << run.out;
    EXPECT_EQ(taken.at(holdsUnit2.path()), "UNIT-2") << run.out;
    const std::set<std::string> others{taken.at(fresh.path()), taken.at(stranger.path())};
    EXPECT_EQ(others, (std::set<std::string>{"UNIT-1", "UNIT-3"})) << run.out;
    EXPECT_NE(run.err.find("UNIT-2: programmed, verified: label the radio"), std::string::npos) << run.err;

    const auto units = shop.units();
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units.at("UNIT-4")["state"], "waiting");
    for (const char* u : {"UNIT-1", "UNIT-2", "UNIT-3"}) {
        EXPECT_EQ(units.at(u)["state"], "programmed") << u;
        EXPECT_EQ(units.at(u)["on_radio_version"], 1) << u;
        EXPECT_GT(units.at(u)["last_run"].get<int64_t>(), 0) << u;
    }
    // One label per radio, with its unit, identity, fleet and version.
    const std::string labels = shop.dir.read("labels.txt");
    for (const char* text : {"UNIT-1\nANI code 21001\nfleet depot, plan version 1\n", "UNIT-2\n", "UNIT-3\n"})
        EXPECT_NE(labels.find(text), std::string::npos) << labels;
    EXPECT_EQ(labels.find("UNIT-4"), std::string::npos);

    // The radios conform; the store holds each radio's backup (what it held before).
    const CliRun audit =
        shop.run(with_ports({"audit", "--fleet", "depot", "--json"}, {&fresh, &holdsUnit2, &stranger}));
    EXPECT_EQ(audit.exit, 0) << audit.err;
    StoreStatus status;
    auto store = Store::open(shop.store, StoreOpenOptions{}, &status);
    ASSERT_TRUE(store) << status.message;
    std::vector<RunRecord> runs;
    RunFilter f;
    f.fleet = "depot";
    ASSERT_TRUE(store->runs(f, &runs).ok());
    std::string backup;
    for (const RunRecord& r : runs)
        if (r.command == "program" && r.port == stranger.path()) {
            ASSERT_TRUE(store->get_image(r.backupSha256, &backup).ok());
        }
    RadioRecord held;
    held = RadioRecord{};
    ASSERT_EQ(backup.size(), image_of(other).size());
    decode_record(held, reinterpret_cast<const uint8_t*>(backup.data()));
    EXPECT_STREQ(held.aniCode, "21777");
}

// A roster that names one identity twice is refused with both lines; nothing
// is stored. So is one with a key twice, a value its rule refuses.
TEST(FleetUnits, ABadRosterIsRefusedWithItsPlaceAndNothingIsStored) {
    Shop shop;
    struct Case {
        const char* roster;
        std::vector<std::string> expected;
    } cases[] = {
        {"unit,selcall.ani_code\nUNIT-1,21001\nUNIT-2,21002\nUNIT-3,21001\n",
         {"roster.csv:4:8:", "lines 2 and 4 name one identity"}},
        {"unit,selcall.ani_code,selcall.ani_code\nUNIT-1,21001,21001\n", {"roster.csv:1:23:", "named twice"}},
        {"unit,selcall.ani_code\nUNIT-1,2100\n", {"roster.csv:2:8: unit UNIT-1 selcall.ani_code 2100"}},
        {"\xEF\xBB\xBFunit,selcall.ani_code\r\nUNIT-1,21001\r\nUNIT-1,21002\r\n",
         {"roster.csv:3:1: the unit UNIT-1 is named twice: on line 2 and on line 3"}},
    };
    for (const Case& c : cases) {
        shop.dir.write("roster.csv", c.roster);
        const CliRun r = shop.run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        EXPECT_EQ(r.exit, 2) << c.roster;
        for (const std::string& e : c.expected) EXPECT_NE(r.err.find(e), std::string::npos) << e << " in " << r.err;
        EXPECT_NE(r.err.find("nothing was stored"), std::string::npos) << r.err;
        const CliRun list = shop.run({"fleet", "list", "--json"});
        EXPECT_EQ(parse(list.out)["fleets"].size(), 0u) << list.out;
    }
}

// Two programs on one store, two radios each, a roster of four: four
// distinct units.
TEST(FleetUnitsThreads, TwoProgramsOnOneStoreTakeFourDistinctUnits) {
    Shop shop;
    shop.create();
    std::vector<std::unique_ptr<Radio>> radios;
    for (int i = 0; i < 4; ++i) {
        radios.push_back(std::make_unique<Radio>());
        ASSERT_FALSE(radios.back()->path().empty());
    }
    CliRun a, b;
    std::thread ta([&] {
        a = shop.run(
            with_ports({"program", "--fleet", "depot", "--next", "--json"}, {radios[0].get(), radios[1].get()}));
    });
    std::thread tb([&] {
        b = shop.run(
            with_ports({"program", "--fleet", "depot", "--next", "--json"}, {radios[2].get(), radios[3].get()}));
    });
    ta.join();
    tb.join();
    EXPECT_EQ(a.exit, 0) << a.err;
    EXPECT_EQ(b.exit, 0) << b.err;
    std::set<std::string> taken;
    for (const CliRun* r : {&a, &b})
        for (const auto& [port, unit] : units_by_port(parse(r->out))) taken.insert(unit);
    EXPECT_EQ(taken, (std::set<std::string>{"UNIT-1", "UNIT-2", "UNIT-3", "UNIT-4"}));
    for (const auto& [name, u] : shop.units()) EXPECT_EQ(u["state"], "programmed") << name;
}

// A program killed (SIGKILL) while it programs a radio. While it lives, its
// lease (of one second, the shortest there is) holds and is renewed before
// it passes. Once the lease has passed (the test moves the database's lease
// times into the past), its run is interrupted in the history, its unit is
// interrupted (it may be on that radio) and --next never hands it to a
// fresh radio; the radio that holds its identity, presented again, is
// programmed as it.
TEST(FleetUnitsThreads, AUnitOfAKilledRunIsInterruptedAndGoesOnlyToItsOwnRadio) {
    Shop shop;
    shop.create();
    Radio slow(nullptr, {"--timing", "real"});
    ASSERT_FALSE(slow.path().empty());
    {
        const ScopedEnv lease("ZEPRAD_LEASE_SECONDS", "1"), renewal("ZEPRAD_LEASE_RENEW_MS", "50");
        ChildProcess program(
            {ZEPRAD_BINARY, "program", "--fleet", "depot", "--next", "--port", slow.path(), "--store", shop.store},
            shop.dir.path);
        ASSERT_TRUE(program.started());
        StoreStatus status;
        auto store = Store::open(shop.store, StoreOpenOptions{}, &status);
        ASSERT_TRUE(store) << status.message;
        UnitInfo u;
        ASSERT_TRUE(wait_until([&] { return store->find_unit("depot", "UNIT-1", &u).ok() && u.state == UNIT_RUNNING; }))
            << "the run began programming no unit";
        // A run that lives keeps its lease: the lease's end moves on (once
        // the database's clock, in seconds, has), and it never runs out.
        const int64_t first = u.leaseUntil;
        bool lost = false;
        ASSERT_TRUE(wait_until([&] {
            UnitInfo during;
            lost = !store->find_unit("depot", "UNIT-1", &during).ok() || during.claimStation.empty();
            return lost || during.leaseUntil > first;
        })) << "the lease was not renewed";
        ASSERT_FALSE(lost) << "the lease ran out while the radio was programmed";
        program.end(SIGKILL);
    }

    // The lease passes.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(shop.store.substr(7).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE units SET lease_until = 1; UPDATE runs SET lease_until = 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto units = shop.units();
    EXPECT_EQ(units["UNIT-1"]["state"], "interrupted") << units["UNIT-1"];
    EXPECT_NE(units["UNIT-1"]["reason"].get<std::string>().find("may be on a radio"), std::string::npos);
    CliRun h = shop.run({"history", "--json", "--fleet", "depot"});
    ASSERT_EQ(h.exit, 0) << h.err;
    const auto entries = parse(h.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << h.out;
    EXPECT_EQ(entries[0]["result"], "interrupted");
    EXPECT_EQ(entries[0]["unit"], "UNIT-1");
    EXPECT_EQ(entries[0]["backup_sha256"].get<std::string>().size(), 64u) << "the backup is kept from the start";

    // Fresh radios take the next waiting units, never the interrupted one.
    Radio second, third;
    for (const auto& [radio, unit] : {std::pair{&second, "UNIT-2"}, std::pair{&third, "UNIT-3"}}) {
        CliRun r = shop.run({"program", "--fleet", "depot", "--next", "--port", radio->path(), "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(parse(r.out)["unit"], unit) << r.out;
        EXPECT_EQ(parse(r.out)["recorded"], true) << r.out;
    }
    // The radio that holds UNIT-1's identity is UNIT-1 again.
    const RadioRecord holds = demo_with_ani("21001");
    Radio own(&holds);
    CliRun r = shop.run({"program", "--fleet", "depot", "--next", "--port", own.path(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "UNIT-1") << r.out;
    EXPECT_EQ(shop.units()["UNIT-1"]["state"], "programmed");
}

// After a new plan version: one radio changed by hand is drift (the field
// named as diff names it), one that holds the earlier version is out of
// date, one of no unit is unknown; exit 1. A roster without a programmed
// unit is refused unless it is retired.
TEST(FleetUnitsThreads, AuditTellsDriftOutOfDateAndUnknown) {
    Shop shop;
    shop.create();
    Radio a, b;
    const RadioRecord stranger = demo_with_ani("21777");
    Radio c(&stranger);
    ASSERT_EQ(shop.run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", a.path()}).exit, 0);
    ASSERT_EQ(shop.run({"program", "--fleet", "depot", "--unit", "UNIT-2", "--port", b.path()}).exit, 0);

    // Version 2: channel 2 gets another display code.
    RadioRecord plan2;
    demo_record(plan2);
    std::strcpy(plan2.displayCode[1], "99");
    shop.dir.write("plan2.dat", image_of(plan2));
    CliRun r = shop.run({"fleet", "update", "depot", "--plan", "plan2.dat", "-m", "channel 2 display"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "out of date");
    // Radio a takes version 2, then its selcall rxdecode code is changed by hand.
    r = shop.run({"program", "--fleet", "depot", "--next", "--port", a.path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "UNIT-1");
    ASSERT_EQ(shop.run({"fleet", "export", "depot", "UNIT-1", "-o", "unit1.toml"}).exit, 0);
    std::string toml = shop.dir.read("unit1.toml");
    const size_t at = toml.find("rxdecode_code = \"21001\"");
    ASSERT_NE(at, std::string::npos) << toml;
    toml.replace(at, std::strlen("rxdecode_code = \"21001\""), "rxdecode_code = \"21009\"");
    shop.dir.write("byhand.toml", toml);
    ASSERT_EQ(run_cli({"import", "byhand.toml", "-o", "byhand.dat"}, {.dir = shop.dir.path}).exit, 0);
    ASSERT_EQ(shop.run({"program", "byhand.dat", "--port", a.path(), "--no-history"}).exit, 0);

    Radio fresh;  // a factory-fresh radio shows no identity at all
    r = shop.run(with_ports({"audit", "--fleet", "depot", "--json"}, {&a, &b, &c, &fresh}));
    EXPECT_EQ(r.exit, 1) << r.err;
    std::map<std::string, nlohmann::json> byPort;
    const nlohmann::json audit = parse(r.out);
    for (const auto& radio : audit["radios"]) byPort[radio["port"].get<std::string>()] = radio;
    EXPECT_EQ(byPort[a.path()]["result"], "drift") << r.out;
    // The differences under the key every command gives them, a the unit's value, b the radio's.
    ASSERT_EQ(byPort[a.path()]["differences"].size(), 1u) << r.out;
    EXPECT_EQ(byPort[a.path()]["differences"][0]["field"], "selcall.rxdecode_code");
    EXPECT_EQ(byPort[a.path()]["differences"][0]["a"], "21001");
    EXPECT_EQ(byPort[a.path()]["differences"][0]["b"], "21009");
    EXPECT_FALSE(byPort[a.path()].contains("fields")) << r.out;
    EXPECT_EQ(byPort[b.path()]["result"], "out of date") << r.out;
    EXPECT_EQ(byPort[b.path()]["holds_version"], 1);
    EXPECT_EQ(byPort[b.path()]["differences"], nlohmann::json::array());
    EXPECT_EQ(byPort[c.path()]["result"], "unknown") << r.out;
    EXPECT_EQ(byPort[fresh.path()]["result"], "unknown") << r.out;
    EXPECT_NE(r.err.find("UNIT-1: drift"), std::string::npos) << r.err;
    // With several ports the text gives the values as one port does; an audit sent nothing.
    const std::string stem = a.path().substr(a.path().rfind('/') + 1);
    EXPECT_NE(r.err.find(stem + ": selcall RXDECODE code: the unit has \"21001\", the radio holds \"21009\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("sent"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the radio has no identity (ANI code empty)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("identity selcall.ani_code  is"), std::string::npos) << r.err;
    const auto units = shop.units();
    EXPECT_EQ(units.at("UNIT-1")["state"], "drift");
    EXPECT_EQ(units.at("UNIT-1")["reason"], "selcall.rxdecode_code");
    // The history says what drifted once.
    const CliRun history = shop.run({"history", "--fleet", "depot", "--unit", "UNIT-1"});
    EXPECT_NE(history.out.find("drift: selcall.rxdecode_code"), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("drift: drift"), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("out of date: Error"), std::string::npos) << history.out;

    // A roster without the programmed unit 2: refused, or 2 retired.
    shop.dir.write("three.csv", "unit,selcall.ani_code\nUNIT-1,21001\nUNIT-3,21003\nUNIT-4,21004\n");
    r = shop.run({"fleet", "update", "depot", "--roster", "three.csv"});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("UNIT-2"), std::string::npos) << r.err;
    r = shop.run({"fleet", "update", "depot", "--roster", "three.csv", "--retire"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(shop.units().at("UNIT-2")["state"], "retired");
}

// A radio put back to what it held before its unit was programmed (the
// backup its run read first), then to a plan version.
TEST(FleetUnits, RestoreFromABackupRunAndFromAVersion) {
    Shop shop;
    shop.create();
    const RadioRecord before = demo_with_ani("21777");
    Radio radio(&before);
    ASSERT_FALSE(radio.path().empty());
    ASSERT_EQ(
        run_cli({"read", "--port", radio.path(), "-o", "before.dat", "--no-history"}, {.dir = shop.dir.path}).exit, 0);
    CliRun r = shop.run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json programmed = parse(r.out);
    EXPECT_EQ(programmed["unit"], "UNIT-1");
    const int64_t run = programmed["run"];
    ASSERT_GT(run, 0);

    r = shop.run(
        {"restore", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--run", std::to_string(run)});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(run_cli({"read", "--port", radio.path(), "-o", "after.dat", "--no-history"}, {.dir = shop.dir.path}).exit,
              0);
    EXPECT_EQ(shop.dir.read("after.dat"), shop.dir.read("before.dat"));
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "drift");

    r = shop.run({"restore", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--version", "1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    r = shop.run({"audit", "--fleet", "depot", "--port", radio.path(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["result"], "conforms");
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "programmed");

    // A run of another unit holds no backup of this one.
    r = shop.run(
        {"restore", "--fleet", "depot", "--unit", "UNIT-2", "--port", radio.path(), "--run", std::to_string(run)});
    EXPECT_EQ(r.exit, 2) << r.err;
}

// What the command line refuses before any store or radio is asked.
TEST(FleetUnits, UsageErrorsAreRefusedBeforeAnything) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"program", "--fleet", "depot", "--port", "/dev/null"}, "one of --unit UNIT and --next"},
        {{"program", "--fleet", "depot", "--unit", "U", "--next", "--port", "/dev/null"},
         "one of --unit UNIT and --next"},
        {{"program", "plan.dat", "--fleet", "depot", "--next", "--port", "/dev/null"}, "it takes no FILE"},
        {{"program", "--next", "--port", "/dev/null"}, "go with --fleet NAME"},
        {{"program", "--port", "/dev/null"}, "FILE is required"},
        {{"program", "--fleet", "depot", "--unit", "U", "--port", "/dev/null", "--repeat"},
         "--unit programs one radio"},
        {{"restore", "--fleet", "depot", "--unit", "U", "--port", "/dev/null"}, "give --run ID or --version N"},
        {{"fleet", "update", "depot"}, "update needs --plan FILE, --roster ROSTER or both"},
        {{"fleet", "create", "de\x01pot", "--plan", "p", "--roster", "r"}, "no control bytes: de\\x01pot"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const CliRun r = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(r.exit, 2) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dir.names().empty()) << "nothing is made";
}

// A radio whose cable is pulled while it is programmed leaves its unit
// failed with the reason; the next radio takes that unit again.
TEST(FleetUnits, AFailedRadiosUnitIsTakenByTheNext) {
    Shop shop;
    shop.create();
    Radio pulled(nullptr, {"--disconnect-after", "120"}), good;
    ASSERT_FALSE(pulled.path().empty());
    CliRun r = shop.run({"program", "--fleet", "depot", "--next", "--port", pulled.path(), "--json"});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "UNIT-1") << r.out;
    auto units = shop.units();
    EXPECT_EQ(units.at("UNIT-1")["state"], "failed");
    EXPECT_FALSE(units.at("UNIT-1")["reason"].get<std::string>().empty());
    r = shop.run({"program", "--fleet", "depot", "--next", "--port", good.path(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "UNIT-1") << r.out;
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "programmed");
}

// A plan whose ANI position is written "RL" (the radio keeps its letters as
// "LR"): verify, a changed-only program and audit compare alike. An audit
// that finds a unit conforming to the current plan version records it: the
// unit then shows that version on its radio.
TEST(FleetUnits, AuditComparesAsVerifyAndRecordsAConformingUnit) {
    Shop shop;
    RadioRecord plan;
    demo_record(plan);
    std::memset(plan.aniPosition, 0, sizeof plan.aniPosition);
    std::memcpy(plan.aniPosition, "RL", 2);
    shop.dir.write("plan.dat", image_of(plan));
    shop.create();
    Radio radio;
    ASSERT_FALSE(radio.path().empty());

    // One port's fleet result: the radio's software version, the plan's version, the result.
    CliRun r = shop.run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json programmed = parse(r.out);
    EXPECT_EQ(programmed["version"], "310") << r.out;
    EXPECT_EQ(programmed["plan_version"], 1) << r.out;
    EXPECT_EQ(programmed["result"], "verified") << r.out;

    ASSERT_EQ(shop.run({"fleet", "export", "depot", "UNIT-1", "-o", "unit1.dat"}).exit, 0);
    r = shop.run({"verify", "unit1.dat", "--port", radio.path(), "--no-history"});
    EXPECT_EQ(r.exit, 0) << r.err;
    r = shop.run({"program", "unit1.dat", "--port", radio.path(), "--changed-only", "--no-history"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    r = shop.run({"audit", "--fleet", "depot", "--port", radio.path(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["result"], "conforms") << r.err;

    // Version 2; the radio gets UNIT-1's configuration of it from a file,
    // outside the fleet: the unit shows it out of date until an audit.
    RadioRecord plan2 = plan;
    std::strcpy(plan2.displayCode[1], "99");
    shop.dir.write("plan2.dat", image_of(plan2));
    ASSERT_EQ(shop.run({"fleet", "update", "depot", "--plan", "plan2.dat"}).exit, 0);
    ASSERT_EQ(shop.run({"fleet", "export", "depot", "UNIT-1", "-o", "unit1v2.dat"}).exit, 0);
    ASSERT_EQ(shop.run({"program", "unit1v2.dat", "--port", radio.path(), "--no-history"}).exit, 0);
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "out of date");
    r = shop.run({"audit", "--fleet", "depot", "--port", radio.path(), "--json"});
    EXPECT_EQ(r.exit, 0) << r.err;
    const nlohmann::json audit = parse(r.out);
    EXPECT_EQ(audit["result"], "conforms") << r.out;
    const auto unit = shop.units().at("UNIT-1");
    EXPECT_EQ(unit["state"], "programmed") << unit.dump();
    EXPECT_EQ(unit["on_radio_version"], 2) << unit.dump();
    EXPECT_EQ(unit["last_run"], audit["run"]) << unit.dump();
    EXPECT_FALSE(unit.contains("taken_by")) << unit.dump();
}

// A label printer that cannot take labels is found before any radio is
// asked (status 2, on one port and on several); a label that fails once
// the radio is programmed gives its reason, and the status is 1.
TEST(FleetUnits, ALabelPrinterIsCheckedFirstAndAFailedLabelIsTold) {
    Shop shop;
    shop.create();
    Radio one, two;
    ASSERT_FALSE(one.path().empty());
    ASSERT_FALSE(two.path().empty());
    for (const std::vector<const Radio*>& radios :
         {std::vector<const Radio*>{&one}, std::vector<const Radio*>{&one, &two}}) {
        const CliRun r = shop.run(with_ports(
            {"program", "--fleet", "depot", "--next", "--label-printer", "no/such/folder/labels.txt"}, radios));
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find("the label printer no/such/folder/labels.txt cannot take labels: the folder "
                             "no/such/folder does not exist"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("reading radio data"), std::string::npos) << r.err;
    }
    const CliRun history = shop.run({"history", "--json"});
    EXPECT_EQ(parse(history.out)["entries"].size(), 0u) << history.out;
    for (const auto& [name, u] : shop.units()) EXPECT_EQ(u["state"], "waiting") << name;

    struct stat st;
    if (::stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    const CliRun r = shop.run(
        {"program", "--fleet", "depot", "--next", "--port", one.path(), "--label-printer", "/dev/full", "--json"});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("Error, the label of UNIT-1 could not be printed on /dev/full: No space left on device."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("label the radio"), std::string::npos) << r.err;
    EXPECT_EQ(parse(r.out)["result"], "verified") << r.out;
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "programmed");
}

// Names from outside as every table shows them: a unit's name that is not
// UTF-8 keeps its bytes as escapes in JSON (fleet show, a radio's result,
// history), and a claim's port reaches the terminal escaped.
TEST(FleetUnits, NamesKeepTheirBytesInJsonAndAClaimsPortIsShownEscaped) {
    Shop shop;
    shop.dir.write("roster.csv", "unit,selcall.ani_code\nVAN-\xE9,21001\nVAN-2,21002\n");
    shop.create();
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    EXPECT_EQ(shop.units().count("VAN-\\xe9"), 1u);
    CliRun r = shop.run({"program", "--fleet", "depot", "--unit", "VAN-\xE9", "--port", radio.path(), "--json"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "VAN-\\xe9") << r.out;
    r = shop.run({"history", "--json"});
    const nlohmann::json entries = parse(r.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << r.out;
    EXPECT_EQ(entries[0]["unit"], "VAN-\\xe9") << r.out;
    EXPECT_EQ(r.out.find("\\ufffd"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xEF\xBF\xBD"), std::string::npos) << r.out;

    // A claim taken on a port whose name holds an escape sequence.
    StoreStatus status;
    auto store = Store::open(shop.store, StoreOpenOptions{}, &status);
    ASSERT_TRUE(store) << status.message;
    Claim claim;
    ASSERT_TRUE(
        store->claim_unit("depot", "bench-\x1b[5m", "/dev/\x1b[7mcable", 300, std::string("VAN-2"), &claim).ok());
    r = shop.run({"fleet", "show", "depot"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("taken by bench-\\x1b[5m /dev/\\x1b[7mcable"), std::string::npos) << r.out;
    r = shop.run({"fleet", "show", "depot", "--json"});
    EXPECT_EQ(parse(r.out)["units"][1]["taken_by"]["port"], "/dev/\\x1b[7mcable") << r.out;
    EXPECT_TRUE(store->release_claim(claim).ok());
}

// A fleet's run stopped (SIGTERM) while it programs its radio: the run
// and the unit say it was stopped, not the line error the stop made.
TEST(FleetUnitsThreads, AStoppedRunSaysSo) {
    Shop shop;
    shop.create();
    Radio slow(nullptr, {"--timing", "real"});
    ASSERT_FALSE(slow.path().empty());
    ChildProcess program({ZEPRAD_BINARY, "program", "--fleet", "depot", "--unit", "UNIT-1", "--port", slow.path(),
                          "--store", shop.store},
                         shop.dir.path);
    ASSERT_TRUE(program.started());
    StoreStatus status;
    auto store = Store::open(shop.store, StoreOpenOptions{}, &status);
    ASSERT_TRUE(store) << status.message;
    // Programming under way: the radio has taken its first programming
    // command (its memory file is written then).
    ASSERT_TRUE(wait_until([&] { return slow.home.exists("radio.mem") || !program.running(); }));
    ASSERT_TRUE(program.running()) << "the run ended before it programmed the radio";
    program.end(SIGTERM);
    UnitInfo unit;
    ASSERT_TRUE(store->find_unit("depot", "UNIT-1", &unit).ok());
    EXPECT_NE(unit.reason.find("stopped after "), std::string::npos) << unit.reason;
    std::vector<RunRecord> runs;
    RunFilter f;
    f.fleet = "depot";
    ASSERT_TRUE(store->runs(f, &runs).ok());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].result, "stopped");
    EXPECT_EQ(runs[0].reason.rfind("stopped after ", 0), 0u) << runs[0].reason;
}
