// The settings file through the real binary: where it is looked for, what
// --show-settings reports, command-line options winning over it, and a bad
// file ending the program with status 2 and its line before any screen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/options.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the built zeprad with args and exactly the environment env, standard
// input from /dev/null; killed after 10 seconds (a status of -1).
Result run_zeprad(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<std::string> all{ZEPRAD_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> e = env;
        for (auto& v : e) envp.push_back(v.data());
        envp.push_back(nullptr);
        execve(ZEPRAD_BINARY, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Result r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int st = 0;
    if (open_fds > 0) kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    r.status = open_fds > 0 ? -1 : (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    return r;
}

class SettingsFile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/zeprad-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Writes text as the settings file under config_home; its path.
    std::string write_settings(const std::string& config_home, const std::string& text) {
        fs::create_directories(config_home + "/zeprad");
        const std::string path = config_home + "/zeprad/config.toml";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::vector<std::string> env_xdg() const {
        return {"XDG_CONFIG_HOME=" + dir + "/xdg", "HOME=" + dir + "/home", "TERM=dumb"};
    }
};

TEST_F(SettingsFile, ShowSettingsTellsEachValueAndWhereItCameFrom) {
    const std::string path = write_settings(dir + "/xdg", "# the workshop bench\n"
                                                          "com1 = \"/dev/ttyUSB0\"\n"
                                                          "\n"
                                                          "printer = \"cups:workshop\"\n"
                                                          "port = '/dev/serial/by-id/usb-FTDI-if00'\n"
                                                          "store = 'postgresql://ann:secret@db.shop/zeprad'\n");
    const Result r = run_zeprad({"--show-settings", "--printer", "report.txt"}, env_xdg());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Settings file: " + path +
                         "\n"
                         "com1     /dev/ttyUSB0                   (settings file, line 2)\n"
                         "com2     /dev/ttyS1                     (default)\n"
                         "printer  report.txt                     (command line)\n"
                         "port     /dev/serial/by-id/usb-FTDI-if00 (settings file, line 5)\n"
                         // A store's password is never shown.
                         "store    postgresql://ann:***@db.shop/zeprad (settings file, line 6)\n");
}

TEST_F(SettingsFile, WhereTheFileIsLookedFor) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string expected_path;
    };
    const std::vector<Case> cases = {
        {"xdg_config_home", env_xdg(), dir + "/xdg/zeprad/config.toml"},
        {"home_when_xdg_unset", {"HOME=" + dir + "/home"}, dir + "/home/.config/zeprad/config.toml"},
        {"home_when_xdg_empty",
         {"XDG_CONFIG_HOME=", "HOME=" + dir + "/home"},
         dir + "/home/.config/zeprad/config.toml"},
        // A relative path is invalid by the XDG rule and ignored.
        {"home_when_xdg_relative",
         {"XDG_CONFIG_HOME=relative/xdg", "HOME=" + dir + "/home"},
         dir + "/home/.config/zeprad/config.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result missing = run_zeprad({"--show-settings"}, c.env);
        EXPECT_EQ(missing.status, 0);
        EXPECT_NE(missing.out.find("Settings file: " + c.expected_path + " (not found)\n"), std::string::npos)
            << missing.out;
        EXPECT_NE(missing.out.find("com1     /dev/ttyS0                     (default)"), std::string::npos);
        fs::create_directories(fs::path(c.expected_path).parent_path());
        std::ofstream(c.expected_path) << "com2 = \"/dev/ttyACM0\"\n";
        Result found = run_zeprad({"--show-settings"}, c.env);
        EXPECT_EQ(found.status, 0);
        EXPECT_NE(found.out.find("com2     /dev/ttyACM0                   (settings file, line 1)"), std::string::npos)
            << found.out;
        fs::remove(c.expected_path);
    }
}

// A bad file is refused with its path and line, status 2, before the
// screen opens (nothing on standard output, no wait for a key), with and
// without --show-settings.
TEST_F(SettingsFile, BadFileEndsWithItsLineAndStatusTwo) {
    struct Case {
        const char* name;
        const char* text;
        int line;
        const char* words;
    };
    const Case cases[] = {
        {"unknown_key", "com1 = \"/dev/ttyUSB0\"\nbaud = \"9600\"\n", 2, "unknown setting 'baud'"},
        {"syntax_error", "com1 = \"/dev/ttyUSB0\"\n\nprinter = \n", 3, ""},
        {"unclosed_text", "printer = \"cups\n", 1, ""},
        {"number_value", "\ncom2 = 2\n", 2, "com2 must be a non-empty text"},
        {"empty_text", "port = \"\"\n", 1, "port must be a non-empty text"},
        {"table", "[com1]\npath = \"/dev/ttyS0\"\n", 1, "com1 must be a non-empty text"},
        {"unknown_table", "com1 = \"/dev/ttyS0\"\n[radio]\nmodel = \"V460\"\n", 2, "unknown setting 'radio'"},
        {"station_too_long",
         "com1 = \"/dev/ttyS0\"\nstation = \"0123456789012345678901234567890123456789"
         "0123456789012345678901234\"\n",
         2, "station is longer than 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_settings(dir + "/xdg", c.text);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--show-settings"},
              std::vector<std::string>{"--com1", "/dev/ttyUSB1", "--demo"}}) {
            const Result r = run_zeprad(args, env_xdg());
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.out, "");
            const std::string where = "zeprad: " + path + ":" + std::to_string(c.line) + ": ";
            EXPECT_EQ(r.err.rfind(where, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// A settings file that is no regular file (a FIFO nobody writes to, a
// folder) or is far larger than any settings file is refused at once,
// status 2, without waiting and without reading it into memory.
TEST_F(SettingsFile, NoRegularFileOrAHugeOneIsRefusedAtOnce) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
        const char* words;
    };
    const Case cases[] = {
        {"fifo_without_writer", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"folder", [](const std::string& p) { fs::create_directories(p); }, "not a regular file"},
        {"sparse_64_mb",
         [](const std::string& p) {
             std::ofstream(p) << "com1 = \"/dev/ttyS0\"\n";
             fs::resize_file(p, 64u << 20);
         },
         "larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir + "/xdg/zeprad");
        const std::string path = dir + "/xdg/zeprad/config.toml";
        fs::remove_all(path);
        c.make(path);
        const Result r = run_zeprad({"--show-settings"}, env_xdg());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zeprad: " + path + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        fs::remove_all(path);
    }
}

TEST_F(SettingsFile, HelpAndVersionDoNotNeedAGoodFile) {
    write_settings(dir + "/xdg", "nonsense\n");
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const Result r = run_zeprad({option}, env_xdg());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// In the interactive program the file's values become the program's ports
// and printer, except where the command line gives its own.
TEST(SettingsInForce, FileValuesReachTheProgramAndTheCommandLineWins) {
    Harness h;
    fs::create_directories(h.dir + "/config/zeprad");
    std::ofstream(h.dir + "/config/zeprad/config.toml")
        << "com1 = \"/dev/ttyUSB7\"\ncom2 = \"/dev/ttyUSB8\"\nprinter = \"cups:bench\"\n";
    const std::string harness_com2 = program_options().com2;
    h.key('x').key(KEY_ESC_CODE).key(KEY_ENTER_CODE);
    EXPECT_EQ(h.run({"--com2", "/dev/ttyACM3"}), 0);
    EXPECT_EQ(program_options().com1, "/dev/ttyUSB7");
    EXPECT_EQ(program_options().com2, "/dev/ttyACM3");
    EXPECT_EQ(program_options().printer, "cups:bench");
    EXPECT_NE(harness_com2, "/dev/ttyUSB8");
}

}  // namespace
