// Several radios at once, end to end: the real binary against several
// zeprad-radiosim processes on pseudo-terminals, one of them faulty; and the
// bench mode with radios that come and go, ended by SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "store/store.h"
#include "support/radiosim_process.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"

namespace {

// The runs recorded in the default store of a state folder (none while
// there is no store).
std::vector<RunRecord> runs_in_store(const std::string& stateHome) {
    StoreOpenOptions o;
    o.create = false;
    StoreStatus s;
    std::vector<RunRecord> runs;
    auto store = Store::open("sqlite:" + stateHome + "/zeprad/zeprad.sqlite", o, &s);
    if (store) (void)store->runs({}, &runs);
    return runs;
}

std::string stem(const std::string& port) { return port.substr(port.find_last_of('/') + 1); }

// The start of port's row on the board of two ports, which pads the names
// to the longer one: "\r1   reading " beside "13".
std::string board_row(const std::string& port, const std::string& other, const std::string& state) {
    const size_t width = std::max(stem(port).size(), stem(other).size());
    return "\r" + stem(port) + std::string(width - stem(port).size() + 2, ' ') + state;
}

// The radios of a JSON result by port.
nlohmann::json radio_of(const nlohmann::json& j, const std::string& port) {
    for (const auto& r : j["radios"])
        if (r["port"] == port) return r;
    ADD_FAILURE() << "no radio on " << port << " in " << j.dump(2);
    return nlohmann::json::object();
}

// Whether the device can be opened and locked by someone else: nobody
// holds it.
bool free_to_take(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Four radios programmed at once, one whose cable is pulled in the middle of
// its run: the other three are verified and hold the configuration, byte for
// byte what a radio programmed alone holds; their backups are what they held;
// the faulty one is reported; exit 1; every port can be taken afterwards.
TEST(Fleet, FourRadiosOneCablePulledTheOthersVerified) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_image());

    // What a radio programmed alone holds, and what a fresh one gives a read.
    Radio alone;
    ASSERT_FALSE(alone.path().empty());
    ScratchDir single;
    ASSERT_EQ(run_cli({"read", "--port", alone.path(), "-o", "fresh.dat", "--no-history"}, {.dir = single.path}).exit,
              0);
    ASSERT_EQ(
        run_cli({"program", dir.file("fleet.dat"), "--port", alone.path(), "--no-history"}, {.dir = single.path}).exit,
        0);
    ASSERT_FALSE(alone.memory().empty());

    std::vector<std::unique_ptr<Radio>> radios;
    for (int i = 0; i < 3; ++i) radios.push_back(std::make_unique<Radio>());
    radios.push_back(std::make_unique<Radio>(std::vector<std::string>{"--disconnect-after", "120"}));
    std::vector<std::string> args = {"program", "fleet.dat"};
    for (const auto& r : radios) {
        ASSERT_FALSE(r->path().empty());
        args.insert(args.end(), {"--port", r->path()});
    }
    args.insert(args.end(), {"--backup", "before", "--log", "logs", "--json"});
    ScratchDir state;
    CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
    EXPECT_EQ(run.exit, 1) << run.err;

    nlohmann::json j = parse(run.out);
    EXPECT_EQ(j["command"], "program");
    EXPECT_EQ(j["ok"], false);
    ASSERT_EQ(j["radios"].size(), 4u) << run.out;
    for (size_t i = 0; i < 4; ++i) {
        const std::string& port = radios[i]->path();
        nlohmann::json r = radio_of(j, port);
        const bool faulty = i == 3;
        EXPECT_EQ(r["ok"], !faulty) << r.dump(2);
        EXPECT_EQ(r["result"], faulty ? "failed" : "verified") << r.dump(2);
        if (!faulty) {
            EXPECT_EQ(r["model"], "V460");
            EXPECT_EQ(radios[i]->memory(), alone.memory()) << port;
            EXPECT_EQ(dir.read("before/" + stem(port) + ".dat"), single.read("fresh.dat")) << port;
            // The port was released: it verifies again.
            CliRun again = run_cli({"verify", "fleet.dat", "--port", port, "--no-history"}, {.dir = dir.path});
            EXPECT_EQ(again.exit, 0) << again.err;
        } else {
            EXPECT_FALSE(r["reason"].get<std::string>().empty()) << r.dump(2);
        }
        // One transcript per port, the trouble of the faulty one in its own.
        const std::string log = dir.read("logs/" + stem(port) + ".log");
        EXPECT_NE(log.find(" -> "), std::string::npos) << port;
        EXPECT_EQ(log.find(" !! error: ") != std::string::npos, faulty) << log;
        // One summary row per port.
        EXPECT_EQ(count_of(run.err, "\n" + port + " "), 1u) << run.err;
    }
    EXPECT_NE(run.err.find("port"), std::string::npos);
}

