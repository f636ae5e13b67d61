// Benchmark: programming a large level "3" radio (100 channels, 16 groups,
// 9 memory keys, selcall active) and verifying it by reading it back, as a
// program run does, against the standalone simulated radio with real
// 4800-baud timing over a pseudo-terminal, through the program's own serial
// driver and command exchange.
//
// Prints the wall time, the floor that the line and the link's fixed pauses
// allow, their ratio, and the CPU time as a share of the wall time.
//
//   program_bench [--runs N] [--simulator PATH]
#include <cstdio>
#include <exception>
#include <string>

#include "bench_common.h"
#include "config/record.h"
#include "radio/com.h"
#include "radio/link.h"
#include "shell/radio_menu.h"
#include "ui_services/screen_notifier.h"
#include "radio/program.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/sim_radio.h"
#include "radio/verify.h"
#include "screen/headless.h"
#include "screen/backend.h"
#include "forms/working.h"

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "program_bench", &options)) return 2;

    HeadlessBackend screen;
    bench::start_program(screen);

    // The configuration programmed (the one the read benchmark reads).
    const RadioRecord given = bench::large_radio();
    SimRadio radio;
    radio.config().version = "310";
    // The radio starts as it leaves the factory; every run programs it.
    bench::ServedRadio served("program_bench", options.tool, radio);
    if (!served.ok()) return 1;

    bench::print_header("program and verify a level 3 radio: 100 channels, 16 groups, 9 memory keys, selcall");
    int status = 0;
    for (int run = 1; run <= options.runs; run++) {
        RadioData = given;
        const int ok = bench::timed_run(run, [] {
            int done = 0;
            RadioLink link([](int port) { return make_interactive_device(port); }, screen_notifier());
            try {
                if (com_open(link, 1) == DeviceStatus::Ok && probe_radio(link) == 1) {
                    link_start_run(link);
                    done = write_everything(link, RadioData);
                    if (done) {
                        load_defaults();
                        done = read_radio(link, RadioData, ReadbackData) &&
                               (compare_readback(RadioData, ReadbackData).empty() ? 1 : 0);
                    }
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "program_bench: the run stopped at a notice: %s\n", e.what());
            }
            return done;
        });
        if (!ok) {
            std::fprintf(stderr, "program_bench: run %d: programming or its verification failed\n", run);
            status = 1;
            break;
        }
    }
    kit_set_backend(nullptr);
    return status;
}
