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
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/record.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/program.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/serial_posix.h"
#include "radio/sim_radio.h"
#include "radio/verify.h"
#include "screen/headless.h"
#include "shell/app.h"
#include "shell/options.h"

namespace {

constexpr double BYTE_MS = 11.0 * 1000.0 / 4800.0;  // 8N2 at 4800 baud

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
    CountingDevice(std::unique_ptr<SerialDevice> inner, Traffic& traffic)
        : inner_(std::move(inner)), t_(traffic) {}
    DeviceStatus open(const LineParams& p, std::string* r) override { return inner_->open(p, r); }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override {
        if (!t_.inCommand) {
            t_.commands.emplace_back();
            t_.inCommand = true;
        }
        t_.commands.back().sent++;
        if (b == '\r') t_.inCommand = false;
        return inner_->write_byte(b);
    }
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        DeviceStatus st = inner_->read_available(buf, max, got);
        if (!t_.commands.empty()) t_.commands.back().received += *got;
        return st;
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }

private:
    std::unique_ptr<SerialDevice> inner_;
    Traffic& t_;
};

template <size_t N> void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    const size_t n = std::strlen(text) < N - 1 ? std::strlen(text) : N - 1;
    std::memcpy(field, text, n);
}

// The configuration programmed: every channel, group and memory key in use
// (the one the read benchmark reads). Only the groups of type P carry a
// priority channel, as only theirs is programmed and read back.
RadioRecord large_radio() {
    load_defaults();
    RadioRecord r = ReadbackData;
    put(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.channelCount = 100;
    for (int i = 0; i < 100; i++) {
        r.txFreqMHz[i] = (146000 + 125 * i) / 1000.0;
        r.rxFreqMHz[i] = (150000 + 125 * i) / 1000.0;
        r.ctcssTxHz[i] = 67.0;
        r.ctcssRxHz[i] = 88.5;
    }
    r.groupCount = 16;
    for (int g = 0; g < 16; g++) {
        put(r.groupType[g], g % 4 == 3 ? "P" : "A");
        for (int j = 0; j < 16; j++) r.groupMembers[g][j] = static_cast<int16_t>(1 + (g * 6 + j) % 100);
        r.groupDefaultTx[g] = r.groupMembers[g][0];
        r.groupPrioChannel[g] = g % 4 == 3 ? r.groupMembers[g][1] : 1;
    }
    put(r.controlHeadName, "  KEYPAD");
    r.controlHead = 2;
    for (int k = 0; k < 9; k++) {
        put(r.memoryKeys[k].type, k % 3 == 2 ? "S" : k % 3 == 1 ? "G" : "C");
        put(r.memoryKeys[k].number, k % 3 == 2 ? "12345" : "3");
    }
    r.selcallActive = 1;
    r.aniEnabled = 1;
    put(r.aniCode, "1234567");
    put(r.aniPosition, "LTR");
    put(r.rxdecodeCode, "12345");
    put(r.txcallCode, "2345678");
    put(r.emergencyCode, "999");
    put(r.auxcallCode, "55555");
    put(r.fleetPrefix, "1234");
    return r;
}

struct Simulator {
    pid_t pid = -1;
    std::string path;
    Simulator(const std::string& tool, const std::string& memory) {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            execl(tool.c_str(), "zeprad-radiosim", "--pty", "--timing", "real", "--memory",
                  memory.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') path += c;
        ::close(out[0]);
    }
    ~Simulator() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
        }
    }
};

double cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string tool = ZEPRAD_SIMULATOR;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--simulator" && i + 1 < argc) tool = argv[++i];
        else {
            std::fprintf(stderr, "usage: program_bench [--runs N] [--simulator PATH]\n");
            return 2;
        }
    }

    HeadlessBackend screen;
    reset_program_state();
    kit_set_backend(&screen);
    startup_environment();

    const RadioRecord given = large_radio();
    SimRadio radio;
    radio.config().version = "310";
    std::string error;
    char dir[] = "/tmp/zeprad-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("program_bench: mkdtemp");
        return 1;
    }
    // The radio starts as it leaves the factory; every run programs it.
    const std::string memory = std::string(dir) + "/radio.mem";
    if (!radio.memory().save_file(memory, &error)) {
        std::fprintf(stderr, "program_bench: %s\n", error.c_str());
        return 1;
    }
    Simulator sim(tool, memory);
    if (sim.path.empty()) {
        std::fprintf(stderr, "program_bench: the simulator %s did not start\n", tool.c_str());
        return 1;
    }
    program_options().com1 = sim.path;

    std::printf("program and verify a level 3 radio: 100 channels, 16 groups, 9 memory keys, selcall\n");
    std::printf("%4s %10s %10s %7s %8s %6s\n", "run", "wall ms", "floor ms", "ratio", "cpu ms", "cpu %");
    int status = 0;
    for (int run = 1; run <= runs; run++) {
        Traffic traffic;
        set_device_factory([&traffic](int) {
            return std::make_unique<CountingDevice>(
                std::make_unique<PosixSerialDevice>(program_options().com1), traffic);
        });
        RadioData = given;
        int ok = 0;
        const double cpu0 = cpu_ms();
        const auto t0 = std::chrono::steady_clock::now();
        try {
            if (com_open(1, 4, 8, 2, 0, 4800) && probe_radio() == 1) {
                link_start_run();
                ok = write_settings() && write_channels();
                if (ok) {
                    load_defaults();
                    ok = read_radio() && compare_readback();
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "program_bench: the run stopped at a notice: %s\n", e.what());
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double cpu = cpu_ms() - cpu0;
        com_close();
        set_device_factory(nullptr);
        if (!ok) {
            std::fprintf(stderr, "program_bench: run %d: programming or its verification failed\n", run);
            status = 1;
            break;
        }
        // The floor: each byte sent crosses the line and comes back as its
        // echo, the byte pause follows every echo but the last of a command,
        // and the reply streams behind the last echo while the link takes its
        // closing byte and command pauses.
        double floor = 0;
        for (const Traffic::Command& c : traffic.commands) {
            int reply = c.received - c.sent;
            floor += c.sent * 2 * BYTE_MS + (c.sent - 1) * static_cast<double>(BYTE_PAUSE_MS);
            floor += std::max(static_cast<double>(BYTE_PAUSE_MS + COMMAND_PAUSE_MS), reply * BYTE_MS);
        }
        const double wall = std::chrono::duration<double, std::milli>(t1 - t0).count();
        std::printf("%4d %10.1f %10.1f %7.3f %8.1f %6.2f\n", run, wall, floor, wall / floor, cpu,
                    100.0 * cpu / wall);
        if (run == 1) {
            long sent = 0, received = 0;
            for (const Traffic::Command& c : traffic.commands) {
                sent += c.sent;
                received += c.received;
            }
            std::printf("     %zu commands (probe included), %ld bytes sent, %ld bytes received\n",
                        traffic.commands.size(), sent, received);
        }
    }
    kit_set_backend(nullptr);
    std::remove(memory.c_str());
    rmdir(dir);
    return status;
}
