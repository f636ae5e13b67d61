// Benchmark: a fleet's radio re-fitted by what changed, the real binary
// against the standalone simulated radio with real 4800-baud timing over a
// pseudo-terminal, on a real SQLite store; for the demo plan and for the
// large level "3" configuration. Each round, in one run of this program,
// after a plan version that changes one field (the Tx timer):
//
//   full    zeprad program --fleet F --unit UNIT-1               (read, program, read-back)
//   refit   zeprad program --fleet F --unit UNIT-1 --changed-only (after the next such version)
//   match   zeprad program --fleet F --unit UNIT-1 --changed-only (the radio holds its unit)
//   read    zeprad read -o held.dat                              (the read alone)
//
// and the ratios refit / full and match / read.
//
//   fleet_refit_bench [--runs N] [--simulator PATH]
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"

namespace {

bool write_file(const std::string& path, const RadioRecord& r) {
    const auto image = encode_record(r);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// One plan's rounds; 0, or 1 after a failure (told).
int rounds(const char* what, RadioRecord plan, const bench::Options& options, const std::string& dir) {
    const std::string binary = ZEPRAD_BINARY;
    const std::string store = "sqlite:" + dir + "/" + what + ".sqlite";
    const std::string planFile = dir + "/plan.dat", held = dir + "/held.dat", roster = dir + "/roster.csv";
    if (!write_file(planFile, plan) || !write_text(roster, "unit,selcall.ani_code\nUNIT-1,21001\n")) return 1;
    SimRadio radio;
    radio.config().version = "310";
    bench::ServedRadio served("fleet_refit_bench", options.tool, radio);
    if (!served.ok()) return 1;
    const std::string port = program_options().com1;
    auto run = [&](const char* step, std::vector<std::string> args, double* ms) {
        args.insert(args.end(), {"--store", store, "--quiet"});
        bench::Child c = bench::run_child(binary, args);
        if (c.status != 0) {
            std::fprintf(stderr, "fleet_refit_bench: %s, %s failed (status %d):\n%s\n", what, step, c.status,
                         c.err.c_str());
            return false;
        }
        if (ms) *ms = c.wallMs;
        return true;
    };
    int timer = plan.txTimerSec;
    // The next plan version: one field changed.
    auto next_version = [&]() {
        plan.txTimerSec = timer = timer == 90 ? 120 : 90;
        return write_file(planFile, plan) && run("update", {"fleet", "update", "depot", "--plan", planFile}, nullptr);
    };
    const std::vector<std::string> unit = {"program", "--fleet", "depot", "--unit", "UNIT-1", "--port", port};
    auto with = [&](std::vector<std::string> a, const char* more) {
        if (more) a.push_back(more);
        return a;
    };
    if (!run("create", {"fleet", "create", "depot", "--plan", planFile, "--roster", roster}, nullptr) ||
        !run("first", unit, nullptr))
        return 1;
    std::printf("%s\n%-4s %10s %10s %10s %10s %10s %10s\n", what, "run", "full ms", "refit ms", "match ms", "read ms",
                "refit/full", "match/read");
    for (int round = 1; round <= options.runs; round++) {
        double ms[4] = {};
        if (!next_version() || !run("full", unit, &ms[0]) || !next_version() ||
            !run("refit", with(unit, "--changed-only"), &ms[1]) ||
            !run("match", with(unit, "--changed-only"), &ms[2]) ||
            !run("read", {"read", "--port", port, "-o", held, "--force", "--no-history"}, &ms[3]))
            return 1;
        std::printf("%-4d %10.0f %10.0f %10.0f %10.0f %10.3f %10.3f\n", round, ms[0], ms[1], ms[2], ms[3],
                    ms[1] / ms[0], ms[2] / ms[3]);
        std::fflush(stdout);
    }
    std::remove(planFile.c_str());
    std::remove(held.c_str());
    std::remove(roster.c_str());
    for (const char* tail : {"", "-wal", "-shm"}) std::remove((dir + "/" + what + ".sqlite" + tail).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "fleet_refit_bench", &options)) return 2;
    char dir[] = "/tmp/zeprad-refit-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("fleet_refit_bench: mkdtemp");
        return 1;
    }
    std::printf("a fleet's radio re-fitted after a one-field plan change, real 4800-baud timing\n");
    RadioRecord demo;
    demo_record(demo);
    RadioRecord large = bench::large_radio();
    large.selcallActive = 1;
    const int status = rounds("demo plan", demo, options, dir) || rounds("large plan", large, options, dir);
    rmdir(dir);
    return status;
}
