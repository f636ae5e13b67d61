/*
 * Sets up and measures radio exchanges over a 4800-baud line, in two ways. Within the process,
 * count_traffic_on_com1() wraps the port named in program_options().com1 in a CountingDevice, and
 * print_run() sets the wall time against a floor worked out from the counted bytes. For a separate
 * binary, run_child() forks it with its standard error on a pseudo-terminal and collects its
 * figures from outside. ServedRadio writes com1 once its simulator is up, so it has to exist
 * before either way uses that port.
 */
#include "bench_common.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "config/layout.h"
#include "forms/working.h"
#include "platform/options.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "shell/app.h"
#include "shell/radio_menu.h"

namespace bench {

namespace {

// One start bit, eight data bits and two stop bits make 11 bits, so a byte takes about 2.29 ms.
constexpr double BYTE_MS = 11.0 * 1000.0 / 4800.0;  // 8N2 at 4800 baud

// Fills the whole field with zeros first, so no old bytes stay behind a shorter text. A text
// longer than N - 1 is cut, which keeps the last byte a terminator.
template <size_t N>
void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    const size_t n = std::strlen(text) < N - 1 ? std::strlen(text) : N - 1;
    std::memcpy(field, text, n);
}

}  // namespace

bool parse_options(int argc, char** argv, const char* name, Options* options) {
    // As the program does (shell/main.cpp): a write to a closed connection fails.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option given last without its value falls through to the usage branch. A count below
        // 1, or text that atoi reads as 0, becomes 1.
        if (a == "--runs" && i + 1 < argc)
            options->runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--simulator" && i + 1 < argc)
            options->tool = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--simulator PATH]\n", name);
            return false;
        }
    }
    return true;
}

void start_program(HeadlessBackend& screen) {
    reset_program_state();
    kit_set_backend(&screen);
    startup_environment();
}

// A command runs from the first byte after a CR up to and including the next CR. The byte is
// counted before the inner device is asked to write it.
DeviceStatus CountingDevice::write_byte(uint8_t b) {
    if (!t_.inCommand) {
        t_.commands.emplace_back();
        t_.inCommand = true;
    }
    t_.commands.back().sent++;
    if (b == '\r') t_.inCommand = false;
    return inner_->write_byte(b);
}

DeviceStatus CountingDevice::read_available(uint8_t* buf, int max, int* got) {
    DeviceStatus st = inner_->read_available(buf, max, got);
    // Bytes are credited to the latest command, even after its CR, since the reply arrives then.
    // Whatever is read before the first write is left uncounted.
    if (!t_.commands.empty()) t_.commands.back().received += *got;
    return st;
}

