// What the serial benchmarks share: the large level "3" configuration, the
// simulated radio served with real 4800-baud timing on a pseudo-terminal, the
// real serial device with its traffic counted, and the report of a run (wall
// time, the floor that the line and the link's fixed pauses allow, their
// ratio, the CPU time as a share of the wall time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/record.h"
#include "radio/serial_device.h"
#include "radio/sim_radio.h"
#include "screen/headless.h"
#include "support/radiosim_process.h"

namespace bench {

// The command line: [--runs N] [--simulator PATH]. False (the usage printed)
// on anything else.
struct Options {
    int runs = 3;
    std::string tool;
};
bool parse_options(int argc, char** argv, const char* name, Options* options);

// The program started headless on `screen`, as far as its menu.
void start_program(HeadlessBackend& screen);

// The line as the program used it: every command's bytes sent and received.
struct Traffic {
    struct Command {
        int sent = 0;      // bytes written (the CR included)
        int received = 0;  // bytes read back (echoes and reply)
    };
    std::vector<Command> commands;
    bool inCommand = false;
};

// The real device, counting what crosses it.
class CountingDevice : public SerialDevice {
public:
    CountingDevice(std::unique_ptr<SerialDevice> inner, Traffic& traffic) : inner_(std::move(inner)), t_(traffic) {}
    DeviceStatus open(const LineParams& p, std::string* r) override { return inner_->open(p, r); }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override;
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }

private:
    std::unique_ptr<SerialDevice> inner_;
    Traffic& t_;
};

// The configuration: every channel, group and memory key in use, selcall
// active. Only the groups of type P carry a priority channel.
RadioRecord large_radio();

// large_radio() as a data file at `path`.
void write_large_data_file(const std::string& path);

// `radio`'s memory in a scratch file, served by the simulator `tool` with
// real timing on a pseudo-terminal; COM1 is set to it. The simulator is
// ended and the scratch files removed when the object goes.
class ServedRadio {
public:
    ServedRadio(const char* name, const std::string& tool, SimRadio& radio);
    ~ServedRadio();
    ServedRadio(const ServedRadio&) = delete;
    ServedRadio& operator=(const ServedRadio&) = delete;
    bool ok() const { return sim_ && !sim_->path.empty(); }

private:
    std::string dir_;
    std::string memory_;
    std::unique_ptr<RadiosimProcess> sim_;
};

// The table's title and column heads.
void print_header(const char* title);

// One timed run of `body` (an exchange over COM1, the port opened and the
// radio probed by it) through the real serial driver with its traffic
// counted; the port is closed afterwards. When body succeeds, prints the
// run's line and, for the first run, the traffic totals. Returns body's result.
template <class Body>
int timed_run(int run, Body&& body);

// ---------------------------------------------------------------- internals

double cpu_ms();
double now_ms();
void count_traffic_on_com1(Traffic& traffic);
void end_counting();
void print_run(int run, double wall, double cpu, const Traffic& traffic);

template <class Body>
int timed_run(int run, Body&& body) {
    Traffic traffic;
    count_traffic_on_com1(traffic);
    const double cpu0 = cpu_ms();
    const double t0 = now_ms();
    const int ok = body();
    const double t1 = now_ms();
    const double cpu = cpu_ms() - cpu0;
    end_counting();
    if (ok) print_run(run, t1 - t0, cpu, traffic);
    return ok;
}

// A run of the real program as a child process: its standard error on a
// pseudo-terminal of cols x 25 (drained meanwhile), standard output
// discarded; the wall and CPU time, its largest resident memory, and, when
// sampled, the largest of its own pages (without shared library pages),
// read from its smaps totals twice a second.
struct Child {
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0;
    long maxRssKb = 0;
    long maxPrivateKb = 0;
    std::string err;  // what the terminal received
};
Child run_child(const std::string& binary, const std::vector<std::string>& args, int cols = 80,
                bool samplePrivate = false);

}  // namespace bench
