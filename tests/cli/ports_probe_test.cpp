// ports --probe: each free port is asked, within about a second, whether a
// V400 answers, and which one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>

#include "radio/ports.h"
#include "support/radiosim_process.h"

namespace {
// The probes run over pseudo-terminals, so no radio has to be attached. The first test starts the
// simulator anew for each case and gives probe_port the path it reports. The second opens a
// terminal pair with nobody answering, then names a device that does not exist.
const std::string SIMULATOR = ZEPRAD_SIMULATOR;
}

TEST(PortProbe, AV400AnswersWithItsModelAndVersionOthersDoNot) {
    struct Case {
        const char* what;
        std::vector<std::string> radio;  // simulator options; empty name: a line with nobody on it
        bool answered;
        const char* model;
        const char* version;
    };
    // The first row gives no model or version and so relies on the simulator's defaults. In the
    // last two rows noise in one reply is enough: the probe must report no answer and leave both
    // model and version empty.
    const Case cases[] = {
        {"a V460 accepting commands", {"--pty"}, true, "V460", "310"},
        {"a V480 waiting for its login",
         {"--pty", "--model", "V480", "--login", "--version", "207"},
         true,
         "V480",
         "207"},
        {"a radio that does not echo", {"--pty", "--no-echo"}, false, "", ""},
        {"something that echoes garbage", {"--pty", "--wrong-echo"}, false, "", ""},
        {"a radio whose version is noise", {"--pty", "--garble-on", "V"}, false, "", ""},
        {"a radio whose identity is noise", {"--pty", "--garble-on", "I"}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RadiosimProcess sim(SIMULATOR, c.radio);
        ASSERT_FALSE(sim.path.empty());
        // The clock starts once the simulator is up, so its start does not count against the
        // limit.
        const auto t0 = std::chrono::steady_clock::now();
        PortProbe p = probe_port(sim.path);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_EQ(p.answered, c.answered) << p.reason;
        EXPECT_EQ(p.model, c.model);
        EXPECT_EQ(p.version, c.version);
        EXPECT_LT(ms.count(), 2000) << "a probe takes about a second at most";
    }
}

TEST(PortProbe, ALineWithNobodyOnItIsSilentAndAMissingDeviceSaysWhy) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[128];
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    // Both ends stay open during the probe; with the master closed the line would report a hangup
    // instead of staying silent.
    PortProbe quiet = probe_port(name);
    EXPECT_FALSE(quiet.answered);
    EXPECT_EQ(quiet.reason, "silent");
    close(slave);
    close(master);

    PortProbe missing = probe_port("/dev/zeprad-no-such-port");
    EXPECT_FALSE(missing.answered);
    EXPECT_NE(missing.reason.find("zeprad-no-such-port"), std::string::npos) << missing.reason;
}
