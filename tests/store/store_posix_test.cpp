// The store where it meets what only Linux has: links another user plants
// in a shared folder, programs forked to open one store at once, the XDG
// state folder, and the names of its ports.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "radio/port_address.h"
#include "store/store.h"
#include "store_fixture.h"

// In a folder like /tmp (sticky, writable by all), a link that another
// user made as the store, or as a file SQLite keeps beside it, is not
// followed: the file it names stays as it was.
TEST(StoreFaults, ALinkAnotherUserPlantedIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    StoreFixture fixture;
    const std::string shared = fixture.dir() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(fixture.dir().c_str(), 0755), 0);
    const std::string victim = fixture.dir() + "/victim";
    { std::ofstream(victim) << "precious"; }
    auto plant = [&](const std::string& link) {
        return std::system(("runuser -u nobody -- ln -s '" + victim + "' '" + link + "' 2>/dev/null").c_str()) == 0;
    };
    if (!plant(shared + "/st.sqlite")) GTEST_SKIP() << "the user nobody cannot make a link here";
    {
        StoreStatus mine;
        ASSERT_TRUE(Store::open("sqlite:" + shared + "/two.sqlite", {}, &mine)) << mine.message;
    }
    ASSERT_TRUE(plant(shared + "/two.sqlite-wal"));
    for (const std::string& name : {std::string("st.sqlite"), std::string("two.sqlite")}) {
        StoreStatus s;
        EXPECT_FALSE(Store::open("sqlite:" + shared + "/" + name, {}, &s)) << name;
        EXPECT_EQ(s.code, StoreCode::CannotOpen) << s.message;
        EXPECT_NE(s.message.find("is a link another user made in a shared folder"), std::string::npos) << s.message;
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    // A link of one's own is followed, as for every output.
    const std::string own = fixture.dir() + "/own.sqlite";
    StoreStatus s;
    ASSERT_TRUE(Store::open("sqlite:" + own, {}, &s)) << s.message;
    ASSERT_EQ(::symlink(own.c_str(), (shared + "/own.sqlite").c_str()), 0);
    EXPECT_TRUE(Store::open("sqlite:" + shared + "/own.sqlite", {}, &s)) << s.message;
}

// Programs that open one new store at the same moment (several `fleet
// list` or `store migrate` at once): every one of them opens it.
TEST(StoreOpenThreads, ProgramsOpeningANewStoreAtOnceAllOpenIt) {
    StoreFixture fixture;
    constexpr int PROGRAMS = 8;
    for (int round = 0; round < 4; ++round) {
        const std::string url = "sqlite:" + fixture.dir() + "/new" + std::to_string(round) + ".sqlite";
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < PROGRAMS; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                (void)!::read(gate[0], &c, 1);  // all at once, when the gate opens
                StoreStatus s;
                auto st = Store::open(url, {}, &s);
                if (!st) std::fprintf(stderr, "%s\n", s.message.c_str());
                std::_Exit(st ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

TEST(StoreUrl, TheDefaultIsInTheStateFolder) {
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(default_store_url(), "sqlite:/srv/state/zeprad/zeprad.sqlite");
    setenv("XDG_STATE_HOME", "relative/state", 1);  // relative: ignored
    EXPECT_NE(default_store_url().find("/.local/state/zeprad/zeprad.sqlite"), std::string::npos);
    EXPECT_EQ(store_url_in_force("sqlite:/a", "sqlite:/b"), "sqlite:/a");
    EXPECT_EQ(store_url_in_force("", "sqlite:/b"), "sqlite:/b");
    if (old)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

// A run is found by its port's name as the port's files are named: the
// store's port_name and the port's own stem give one name for every kind
// of address (a device, its by-id link, a line on another computer, an
// address that is none).
TEST(StoreUrl, APortsNameIsTheNameOfItsFiles) {
    const char* addresses[] = {
        "/dev/ttyUSB0",          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
        "/dev/ttyS1/",           "ttyACM0",
        "rfc2217://bench2:4001", "RFC2217://Bench2:4001/",
        "tcp://10.0.0.7:04001",  "tcp://[fe80::1]:4001",
        "tcp://[fe80::1]4001",   "tcp://bench2",
        "tcp://bench 2:4001",    "tcp://bench2:99999",
        "telnet://bench2:23",    "",
    };
    for (const char* a : addresses) EXPECT_EQ(port_name(a), PortAddress::parse(a).stem()) << a;
}
