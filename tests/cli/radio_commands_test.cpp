// The command line end to end: the real binary against zeprad-radiosim on a
// pseudo-terminal. Files are compared byte for byte, the JSON result is
// parsed back, and what the radio holds afterwards is read from the
// simulator's memory file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "sim_radio.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "report/report.h"
#include "support/harness.h"
#include "support/radiosim_process.h"
#include "screen/kit.h"

namespace {

// Runs zeprad's subcommands as separate processes and judges them by exit status, standard error,
// JSON result and the files left behind. A test starts a Radio with the contents or fault it
// needs, gives the run a ScratchDir as its folder, then looks at that folder and often at the
// radio's memory. Status 1 stands for a radio or a check that failed, 2 for a run refused over its
// files or settings. Messages are matched by has_line as whole lines: the newline put before the
// text lets the first line match too, while a last line without its newline does not.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The interactive program's read of a radio, saved as radio.dat in its
// scratch folder: Radio / read radio, COM1, the notice, Disk / save a file.
std::string interactive_read_and_save(const std::string& device) {
    // The whole session is scripted before run() starts, so the order of these calls is the order
    // in which the screens get their keys. A menu that moves or gains an entry above these needs
    // other arrow keys here.
    Harness h;
    h.key('x');                                                   // banner
    h.key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);                    // Radio / read radio
    h.key(KEY_ENTER_CODE).key(' ');                               // COM1, the read's notice
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
    h.key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    set_clock(nullptr);                        // real waits on a real line
    EXPECT_EQ(h.run({"--com1", device}), 0);
    // The program has already ended here, so the question is whether the text was on the screen at
    // some moment, not whether it still is.
    EXPECT_TRUE(h.ever_showed("successfully read radio data"));
    return h.read_file("radio.dat");
}

}  // namespace

