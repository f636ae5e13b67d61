// Benchmark: a full read of a large level "3" radio (100 channels, 16 groups,
// 9 memory keys, selcall active) from the standalone simulated radio with
// real 4800-baud timing over a pseudo-terminal, through the program's own
// serial driver and command exchange.
//
// Prints the wall time, the floor that the line and the link's fixed pauses
// allow, their ratio, and the CPU time as a share of the wall time.
//
//   read_bench [--runs N] [--simulator PATH]
#include <cstdio>
#include <exception>
#include <string>

#include "bench_common.h"
#include "config/record.h"
#include "radio/com.h"
#include "radio/link.h"
#include "shell/radio_menu.h"
#include "ui_services/screen_notifier.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/sim_radio.h"
#include "screen/headless.h"
#include "screen/backend.h"
#include "forms/working.h"

int main(int argc, char** argv) {
    bench::Options options;
    options.tool = ZEPRAD_SIMULATOR;
    if (!bench::parse_options(argc, argv, "read_bench", &options)) return 2;

    HeadlessBackend screen;
    bench::start_program(screen);

    // The radio under test: every channel, group and memory key in use, a
    // priority channel in every group.
    RadioRecord given = bench::large_radio();
    for (int g = 0; g < 16; g++) given.groupPrioChannel[g] = given.groupMembers[g][1];
    SimRadio radio;
    radio.config().version = "310";
    std::string error;
    if (!radio.load_record(given, &error)) {
        std::fprintf(stderr, "read_bench: the radio refuses the configuration: %s\n", error.c_str());
        return 1;
    }
    bench::ServedRadio served("read_bench", options.tool, radio);
    if (!served.ok()) return 1;

    bench::print_header("full read of a level 3 radio: 100 channels, 16 groups, 9 memory keys, selcall");
    int status = 0;
    for (int run = 1; run <= options.runs; run++) {
        load_defaults();
        const int ok = bench::timed_run(run, [] {
            int done = 0;
            RadioLink link([](int port) { return make_interactive_device(port); }, screen_notifier());
            try {
                if (com_open(link, 1) == DeviceStatus::Ok && probe_radio(link) == 1) {
                    link_start_run(link);
                    done = read_radio(link, RadioData, ReadbackData);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "read_bench: the read stopped at a notice: %s\n", e.what());
            }
            return done;
        });
        if (!ok) {
            std::fprintf(stderr, "read_bench: run %d: the read failed\n", run);
            status = 1;
            break;
        }
    }
    kit_set_backend(nullptr);
    return status;
}
