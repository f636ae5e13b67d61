// Runs under small resource limits (set in the child before it starts, as
// `ulimit` does): few file descriptors, little address space. A run never
// aborts; every radio is either served whole or refused before anything is
// sent to it, with the system's reason; what the others do goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "support/radiosim_process.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif
#ifndef UNDER_SANITIZER
#define UNDER_SANITIZER 0
#endif

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

struct Limited {
    int status = -1;  // exit status, 128 + signal when one ended it
    std::string out, err;
};

// zeprad with args in dir, under the limit `resource` = value.
Limited run_limited(const std::vector<std::string>& args, const std::string& dir, int resource, rlim_t value,
                    const std::string& state, const std::string& config = "") {
    Limited r;
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, 0);
            ::close(null);
        }
        // Nothing else is left open for the program.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (!config.empty()) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        rlimit lim{value, value};
        if (::setrlimit(resource, &lim) != 0) ::_exit(125);
        std::vector<std::string> all = {ZEPRAD_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ZEPRAD_BINARY, argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    auto slurp = [](const std::string& p) {
        std::string s;
        if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

struct LimitCase {
    const char* what;
    int resource;
    rlim_t value;
    int ports;
    const char* reason;  // what a refused radio is told
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class ResourceLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ResourceLimits, NoAbortAndEveryRadioServedWholeOrRefusedBeforeItStarts) {
    const LimitCase& c = GetParam();
    // A sanitizer's runtime needs descriptors and far more address space
    // of its own: the limits would try the runtime, not the program.
    if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer build";
    ScratchDir dir, state, memories;
    CliRun demo = run_cli({"read", "--demo", "-o", "fleet.dat", "--no-history"}, {.dir = dir.path});
    ASSERT_EQ(demo.exit, 0) << demo.err;
    std::vector<std::unique_ptr<RadiosimProcess>> radios;
    std::vector<std::string> args = {"program", "fleet.dat", "--json"};
    for (int i = 0; i < c.ports; ++i) {
        radios.push_back(std::make_unique<RadiosimProcess>(
            SIMULATOR, std::vector<std::string>{"--pty", "--memory", memories.file("radio" + std::to_string(i))}));
        ASSERT_FALSE(radios.back()->path.empty());
        args.insert(args.end(), {"--port", radios.back()->path});
    }
    Limited run = run_limited(args, dir.path, c.resource, c.value, state.path);
    if (run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
        GTEST_SKIP() << "the program cannot even be loaded under this limit here";
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err;
    EXPECT_EQ(run.err.find("FATAL"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << run.out << run.err;
    if (c.ports == 1) {
        // One port: the run's own object.
        if (j.value("ok", false)) return;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(memories.exists("radio0")) << "refused, yet programmed";
        return;
    }
    ASSERT_EQ(j["radios"].size(), static_cast<size_t>(c.ports)) << run.out;
    for (int i = 0; i < c.ports; ++i) {
        const nlohmann::json* r = nullptr;
        for (const auto& e : j["radios"])
            if (e.value("port", "") == radios[static_cast<size_t>(i)]->path) r = &e;
        ASSERT_NE(r, nullptr) << run.out;
        const std::string result = r->value("result", "");
        if (result == "verified") continue;
        EXPECT_EQ(result, "failed") << r->dump();
        EXPECT_NE(r->value("reason", "").find(c.reason), std::string::npos) << r->dump();
        EXPECT_FALSE(memories.exists("radio" + std::to_string(i))) << "refused, yet programmed: " << r->dump();
    }
}

// ports --probe asks every remote line of the settings file on a thread of
// its own; with no thread to spare it asks them in turn, and ends as usual.
TEST(ResourceLimitsProbe, RemoteLinesWithoutAThreadAreAskedInTurn) {
    if (UNDER_SANITIZER) GTEST_SKIP() << "a sanitizer build";
    ScratchDir dir, state, config;
    ASSERT_EQ(::mkdir(config.file("zeprad").c_str(), 0700), 0);
    std::string list;
    for (int i = 0; i < 8; ++i)
        list += std::string(i ? ", " : "") + "\"tcp://127.0.0.1:" + std::to_string(1 + i) + "\"";
    config.write("zeprad/config.toml", "remote_ports = [" + list + "]\n");
    Limited run = run_limited({"ports", "--probe", "--json"}, dir.path, RLIMIT_AS, 32u << 20, state.path, config.path);
    if (run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos)
        GTEST_SKIP() << "the program cannot even be loaded under this limit here";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    nlohmann::json j = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << run.out << run.err;
    int remote = 0;
    for (const auto& p : j["ports"])
        if (p.value("remote", false)) {
            remote++;
            EXPECT_NE(p.value("reason", "").find("connection refused"), std::string::npos) << p.dump();
        }
    EXPECT_EQ(remote, 8) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ResourceLimits,
    // The store holds three descriptors from the start (its database, the
    // write-ahead log and its index): the four-port edges are three above
    // where they were when the history was a file opened per line.
    ::testing::Values(
        LimitCase{"ten descriptors, four ports", RLIMIT_NOFILE, 10, 4, "Too many open files"},
        LimitCase{"twelve descriptors, four ports", RLIMIT_NOFILE, 12, 4, "Too many open files"},
        LimitCase{"fifteen descriptors, four ports", RLIMIT_NOFILE, 15, 4, "Too many open files"},
        LimitCase{"four descriptors, one port", RLIMIT_NOFILE, 4, 1, "Too many open files"},
        LimitCase{"six descriptors, one port", RLIMIT_NOFILE, 6, 1, "Too many open files"},
        LimitCase{"32 MB of address space, four ports", RLIMIT_AS, 32u << 20, 4, "Resource temporarily unavailable"},
        LimitCase{"40 MB of address space, four ports", RLIMIT_AS, 40u << 20, 4, "Resource temporarily unavailable"}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ' || ch == ',') ch = '_';
        return n;
    });

}  // namespace