TEST(CliRead, WritesTheBytesAnInteractiveSaveWritesAfterTheSameRead) {
    // Two simulators with the same contents: each read has a line of its own, and nothing the
    // first run does can colour the second.
    Radio forCli({"--demo-config"}), forScreen({"--demo-config"});
    ASSERT_FALSE(forCli.path().empty());
    ASSERT_FALSE(forScreen.path().empty());
    ScratchDir dir;
    CliRun run = run_cli({"read", "--port", forCli.path(), "-o", "van.dat", "--json"}, {.dir = dir.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string file = dir.read("van.dat");
    // The fixed size keeps the comparison below honest, since two empty files would be equal as
    // well.
    EXPECT_EQ(file.size(), 9643u);
    EXPECT_EQ(file, interactive_read_and_save(forScreen.path()));
    EXPECT_TRUE(has_line(run.err, "successfully read radio data")) << run.err;

    nlohmann::json j = parse(run);
    EXPECT_EQ(j["command"], "read");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["exit"], 0);
    EXPECT_EQ(j["port"], forCli.path());
    EXPECT_EQ(j["model"], "V460");
    // The same 310 that the transcript test expects in the reply to V.
    EXPECT_EQ(j["version"], "310");
    // Only a lower bound, so a few commands more or less in a read do not break the test; the time
    // below depends on the machine and need only be above zero.
    EXPECT_GT(j["commands"].get<int>(), 50);
    EXPECT_GT(j["seconds"].get<double>(), 0.0);
    EXPECT_EQ(j["file"], "van.dat");
    bool saidIt = false;
    // Other messages may stand beside this one, so the loop gathers a yes from any of them instead
    // of expecting a fixed place in the list.
    for (const auto& m : j["messages"]) saidIt |= m["text"] == "successfully read radio data";
    EXPECT_TRUE(saidIt) << j.dump();
    // The listing of the whole folder also catches a temporary file left beside the finished one.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"van.dat"});
}

TEST(CliRead, AnExistingFileIsReplacedOnlyWithForce) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    // The text is no configuration at all, so the refusal must rest on the file being there, and
    // an overwrite would show at once.
    dir.write("van.dat", "keep me");
    CliRun refused = run_cli({"read", "--port", radio.path(), "-o", "van.dat", "--log", "line.log"}, {.dir = dir.path});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_NE(refused.err.find("van.dat already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(dir.read("van.dat"), "keep me");
    // Refused before the port was touched: the transcript holds no traffic.
    EXPECT_EQ(dir.read("line.log").find("->"), std::string::npos) << dir.read("line.log");

    // Same folder and same radio as the refused run: the 7 bytes of "keep me" are still there, and
    // only --force differs in what happens to them.
    CliRun forced = run_cli({"read", "--port", radio.path(), "-o", "van.dat", "--force"}, {.dir = dir.path});
    EXPECT_EQ(forced.exit, 0) << forced.err;
    EXPECT_EQ(dir.read("van.dat").size(), 9643u);
}

TEST(CliRadio, FailuresExitOneAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> radio;  // simulator options
        std::vector<std::string> args;   // after the subcommand, before --port
        const char* says;                // a message line on standard error
    };
    // The messages are compared as whole lines, so the pulled cable must give the bare "Fail to
    // read radio data", while a garbled reply must add which query it belonged to.
    const Case cases[] = {
        {"a silent radio",
         {"--no-echo"},
         {"read", "-o", "out.dat"},
         "Error, Fail to login to radio, check PC radio connection and try again."},
        {"a radio that refuses a query",
         {"--demo-config", "--err-on", "C05"},
         {"read", "-o", "out.dat"},
         "Error, Received error message from radio."},
        {"an adapter that is not plugged in",
         {},
         {"verify", "fleet.dat"},
         "Error, PC COM port initialisation error, try again."},
        {"a cable pulled during the read",
         {"--demo-config", "--disconnect-after", "20"},
         {"read", "-o", "out.dat"},
         "Error, Fail to read radio data"},
        {"noise in every reply to the Tx timer",
         {"--demo-config", "--garble-on", "T"},
         {"read", "-o", "out.dat"},
         "Error, Fail to read radio data: the reply to \"T\" is garbled"},
        // The plan's timer differs from the radio's 120 s: a garbled reply
        // must not make it look held already.
        {"noise in every reply to the Tx timer, changed only",
         {"--demo-config", "--garble-on", "T"},
         {"program", "timer0.dat", "--changed-only"},
         "Error, Fail to read radio data: the reply to \"T\" is garbled"},
        {"noise in every reply to a channel, verify",
         {"--demo-config", "--garble-on", "C03"},
         {"verify", "fleet.dat"},
         "Error, Fail to read radio data: the reply to \"C03\" is garbled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The faults are options given at the simulator's start, so each case needs a fresh one.
        // The case without options starts one too, but its run is pointed at a device path that
        // does not exist.
        Radio radio(c.radio);
        ASSERT_FALSE(radio.path().empty());
        ScratchDir dir;
        std::vector<std::string> args = c.args;
        // No options for the radio: no radio at all, the cable's device is gone.
        const std::string port = c.radio.empty() ? std::string("/dev/zeprad-unplugged") : radio.path();
        // Appended after the case's own arguments, so the subcommand stays first and its file name
        // directly behind it.
        args.insert(args.end(), {"--port", port, "--json"});
        // Both plans are written in every case, used or not, so that one expected folder listing
        // fits them all.
        dir.write("fleet.dat", image_of(demo()));
        RadioRecord timer0 = demo();
        // Were a garbled reply taken as 0, this plan would equal it and the run would count the
        // timer as held; the check on "unchanged" below would then fail.
        timer0.txTimerSec = 0;
        dir.write("timer0.dat", image_of(timer0));
        CliRun run = run_cli(args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_TRUE(has_line(run.err, c.says)) << run.err;
        nlohmann::json j = parse(run);
        EXPECT_EQ(j["ok"], false);
        EXPECT_EQ(j["exit"], 1);
        // The key is looked for first because operator[] on a non-const json object would add a
        // missing key as null.
        EXPECT_FALSE(j.contains("unchanged") && j["unchanged"] == true) << run.out;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"fleet.dat", "timer0.dat"})) << "a failed read leaves no file";
    }
}

