// Two stations of a shop sharing one store: the identity a radio shows is
// held in the store while its run lasts, so that two radios of one
// identity never both go on, and a fresh radio leaves a unit whose
// identity another station's radio shows to that radio. The real binary, a
// real SQLite store, simulated radios on pseudo-terminals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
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
#include "support/radiosim_process.h"

namespace {

nlohmann::json parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not one JSON object: " << e.what() << "\n" << text;
        return nlohmann::json::object();
    }
}

// A store, a plan and a roster of three, made as a shop makes them.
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
                                "UNIT-3,21003,21003\n");
        const CliRun r = run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        EXPECT_EQ(r.exit, 0) << r.err;
    }
    CliRun run(std::vector<std::string> args) const {
        args.insert(args.end(), {"--store", store});
        return run_cli(args, {.dir = dir.path});
    }
    std::map<std::string, nlohmann::json> units() const {
        const CliRun r = run({"fleet", "show", "depot", "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::map<std::string, nlohmann::json> out;
        const nlohmann::json j = parse(r.out);
        for (const auto& u : j["units"]) out[u["unit"].get<std::string>()] = u;
        return out;
    }
    // The claims for an identity left in the store.
    int identity_claims() const {
        sqlite3* db = nullptr;
        int n = -1;
        if (sqlite3_open(store.substr(7).c_str(), &db) == SQLITE_OK)
            sqlite3_exec(
                db, "SELECT count(*) FROM identity_claims",
                [](void* p, int, char** v, char**) {
                    *static_cast<int*>(p) = std::atoi(v[0]);
                    return 0;
                },
                &n, nullptr);
        sqlite3_close(db);
        return n;
    }
};

}  // namespace

// Two stations, each with a radio that shows UNIT-2's identity, started at
// once: one radio is UNIT-2; the other is told that the identity is being
// identified there and is left as it was. No claim stays behind.
TEST(FleetStationsThreads, TwoStationsRacingForOneIdentityProgramOneRadio) {
    Shop shop;
    const RadioRecord unit2 = demo_with_ani("21002");
    Radio a(&unit2, {"--timing", "real"}), b(&unit2, {"--timing", "real"});
    ASSERT_FALSE(a.path().empty());
    ASSERT_FALSE(b.path().empty());
    const std::string before = b.memory();
    ASSERT_EQ(a.memory(), before);

    CliRun ra, rb;
    std::thread ta([&] { ra = shop.run({"program", "--fleet", "depot", "--next", "--json", "--port", a.path()}); });
    std::thread tb([&] { rb = shop.run({"program", "--fleet", "depot", "--next", "--json", "--port", b.path()}); });
    ta.join();
    tb.join();

    ASSERT_NE(ra.exit, rb.exit) << ra.err << "\n----\n" << rb.err;
    const CliRun& won = ra.exit == 0 ? ra : rb;
    const CliRun& lost = ra.exit == 0 ? rb : ra;
    const Radio& lostRadio = ra.exit == 0 ? b : a;
    EXPECT_EQ(lost.exit, 1) << lost.err;
    EXPECT_EQ(parse(won.out)["unit"], "UNIT-2") << won.out;
    EXPECT_NE(lost.err.find("Error, the identity 21002 is being identified at "), std::string::npos) << lost.err;
    EXPECT_NE(lost.err.find(": this radio was not programmed."), std::string::npos) << lost.err;
    EXPECT_FALSE(parse(lost.out).contains("unit")) << lost.out;
    EXPECT_EQ(lostRadio.memory(), before) << "the radio told was programmed all the same";

    const auto units = shop.units();
    EXPECT_EQ(units.at("UNIT-2")["state"], "programmed");
    EXPECT_EQ(units.at("UNIT-1")["state"], "waiting");
    EXPECT_EQ(units.at("UNIT-3")["state"], "waiting");
    EXPECT_EQ(shop.identity_claims(), 0);
}

// While another station identifies a radio that shows UNIT-1's identity, a
// fresh radio takes the next unit (UNIT-2), and --unit UNIT-1 is refused
// with where the identity is held; once that station lets it go, UNIT-1 is
// a fresh radio's again.
TEST(FleetStations, AFreshRadioLeavesAUnitWhoseIdentityAnotherStationShows) {
    Shop shop;
    StoreStatus status;
    auto other = Store::open(shop.store, StoreOpenOptions{}, &status);
    ASSERT_TRUE(other) << status.message;
    IdentityClaim held;
    ASSERT_TRUE(other->claim_identity("depot", "21001", "run-of-bench-2", "bench-2", "/dev/ttyUSB7", 600, &held).ok());

    Radio fresh;
    ASSERT_FALSE(fresh.path().empty());
    const CliRun r = shop.run({"program", "--fleet", "depot", "--next", "--json", "--port", fresh.path()});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(parse(r.out)["unit"], "UNIT-2") << r.out;
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "waiting");

    Radio another;
    const CliRun asked =
        shop.run({"program", "--fleet", "depot", "--unit", "UNIT-1", "--json", "--port", another.path()});
    EXPECT_EQ(asked.exit, 1) << asked.err;
    EXPECT_NE(asked.err.find("Error, the identity 21001 is being identified at bench-2 /dev/ttyUSB7 since "),
              std::string::npos)
        << asked.err;
    EXPECT_EQ(shop.units().at("UNIT-1")["state"], "waiting");

    ASSERT_TRUE(other->release_identity(held).ok());
    const CliRun after = shop.run({"program", "--fleet", "depot", "--next", "--json", "--port", another.path()});
    EXPECT_EQ(after.exit, 0) << after.err;
    EXPECT_EQ(parse(after.out)["unit"], "UNIT-1") << after.out;
    EXPECT_EQ(shop.identity_claims(), 0);
}
