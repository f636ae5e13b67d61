// The built program in a real terminal programs the standalone simulated
// radio over a pseudo-terminal: a data file is loaded, programmed and
// verified, the radio's memory then holds it, and a read run afterwards
// saves a data file identical to the one loaded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using namespace program_test;

const std::string SIMULATOR = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

// zeprad-radiosim serving on a new pseudo-terminal (its path in `path`).
struct Simulator {
    pid_t pid = -1;
    std::string path;
    explicit Simulator(std::vector<std::string> options) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {SIMULATOR};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            execv(SIMULATOR.c_str(), argv.data());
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

// The built program in a detached 80 x 25 tmux pane of its own tmux server.
struct TmuxProgram {
    std::string socket;
    bool ok = false;
    TmuxProgram(const std::string& dir, const std::string& command) {
        socket = "zeprad-program-" + std::to_string(getpid());
        std::string cmd = "tmux -L " + socket + " new-session -d -x 80 -y 25 -c '" + dir +
                          "' \"env TERM=xterm LANG=C.UTF-8 " + command +
                          "; echo EXITED \\$?; sleep 60\" 2>/dev/null";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~TmuxProgram() { std::system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str()); }
    std::string capture() const {
        std::string out;
        FILE* p = popen(("tmux -L " + socket + " capture-pane -p 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }
    // Polls the pane until it shows text (the test's own wait, not the program's).
    bool wait_for(const std::string& text, int timeout_ms = 30000) const {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            if (capture().find(text) != std::string::npos) return true;
            usleep(50'000);
        }
        return false;
    }
    void keys(const std::string& names) const {
        std::system(("tmux -L " + socket + " send-keys " + names).c_str());
    }
};

TEST(ProgramOverPty, BuiltProgramLoadsProgramsVerifiesAndReadsBack) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    Harness h;  // scratch directory
    const RadioRecord source = large_record();
    const auto image = encode_record(source);
    const std::string file(image.begin(), image.end());
    h.write_file("radio.dat", file);
    const std::string memory = h.dir + "/radio.mem";
    Simulator sim({"--model", "V410", "--login", "--memory", memory});
    ASSERT_FALSE(sim.path.empty());

    TmuxProgram program(h.dir, std::string(ZEPRAD_BINARY) + " --com1 " + sim.path);
    ASSERT_TRUE(program.ok);
    ASSERT_TRUE(program.wait_for("press any key")) << program.capture();
    program.keys("x");
    ASSERT_TRUE(program.wait_for("Disk")) << program.capture();
    program.keys("Enter");  // Disk / load a file
    ASSERT_TRUE(program.wait_for("Enter a filename")) << program.capture();
    program.keys("F3");
    program.keys("-l radio.dat");
    program.keys("Enter");
    ASSERT_TRUE(program.wait_for("file has been successfully read")) << program.capture();
    program.keys("Space");
    program.keys("Right p Enter");  // Radio / program radio
    ASSERT_TRUE(program.wait_for("COM PORT #1")) << program.capture();
    program.keys("Enter");
    ASSERT_TRUE(program.wait_for("connect the radio to the PC now")) << program.capture();
    program.keys("Space");
    ASSERT_TRUE(program.wait_for("The data has been successfully written into the radio")) << program.capture();
    program.keys("Space");

    // The radio's memory holds what a radio given the file directly holds.
    SimRadio expected;
    expected.config().model = "V410";
    ASSERT_TRUE(expected.load_record(source));
    SimMemory held;
    std::string error;
    ASSERT_TRUE(held.load_file(memory, &error)) << error;
    EXPECT_EQ(held.entries(), expected.memory().entries());

    program.keys("Right Right Enter");  // Utility / clear/new
    program.keys("Left Left Enter");    // Radio / read radio
    ASSERT_TRUE(program.wait_for("successfully read radio data")) << program.capture();
    program.keys("Space");
    program.keys("Left Down Enter");  // Disk / save a file
    ASSERT_TRUE(program.wait_for("Enter a filename")) << program.capture();
    program.keys("F3");
    program.keys("-l back.dat");
    program.keys("Enter");
    for (int waited = 0; waited < 10000 && !h.file_exists("back.dat"); waited += 50) usleep(50'000);
    program.keys("Left Enter");  // Quit / exit
    ASSERT_TRUE(program.wait_for("EXITED 0")) << program.capture();
    EXPECT_EQ(h.read_file("back.dat"), file);
}

}  // namespace