RadioRecord large_radio() {
    load_defaults();
    RadioRecord r = ReadbackData;
    put(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.channelCount = 100;
    for (int i = 0; i < 100; i++) {
        // Worked in whole kHz, then divided: channel index 41 gives 146000 + 5125 = 151.125 MHz.
        // The 125 kHz spacing is exactly 20 steps of 6.25 kHz.
        r.txFreqMHz[i] = (146000 + 125 * i) / 1000.0;
        r.rxFreqMHz[i] = (150000 + 125 * i) / 1000.0;
        r.ctcssTxHz[i] = 67.0;
        r.ctcssRxHz[i] = 88.5;
    }
    r.groupCount = 16;
    for (int g = 0; g < 16; g++) {
        put(r.groupType[g], g % 4 == 3 ? "P" : "A");
        // Each group takes 16 consecutive channels starting 6 after the previous group's, wrapping
        // past 100 to 1. Group index 15 holds 91 to 100, then 1 to 6, so every channel is in some
        // group.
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

void write_large_data_file(const std::string& path) {
    const auto image = encode_record(large_radio());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// Each early return leaves ok() false, and the destructor still removes whatever was created by
// then.
ServedRadio::ServedRadio(const char* name, const std::string& tool, SimRadio& radio) {
    char dir[] = "/tmp/zeprad-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "%s: mkdtemp: %s\n", name, std::strerror(errno));
        return;
    }
    dir_ = dir;
    memory_ = dir_ + "/radio.mem";
    std::string error;
    if (!radio.memory().save_file(memory_, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return;
    }
    sim_ = std::make_unique<RadiosimProcess>(
        tool, std::vector<std::string>{"--pty", "--timing", "real", "--memory", memory_});
    if (sim_->path.empty()) {
        std::fprintf(stderr, "%s: the simulator %s did not start\n", name, tool.c_str());
        return;
    }
    program_options().com1 = sim_->path;
}

ServedRadio::~ServedRadio() {
    // The simulator goes before its memory file, and the file before the directory, because rmdir
    // removes only an empty one.
    sim_.reset();
    if (!memory_.empty()) std::remove(memory_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

void print_header(const char* title) {
    std::printf("%s\n", title);
    std::printf("%4s %10s %10s %7s %8s %6s\n", "run", "wall ms", "floor ms", "ratio", "cpu ms", "cpu %");
}

// User plus system time of this process with all its threads; child processes such as the
// simulator are not included.
double cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The factory keeps a reference, so `traffic` must live until end_counting(). It ignores the port
// number and reads com1 when a device is made, not here.
void count_traffic_on_com1(Traffic& traffic) {
    set_device_factory([&traffic](int) {
        return std::make_unique<CountingDevice>(make_port_device(program_options().com1), traffic);
    });
}

void end_counting() { set_device_factory(nullptr); }

void print_run(int run, double wall, double cpu, const Traffic& traffic) {
    // The floor: each byte sent crosses the line and comes back as its
    // echo, the byte pause follows every echo but the last of a command,
    // and the reply streams behind the last echo while the link takes its
    // closing byte and command pauses.
    double floor = 0;
    for (const Traffic::Command& c : traffic.commands) {
        // Received bytes include one echo per byte sent. With 5 sent and 25 received the reply is
        // 20 bytes, or about 45.8 ms on the line.
        int reply = c.received - c.sent;
        floor += c.sent * 2 * BYTE_MS + (c.sent - 1) * static_cast<double>(BYTE_PAUSE_MS);
        floor += std::max(static_cast<double>(BYTE_PAUSE_MS + COMMAND_PAUSE_MS), reply * BYTE_MS);
    }
    std::printf("%4d %10.1f %10.1f %7.3f %8.1f %6.2f\n", run, wall, floor, wall / floor, cpu, 100.0 * cpu / wall);
    if (run == 1) {
        long sent = 0, received = 0;
        for (const Traffic::Command& c : traffic.commands) {
            sent += c.sent;
            received += c.received;
        }
        std::printf("     %zu commands (probe included), %ld bytes sent, %ld bytes received\n", traffic.commands.size(),
                    sent, received);
    }
}

Child run_child(const std::string& binary, const std::vector<std::string>& args, int cols, bool samplePrivate) {
    Child c;
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return c;
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must not change from here until execv.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        // A new session takes the child off the bench's controlling terminal, so a Ctrl-C typed
        // there does not reach it.
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        execv(argv[0], argv.data());
        // _exit skips the stdio flush, which would print the parent's buffered output a second
        // time.
        _exit(127);
    }
    // While the parent held the slave open, the drain thread's read would never end with EIO.
    close(slave);
    // Reading has to go on while the child runs: a full terminal buffer would block its writes.
    std::thread drain([&] {
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                c.err.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // EIO: the program has ended and closed its terminal
        }
    });
    // The program's private memory, from its smaps totals twice a second.
    std::atomic<bool> ended{false};
    std::thread sampler([&] {
        const std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
        while (samplePrivate && !ended) {
            std::ifstream in(path);
            std::string line;
            long kb = 0, total = 0;
            while (std::getline(in, line)) {
                // Both labels are 14 characters long, so the number is parsed from just behind the
                // colon.
                if ((line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) &&
                    std::sscanf(line.c_str() + 14, "%ld", &kb) == 1)
                    total += kb;
            }
            c.maxPrivateKb = std::max(c.maxPrivateKb, total);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {}
    ended = true;
    sampler.join();
    c.wallMs = now_ms() - t0;
    drain.join();
    close(master);
    // A child ended by a signal reports as a shell would: SIGKILL (9) gives 137.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    c.maxRssKb = ru.ru_maxrss;
    return c;
}

}  // namespace bench
