// Benchmark: the command line's "zeprad program" (programming and its
// read-back verification) of the large level "3" configuration, over a
// local pseudo-terminal and over ser2net on loopback (RFC 2217) with
// ser2net's default accepter and with one that has nodelay, in one run,
// runs alternating, against the standalone simulated radio with real
// 4800-baud timing. Prints each run's wall time, the ratio of each remote
// path's median to the local runs' median, and the time from a byte sent to
// its echo on each path as `zeprad ports --probe` measures it (the
// difference is the network's round trip that every byte pays).
//
//   remote_bench [--runs N] [--simulator PATH]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "radio/ports.h"
#include "radio/sim_radio.h"
#include "support/ser2net_process.h"

namespace {

// Bytes sent in a --log transcript (\xNN and \\ are one byte each).
long bytes_sent(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    long n = 0;
    while (std::getline(f, line)) {
        if (line.size() < 12 || line.compare(9, 2, "->") != 0) continue;
        const std::string text = line.substr(12);
        for (size_t i = 0; i < text.size(); ++i, ++n)
            if (text[i] == '\\' && i + 1 < text.size()) i += text[i + 1] == 'x' ? 3 : 1;
    }
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "remote_bench", &options)) return 2;
    const std::string binary = ZEPRAD_BINARY;

    char dir[] = "/tmp/zeprad-remote-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("remote_bench: mkdtemp");
        return 1;
    }
    const std::string file = std::string(dir) + "/large.dat";
    bench::write_large_data_file(file);

    SimRadio radio;
    radio.config().version = "310";
    int status = 0;
    {
        bench::ServedRadio served("remote_bench", options.tool, radio);
        if (!served.ok()) return 1;
        const std::string local = program_options().com1;
        // ser2net's own default accepter (no nodelay: the server holds a
        // small packet back while one it sent is not acknowledged), and the
        // one with nodelay, both in front of the same radio.
        Ser2netProcess server({{local, true, "9600n81", false}, {local, true, "9600n81", true}});
        if (!server.ok()) {
            std::fprintf(stderr, "remote_bench: %s\n", server.why().c_str());
            return 1;
        }
        const std::vector<std::string> ports = {local, server.address(0), server.address(1)};
        const char* const names[] = {"local", "default", "nodelay"};

        std::vector<double> probe[3];
        for (size_t side = 0; side < 3; side++) {
            // ser2net lets the radio's device go a moment after a connection ends.
            usleep(300 * 1000);
            for (int i = 0; i < 5; i++) probe[side].push_back(probe_port(ports[side]).echoMs);
        }
        const double echo[3] = {median(probe[0]), median(probe[1]), median(probe[2])};
        std::printf("echo of a byte (median of 5 probes): local %.3f ms, over ser2net with its default accepter "
                    "%.3f ms, with nodelay %.3f ms\n",
                    echo[0], echo[1], echo[2]);

        // The bytes a run sends, from the transcript of a first, untimed run.
        const std::string log = std::string(dir) + "/line.log";
        bench::Child counted =
            bench::run_child(binary, {"program", file, "--port", local, "--no-history", "--quiet", "--log", log});
        const long sent = counted.status == 0 ? bytes_sent(log) : 0;
        std::remove(log.c_str());
        std::printf("a run sends %ld bytes, each waiting for its echo: %.1f s of round trips over ser2net\n", sent,
                    sent * (echo[2] - echo[0]) / 1000.0);

        std::printf("zeprad program (and verify), a level 3 radio: 100 channels, 16 groups, 9 memory keys, "
                    "selcall\n");
        std::printf("%4s %12s %14s %14s\n", "run", "local ms", "default ms", "nodelay ms");
        std::vector<double> wall[3];
        for (int run = 1; status == 0 && run <= options.runs; run++) {
            double ms[3] = {0, 0, 0};
            for (size_t side = 0; side < 3; side++) {
                bench::Child c = bench::run_child(binary, {"program", file, "--port", ports[side], "--no-history"});
                if (c.status != 0) {
                    std::fprintf(stderr, "remote_bench: run %d over %s (%s) failed (status %d):\n%s\n", run,
                                 ports[side].c_str(), names[side], c.status, c.err.c_str());
                    status = 1;
                    break;
                }
                ms[side] = c.wallMs;
            }
            if (status) break;
            for (size_t side = 0; side < 3; side++) wall[side].push_back(ms[side]);
            std::printf("%4d %12.1f %14.1f %14.1f\n", run, ms[0], ms[1], ms[2]);
        }
        if (status == 0) {
            const double l = median(wall[0]);
            std::printf("median: local %.1f ms; over ser2net, default accepter %.1f ms (ratio %.3f), "
                        "nodelay %.1f ms (ratio %.3f)\n",
                        l, median(wall[1]), median(wall[1]) / l, median(wall[2]), median(wall[2]) / l);
        }
    }
    std::remove(file.c_str());
    rmdir(dir);
    return status;
}