// Radios verified at once, one of them holding something else: each field
// it holds differently follows its port's line with both values, as a run
// on one port gives them; the radio that agrees has none.
TEST(Fleet, SeveralRadiosVerifiedTellEachFieldThatDiffers) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_image());
    Radio same({"--demo-config"}), other;
    ASSERT_FALSE(same.path().empty());
    ASSERT_FALSE(other.path().empty());
    const CliRun run = run_cli({"verify", "fleet.dat", "--port", same.path(), "--port", other.path(), "--no-history"},
                               {.dir = dir.path});
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_GE(count_of(run.err, "\n" + stem(other.path()) + ": selcall ANI code: sent \"21034\", radio holds "), 1u)
        << run.err;
    EXPECT_EQ(count_of(run.err, "\n" + stem(same.path()) + ": selcall"), 0u) << run.err;
}

// A silent radio among radios that take their time: its port is free again
// while the others still work; the files of the others are whole.
TEST(Fleet, AFailedRadiosPortIsReleasedWhileTheOthersWork) {
    std::vector<std::unique_ptr<Radio>> radios;
    for (int i = 0; i < 3; ++i)
        radios.push_back(std::make_unique<Radio>(std::vector<std::string>{"--timing", "real", "--demo-config"}));
    radios.push_back(std::make_unique<Radio>(std::vector<std::string>{"--no-echo"}));
    ScratchDir dir;
    std::vector<std::string> args = {"read"};
    for (const auto& r : radios) {
        ASSERT_FALSE(r->path().empty());
        args.insert(args.end(), {"--port", r->path()});
    }
    args.insert(args.end(), {"-o", "fleet", "--no-history"});

    std::atomic<bool> done{false};
    CliRun run;
    std::thread t([&] {
        run = run_cli(args, {.dir = dir.path});
        done = true;
    });
    bool freedWhileRunning = false;
    const std::string silent = radios[3]->path();
    while (!done) {
        if (free_to_take(silent) && !done) {
            freedWhileRunning = true;
            // Still running: the radios that answer are not done yet.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    t.join();
    EXPECT_TRUE(freedWhileRunning) << run.err;
    EXPECT_EQ(run.exit, 1) << run.err;

    Radio reference({"--demo-config"});
    ScratchDir ref;
    ASSERT_EQ(run_cli({"read", "--port", reference.path(), "-o", "ref.dat", "--no-history"}, {.dir = ref.path}).exit,
              0);
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.push_back(stem(radios[i]->path()) + ".dat");
    std::sort(expected.begin(), expected.end());
    for (const std::string& name : expected) EXPECT_EQ(dir.read("fleet/" + name), ref.read("ref.dat")) << name;
    EXPECT_FALSE(dir.exists("fleet/" + stem(silent) + ".dat"));
    EXPECT_NE(run.err.find(stem(silent) + ": failed"), std::string::npos) << run.err;
}

// What is refused before any radio is asked: exit 2, a message, no file.
TEST(Fleet, UsageErrorsAskNoRadio) {
    Radio a, b;
    ASSERT_FALSE(a.path().empty());
    ASSERT_FALSE(b.path().empty());
    ScratchDir dir;
    dir.write("fleet.dat", demo_image());
    dir.write("afile", "x");
    ASSERT_EQ(::symlink(a.path().c_str(), dir.file("cable").c_str()), 0);
    ScratchDir other;
    ASSERT_EQ(::symlink(b.path().c_str(), other.file(stem(a.path())).c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"the same port twice", {"program", "fleet.dat", "--port", a.path(), "--port", a.path()}, "given twice"},
        {"a port and a link to it",
         {"verify", "fleet.dat", "--port", a.path(), "--port", dir.file("cable")},
         "given twice"},
        {"two ports, one file name",
         {"read", "--port", a.path(), "--port", other.file(stem(a.path())), "-o", "out"},
         "one name"},
        {"-o a file with several ports", {"read", "--port", a.path(), "--port", b.path(), "-o", "afile"}, "folder"},
        {"a file that is no configuration", {"program", "afile", "--port", a.path(), "--port", b.path()}, "afile"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    }
    EXPECT_TRUE(a.memory().empty());
    EXPECT_TRUE(b.memory().empty());
    EXPECT_FALSE(dir.exists("out"));
}

// A cable with no radio on it: a pseudo-terminal of the test's own that
// never answers, and shows what was sent to it.
struct EmptyCable {
    int master = -1, slave = -1;
    std::string path;
    EmptyCable() {
        char name[64];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~EmptyCable() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    EmptyCable(const EmptyCable&) = delete;
    EmptyCable& operator=(const EmptyCable&) = delete;
    // Whether something was sent to it within ms (what it was is read and dropped).
    bool asked_within(int ms) const {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1 || !(p.revents & POLLIN)) return false;
        char buf[256];
        return ::read(master, buf, sizeof buf) > 0;
    }
};

// Puts the link at name over whatever is there, in one step.
bool relink(const std::string& target, const std::string& name) {
    const std::string tmp = name + ".new";
    return ::symlink(target.c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), name.c_str()) == 0;
}

// A bench: one radio stays on its port the whole time, on the other port a
// radio is programmed, goes away, and the next one comes. SIGTERM ends it:
// the summary lists each radio once, and the radio that stayed was
// programmed once only. The bench looks at its ports every 20 ms here.
TEST(Fleet, BenchTakesTheNextRadioAndEndsWithTheSummaryOnSigterm) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_image());
    Radio staying;
    auto first = std::make_unique<Radio>();
    ASSERT_FALSE(staying.path().empty());
    ASSERT_FALSE(first->path().empty());
    EmptyCable empty;
    ASSERT_FALSE(empty.path.empty());
    // The bench's cable: a name that stands for whichever radio is on it.
    const std::string cable = dir.file("bench");
    ASSERT_EQ(::symlink(first->path().c_str(), cable.c_str()), 0);
    ScratchDir state;
    const ScopedEnv probes("ZEPRAD_PROBE_MS", "20");

    CliRun run;
    std::thread t([&] {
        // SIGTERM once the second radio is done, however long each radio
        // takes (three times as long in a sanitizer build).
        run = run_cli(
            {"program", "fleet.dat", "--port", cable, "--port", staying.path(), "--repeat", "--json"},
            {.timeoutMs = 60'000, .dir = dir.path, .stateHome = state.path, .killWhenShown = {"\nbench #2: verified"}});
    });
    // The first radio is programmed (its line in the history tells, once it
    // is no longer running), then it goes.
    auto radios_done = [&] {
        int n = 0;
        for (const RunRecord& r : runs_in_store(state.path))
            if (r.port == cable && r.result != "running") ++n;
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return radios_done() >= 1; }));
    EXPECT_EQ(radios_done(), 1);
    EXPECT_FALSE(first->memory().empty());
    // The radio goes: the cable leads to no radio. Its pseudo-terminal is
    // freed only then, so that no other radio that gets the same number
    // (another test's, or the next one here while it starts) is ever on
    // this cable.
    ASSERT_TRUE(relink(empty.path, cable));
    first->sim->stop();
    // The next radio on the same cable, once the bench has looked and found
    // none there.
    EXPECT_TRUE(empty.asked_within(60'000)) << "the bench never looked at its cable again";
    Radio second;
    ASSERT_FALSE(second.path().empty());
    ASSERT_TRUE(relink(second.path(), cable));
    t.join();

    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_FALSE(second.memory().empty()) << run.err;
    nlohmann::json j = parse(run.out);
    ASSERT_EQ(j["radios"].size(), 3u) << run.out;
    int onCable = 0, onStaying = 0;
    for (const auto& r : j["radios"]) {
        EXPECT_EQ(r["result"], "verified") << r.dump(2);
        if (r["port"] == cable) ++onCable;
        if (r["port"] == staying.path()) ++onStaying;
    }
    EXPECT_EQ(onCable, 2);
    EXPECT_EQ(onStaying, 1);
    // The summary: each radio once.
    EXPECT_EQ(count_of(run.err, "\nbench #1 "), 1u) << run.err;
    EXPECT_EQ(count_of(run.err, "\nbench #2 "), 1u) << run.err;
    EXPECT_EQ(count_of(run.err, "\nbench #3 "), 0u) << run.err;
    EXPECT_EQ(count_of(run.err, "\n" + stem(staying.path()) + " #1 "), 1u) << run.err;
    EXPECT_EQ(count_of(run.err, "\n" + stem(staying.path()) + " #2 "), 0u) << run.err;
}

// A bench ended while a radio is being programmed: SIGTERM stops it at once
// (recorded as stopped, its port free, its history line written); a first
// Ctrl-C lets it finish (verified).
TEST(Fleet, BenchEndedDuringARunStopsOrFinishesIt) {
    struct Case {
        int signal;
        int exit;
        const char* result;
    };
    for (const Case& c : {Case{SIGTERM, 1, "stopped"}, Case{SIGINT, 0, "verified"}}) {
        SCOPED_TRACE(c.result);
        ScratchDir dir, state;
        dir.write("fleet.dat", demo_image());
        Radio radio({"--timing", "real"});
        ASSERT_FALSE(radio.path().empty());
        const int64_t start = now_ms();
        // The signal comes once the board shows the radio being written.
        CliRun run = run_cli({"program", "fleet.dat", "--port", radio.path(), "--repeat", "--json"},
                             {.stderrTerminal = true,
                              .timeoutMs = 60'000,
                              .dir = dir.path,
                              .stateHome = state.path,
                              .killSignal = c.signal,
                              .killWhenShown = {"  writing "}});
        const int64_t took = now_ms() - start;
        EXPECT_EQ(run.exit, c.exit) << run.err;
        nlohmann::json j = parse(run.out);
        ASSERT_EQ(j["radios"].size(), 1u) << run.out;
        EXPECT_EQ(j["radios"][0]["result"], c.result) << run.out;
        if (c.signal == SIGTERM) { EXPECT_LT(took, 5'000) << "the run was not stopped at once"; }
        EXPECT_TRUE(free_to_take(radio.path()));
        const std::vector<RunRecord> runs = runs_in_store(state.path);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].result, c.result);
    }
}

// A plan on several ports reads every radio; SIGTERM (or a second Ctrl-C)
// stops those reads as it stops any other radio command: each radio is
// listed as stopped, none as planned, and every port is free again.
TEST(Fleet, APlanOnSeveralPortsStopsAtOnce) {
    ScratchDir dir, state;
    dir.write("fleet.dat", demo_image());
    Radio a({"--timing", "real", "--demo-config"}), b({"--timing", "real", "--demo-config"});
    ASSERT_FALSE(a.path().empty());
    ASSERT_FALSE(b.path().empty());
    // Stopped once both radios are being read (their rows on the board say
    // so), however long the start takes under load.
    CliRun run = run_cli(
        {"program", "fleet.dat", "--port", a.path(), "--port", b.path(), "--plan", "--json"},
        {.stderrTerminal = true,
         .timeoutMs = 60'000,
         .dir = dir.path,
         .stateHome = state.path,
         .killWhenShown = {board_row(a.path(), b.path(), "reading "), board_row(b.path(), a.path(), "reading ")}});
    EXPECT_EQ(run.exit, 1) << run.err;
    nlohmann::json j = parse(run.out);
    ASSERT_EQ(j["radios"].size(), 2u) << run.out;
    for (const auto& r : j["radios"]) EXPECT_EQ(r["result"], "stopped") << run.out;
    EXPECT_TRUE(free_to_take(a.path()));
    EXPECT_TRUE(free_to_take(b.path()));
}

// The bench on a terminal: each port's line says what the technician is to
// do, a finished radio gets its line and a beep, and the board is drawn
// over itself; into a file none of that, one line per radio.
TEST(Fleet, BenchOnATerminalTellsWhatToDoAndBeeps) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        ScratchDir dir;
        dir.write("fleet.dat", demo_image());
        Radio radio;
        ASSERT_FALSE(radio.path().empty());
        const std::string empty = dir.file("empty-cable");  // nothing on it yet
        // Ctrl-C once the radio is done (and, on a terminal, its row asks
        // for the next one).
        const std::string done = stem(radio.path()) + " #1: verified";
        std::vector<std::string> shown = {done};
        if (terminal) shown.push_back("remove it and connect the next radio");
        CliRun run = run_cli({"program", "fleet.dat", "--port", radio.path(), "--port", empty, "--repeat"},
                             {.stderrTerminal = terminal,
                              .timeoutMs = 60'000,
                              .dir = dir.path,
                              .killSignal = SIGINT,
                              .killWhenShown = shown});
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(count_of(run.err, done), 1u) << run.err;
        EXPECT_EQ(count_of(run.err, "\a"), terminal ? 1u : 0u) << run.err;
        EXPECT_EQ(run.err.find("\033[") != std::string::npos, terminal) << run.err;
        if (terminal) {
            EXPECT_NE(run.err.find("empty-cable  connect the next radio"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("remove it and connect the next radio"), std::string::npos) << run.err;
        }
        EXPECT_NE(run.err.find("\nempty-cable  -  "), std::string::npos) << run.err;  // its summary row
    }
}
