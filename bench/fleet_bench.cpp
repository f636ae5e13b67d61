// Benchmark: the command line's "zeprad program" of the large level "3"
// configuration (100 channels, 16 groups, 9 memory keys, selcall active) on
// 1, 4 and 8 simulated radios at once, each a zeprad-radiosim with real
// 4800-baud timing on a pseudo-terminal of its own, the program's standard
// error on a terminal (the board of ports is drawn as a technician sees it).
//
// For each fleet size: the wall time of the whole command, its ratio to the
// time of one radio, the program's CPU time as a share of one core per
// radio, and its largest resident memory (all of it, and the program's own
// pages without the shared library pages it maps). The goals: 8 radios in at most
// 1.10 x the time of one, at most 2 % of a core per radio, at most 10 MB
// plus 1 MB per radio.
//
//   fleet_bench [--runs N] [--simulator PATH]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "support/radiosim_process.h"

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    options.runs = 1;
    if (!bench::parse_options(argc, argv, "fleet_bench", &options)) return 2;
    const std::string binary = ZEPRAD_BINARY;

    char dir[] = "/tmp/zeprad-fleet-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("fleet_bench: mkdtemp");
        return 1;
    }
    const std::string file = std::string(dir) + "/large.dat";
    bench::write_large_data_file(file);

    std::printf("zeprad program on several radios at once, a level 3 radio: 100 channels, 16 groups,\n"
                "9 memory keys, selcall; real 4800-baud timing on pseudo-terminals\n\n");
    int status = 0;
    double oneWall = 0;
    // The program's own footprint, with no radio: its libraries, the load
    // and tests of the file.
    {
        bench::Child base = bench::run_child(binary, {"validate", file}, 100, true);
        std::printf("the program alone (validate the file): RSS %.1f MB\n\n", base.maxRssKb / 1024.0);
    }
    std::printf("%-4s %-7s %10s %9s %12s %15s %10s %12s %10s\n", "run", "radios", "wall s", "ratio", "CPU ms",
                "CPU/radio %", "RSS MB", "private MB", "RSS goal");
    for (int run = 1; status == 0 && run <= options.runs; ++run) {
        for (int n : {1, 4, 8}) {
            std::vector<std::unique_ptr<RadiosimProcess>> sims;
            std::vector<std::string> args = {"program", file, "--no-history"};
            for (int i = 0; i < n; ++i) {
                sims.push_back(std::make_unique<RadiosimProcess>(
                    options.tool, std::vector<std::string>{"--pty", "--timing", "real", "--version", "310"}));
                if (sims.back()->path.empty()) {
                    std::fprintf(stderr, "fleet_bench: the simulator did not start\n");
                    status = 1;
                    break;
                }
                args.insert(args.end(), {"--port", sims.back()->path});
            }
            if (status) break;
            bench::Child c = bench::run_child(binary, args, 100, true);
            if (c.status != 0) {
                std::fprintf(stderr, "fleet_bench: %d radios failed (status %d):\n%s\n", n, c.status, c.err.c_str());
                status = 1;
                break;
            }
            if (n == 1) oneWall = c.wallMs;
            const double ratio = oneWall > 0 ? c.wallMs / oneWall : 0;
            const double cpuShare = c.cpuMs / c.wallMs * 100.0 / n;
            const double rssMb = c.maxRssKb / 1024.0;
            std::printf("%-4d %-7d %10.2f %9.3f %12.1f %15.3f %10.1f %12.1f %10d%s\n", run, n, c.wallMs / 1000.0, ratio,
                        c.cpuMs, cpuShare, rssMb, c.maxPrivateKb / 1024.0, 10 + n,
                        (ratio > 1.10 || cpuShare > 2.0 || rssMb > 10.0 + n) ? "  over a goal" : "");
            std::fflush(stdout);
        }
    }
    std::remove(file.c_str());
    rmdir(dir);
    return status;
}
