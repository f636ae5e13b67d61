// Benchmark: a fleet of units on a real SQLite store.
//
// 1. The soak: one bench port with --repeat and --fleet --next, N radios
//    (200 by default) one after another, each a fresh zeprad-radiosim with
//    the simulator's fast timing, connected to the port's cable (a link that
//    is pointed at the next radio) once the one before has gone. After each
//    radio: the program's resident memory and open descriptors; the figures
//    from the tenth radio on must stay flat.
// 2. Eight radios with a roster against one: the wall time of
//    `program --fleet --next` on eight ports at once over that of one port
//    (the goal: at most 1.10 x), with the simulator's fast timing and with
//    real 4800-baud timing.
// 3. The store's time per radio: the store calls one radio's run makes
//    (open, the fleet and its plan, the identity looked up, the claim, the
//    unit's values, the claim completed with its run and three images),
//    timed on the same kind of store (the goal: at most 50 ms).
//
//   fleet_units_bench [--radios N] [--plain] [--soak] [--kill] [--simulator PATH] [--binary PATH]
//   (--plain: the soak with a data file instead of the fleet, for comparison;
//   --soak: the soak alone; --binary: the program to run, for example a
//   script that runs it under a heap profiler with exec; --kill: the soak
//   ends the program with SIGKILL, so that what the profiler finds not
//   freed is what the program held after its last radio)
//
// What a soak's program holds, with heaptrack (Debian: heaptrack): a script
//   exec env DUMP_HEAPTRACK_OUTPUT=/tmp/soak.raw
//       LD_PRELOAD=/usr/lib/heaptrack/libheaptrack_preload.so build/zeprad "$@"
// (one line)
// given with --binary and --kill, then
//   /usr/lib/heaptrack/libexec/heaptrack_interpret </tmp/soak.raw | gzip >soak.gz
//   heaptrack_print -f soak.gz -l 1
// Its leaks are what the program held: the SQLite store's page cache grows
// with the store's file up to SQLite's own bound (cache_size, about 2 MB)
// and then stays; a radio's summary row is a few hundred bytes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "store/store.h"
#include "support/radiosim_process.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string plan_image() {
    RadioRecord r;
    demo_record(r);
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

std::string roster(int units) {
    std::string csv = "unit,selcall.ani_code,selcall.rxdecode_code\n";
    for (int i = 1; i <= units; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "UNIT-%d,%d,%d\n", i, 21000 + i, 21000 + i);
        csv += line;
    }
    return csv;
}

// Start the program; its output to files in dir.
pid_t spawn(const std::string& binary, const std::vector<std::string>& args, const std::string& dir) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) _exit(126);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> all{binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
}

