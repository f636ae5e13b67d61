// The XDG folders: a relative XDG_CONFIG_HOME or XDG_STATE_HOME is invalid
// by the XDG rule and ignored, for the settings file and the history alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/history.h"
#include "cli_run.h"
#include "platform/settings.h"

namespace {

// Sets the variables for the test's length and puts back what was there.
class Environment {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
        ::setenv(name, value, 1);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                ::setenv(it->name, it->value.c_str(), 1);
            else
                ::unsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved_;
};

TEST(XdgPaths, RelativeFoldersAreIgnoredAbsoluteOnesUsed) {
    struct Case {
        const char* config;
        const char* state;
        std::string settings, history;
    };
    const Case cases[] = {
        {"/etc/xdg-config", "/var/xdg-state", "/etc/xdg-config/zeprad/config.toml",
         "/var/xdg-state/zeprad/history.jsonl"},
        {"relative/config", "relative/state", "/home/tech/.config/zeprad/config.toml",
         "/home/tech/.local/state/zeprad/history.jsonl"},
        {"", "", "/home/tech/.config/zeprad/config.toml", "/home/tech/.local/state/zeprad/history.jsonl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.state);
        Environment env;
        env.set("HOME", "/home/tech");
        env.set("XDG_CONFIG_HOME", c.config);
        env.set("XDG_STATE_HOME", c.state);
        EXPECT_EQ(settings_file_path(), c.settings);
        EXPECT_EQ(history_path(), c.history);
    }
}

// One command reads the settings file once: the port and the store come
// from that one reading, whatever happens to the file meanwhile.
TEST(XdgPaths, OneCommandReadsTheSettingsFileOnce) {
    ScratchDir config;
    ::mkdir(config.file("zeprad").c_str(), 0755);
    config.write("zeprad/config.toml", "port = \"/dev/ttyUSB1\"\nstore = \"sqlite:/srv/runs.sqlite\"\n");
    Environment env;
    env.set("XDG_CONFIG_HOME", config.path.c_str());
    CliRequest request;
    request.command = "verify";
    std::string error;
    ASSERT_EQ(cli_default_port(&request, &error), -1) << error;
    EXPECT_EQ(request.ports, std::vector<std::string>{"/dev/ttyUSB1"});
    config.write("zeprad/config.toml", "port = [not a text\n");
    const CliRequest copy = request;  // a fleet's port works on a copy
    std::string url;
    ASSERT_TRUE(store_url_for(copy, &url, &error)) << error;
    EXPECT_EQ(url, "sqlite:/srv/runs.sqlite");

    CliRequest next;  // the next command reads the file as it is now
    next.command = "verify";
    EXPECT_EQ(cli_default_port(&next, &error), 2);
    EXPECT_NE(error.find("config.toml:1"), std::string::npos) << error;
}

}  // namespace
