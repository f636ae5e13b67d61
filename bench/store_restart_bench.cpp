// Benchmark: no run lost to a server restart. Two stations (two zeprad
// processes, each with a state folder of its own) program a fleet with
// --next on PostgreSQL, three radios each (simulators on pseudo-terminals at
// real line timing). The server is restarted six seconds in, stopped once
// every radio is being programmed, kept down across the runs' end, then
// started again; each station's next command (history) writes what waited
// in its journal. Counts the runs made (the radios' results), the runs
// stored, the runs stored twice and the units programmed.
//
//   store_restart_bench [--restart-ms N]   (default 6000)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "support/pg_server.h"
#include "support/radiosim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// zeprad with args, standard output into outFile, XDG_STATE_HOME=state; its pid.
pid_t spawn(const std::vector<std::string>& args, const std::string& state, const std::string& outFile) {
    // The parent returns at once with the child's pid, so several stations can run side by side,
    // and each pid has to be reaped later with wait_for. Everything below runs in the child alone,
    // so the changed environment never reaches the bench itself.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Standard error goes to a file of its own beside outFile, which keeps the JSON on standard
    // output parseable. If an open fails, the child keeps the descriptor it inherited.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((outFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) ::dup2(out, 1);
    if (err >= 0) ::dup2(err, 2);
    // The array only borrows the strings of args, which stay alive until execv replaces the
    // process. execv needs the closing null pointer and takes argv[0] as a path, without searching
    // PATH.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the flushing of stdio
    // buffers copied from the parent, which exit would run a second time here.
    _exit(127);
}

// A normal exit gives the program's own code and a death by signal gives 128 plus the signal, so
// SIGKILL (9) reads as 137.
int wait_for(pid_t pid) {
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int run_and_wait(const std::vector<std::string>& args, const std::string& state, const std::string& out) {
    return wait_for(spawn(args, state, out));
}

}  // namespace

