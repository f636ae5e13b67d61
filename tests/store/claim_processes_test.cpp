// Two processes claiming from one fleet at once (forked: Linux's), on both
// databases: no unit is taken twice.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "claim_fixture.h"

namespace {

class StoreClaimProcessThreads : public StoreClaimThreads {};

TEST_P(StoreClaimProcessThreads, TwoProcessesNeverTakeOneUnitTwice) {
    int pipes[2][2];
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        pids[p] = ::fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            // The child: its own connection; its names down the pipe. It
            // ends with _exit, so that nothing of the parent (the test
            // server) is torn down by it.
            ::close(pipes[p][0]);
            StoreStatus s;
            StoreOpenOptions o;
            o.busyTimeoutMs = 10000;
            auto store = Store::open(url_, o, &s);
            std::string out, error;
            if (store) {
                for (const std::string& n : claim_all(*store, "process" + std::to_string(p), "/dev/ttyUSB0", &error))
                    out += n + "\n";
            } else {
                error = s.message;
            }
            if (!error.empty()) out += "!" + error + "\n";
            (void)!::write(pipes[p][1], out.data(), out.size());
            store.reset();
            ::_exit(0);
        }
        ::close(pipes[p][1]);
    }
    std::vector<std::string> all;
    for (int p = 0; p < 2; ++p) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipes[p][0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(pipes[p][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pids[p], &status, 0), pids[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        size_t at = 0;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            const std::string line = text.substr(at, nl - at);
            at = nl == std::string::npos ? text.size() : nl + 1;
            EXPECT_NE(line[0], '!') << line;
            if (line[0] != '!') all.push_back(line);
        }
    }
    expect_every_unit_once(all);
}

INSTANTIATE_TEST_SUITE_P(Both, StoreClaimProcessThreads, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