// Noise in a reply (here the first byte of the Tx timer's "120", as a
// radio on a noisy cable gives it) is asked once more: the file is the one
// a clean read writes, byte for byte, and the transcript shows the query twice.
TEST(CliRead, NoiseInAReplyIsAskedOnceMoreAndTheFileIsTheRadios) {
    // Shared by both reads, so the clean file is still there for the comparison after its radio
    // has gone at the end of the block.
    ScratchDir dir;
    {
        Radio clean({"--demo-config"});
        ASSERT_FALSE(clean.path().empty());
        ASSERT_EQ(run_cli({"read", "--port", clean.path(), "-o", "clean.dat", "--no-history"}, {.dir = dir.path}).exit,
                  0);
    }
    Radio noisy({"--demo-config", "--garble", "4"});
    ASSERT_FALSE(noisy.path().empty());
    CliRun run = run_cli({"read", "--port", noisy.path(), "-o", "noisy.dat", "--log", "line.log", "--no-history"},
                         {.dir = dir.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(dir.read("noisy.dat"), dir.read("clean.dat"));
    const std::string log = dir.read("line.log");
    // The backslashes are text in the transcript. The first digit of 120 is '1', byte 0x31; with
    // its top bit set it is 0xB1, so the noisy reply shows as \xB1 followed by a plain 20. The
    // next check finds the undamaged reply to the repeated query.
    EXPECT_NE(log.find("<- T\\x0D\\xB120\\x0D."), std::string::npos) << log;
    EXPECT_NE(log.find("<- T\\x0D120\\x0D."), std::string::npos) << log;
}

TEST(CliProgram, ProgramsVerifiesAndTellsADifference) {
    // Started without the demo configuration, and its memory file stays empty until something is
    // programmed; that is why a non-empty memory() below proves that data arrived.
    Radio radio;
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    dir.write("fleet.dat", image_of(demo()));
    CliRun programmed = run_cli({"program", "fleet.dat", "--port", radio.path(), "--json"}, {.dir = dir.path});
    ASSERT_EQ(programmed.exit, 0) << programmed.err;
    EXPECT_TRUE(has_line(programmed.err, "The data has been successfully written into the radio")) << programmed.err;
    nlohmann::json j = parse(programmed);
    EXPECT_EQ(j["command"], "program");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["model"], "V460");
    EXPECT_FALSE(radio.memory().empty());

    CliRun same = run_cli({"verify", "fleet.dat", "--port", radio.path()}, {.dir = dir.path});
    EXPECT_EQ(same.exit, 0) << same.err;

    RadioRecord other = demo();
    // Index 11 is channel 12 in the messages and field names, which count from 1. This single
    // change must come back as exactly one difference.
    other.txFreqMHz[11] = 158.63750;
    dir.write("other.dat", image_of(other));
    // Taken after the programming and before the verify, so any write by the second command would
    // show as a changed memory.
    const std::string held = radio.memory();
    CliRun differs = run_cli({"verify", "other.dat", "--port", radio.path(), "--json"}, {.dir = dir.path});
    EXPECT_EQ(differs.exit, 1) << differs.err;
    EXPECT_EQ(radio.memory(), held) << "verify sends nothing but queries";
    nlohmann::json d = parse(differs);
    EXPECT_EQ(d["ok"], false);
    ASSERT_TRUE(d.contains("differences")) << d.dump();
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(d["differences"].size(), 1u) << d.dump();
    // The one shape of a difference: the catalogue's key and label, numbers as numbers.
    EXPECT_EQ(d["differences"][0]["field"], "channel[12].tx_mhz");
    EXPECT_EQ(d["differences"][0]["label"], "channel 12 Tx freq");
    EXPECT_EQ(d["differences"][0]["unit"], "MHz");
    // Side a is the file given on the command line and b is what the radio holds, which is still
    // the demo frequency programmed earlier.
    EXPECT_EQ(d["differences"][0]["a"], 158.6375);
    EXPECT_EQ(d["differences"][0]["b"], demo().txFreqMHz[11]);
}

TEST(CliProgram, BackupFirstAndNothingSentWhenTheBackupFails) {
    ScratchDir dir;
    dir.write("fleet.dat", image_of(demo()));
    {
        SCOPED_TRACE("backup of what the radio held");
        Radio radio;
        ScratchDir factory;
        // Has to come before the program run: afterwards the original contents are gone, and there
        // would be nothing to hold the backup against.
        ASSERT_EQ(run_cli({"read", "--port", radio.path(), "-o", "factory.dat"}, {.dir = factory.path}).exit, 0);
        CliRun run =
            run_cli({"program", "fleet.dat", "--port", radio.path(), "--backup", "before.dat"}, {.dir = dir.path});
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(dir.read("before.dat"), factory.read("factory.dat"));
        ScratchDir after;
        // Shows that programming did follow the backup. The run works in another folder, so the
        // plan is named by its full path.
        ASSERT_EQ(run_cli({"verify", dir.file("fleet.dat"), "--port", radio.path()}, {.dir = after.path}).exit, 0);
    }
    {
        SCOPED_TRACE("an existing backup file without --force");
        Radio radio;
        // Replaces the backup the block above left in the shared folder. The refusal is status 2,
        // a matter of files; the failed read in the next block is status 1, a matter of the radio.
        dir.write("before.dat", "older backup");
        CliRun run =
            run_cli({"program", "fleet.dat", "--port", radio.path(), "--backup", "before.dat"}, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(dir.read("before.dat"), "older backup");
        EXPECT_EQ(radio.memory(), "") << "nothing was programmed";
    }
    {
        SCOPED_TRACE("the backup read fails");
        // A radio whose read fails late (channel 21 of 24): programming,
        // if it came, would have begun long before.
        Radio radio({"--demo-config", "--err-on", "C20"});
        // A new folder, since the shared one still holds before.dat and the check that no backup
        // was left would fail there.
        ScratchDir d2;
        d2.write("fleet.dat", image_of(demo()));
        CliRun run =
            run_cli({"program", "fleet.dat", "--port", radio.path(), "--backup", "before.dat"}, {.dir = d2.path});
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_FALSE(d2.exists("before.dat"));
        EXPECT_EQ(radio.memory(), "") << "nothing was programmed";
    }
}

TEST(CliProgress, DrawnOnATerminalNeverIntoAFile) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    CliRun toFile = run_cli({"read", "--port", radio.path(), "-o", "a.dat"}, {.dir = dir.path});
    ASSERT_EQ(toFile.exit, 0) << toFile.err;
    // Standard error is no terminal in this run, so a carriage return, an escape sequence or the
    // word "elapsed" would each betray a progress line.
    EXPECT_EQ(toFile.err.find('\r'), std::string::npos) << toFile.err;
    EXPECT_EQ(toFile.err.find("\033"), std::string::npos) << toFile.err;
    EXPECT_EQ(toFile.err.find("elapsed"), std::string::npos) << toFile.err;

    CliRun toTerminal =
        run_cli({"read", "--port", radio.path(), "-o", "b.dat"}, {.stderrTerminal = true, .dir = dir.path});
    ASSERT_EQ(toTerminal.exit, 0) << toTerminal.err;
    // The carriage return comes first because the progress line is drawn over itself.
    EXPECT_NE(toTerminal.err.find("\rreading "), std::string::npos) << toTerminal.err;
    EXPECT_NE(toTerminal.err.find("elapsed"), std::string::npos) << toTerminal.err;
    EXPECT_NE(toTerminal.err.find("100%"), std::string::npos) << toTerminal.err;
    EXPECT_EQ(dir.read("a.dat"), dir.read("b.dat"));
}

TEST(CliLog, TheTranscriptShowsEveryCommandAndReply) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    CliRun run =
        run_cli({"read", "--port", radio.path(), "-o", "a.dat", "--log", "line.log", "--quiet"}, {.dir = dir.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet keeps only errors";
    const std::string log = dir.read("line.log");
    // The \x0D is spelled out in the log, while \n is the real end of the line. A reply begins
    // with the command echoed back, then its value: V, then 310. Channels count from 0 on the
    // line, so C23 asks for the last of the 24. The order of the lines is not checked.
    for (const char* line : {" -> V\\x0D\n", " <- V\\x0D310\\x0D.\n", " -> C23\\x0D\n", " -> LX\\x0D\n", " == "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(CliValidate, TheLoadTestAndTheRulesWithTheirMessages) {
    struct Case {
        const char* what;
        std::string bytes;
        int exit;
        const char* says;
    };
    RadioRecord member = demo();
    // Index 1 is group 2 in the message.
    member.groupMembers[1][3] = 40;  // past the 24 channels
    RadioRecord step = demo();
    // Index 2 is channel 3. 162.0760 MHz is 162076 kHz, which leaves 1 kHz over when divided by 5
    // and also by 6.25, so it fits neither raster.
    step.rxFreqMHz[2] = 162.0760;
    RadioRecord model = demo();
    // Five bytes: the four characters and the terminating zero.
    std::memcpy(model.modelName, "V999", 5);
    // Status 1 is a file that loads but breaks a rule, 2 one that cannot be loaded. A null message
    // means that none is looked for.
    const Case cases[] = {
        {"the demo configuration", image_of(demo()), 0, nullptr},
        {"a group member past the channels", image_of(member), 1, "Error, Group 2 has an invalid member."},
        {"a frequency off the raster", image_of(step), 1,
         "Error, Rx frequency of channel 3 not divisible by 5 or 6.25 kHz."},
        {"no such model", image_of(model), 2, nullptr},
        {"too short to be a configuration", std::string(100, 'x'), 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("f.dat", c.bytes);
        CliRun run = run_cli({"validate", "f.dat", "--json"}, {.dir = dir.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        // A file that loads is validated as the program menu does, with its status first.
        EXPECT_EQ(has_line(run.err, "Validating all data..."), c.exit != 2) << run.err;
        // The guard is needed because has_line takes a std::string, which must not be built from a
        // null pointer.
        if (c.says) { EXPECT_TRUE(has_line(run.err, c.says)) << run.err; }
        nlohmann::json j = parse(run);
        EXPECT_EQ(j["exit"], c.exit);
    }
    ScratchDir none;
    EXPECT_EQ(run_cli({"validate", "missing.dat"}, {.dir = none.path}).exit, 2);
}

TEST(CliReport, ByteForByteTheInteractiveReport) {
    RadioRecord r = demo();
    ScratchDir dir;
    dir.write("fleet.dat", image_of(r));
    const std::string expected = report_text(r);
    // Makes sure the expected text really has CR LF line ends, so the comparisons below would
    // notice a run that changed them.
    ASSERT_NE(expected.find("\r\n"), std::string::npos);
    CliRun toStdout = run_cli({"report", "fleet.dat"}, {.dir = dir.path});
    EXPECT_EQ(toStdout.exit, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, expected);
    for (const char* section : {"< RADIO SPECIFICATIONS >", "< CHANNEL DATA >", "< MEMORY KEY STORAGE >",
                                "< GROUP PARAMETERS >", "< SELCALL PARAMETERS >"})
        EXPECT_NE(expected.find(section), std::string::npos) << section;

    CliRun toFile = run_cli({"report", "fleet.dat", "-o", "report.txt"}, {.dir = dir.path});
    EXPECT_EQ(toFile.exit, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(dir.read("report.txt"), expected);
    // No --force, so the second report to the same name is refused and the first stays as it was.
    CliRun again = run_cli({"report", "fleet.dat", "-o", "report.txt"}, {.dir = dir.path});
    EXPECT_EQ(again.exit, 2);
    EXPECT_EQ(dir.read("report.txt"), expected);

    // A printer target that is a plain file gets each report appended.
    CliRun printed = run_cli({"report", "fleet.dat", "--printer", dir.file("printer.txt")}, {.dir = dir.path});
    EXPECT_EQ(printed.exit, 0) << printed.err;
    EXPECT_EQ(dir.read("printer.txt"), expected);

    CliRun json = run_cli({"report", "fleet.dat", "--json"}, {.dir = dir.path});
    EXPECT_EQ(json.exit, 0);
    EXPECT_EQ(parse(json)["report"], expected);
}

TEST(CliRead, AKilledRunLeavesNoFileAndPutsThePortBack) {
    // Real timing slows the read down enough for the signal to land in the middle of it.
    Radio radio({"--demo-config", "--timing", "real"});
    ASSERT_FALSE(radio.path().empty());
    termios before{};
    {
        int fd = open(radio.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tcgetattr(fd, &before), 0);
        close(fd);
    }
    ScratchDir dir;
    // Stopped in the middle of the read: once its progress line counts ten commands done.
    CliRun run = run_cli({"read", "--port", radio.path(), "-o", "van.dat"},
                         {.stderrTerminal = true, .dir = dir.path, .killWhenShown = {"reading        10/"}});
    // The usual shell form for an end by signal: SIGTERM is 15 on Linux, so 143.
    EXPECT_EQ(run.exit, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(dir.names().empty());
    termios after{};
    int fd = open(radio.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &after), 0);
    close(fd);
    // On Linux this word holds the speed along with character size, stop bits and parity.
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(CliSettings, TheSettingsFilesPortStandsInForAMissingPort) {
    Radio radio({"--demo-config"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir, config;
    // The folder must exist before the settings file can be written into it.
    mkdir(config.file("zeprad").c_str(), 0755);
    config.write("zeprad/config.toml", "port = \"" + radio.path() + "\"\n");
    CliRun run = run_cli({"read", "-o", "van.dat", "--json"}, {.dir = dir.path, .configHome = config.path});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(parse(run)["port"], radio.path());
    EXPECT_EQ(dir.read("van.dat").size(), 9643u);

    config.write("zeprad/config.toml", "port = 12\n");
    CliRun bad = run_cli({"read", "-o", "other.dat"}, {.dir = dir.path, .configHome = config.path});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("config.toml:1"), std::string::npos) << bad.err;
    EXPECT_FALSE(dir.exists("other.dat"));
}

TEST(CliDemo, TheDemoRadioHoldsTheDemoConfigurationAndGoesWithTheRun) {
    ScratchDir dir;
    CliRun run = run_cli({"read", "--demo", "-o", "demo.dat", "--json"}, {.dir = dir.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(dir.read("demo.dat"), image_of(demo()));
    nlohmann::json j = parse(run);
    EXPECT_EQ(j["demo"], true);
    // The simulated radio ended with the run: no process is left in the
    // run's folder (the simulator inherits it).
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // Only the entries of /proc named entirely in digits are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // The error code form does not throw: a process may end during the listing, or belong to
        // another user and hide its folder. Such entries are passed over.
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec);
        if (!ec) { EXPECT_NE(cwd.string(), dir.path) << "process " << pid << " is still running"; }
    }
}

TEST(CliLog, ASilentRadioShowsAsTimeOutsInTheTranscript) {
    Radio radio({"--no-echo"});
    ASSERT_FALSE(radio.path().empty());
    ScratchDir dir;
    CliRun run = run_cli({"read", "--port", radio.path(), "-o", "a.dat", "--log", "line.log"}, {.dir = dir.path});
    EXPECT_EQ(run.exit, 1) << run.err;
    const std::string log = dir.read("line.log");
    // These are looked for one by one, so the test proves that the lines are present, not their
    // order.
    for (const char* line : {" -> \\x0D\n", " !! time-out, nothing more from the radio\n", " -> #\n",
                             " !! error: Error, Fail to login to radio, check PC radio connection and try again.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_FALSE(dir.exists("a.dat"));
}
