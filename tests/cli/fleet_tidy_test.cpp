// Tidying fleets end to end: release after a killed station, rename, delete,
// the report in its three formats and the label from a template; the real
// binary on a SQLite file and on the PostgreSQL server the tests start, with
// simulated radios on pseudo-terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "cli/fleet_label.h"
#include "cli_run.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "store/store.h"
#include "support/pg_server.h"
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

std::string image_of(const RadioRecord& r) {
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

nlohmann::json parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not one JSON object: " << e.what() << "\n" << text;
        return nlohmann::json::object();
    }
}

// A strict RFC 4180 reader: records end in CR LF; a field is plain (no
// comma, quote, CR or LF) or quoted with its quotes doubled. Anything else
// fails the test.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "a quoted field is not closed";
                    return records;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                EXPECT_NE(text[i], '"') << "a quote inside a plain field";
                EXPECT_NE(text[i], '\n') << "a bare LF";
                field += text[i++];
            }
        }
        record.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.compare(i, 2, "\r\n") != 0) {
            ADD_FAILURE() << "a record does not end in CR LF at " << i;
            return records;
        }
        i += 2;
        records.push_back(std::move(record));
        record.clear();
    }
    return records;
}

// A simulated radio; with a configuration, its memory holds it from the start.
struct Radio {
    ScratchDir home;
    std::unique_ptr<RadiosimProcess> sim;
    explicit Radio(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--pty", "--memory", home.file("radio.mem")});
        sim = std::make_unique<RadiosimProcess>(SIMULATOR, options);
    }
    const std::string& path() const { return sim->path; }
};

// The store under test: a SQLite file, or a fresh database on the test's
// PostgreSQL server; sql() runs a statement on it as the tests' hand.
struct TestStore {
    std::string url, why;
    std::string sqlitePath, pgDatabase;
    PgServer* pg = nullptr;

    TestStore(const std::string& kind, const ScratchDir& dir) {
        if (kind == "sqlite") {
            sqlitePath = dir.file("shop.sqlite");
            url = "sqlite:" + sqlitePath;
            return;
        }
        pg = PgServer::shared();
        if (!pg->ok()) {
            why = pg->reason();
            return;
        }
        url = pg->fresh_database();
        if (url.empty()) why = pg->reason();
        const size_t at = url.find("dbname=");
        if (at != std::string::npos) pgDatabase = url.substr(at + 7, url.find(' ', at) - at - 7);
    }
    bool sql(const std::string& statement) const {
        if (pg) return pg->psql(pgDatabase, statement);
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(sqlitePath.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
};

class FleetTidy : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        store = std::make_unique<TestStore>(GetParam(), dir);
        if (store->url.empty()) GTEST_SKIP() << store->why;
        RadioRecord plan;
        demo_record(plan);
        dir.write("plan.dat", image_of(plan));
        dir.write("roster.csv", "unit,selcall.ani_code\n"
                                "UNIT-1,21001\n"
                                "\"VAN \"\"7\"\", north\",21002\n"
                                "UNIT-3,21003\n");
        const CliRun r = run({"fleet", "create", "depot", "--plan", "plan.dat", "--roster", "roster.csv"});
        ASSERT_EQ(r.exit, 0) << r.err;
    }
    CliRun run(std::vector<std::string> args, CliRunOptions o = {}) const {
        args.insert(args.end(), {"--store", store->url});
        if (o.dir.empty()) o.dir = dir.path;
        return run_cli(args, o);
    }
    std::map<std::string, nlohmann::json> units(const std::string& fleet = "depot") const {
        const CliRun r = run({"fleet", "show", fleet, "--json"});
        EXPECT_EQ(r.exit, 0) << r.err;
        std::map<std::string, nlohmann::json> out;
        const nlohmann::json j = parse(r.out);
        for (const auto& u : j["units"]) out[u["unit"].get<std::string>()] = u;
        return out;
    }
    std::unique_ptr<Store> open() const {
        StoreStatus status;
        auto s = Store::open(store->url, StoreOpenOptions{}, &status);
        EXPECT_TRUE(s) << status.message;
        return s;
    }
    // One radio programmed as UNIT-1.
    void program_unit1(const std::vector<std::string>& more = {}) const {
        Radio radio;
        ASSERT_FALSE(radio.path().empty());
        std::vector<std::string> args{"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", radio.path()};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun r = run(args);
        ASSERT_EQ(r.exit, 0) << r.err;
    }

