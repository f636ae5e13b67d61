// The built program in a real terminal programs the standalone simulated
// radio over a pseudo-terminal: a data file is loaded, programmed and
// verified, the radio's memory then holds it, and a read run afterwards
// saves a data file identical to the one loaded.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_link.h"
#include "program_fixture.h"
#include "support/radiosim_process.h"
#include "support/tmux_session.h"

namespace {

using namespace program_test;

const std::string SIMULATOR = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";

// The test's own wait for the pane (not the program's): room for a whole programming run
// at 4800 baud.
constexpr int WAIT_MS = 30000;

TEST(ProgramOverPty, BuiltProgramLoadsProgramsVerifiesAndReadsBack) {
    REQUIRE_TMUX();
    Harness h;  // scratch directory
    const RadioRecord source = large_record();
    const auto image = encode_record(source);
    const std::string file(image.begin(), image.end());
    h.write_file("radio.dat", file);
    const std::string memory = h.dir + "/radio.mem";
    RadiosimProcess sim(SIMULATOR, {"--model", "V410", "--login", "--memory", memory});
    ASSERT_FALSE(sim.path.empty());

    TmuxSession program(80, 25, {ZEPRAD_BINARY, "--com1", sim.path}, h.dir, "xterm");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.wait_for("press any key", WAIT_MS)) << program.capture();
    program.send({"x"});
    ASSERT_TRUE(program.wait_for("Disk", WAIT_MS)) << program.capture();
    program.send({"Enter"});  // Disk / load a file
    ASSERT_TRUE(program.wait_for("Enter a filename", WAIT_MS)) << program.capture();
    program.send({"F3"});
    program.send({"-l", "radio.dat"});
    program.send({"Enter"});
    ASSERT_TRUE(program.wait_for("file has been successfully read", WAIT_MS)) << program.capture();
    program.send({"Space"});
    program.send({"Right", "p", "Enter"});  // Radio / program radio
    ASSERT_TRUE(program.wait_for("COM PORT #1", WAIT_MS)) << program.capture();
    program.send({"Enter"});
    ASSERT_TRUE(program.wait_for("connect the radio to the PC now", WAIT_MS)) << program.capture();
    program.send({"Space"});
    ASSERT_TRUE(program.wait_for("The data has been successfully written into the radio", WAIT_MS))
        << program.capture();
    program.send({"Space"});

    // The radio's memory holds what a radio given the file directly holds.
    SimRadio expected;
    expected.config().model = "V410";
    ASSERT_TRUE(expected.load_record(source));
    SimMemory held;
    std::string error;
    ASSERT_TRUE(held.load_file(memory, &error)) << error;
    EXPECT_EQ(held.entries(), expected.memory().entries());

    program.send({"Right", "Right", "Enter"});  // Utility / clear/new
    program.send({"Left", "Left", "Enter"});    // Radio / read radio
    ASSERT_TRUE(program.wait_for("successfully read radio data", WAIT_MS)) << program.capture();
    program.send({"Space"});
    program.send({"Left", "Down", "Enter"});  // Disk / save a file
    ASSERT_TRUE(program.wait_for("Enter a filename", WAIT_MS)) << program.capture();
    program.send({"F3"});
    program.send({"-l", "back.dat"});
    program.send({"Enter"});
    for (int waited = 0; waited < 10000 && !h.file_exists("back.dat"); waited += 50) usleep(50'000);
    program.send({"Left", "Enter"});  // Quit / exit
    ASSERT_TRUE(program.wait_for("EXITED 0", WAIT_MS)) << program.capture();
    EXPECT_EQ(h.read_file("back.dat"), file);
}

}  // namespace
