// Benchmark: the command line's "zeprad program" of a large level "3"
// configuration (100 channels, 16 groups, 9 memory keys, selcall active),
// the real binary against the standalone simulated radio with real
// 4800-baud timing over a pseudo-terminal, its standard error on a terminal
// of its own so that the progress line is drawn as a technician sees it.
//
// Each run is the whole command: start-up, the load and tests of the file,
// the program run and its read-back verification. Prints the wall time, the
// floor that the line and the link's fixed pauses allow (from the traffic
// of a first, untimed run with --log), their ratio, and the CPU time of the
// program as a share of the wall time.
//
//   cli_program_bench [--runs N] [--simulator PATH]
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "radio/sim_radio.h"

namespace {

// Bytes of a transcript line's text (\xNN and \\ are one byte each).
int byte_count(const std::string& text) {
    int n = 0;
    for (size_t i = 0; i < text.size(); ++i, ++n) {
        if (text[i] != '\\' || i + 1 >= text.size()) continue;
        i += text[i + 1] == 'x' ? 3 : 1;
    }
    return n;
}

// The line's traffic from a --log transcript: every command's bytes sent
// and what came back for it (its echoes and its reply).
bench::Traffic traffic_of(const std::string& path) {
    bench::Traffic t;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        long ms = 0;
        std::string tag;
        in >> ms >> tag;
        std::string text = line.size() >= 12 ? line.substr(12) : std::string();
        if (tag == "->") {
            t.commands.emplace_back();
            t.commands.back().sent = byte_count(text);
        } else if (tag == "<-" && !t.commands.empty()) {
            t.commands.back().received += byte_count(text);
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "cli_program_bench", &options)) return 2;
    const std::string binary = ZEPRAD_BINARY;

    char dir[] = "/tmp/zeprad-cli-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("cli_program_bench: mkdtemp");
        return 1;
    }
    const std::string file = std::string(dir) + "/large.dat";
    const std::string log = std::string(dir) + "/line.log";
    bench::write_large_data_file(file);

    SimRadio radio;
    radio.config().version = "310";
    int status = 0;
    {
        bench::ServedRadio served("cli_program_bench", options.tool, radio);
        if (!served.ok()) return 1;
        const std::string port = program_options().com1;

        // The traffic, once, from the line's transcript.
        bench::Child counted =
            bench::run_child(binary, {"program", file, "--port", port, "--quiet", "--log", log, "--no-history"});
        if (counted.status != 0) {
            std::fprintf(stderr, "cli_program_bench: the counting run failed (status %d):\n%s\n", counted.status,
                         counted.err.c_str());
            status = 1;
        }
        const bench::Traffic traffic = traffic_of(log);

        bench::print_header("zeprad program, a level 3 radio: 100 channels, 16 groups, 9 memory keys, selcall");
        for (int run = 1; status == 0 && run <= options.runs; run++) {
            bench::Child c = bench::run_child(binary, {"program", file, "--port", port, "--no-history"});
            if (c.status != 0) {
                std::fprintf(stderr, "cli_program_bench: run %d failed (status %d):\n%s\n", run, c.status,
                             c.err.c_str());
                status = 1;
                break;
            }
            if (c.err.find("100%") == std::string::npos)
                std::fprintf(stderr, "cli_program_bench: run %d drew no progress line\n", run);
            bench::print_run(run, c.wallMs, c.cpuMs, traffic);
        }
    }
    std::remove(file.c_str());
    std::remove(log.c_str());
    rmdir(dir);
    return status;
}
