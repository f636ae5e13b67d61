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
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "radio/sim_radio.h"

namespace {

struct Child {
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0;
    std::string err;  // what the terminal received
};

// Run the program with args, standard error on a new pseudo-terminal
// (drained meanwhile), standard output discarded.
Child run_program(const std::string& binary, const std::vector<std::string>& args) {
    Child c;
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return c;
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const double t0 = bench::now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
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
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    c.wallMs = bench::now_ms() - t0;
    drain.join();
    close(master);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    c.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    return c;
}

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
    {
        const auto image = encode_record(bench::large_radio());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    SimRadio radio;
    radio.config().version = "310";
    int status = 0;
    {
        bench::ServedRadio served("cli_program_bench", options.tool, radio);
        if (!served.ok()) return 1;
        const std::string port = program_options().com1;

        // The traffic, once, from the line's transcript.
        Child counted = run_program(binary, {"program", file, "--port", port, "--quiet", "--log", log});
        if (counted.status != 0) {
            std::fprintf(stderr, "cli_program_bench: the counting run failed (status %d):\n%s\n", counted.status,
                         counted.err.c_str());
            status = 1;
        }
        const bench::Traffic traffic = traffic_of(log);

        bench::print_header(
            "zeprad program, a level 3 radio: 100 channels, 16 groups, 9 memory keys, selcall");
        for (int run = 1; status == 0 && run <= options.runs; run++) {
            Child c = run_program(binary, {"program", file, "--port", port});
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
