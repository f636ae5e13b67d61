// Benchmark: programming only what differs against a full program, the real
// binary against the standalone simulated radio with real 4800-baud timing
// over a pseudo-terminal, on the large level "3" configuration (100
// channels, 16 groups, 9 memory keys, selcall active). Each round, in one
// run of this program:
//
//   full       zeprad program large.dat              (program and its read-back)
//   one        zeprad program one.dat --changed-only (one channel differs)
//   none       zeprad program one.dat --changed-only (nothing differs)
//   read       zeprad read -o held.dat               (the read alone)
//
// and the ratios one / full and none / read.
//
//   changed_only_bench [--runs N] [--simulator PATH]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "radio/sim_radio.h"

namespace {

bool write_file(const std::string& path, const RadioRecord& r) {
    const auto image = encode_record(r);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "changed_only_bench", &options)) return 2;
    const std::string binary = ZEPRAD_BINARY;

    char dir[] = "/tmp/zeprad-changed-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("changed_only_bench: mkdtemp");
        return 1;
    }
    const std::string large = std::string(dir) + "/large.dat";
    const std::string one = std::string(dir) + "/one.dat";
    const std::string held = std::string(dir) + "/held.dat";
    RadioRecord r = bench::large_radio();
    bool ok = write_file(large, r);
    r.txFreqMHz[41] = (146000 + 125 * 41 + 12.5) / 1000.0;  // two synthesiser steps up
    ok = ok && write_file(one, r);
    if (!ok) {
        std::fprintf(stderr, "changed_only_bench: the files could not be written in %s\n", dir);
        return 1;
    }

    SimRadio radio;
    radio.config().version = "310";
    int status = 0;
    {
        bench::ServedRadio served("changed_only_bench", options.tool, radio);
        if (!served.ok()) return 1;
        const std::string port = program_options().com1;
        struct Step {
            const char* name;
            std::vector<std::string> args;
        };
        const Step steps[] = {
            {"full", {"program", large, "--port", port, "--no-history", "--quiet"}},
            {"one", {"program", one, "--port", port, "--changed-only", "--no-history", "--quiet"}},
            {"none", {"program", one, "--port", port, "--changed-only", "--no-history", "--quiet"}},
            {"read", {"read", "--port", port, "-o", held, "--force", "--no-history", "--quiet"}},
        };
        std::printf("changed-only programming, a level 3 radio: 100 channels, 16 groups, 9 memory "
                    "keys, selcall\n");
        std::printf("%-4s %10s %10s %10s %10s %10s %10s\n", "run", "full ms", "one ms", "none ms", "read ms",
                    "one/full", "none/read");
        for (int run = 1; status == 0 && run <= options.runs; run++) {
            double ms[4] = {};
            for (int s = 0; s < 4; s++) {
                bench::Child c = bench::run_child(binary, steps[s].args);
                if (c.status != 0) {
                    std::fprintf(stderr, "changed_only_bench: run %d, %s failed (status %d):\n%s\n", run, steps[s].name,
                                 c.status, c.err.c_str());
                    status = 1;
                    break;
                }
                ms[s] = c.wallMs;
            }
            if (status != 0) break;
            std::printf("%-4d %10.0f %10.0f %10.0f %10.0f %10.3f %10.3f\n", run, ms[0], ms[1], ms[2], ms[3],
                        ms[1] / ms[0], ms[2] / ms[3]);
            std::fflush(stdout);
        }
    }
    std::remove(large.c_str());
    std::remove(one.c_str());
    std::remove(held.c_str());
    rmdir(dir);
    return status;
}
