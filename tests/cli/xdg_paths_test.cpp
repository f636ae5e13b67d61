// The XDG folders: a relative XDG_CONFIG_HOME or XDG_STATE_HOME is invalid
// by the XDG rule and ignored, for the settings file and the history alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/history.h"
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

}  // namespace