    ScratchDir dir;
    std::unique_ptr<TestStore> store;
};

INSTANTIATE_TEST_SUITE_P(Stores, FleetTidy, ::testing::Values("sqlite", "postgres"));

}  // namespace

// A station killed while it programs UNIT-1: its claim's lease is alive, so
// release is refused (nothing changed) until the lease has passed; then it
// tells the run, station and port, that programming had begun, and frees
// the unit, which the next fresh radio takes. A unit nothing holds is refused.
TEST_P(FleetTidy, ReleaseAfterAKilledStationTellsWhatTheStoreKnows) {
    Radio slow({"--timing", "real"});
    ASSERT_FALSE(slow.path().empty());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(dir.path.c_str());
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        execl(ZEPRAD_BINARY, ZEPRAD_BINARY, "program", "--fleet", "depot", "--next", "--port", slow.path().c_str(),
              "--store", store->url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    auto s = open();
    ASSERT_TRUE(s);
    bool running = false;
    for (int i = 0; i < 1200 && !running; ++i) {
        UnitInfo u;
        running = s->find_unit("depot", "UNIT-1", &u).ok() && u.state == UNIT_RUNNING;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(running) << "the run began programming no unit";

    const CliRun live = run({"fleet", "release", "depot", "UNIT-1"});
    EXPECT_EQ(live.exit, 2) << live.err;
    EXPECT_NE(live.err.find("is being programmed at"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("--force"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("Nothing was changed."), std::string::npos) << live.err;
    EXPECT_EQ(units()["UNIT-1"]["state"], "running");

    // The lease passes.
    ASSERT_TRUE(store->sql("UPDATE units SET lease_until = 1; UPDATE runs SET lease_until = 1"));
    const CliRun freed = run({"fleet", "release", "depot", "UNIT-1", "--json"});
    ASSERT_EQ(freed.exit, 0) << freed.err << freed.out;
    const auto j = parse(freed.out);
    EXPECT_EQ(j["released"], true);
    EXPECT_EQ(j["state"], "waiting");
    const auto& known = j["known"];
    EXPECT_EQ(known["programming_began"], true) << known;
    EXPECT_EQ(known["lease_alive"], false) << known;
    EXPECT_EQ(known["claim"]["port"], slow.path()) << known;
    EXPECT_FALSE(known["claim"]["station"].get<std::string>().empty()) << known;
    EXPECT_GT(known["run"]["id"].get<int64_t>(), 0) << known;
    EXPECT_EQ(known["run"]["result"], "interrupted") << known;
    EXPECT_EQ(known["run"]["port"], slow.path()) << known;
    EXPECT_EQ(units()["UNIT-1"]["state"], "waiting");

    // Released once: nothing holds it now.
    const CliRun again = run({"fleet", "release", "depot", "UNIT-1"});
    EXPECT_EQ(again.exit, 2) << again.err;
    EXPECT_NE(again.err.find("nothing holds the unit UNIT-1: it is waiting"), std::string::npos) << again.err;

    // The next fresh radio takes it.
    Radio fresh;
    ASSERT_FALSE(fresh.path().empty());
    const CliRun next = run({"program", "--fleet", "depot", "--next", "--port", fresh.path(), "--json"});
    EXPECT_EQ(next.exit, 0) << next.err;
    EXPECT_EQ(parse(next.out)["unit"], "UNIT-1") << next.out;
}

// A live claim (a station reading its radio, programming not begun) is
// freed with --force only; the unit's state stays as it was. While it
// lives, the fleet is neither renamed nor deleted.
TEST_P(FleetTidy, ReleaseOfALiveClaimNeedsForce) {
    auto s = open();
    ASSERT_TRUE(s);
    Claim claim;
    ASSERT_TRUE(s->claim_unit("depot", "bench-9", "/dev/ttyUSB7", 300, std::string("UNIT-3"), &claim).ok());
    const CliRun refused = run({"fleet", "release", "depot", "UNIT-3"});
    EXPECT_EQ(refused.exit, 2) << refused.err;
    EXPECT_NE(refused.err.find("bench-9 /dev/ttyUSB7"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Programming had not begun"), std::string::npos) << refused.err;
    EXPECT_EQ(units()["UNIT-3"]["taken_by"]["station"], "bench-9");
    // Nor is the fleet renamed or deleted under that station's run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"fleet", "rename", "depot", "vans"}, {"fleet", "delete", "depot"}}) {
        const CliRun r = run(args);
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find("while a run at bench-9 /dev/ttyUSB7 is under way on it (UNIT-3)"), std::string::npos)
            << r.err;
    }

    const CliRun forced = run({"fleet", "release", "depot", "UNIT-3", "--force", "--json"});
    ASSERT_EQ(forced.exit, 0) << forced.err;
    EXPECT_EQ(parse(forced.out)["known"]["lease_alive"], true);
    EXPECT_EQ(parse(forced.out)["known"]["programming_began"], false);
    const auto u = units()["UNIT-3"];
    EXPECT_EQ(u["state"], "waiting");
    EXPECT_FALSE(u.contains("taken_by")) << u;
    // The station's run finds its claim gone.
    EXPECT_EQ(s->renew_claim(claim, 300).code, StoreCode::LeaseLost);

    const CliRun unknown = run({"fleet", "release", "depot", "UNIT-9"});
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_NE(unknown.err.find("has no unit UNIT-9"), std::string::npos) << unknown.err;
}

// rename keeps the units, plan versions and runs under the new name; a name
// that is taken, or one with control bytes, is refused and nothing changes.
TEST_P(FleetTidy, RenameKeepsUnitsVersionsAndRuns) {
    program_unit1();
    // A second plan version (the plan changes: the same plan makes none).
    RadioRecord plan2;
    demo_record(plan2);
    plan2.txTimerSec = 90;
    dir.write("plan2.dat", image_of(plan2));
    ASSERT_EQ(run({"fleet", "update", "depot", "--plan", "plan2.dat", "-m", "again"}).exit, 0);
    ASSERT_EQ(run({"fleet", "create", "other", "--plan", "plan.dat", "--roster", "roster.csv"}).exit, 0);

    const CliRun taken = run({"fleet", "rename", "depot", "other"});
    EXPECT_EQ(taken.exit, 2);
    EXPECT_NE(taken.err.find("holds a fleet other already"), std::string::npos) << taken.err;
    const CliRun bad = run({"fleet", "rename", "depot", "a\x1b[2Jb"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("no control bytes: a\\x1b[2Jb"), std::string::npos) << bad.err;

    const CliRun renamed = run({"fleet", "rename", "depot", "vans-2027", "--json"});
    ASSERT_EQ(renamed.exit, 0) << renamed.err;
    const auto j = parse(renamed.out);
    EXPECT_EQ(j["units"], 3);
    EXPECT_EQ(j["plan_versions"], 2);
    EXPECT_EQ(j["runs"], 1);
    const auto u = units("vans-2027");
    EXPECT_EQ(u.at("UNIT-1")["on_radio_version"], 1);
    EXPECT_GT(u.at("UNIT-1")["last_run"].get<int64_t>(), 0);
    const CliRun h = run({"history", "--fleet", "vans-2027", "--json"});
    ASSERT_EQ(h.exit, 0) << h.err;
    ASSERT_EQ(parse(h.out)["entries"].size(), 1u) << h.out;
    EXPECT_EQ(parse(h.out)["entries"][0]["unit"], "UNIT-1");
    const CliRun gone = run({"fleet", "show", "depot"});
    EXPECT_EQ(gone.exit, 2);
    EXPECT_NE(gone.err.find("there is no fleet depot"), std::string::npos) << gone.err;
}

// delete: a fleet with runs is refused (status 2, a word on --retire) and
// stays whole; one without runs goes, and its name may be used again.
TEST_P(FleetTidy, DeleteOnlyAFleetWithoutRuns) {
    program_unit1();
    const CliRun refused = run({"fleet", "delete", "depot", "--json"});
    EXPECT_EQ(refused.exit, 2) << refused.err;
    EXPECT_EQ(parse(refused.out)["runs"], 1) << refused.out;
    EXPECT_NE(refused.out.find("--retire"), std::string::npos) << refused.out;
    EXPECT_EQ(units().size(), 3u);

    ASSERT_EQ(run({"fleet", "create", "mistake", "--plan", "plan.dat", "--roster", "roster.csv"}).exit, 0);
    const CliRun deleted = run({"fleet", "delete", "mistake"});
    ASSERT_EQ(deleted.exit, 0) << deleted.err;
    const CliRun list = run({"fleet", "list", "--json"});
    ASSERT_EQ(parse(list.out)["fleets"].size(), 1u) << list.out;
    EXPECT_EQ(parse(list.out)["fleets"][0]["name"], "depot");
    EXPECT_EQ(run({"fleet", "create", "mistake", "--plan", "plan.dat", "--roster", "roster.csv"}).exit, 0);
    EXPECT_EQ(run({"fleet", "delete", "nosuch"}).exit, 2);
}

// The report: CSV read back by a strict RFC 4180 reader (a unit name with a
// comma and quotes), JSON, and text with its header to a file and to a
// printer target; -o is refused when it exists without --force.
TEST_P(FleetTidy, TheReportInItsThreeFormats) {
    program_unit1({"--operator", "Dana", "--work-order", "WO-4471, van refit"});
    // What an audit found on UNIT-3's radio.
    {
        auto s = open();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->set_unit_state("depot", "UNIT-3", UNIT_DRIFT, "selcall.rxdecode_code", 0).ok());
    }
    const CliRun csv = run({"fleet", "report", "depot", "--format", "csv", "-o", "depot.csv"});
    ASSERT_EQ(csv.exit, 0) << csv.err;
    const auto records = read_csv(dir.read("depot.csv"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"unit", "identity", "state", "on radio version", "plan version",
                                                    "last run", "run time", "station", "operator", "work order", "port",
                                                    "run result", "drift"}));
    std::map<std::string, std::vector<std::string>> rows;
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), records[0].size());
        rows[records[i][0]] = records[i];
    }
    ASSERT_EQ(rows.count("VAN \"7\", north"), 1u);
    EXPECT_EQ(rows["VAN \"7\", north"][1], "ANI code 21002");
    EXPECT_EQ(rows["VAN \"7\", north"][2], "waiting");
    EXPECT_EQ(rows["UNIT-1"][2], "programmed");
    EXPECT_EQ(rows["UNIT-1"][3], "1");
    EXPECT_EQ(rows["UNIT-1"][8], "Dana");
    EXPECT_EQ(rows["UNIT-1"][9], "WO-4471, van refit");
    EXPECT_EQ(rows["UNIT-1"][11], "verified");
    EXPECT_FALSE(rows["UNIT-1"][5].empty());
    EXPECT_EQ(rows["UNIT-3"][12], "selcall.rxdecode_code");

    // An existing output stays without --force.
    const CliRun again = run({"fleet", "report", "depot", "--format", "csv", "-o", "depot.csv"});
    EXPECT_EQ(again.exit, 2);
    dir.write("depot.csv", "kept");
    EXPECT_EQ(run({"fleet", "report", "depot", "--format", "json", "-o", "depot.csv"}).exit, 2);
    EXPECT_EQ(dir.read("depot.csv"), "kept");
    ASSERT_EQ(run({"fleet", "report", "depot", "--format", "json", "-o", "depot.csv", "--force"}).exit, 0);
    const auto doc = parse(dir.read("depot.csv"));
    EXPECT_EQ(doc["fleet"], "depot");
    EXPECT_EQ(doc["plan_version"], 1);
    ASSERT_EQ(doc["units"].size(), 3u);
    EXPECT_EQ(doc["units"][0]["identity_label"], "ANI code 21001");
    EXPECT_EQ(doc["units"][0]["last_run"]["result"], "verified");
    EXPECT_EQ(doc["units"][0]["last_run"]["operator"], "Dana");
    EXPECT_EQ(doc["units"][0]["last_run"]["work_order"], "WO-4471, van refit");
    EXPECT_EQ(doc["units"][2]["drift"], "selcall.rxdecode_code");
    EXPECT_TRUE(doc["units"][1]["last_run"].is_null());

    const CliRun text = run({"fleet", "report", "depot"});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_EQ(text.out.rfind("Fleet depot, plan version 1, 20", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("ANI code 21003"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("operator  work order"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Dana"), std::string::npos) << text.out;
    const CliRun printed = run({"fleet", "report", "depot", "--printer", "printed.txt"});
    ASSERT_EQ(printed.exit, 0) << printed.err;
    const std::string paper = dir.read("printed.txt");
    EXPECT_EQ(paper.rfind("Fleet depot, plan version 1, 20", 0), 0u) << paper;
    EXPECT_NE(paper.find("\r\nUNIT-1 "), std::string::npos) << paper;
    EXPECT_EQ(paper.back(), '\f');
    EXPECT_EQ(run({"fleet", "report", "depot", "--printer", "p.txt", "--format", "csv"}).exit, 2);
}

// A label laid out by a template, with its unit, identity by its field's
// name, fleet, plan version and date; a template with an unknown placeholder
// is refused before any radio is asked.
TEST_P(FleetTidy, ALabelFromItsTemplate) {
    dir.write("label.txt", "{{{unit}}} {identity}\n{fleet} v{plan_version} {date}\n");
    dir.write("bad.txt", "{unit}\n{operator}\n");
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    const CliRun bad = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--label-printer",
                            "labels.txt", "--label-template", "bad.txt"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("bad.txt: line 2: {operator} is no placeholder"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("no radio was asked"), std::string::npos) << bad.err;
    EXPECT_EQ(units()["UNIT-1"]["state"], "waiting");
    EXPECT_EQ(
        run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--label-template", "label.txt"}).exit,
        2);

    const CliRun ok = run({"program", "--fleet", "depot", "--next", "--port", radio.path(), "--label-printer",
                           "labels.txt", "--label-template", "label.txt"});
    ASSERT_EQ(ok.exit, 0) << ok.err;
    const std::string label = dir.read("labels.txt");
    EXPECT_EQ(label.rfind("{UNIT-1} ANI code 21001\ndepot v1 20", 0), 0u) << label;
    EXPECT_EQ(label.back(), '\f');
}

// The template's faults, each named with its line.
TEST(FleetLabel, TemplatesAreCheckedAndFilled) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"{unit} {identity} {fleet} {plan_version} {date}", ""},
        {"{{literal}}", ""},
        {"{unit", "line 1: a brace is left open"},
        {"a\n{unit\n}", "line 2: a brace is left open"},
        {"a\nb}", "line 2: a brace closes nothing"},
        {"{Unit}", "line 1: {Unit} is no placeholder; there are {unit}, {identity}"},
        {"{}", "line 1: {} is no placeholder"},
    };
    for (const auto& c : cases) {
        const std::string why = fleet::label_template_problem(c.text);
        if (*c.problem == '\0')
            EXPECT_EQ(why, "") << c.text;
        else
            EXPECT_EQ(why.rfind(c.problem, 0), 0u) << c.text << " -> " << why;
    }
    fleet::LabelValues v{"U", "ANI code 1", "F", "2", "2027-01-04"};
    EXPECT_EQ(fleet::fill_label("{{{unit}}}-{identity}-{fleet}-{plan_version}-{date}", v),
              "{U}-ANI code 1-F-2-2027-01-04");
    EXPECT_EQ(fleet::identity_label("selcall.ani_code", "21003"), "ANI code 21003");
    EXPECT_EQ(fleet::identity_label("no.such", "x"), "no.such x");
}