int run_wait(const std::string& binary, const std::vector<std::string>& args, const std::string& dir) {
    const pid_t pid = spawn(binary, args, dir);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int open_fds(pid_t pid) {
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

int programmed(Store& store, const std::string& fleet) {
    std::vector<UnitInfo> units;
    if (!store.units(fleet, &units).ok()) return -1;
    return static_cast<int>(
        std::count_if(units.begin(), units.end(), [](const UnitInfo& u) { return u.state == UNIT_PROGRAMMED; }));
}

// ------------------------------------------------------------------ 1. the soak

// The radios recorded in the store so far: units programmed, or (plain)
// runs verified.
int radios_done(Store& store, bool plain) {
    if (!plain) return programmed(store, "soak");
    std::vector<RunRecord> runs;
    if (!store.runs(RunFilter{}, &runs).ok()) return -1;
    return static_cast<int>(
        std::count_if(runs.begin(), runs.end(), [](const RunRecord& r) { return r.result == "verified"; }));
}

int soak(const std::string& binary, const std::string& tool, const std::string& dir, int radios, bool plain,
         bool kill) {
    const std::string store = "sqlite:" + dir + "/soak.sqlite";
    write_file(dir + "/plan.dat", plan_image());
    write_file(dir + "/roster.csv", roster(radios));
    if (run_wait(binary,
                 {"fleet", "create", "soak", "--plan", "plan.dat", "--roster", "roster.csv", "--store", store, "-q"},
                 dir) != 0) {
        std::fprintf(stderr, "fleet_units_bench: fleet create failed\n");
        return 1;
    }
    StoreStatus status;
    auto db = Store::open(store, StoreOpenOptions{}, &status);
    if (!db) {
        std::fprintf(stderr, "fleet_units_bench: %s\n", status.message.c_str());
        return 1;
    }
    const std::string cable = dir + "/cable";
    const std::vector<std::string> args =
        plain ? std::vector<std::string>{"program", "plan.dat", "--port", cable, "--repeat", "--store", store}
              : std::vector<std::string>{"program", "--fleet",  "soak",    "--next", "--port",
                                         cable,     "--repeat", "--store", store};
    const pid_t pid = spawn(binary, args, dir);
    std::printf("1. the soak: %d radios one after another on one bench port, --repeat %s,\n"
                "   the simulator's fast timing; the program's resident memory and open descriptors\n\n",
                radios, plain ? "with a data file (no fleet, for comparison)" : "--fleet --next");
    std::printf("%7s %10s %8s %6s\n", "radio", "seconds", "RSS kB", "fds");
    long rss10 = 0, rssMax = 0, rssMin = 1L << 40;
    int fds10 = 0, fdsMax = 0, fdsMin = 1 << 30;
    const double t0 = now_ms();
    int done = 0;
    for (int i = 1; i <= radios; ++i) {
        RadiosimProcess sim(tool, {"--pty"});
        if (sim.path.empty()) {
            std::fprintf(stderr, "fleet_units_bench: no simulator\n");
            break;
        }
        const std::string tmp = cable + ".new";
        ::unlink(tmp.c_str());
        if (::symlink(sim.path.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), cable.c_str()) != 0) break;
        const double start = now_ms();
        while (radios_done(*db, plain) < i && now_ms() - start < 60'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (radios_done(*db, plain) < i) {
            std::fprintf(stderr, "fleet_units_bench: radio %d was not programmed\n", i);
            break;
        }
        const double secs = (now_ms() - start) / 1000.0;
        // The radio goes: the cable leads nowhere, then the radio is ended.
        ::unlink(cable.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        sim.stop();
        const long rss = rss_kb(pid);
        const int fds = open_fds(pid);
        done = i;
        if (i == 10) {
            rss10 = rss;
            fds10 = fds;
        }
        if (i >= 10) {
            rssMax = std::max(rssMax, rss);
            rssMin = std::min(rssMin, rss);
            fdsMax = std::max(fdsMax, fds);
            fdsMin = std::min(fdsMin, fds);
        }
        if (i <= 3 || i % 20 == 0 || i == 10 || i == radios) std::printf("%7d %10.2f %8ld %6d\n", i, secs, rss, fds);
        std::fflush(stdout);
    }
    // SIGTERM ends the bench (no radio is in progress now); a SIGINT may be
    // ignored by a program started in the background.
    ::kill(pid, kill ? SIGKILL : SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
    const double wall = (now_ms() - t0) / 1000.0;
    std::printf("\n%d radios in %.0f s; from the tenth on: RSS %ld..%ld kB (at 10: %ld, growth %+ld kB), "
                "descriptors %d..%d (at 10: %d)\n\n",
                done, wall, rssMin, rssMax, rss10, rssMax - rss10, fdsMin, fdsMax, fds10);
    return done == radios ? 0 : 1;
}

// ------------------------------------------------------------------ 2. eight against one

double fleet_run(const std::string& binary, const std::string& tool, const std::string& dir, int radios,
                 bool realTiming, const std::string& name) {
    const std::string store = "sqlite:" + dir + "/" + name + ".sqlite";
    write_file(dir + "/roster8.csv", roster(8));
    if (run_wait(binary,
                 {"fleet", "create", name, "--plan", "plan.dat", "--roster", "roster8.csv", "--store", store, "-q"},
                 dir) != 0)
        return -1;
    std::vector<std::unique_ptr<RadiosimProcess>> sims;
    std::vector<std::string> args{"program", "--fleet", name, "--next", "--store", store, "-q"};
    for (int i = 0; i < radios; ++i) {
        std::vector<std::string> o{"--pty"};
        if (realTiming) o.insert(o.end(), {"--timing", "real"});
        sims.push_back(std::make_unique<RadiosimProcess>(tool, o));
        if (sims.back()->path.empty()) return -1;
        args.insert(args.end(), {"--port", sims.back()->path});
    }
    const double t0 = now_ms();
    const int exit = run_wait(binary, args, dir);
    const double wall = (now_ms() - t0) / 1000.0;
    return exit == 0 ? wall : -1;
}

int eight_against_one(const std::string& binary, const std::string& tool, const std::string& dir) {
    std::printf("2. program --fleet --next on eight radios at once against one radio\n\n");
    std::printf("%-8s %10s %10s %8s\n", "timing", "1 radio s", "8 radios s", "ratio");
    int status = 0;
    int n = 0;
    for (bool real : {false, true}) {
        const double one = fleet_run(binary, tool, dir, 1, real, "one" + std::to_string(n));
        const double eight = fleet_run(binary, tool, dir, 8, real, "eight" + std::to_string(n));
        ++n;
        if (one <= 0 || eight <= 0) {
            std::printf("%-8s failed\n", real ? "real" : "fast");
            status = 1;
            continue;
        }
        std::printf("%-8s %10.2f %10.2f %8.3f\n", real ? "real" : "fast", one, eight, eight / one);
    }
    std::printf("\n");
    return status;
}

// ------------------------------------------------------------------ 3. the store per radio

int store_per_radio(const std::string& dir) {
    const std::string url = "sqlite:" + dir + "/calls.sqlite";
    const int units = 200;
    StoreStatus s;
    {
        auto store = Store::open(url, StoreOpenOptions{}, &s);
        if (!store) return 1;
        FleetInfo f;
        f.name = "calls";
        f.identityKey = "selcall.ani_code";
        PlanVersion v;
        v.format = "dat";
        v.plan = plan_image();
        std::vector<UnitInfo> list;
        for (int i = 1; i <= units; ++i) {
            UnitInfo u;
            u.name = "UNIT-" + std::to_string(i);
            u.identity = std::to_string(21000 + i);
            u.overrides["selcall.ani_code"] = "\"" + u.identity + "\"";
            list.push_back(u);
        }
        if (!store->create_fleet(f, v, list).ok()) return 1;
    }
    std::string image = plan_image();
    double total = 0, worst = 0;
    for (int i = 1; i <= units; ++i) {
        image[100] = static_cast<char>(i);  // each radio's images differ
        const double t0 = now_ms();
        auto store = Store::open(url, StoreOpenOptions{}, &s);
        FleetInfo f;
        PlanVersion v;
        UnitInfo own, unit;
        Claim claim;
        bool ok = store && store->find_fleet("calls", &f).ok() && store->plan_version("calls", 0, &v).ok();
        ok = ok && store->find_unit_by_identity("calls", "99999", &own).code == StoreCode::NotFound;
        ok = ok && store->claim_unit("calls", "bench", "/dev/ttyUSB0", 300, std::nullopt, &claim).ok();
        std::map<std::string, std::string> values;
        std::string identity;
        ok = ok && store->unit_values("calls", claim.unit, v.version, &values, &identity).ok();
        RunRecord run;
        run.time = "2026-12-26T00:00:00Z";
        run.station = "bench";
        run.port = "/dev/ttyUSB0";
        run.command = "program";
        run.fleet = "calls";
        run.unit = claim.unit;
        run.planVersion = v.version;
        run.result = "verified";
        run.backupImage = image + "b";
        run.sentImage = image;
        run.readBackImage = image;
        bool still = true;
        ok = ok && store->complete_claim(claim, v.version, run, &still).ok();
        const double ms = now_ms() - t0;
        if (!ok) {
            std::fprintf(stderr, "fleet_units_bench: a store call failed at radio %d\n", i);
            return 1;
        }
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("3. the store's calls of one radio (open, fleet, plan, identity, claim, values, complete\n"
                "   with the run and three images) on an SQLite file, %d radios: mean %.2f ms, worst %.2f ms\n",
                units, total / units, worst);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int radios = 200;
    bool plain = false, soakOnly = false, kill = false;
    std::string tool = ZEPRAD_SIMULATOR;
    std::string binary = ZEPRAD_BINARY;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--radios") == 0 && i + 1 < argc) {
            radios = std::max(10, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--plain") == 0) {
            plain = true;
        } else if (std::strcmp(argv[i], "--kill") == 0) {
            kill = true;
        } else if (std::strcmp(argv[i], "--soak") == 0) {
            soakOnly = true;
        } else if (std::strcmp(argv[i], "--simulator") == 0 && i + 1 < argc) {
            tool = argv[++i];
        } else if (std::strcmp(argv[i], "--binary") == 0 && i + 1 < argc) {
            binary = argv[++i];
        } else {
            std::fprintf(stderr, "usage: fleet_units_bench [--radios N] [--plain] [--soak] [--kill] [--simulator PATH] "
                                 "[--binary PATH]\n");
            return 2;
        }
    }
    char dir[] = "/tmp/zeprad-units-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("fleet_units_bench: mkdtemp");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int status = soak(binary, tool, dir, radios, plain, kill);
    if (!soakOnly) {
        status |= eight_against_one(binary, tool, dir);
        status |= store_per_radio(dir);
    }
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "fleet_units_bench: %s was not removed\n", dir);
    return status;
}