int main(int argc, char** argv) {
    int restartMs = 6000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--restart-ms") == 0 && i + 1 < argc) {
            // atoi turns text that is not a number into 0, which restarts the server without any
            // delay.
            restartMs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: store_restart_bench [--restart-ms N]\n");
            return 2;
        }
    }
    const std::string zeprad = ZEPRAD_BINARY;
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/zeprad-restart-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    PgServer pg;
    // Without a usable server the bench reports itself as left out and exits 0, so that it does
    // not count as a failure.
    if (!pg.ok()) {
        std::printf("left out: %s\n", pg.reason().c_str());
        return 0;
    }
    const std::string url = pg.fresh_database();
    if (url.empty()) {
        std::printf("left out: %s\n", pg.reason().c_str());
        return 0;
    }
    // The plan (the simulator's demo configuration) and a roster of eight.
    {
        RadiosimProcess demo(ZEPRAD_SIMULATOR, {"--demo-config"});
        if (demo.path.empty() ||
            run_and_wait({zeprad, "read", "--port", demo.path, "-o", dir + "/plan.dat", "--no-history"}, dir,
                         dir + "/read.out") != 0) {
            std::fprintf(stderr, "the plan could not be read\n");
            return 1;
        }
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // roster before the next process reads it.
    std::ofstream(dir + "/roster.csv") << "unit,selcall.ani_code\n"
                                          "VAN-01,21001\nVAN-02,21002\nVAN-03,21003\nVAN-04,21004\n"
                                          "VAN-05,21005\nVAN-06,21006\nVAN-07,21007\nVAN-08,21008\n";
    if (run_and_wait({zeprad, "fleet", "create", "north", "--plan", dir + "/plan.dat", "--roster", dir + "/roster.csv",
                      "--store", url},
                     dir, dir + "/create.out") != 0) {
        std::fprintf(stderr, "the fleet could not be made: %s\n", slurp(dir + "/create.out.err").c_str());
        return 1;
    }

    std::vector<std::unique_ptr<RadiosimProcess>> radios;
    // All six simulators are started before t0 is taken, so their start-up is not part of the
    // printed times.
    for (int i = 0; i < 6; ++i) {
        radios.push_back(
            std::make_unique<RadiosimProcess>(ZEPRAD_SIMULATOR, std::vector<std::string>{"--timing", "real"}));
        if (radios.back()->path.empty()) return 1;
    }
    const Clock::time_point t0 = Clock::now();
    std::vector<pid_t> stations;
    for (int s = 0; s < 2; ++s) {
        const std::string state = dir + "/station" + std::to_string(s);
        ::mkdir(state.c_str(), 0700);
        std::vector<std::string> args{zeprad, "program", "--fleet", "north", "--next", "--store", url, "--json"};
        // Station s takes radios 3s to 3s+2: station 0 gets 0 to 2 and station 1 gets 3 to 5, so
        // no radio is shared.
        for (int r = 0; r < 3; ++r) args.insert(args.end(), {"--port", radios[static_cast<size_t>(s * 3 + r)]->path});
        stations.push_back(spawn(args, state, state + "/program.json"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(restartMs));
    const Clock::time_point r0 = Clock::now();
    pg.stop();
    pg.start();
    std::printf("server restarted at %.1f s (down %.2f s)\n", seconds_since(t0), seconds_since(r0));
    // Stopped once every radio is being programmed (or after 60 s), until
    // both stations have ended.
    StoreStatus status;
    StoreOpenOptions o;
    o.connectTimeoutSeconds = 2;
    auto look = Store::open(url, o, &status);
    // 600 polls 100 ms apart make the 60 s, plus the time of the queries. A failed query counts as
    // no unit running and is tried again; if the store did not open, the loop is skipped.
    for (int i = 0; look && i < 600; ++i) {
        std::vector<UnitInfo> units;
        int running = 0;
        if (look->units("north", &units).ok())
            for (const UnitInfo& u : units) running += u.state == UNIT_RUNNING ? 1 : 0;
        // Two stations with three radios each; all six must be seen running in the same poll.
        if (running >= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    look.reset();
    pg.stop();
    std::printf("server stopped at %.1f s\n", seconds_since(t0));
    int made = 0, waiting = 0;
    for (int s = 0; s < 2; ++s) {
        // Stations are reaped in order, so the time printed for the second is never earlier than
        // the first's, even if it ended sooner.
        const int exit = wait_for(stations[static_cast<size_t>(s)]);
        const std::string state = dir + "/station" + std::to_string(s);
        // With exceptions off, an empty or broken report parses to a discarded value, which is not
        // an object, and the station counts 0 radios.
        const nlohmann::json j = nlohmann::json::parse(slurp(state + "/program.json"), nullptr, false);
        int here = 0;
        if (j.is_object() && j.contains("radios"))
            for (const auto& r : j["radios"]) {
                ++here;
                // A radio without this key yields null, which does not equal "waiting".
                if (r.value("recorded", nlohmann::json()) == "waiting") ++waiting;
            }
        made += here;
        std::printf("station %d: exit %d, %d radios at %.1f s\n", s + 1, exit, here, seconds_since(t0));
    }
    // Only after both stations have been reaped, so neither program command can still reach the
    // server to store its own runs.
    pg.start();
    // Each station's next command writes what waited in its journal.
    for (int s = 0; s < 2; ++s) {
        // This must be the same folder the station programmed with, since its journal is looked up
        // there. The command runs twice, so a record written again by the second pass would show
        // in the counts below.
        const std::string state = dir + "/station" + std::to_string(s);
        (void)run_and_wait({zeprad, "history", "--store", url, "--json"}, state, state + "/history.json");
        (void)run_and_wait({zeprad, "history", "--store", url, "--json"}, state, state + "/history2.json");
    }
    auto store = Store::open(url, o, &status);
    if (!store) {
        std::fprintf(stderr, "the store: %s\n", status.message.c_str());
        return 1;
    }
    std::vector<RunRecord> runs;
    (void)store->runs({}, &runs);
    // Repeated ids collapse in the set: six stored rows with five ids would mean one id was stored
    // twice.
    std::set<std::string> uuids;
    std::map<std::string, int> perUnit;
    int stored = 0;
    for (const RunRecord& r : runs) {
        if (r.command != "program") continue;
        ++stored;
        uuids.insert(r.uuid);
        ++perUnit[r.unit];
    }
    int twice = 0;
    // Counts surplus rows, so a unit with three runs adds 2. This relies on the bench programming
    // each unit at most once.
    for (const auto& [unit, n] : perUnit) twice += n > 1 ? n - 1 : 0;
    std::vector<UnitInfo> units;
    (void)store->units("north", &units);
    int programmed = 0;
    for (const UnitInfo& u : units) programmed += u.state == UNIT_PROGRAMMED ? 1 : 0;
    std::printf("runs made: %d; records that waited in a journal: %d; runs stored: %d (%zu ids); units with a run "
                "stored twice: %d; units programmed: %d of 8\n",
                made, waiting, stored, uuids.size(), twice, programmed);
    store.reset();
    (void)!std::system(("rm -rf '" + dir + "'").c_str());
    // Both tests are needed: with one run lost and another stored twice, six made still equals six
    // stored, but twice is 1. The id count and the units programmed are only printed.
    return made == stored && twice == 0 ? 0 : 1;
}
