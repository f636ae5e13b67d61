// The simulated radio on its own: bytes in, bytes out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "test_link.h"
#include "config/record.h"
#include "radio/sim_radio.h"
#include "forms/working.h"

namespace {

// receive() returns what the radio sends in answer to one byte. Joined in order, this gives echoes
// and replies as they would appear on the line.
std::string feed(SimRadio& radio, const std::string& bytes) {
    std::string out;
    for (char c : bytes) out += radio.receive(static_cast<uint8_t>(c));
    return out;
}

// The reply that follows the echo of a command (the echo must be exact).
std::string ask(SimRadio& radio, const std::string& command) {
    // The echo is cut off by length: for "V" the output "V\r310\r." loses its first two characters
    // and "310\r." is returned.
    std::string out = feed(radio, command + "\r");
    EXPECT_EQ(out.substr(0, command.size() + 1), command + "\r") << command;
    // The size check keeps substr from throwing when the radio stayed silent or sent too little.
    // If only the echo came, the result is an empty string.
    return out.size() > command.size() ? out.substr(command.size() + 1) : std::string();
}

// The first digit of the version is the software level, so '2' gives version "210" and a radio
// that lacks the level 3 commands.
SimRadio level(char lvl, int capacity = 100) {
    SimConfig c;
    c.version = std::string(1, lvl) + "10";
    c.capacity = capacity;
    return SimRadio(c);
}

// The process id keeps test runs going on at the same time from writing to each other's files.
std::string scratch_path(const std::string& name) {
    return ::testing::TempDir() + "/zeprad_sim_" + name + "_" + std::to_string(::getpid());
}

}  // namespace

// -------------------------------------------------------------- replies

struct ReplyCase {
    // The command is given without its CR, which ask() adds; the reply is what follows the echo,
    // with its closing CR and dot.
    const char* command;
    const char* reply;
};

TEST(SimRadioReplies, FreshRadioAnswersEveryQueryInTheReadersFormat) {
    const ReplyCase cases[] = {
        {"V", "310\r."},
        {"I", "460,0,100\r."},
        {"N", "001\r."},
        {"T", "060\r."},
        {"S", "0\r."},
        {"C00", "00,000.00000,000.00000,000.0,000.0,3,01\r."},
        {"C99", "99,000.00000,000.00000,000.0,000.0,3,00\r."},
        {"F", "00,0\r."},
        {"G00,0", "00,0,01,00,00,05,05,06\r."},
        {"G15,1", "15,00\r."},
        {"D", "1\r."},
        {"K8", "0,0,00\r."},
        {"M0", "196\r."},
        {"M3", "000\r."},
        {"B", "008\r."},
        {"LA", "B\r."},
        {"LC", "XXXXX\r."},
        {"LE", "\r."},
        {"LF", "118\r."},
        {"LI", "4,1,0,X,025\r."},
        {"LP", "0\r."},
        {"LS", "9\r."},
        {"XYZ", "*ERR\r."},
        {"LZ", "*ERR\r."},
    };
    // One radio serves all rows, because queries and refused commands leave its memory as it was.
    // In the channel rows the last field is the channel number plus one in two digits, so C00 ends
    // in 01 and C99 wraps to 00.
    SimRadio radio;
    for (const auto& c : cases) EXPECT_EQ(ask(radio, c.command), c.reply) << c.command;
}

TEST(SimRadioReplies, BareCarriageReturnIsOnlyEchoed) {
    SimRadio radio;
    EXPECT_EQ(feed(radio, "\r"), "\r");
    EXPECT_EQ(feed(radio, "\r\r"), "\r\r");
    // An empty line is no command: it gets no reply, not even *ERR, and is not recorded.
    EXPECT_TRUE(radio.commands().empty());
}

TEST(SimRadioReplies, ModelAndCapacityAreFixedProperties) {
    SimConfig c;
    c.model = "V410";
    c.capacity = 0;
    SimRadio radio(c);
    // The model is reported without its letter and the capacity in three digits, so 0 becomes 000.
    EXPECT_EQ(ask(radio, "I"), "410,0,000\r.");
    EXPECT_EQ(ask(radio, "I1"), "\r.");
    EXPECT_EQ(ask(radio, "I"), "410,1,000\r.");
}

// ------------------------------------------------ programming, then reading

struct ProgramCase {
    const char* command;
    const char* query;
    // The closing CR and dot are left out here and added in the comparison.
    const char* reply;
};

TEST(SimRadioProgramming, WhatIsProgrammedIsReadBack) {
    // Programming is answered with an empty reply, and the query then returns the same fields.
    // Queries for numbered entries repeat the number first, as C05 and G03,0 do, but the K and M
    // queries do not. In the G rows ending in ,1 the number after the selector counts the members
    // that follow: 02 before 00,04, or 00 for an empty list.
    const ProgramCase cases[] = {
        {"I1", "I", "460,1,100"},
        {"N100", "N", "100"},
        {"T990", "T", "990"},
        {"S1", "S", "1"},
        {"C05,148.01250,152.52500,067.0,000.0,2,:;", "C05", "05,148.01250,152.52500,067.0,000.0,2,:;"},
        {"F05,1", "F", "05,1"},
        {"G03,0,5,12,07,02,05,03,06", "G03,0", "03,5,12,07,02,05,03,06"},
        {"G03,1,02,00,04", "G03,1", "03,02,00,04"},
        {"G04,1,00", "G04,1", "04,00"},
        {"G15,1,16,00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15", "G15,1",
         "15,16,00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15"},
        {"D3", "D", "3"},
        {"K2,0,0,04", "K2", "0,0,04"},
        {"K4,1,1,15", "K4", "1,1,15"},
        {"K3,1,123", "K3", "1,123"},
        {"M1,077", "M1", "077"},
        {"M2,255", "M2", "255"},
        {"B000", "B", "000"},
        {"LAB", "LA", "B"},
        {"LA12345E", "LA", "12345E"},
        {"LB008", "LB", "008"},
        {"LC12XXX", "LC", "12XXX"},
        {"LE10000", "LE", "10000"},
        {"LN123456", "LN", "123456"},
        {"LI7,7,1,?,050", "LI", "7,7,1,?,050"},
        {"LP5", "LP", "5"},
        {"LS1", "LS", "1"},
    };
    for (const auto& c : cases) {
        // A fresh radio per row, so that a value left by an earlier row cannot make a query pass.
        SimRadio radio;
        EXPECT_EQ(ask(radio, c.command), "\r.") << c.command;
        EXPECT_EQ(ask(radio, c.query), std::string(c.reply) + "\r.") << c.command;
    }
}

TEST(SimRadioProgramming, ProgrammingReportsTheChange) {
    SimRadio radio;
    int saved = 0;
    // The callback must run only for a command that changed the memory: N005 counts, while the
    // query N and the refused N000 do not.
    radio.on_programmed = [&] { ++saved; };
    ask(radio, "N005");
    ask(radio, "N");
    ask(radio, "N000");  // refused
    EXPECT_EQ(saved, 1);
}

struct RefusalCase {
    // The level is the character passed to level(), so the same command can be refused at one
    // level and known at another.
    char level;
    const char* command;
};

TEST(SimRadioProgramming, RefusesWhatItsLevelLacksAndWhatItDoesNotKnow) {
    // The upper rows are commands that exist only at a higher level, as queries and as
    // programming. The rows for level 3 test the form: digits missing or left over (N05, B0088),
    // values past the limit (N101 with 100 channels, M0,256), wrong separators (K0;0,1,04) and
    // member counts that do not match the list (G00,1,02,00).
    const RefusalCase cases[] = {
        // beyond the software level
        {'1', "F"},
        {'1', "F05,0"},
        {'1', "G00,0"},
        {'1', "D"},
        {'1', "K0"},
        {'1', "M0"},
        {'1', "B"},
        {'1', "LA"},
        {'2', "D"},
        {'2', "D1"},
        {'2', "K0,0,0,00"},
        {'2', "M0,000"},
        {'2', "B008"},
        {'2', "LI"},
        {'2', "LAB"},
        // malformed or out of range
        {'3', "N000"},
        {'3', "N101"},
        {'3', "N05"},
        {'3', "T065"},
        {'3', "T995"},
        {'3', "S2"},
        {'3', "I2"},
        {'3', "V1"},
        {'3', "C100"},
        {'3', "C05,148.0125,152.52500,067.0,000.0,2,01"},
        {'3', "C05,148.01250,152.52500,067.0,000.0,4,01"},
        {'3', "C05,148.01250,152.52500,067.0,000.0,3,0A"},
        {'3', "C05,148.01250,152.52500,67.0,000.0,3,01"},
        {'3', "F17,0"},
        {'3', "F05,2"},
        {'3', "G16,0"},
        {'3', "G00,2"},
        {'3', "G00,0,6,01,00,00,05,05,06"},
        {'3', "G00,0,0,01,00,00,05,05"},
        {'3', "G00,1,02,00"},
        {'3', "G00,1,01,00,01"},
        {'3', "G00,1,17"},
        {'3', "K9"},
        {'3', "K0,2,0,04"},
        {'3', "K0,0,2,04"},
        {'3', "K0,0,1234567"},
        {'3', "K0,0,1,2"},
        {'3', "M4"},
        {'3', "M0,256"},
        {'3', "M0,12"},
        {'3', "D4"},
        {'3', "B256"},
        {'3', "LB25"},
        {'3', "LCX"},
        {'3', "LC123456"},
        {'3', "LE12345678"},
        {'3', "LE12,45"},
        {'3', "LI8,1,0,X,025"},
        {'3', "LI4,0,0,X,025"},
        {'3', "LI4,1,2,X,025"},
        {'3', "LI4,1,0,Y,025"},
        {'3', "LP8"},
        {'3', "LSA"},
        {'3', "D0"},
        {'3', "D12"},
        {'3', "M0,0001"},
        {'3', "M0000"},
        {'3', "K0,0,1,991"},
        {'3', "K0,0,"},
        {'3', "K0;0,1,04"},
        {'3', "F05,0,"},
        {'3', "F5,0"},
        {'3', "LP10"},
        {'3', "LS10"},
        {'3', "B0088"},
        {'3', "LC1234"},
    };
    for (const auto& c : cases) {
        SimRadio radio = level(c.level);
        // auto makes a copy, so the comparison below is against the state before the command. A
        // refused command must leave no part of itself behind, even if its first fields were good.
        auto before = radio.memory().entries();
        EXPECT_EQ(ask(radio, c.command), "*ERR\r.") << c.level << " " << c.command;
        EXPECT_EQ(radio.memory().entries(), before) << c.command;
    }
}

TEST(SimRadioProgramming, LevelsAnswerTheirOwnQueries) {
    SimRadio one = level('1');
    // Only the start of the reply is compared, enough to tell an answer from *ERR.
    EXPECT_EQ(ask(one, "C00").substr(0, 3), "00,");
    SimRadio two = level('2');
    EXPECT_EQ(ask(two, "F"), "00,0\r.");
    EXPECT_EQ(ask(two, "G00,1"), "00,00\r.");
    // Level 2 adds the F and G commands, but K still needs level 3.
    EXPECT_EQ(ask(two, "K0"), "*ERR\r.");
}

TEST(SimRadioProgramming, ChannelCapacityLimitsChannels) {
    SimRadio radio = level('3', 20);
    EXPECT_EQ(ask(radio, "I"), "460,0,020\r.");
    EXPECT_EQ(ask(radio, "N021"), "*ERR\r.");
    // N is a count and may equal the capacity of 20, while channel numbers start at 0. The last
    // channel is therefore C19, and C20 is refused for reading and for programming.
    EXPECT_EQ(ask(radio, "N020"), "\r.");
    EXPECT_EQ(ask(radio, "C19").substr(0, 3), "19,");
    EXPECT_EQ(ask(radio, "C20"), "*ERR\r.");
    EXPECT_EQ(ask(radio, "C20,148.01250,152.52500,067.0,000.0,2,01"), "*ERR\r.");
}

TEST(SimRadioProgramming, OverlongCommandIsRefusedWhole) {
    SimRadio radio;
    std::string junk(500, '9');
    std::string out = feed(radio, "N" + junk + "\r");
    // That is 1 for the N, 500 digits, 1 for the CR and 6 for the refusal, 508 in all. The echo
    // goes on even after the command has become too long.
    EXPECT_EQ(out.size(), 1 + junk.size() + 1 + 6);  // every byte echoed, then *ERR
    EXPECT_EQ(out.substr(out.size() - 6), "*ERR\r.");
    // The excess must not be cut off and the rest carried out; the channel count is still the
    // factory value.
    EXPECT_EQ(ask(radio, "N"), "001\r.");
}

// ------------------------------------------------------------ login

TEST(SimRadioLogin, SilentUntilTheLoginByteThenGreetsAndEchoes) {
    SimConfig c;
    c.loginNeeded = true;
    SimRadio radio(c);
    // Before login not even the echo comes back, and the V command below is ignored as well.
    EXPECT_EQ(feed(radio, "\r"), "");
    EXPECT_EQ(feed(radio, "V\r"), "");
    std::string greeting = feed(radio, "#");
    // Three bytes are the least that the index and the substr calls below can work on.
    ASSERT_GE(greeting.size(), 3u);
    EXPECT_NE(greeting[0], '#');
    // The first byte is set apart, because the '#' that marks a proper greeting has to come after
    // it.
    std::string rest = greeting.substr(1);
    EXPECT_NE(rest.find('#'), std::string::npos);
    EXPECT_EQ(rest.substr(rest.size() - 2), "\r.");
    // A reader stops at the first CR and dot. If the pair came up inside the greeting, the
    // remainder would be taken for the answer to the next command.
    EXPECT_EQ(rest.find("\r."), rest.size() - 2) << "the end must not appear early";
    EXPECT_TRUE(radio.logged_in());
    // The echo starts only once the radio is logged in.
    EXPECT_EQ(feed(radio, "\r"), "\r");
    EXPECT_EQ(ask(radio, "V"), "310\r.");

    // The login does not survive a loss of power, so the radio falls silent again until the next
    // '#'.
    radio.power_cycle();
    EXPECT_FALSE(radio.logged_in());
    EXPECT_EQ(feed(radio, "\r"), "");
}

TEST(SimRadioLogin, WrongGreetingLacksTheHash) {
    SimConfig c;
    c.loginNeeded = true;
    // The version contains a '#' of its own, so the test also fails if the version text brings one
    // into the greeting.
    c.version = "3#0";
    SimRadio radio(c);
    radio.faults().wrongGreeting = true;
    std::string greeting = feed(radio, "#");
    EXPECT_EQ(greeting.find('#'), std::string::npos) << greeting;
    // Just the '#' is missing; the greeting still ends like any reply, so a reader waiting for the
    // end does not hang.
    EXPECT_EQ(greeting.substr(greeting.size() - 2), "\r.");
}

TEST(SimRadioLogin, RadioWithoutLoginEchoesTheHash) {
    SimRadio radio;
    // Without a login the '#' is an ordinary byte: it is echoed and no greeting follows.
    EXPECT_EQ(feed(radio, "#"), "#");
}

// ------------------------------------------------------------ transcript

TEST(SimRadioTranscript, RecordsCommandsAndEveryByte) {
    SimConfig c;
    c.loginNeeded = true;
    SimRadio radio(c);
    // The input begins with a CR sent before login and has an empty line in the middle. Both show
    // up in received(), while commands() leaves out empty lines and the login byte.
    feed(radio, "\r#\rV\rN005\r\rC00\r");
    EXPECT_EQ(radio.received(), "\r#\rV\rN005\r\rC00\r");
    EXPECT_EQ(radio.commands(), (std::vector<std::string>{"V", "N005", "C00"}));
    radio.clear_transcript();
    EXPECT_TRUE(radio.commands().empty());
    EXPECT_TRUE(radio.received().empty());
}

// ------------------------------------------------------------ faults

struct FaultCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*setup)(SimFaults&);
    const char* input;
    // Unlike in ReplyCase, this is the whole output with the echoes, because several faults alter
    // or drop the echo itself.
    std::string output;
};

TEST(SimRadioFaults, EachFaultChangesExactlyItsPart) {
    // A wrong echo has its lowest bit flipped: V becomes W and CR (0x0d) becomes 0x0c. When the
    // fault is tied to N, the letter has already been echoed correctly before the command is
    // known, so only the CR is wrong. A garbled reply has its first byte replaced by 0xb1. The
    // string literals are split after the hex escapes, because digits that follow would be read as
    // part of the escape.
    const FaultCase cases[] = {
        {"no echo", [](SimFaults& f) { f.noEcho = true; }, "V\r", "310\r."},
        {"wrong echo", [](SimFaults& f) { f.wrongEcho = true; }, "V\r",
         "W\x0c"
         "310\r."},
        {"wrong echo on N", [](SimFaults& f) { f.wrongEchoOn = {"N"}; }, "T\rN\r",
         "T\r060\r.N\x0c"
         "001\r."},
        {"*ERR on N", [](SimFaults& f) { f.errOn = {"N"}; }, "N005\rN\rT\r", "N005\r*ERR\r.N\r*ERR\r.T\r060\r."},
        {"never ends on V", [](SimFaults& f) { f.neverEndOn = {"V"}; }, "V\rT\r", "V\r310T\r060\r."},
        {"garbled second reply", [](SimFaults& f) { f.garbleReply = 2; }, "V\rT\rS\r",
         "V\r310\r.T\r\xb1"
         "60\r.S\r0\r."},
        {"garbled empty reply", [](SimFaults& f) { f.garbleReply = 1; }, "N005\r", "N005\r\xb1."},
        {"disconnect after two", [](SimFaults& f) { f.disconnectAfter = 2; }, "V\rT\rS\r\r", "V\r310\r.T\r060\r."},
    };
    for (const auto& c : cases) {
        SimRadio radio;
        // The faults are set before the first byte and stay for the whole input, so the commands
        // around the affected one show that the others are answered normally.
        c.setup(radio.faults());
        EXPECT_EQ(feed(radio, c.input), c.output) << c.name;
    }
}

TEST(SimRadioFaults, RefusedCommandIsNotCarriedOut) {
    SimRadio radio;
    // The forced *ERR stands for a real refusal: N005 must not reach the memory. The list is
    // cleared so that the query below can be answered.
    radio.faults().errOn = {"N"};
    ask(radio, "N005");
    radio.faults().errOn.clear();
    EXPECT_EQ(ask(radio, "N"), "001\r.");
}

TEST(SimRadioFaults, DisconnectLastsUntilPowerCycle) {
    SimRadio radio;
    radio.faults().disconnectAfter = 1;
    EXPECT_EQ(ask(radio, "V"), "310\r.");
    // The last reply is delivered in full first; from then on the radio neither echoes nor
    // answers.
    EXPECT_TRUE(radio.disconnected());
    EXPECT_EQ(feed(radio, "V\r"), "");
    // A value of 0 switches the fault off, and the power cycle then brings the radio back.
    radio.faults().disconnectAfter = 0;
    radio.power_cycle();
    EXPECT_EQ(ask(radio, "V"), "310\r.");
}

// ------------------------------------------------------------ memory file

TEST(SimRadioMemory, FileRoundTripGivesBackWhatWasProgrammed) {
    std::string path = scratch_path("round_trip");
    {
        // The first radio lives only in this block, so the answers checked below can come from
        // nowhere but the file.
        SimRadio radio;
        for (const char* cmd :
             {"N012", "C11,440.12500,445.12500,088.5,088.5,1,?;", "LE10000", "LAB", "G02,1,03,00,01,11", "LP6"})
            ASSERT_EQ(ask(radio, cmd), "\r.") << cmd;
        std::string error;
        ASSERT_TRUE(radio.memory().save_file(path, &error)) << error;
    }
    SimRadio again;
    std::string error;
    ASSERT_TRUE(again.memory().load_file(path, &error)) << error;
    EXPECT_EQ(ask(again, "N"), "012\r.");
    EXPECT_EQ(ask(again, "C11"), "11,440.12500,445.12500,088.5,088.5,1,?;\r.");
    EXPECT_EQ(ask(again, "LE"), "10000\r.");
    EXPECT_EQ(ask(again, "G02,1"), "02,03,00,01,11\r.");
    EXPECT_EQ(ask(again, "LP"), "6\r.");
    std::remove(path.c_str());
}

TEST(SimRadioMemory, DamagedFileChangesNothingAndNamesTheLine) {
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {"N=005\nbogus line\n", "line 2"},
        {"N=005\nQQ=1\n", "line 2: unknown entry"},
        {"# comment\n\nC07=07,\x01\n", "line 3"},
        {"G16,0=16,0,01,00,00,05,05,06\n", "line 1: unknown entry"},
    };
    std::string path = scratch_path("damaged");
    for (const auto& c : cases) {
        {
            // The block closes the stream, so the text is on disk before it is loaded.
            std::ofstream out(path, std::ios::binary);
            out << c.text;
        }
        SimRadio radio;
        // A value other than the factory one makes it visible if a failed load resets the memory
        // instead of leaving it alone.
        ask(radio, "T120");
        auto before = radio.memory().entries();
        std::string error;
        EXPECT_FALSE(radio.memory().load_file(path, &error)) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(radio.memory().entries(), before);
    }
    std::remove(path.c_str());

    SimRadio radio;
    std::string error;
    // A file that cannot be opened must also fail with a message.
    EXPECT_FALSE(radio.memory().load_file(path + ".missing", &error));
    EXPECT_FALSE(error.empty());
}

TEST(SimRadioMemory, LoadingFillsMissingEntriesWithFactoryValues) {
    std::string path = scratch_path("partial");
    {
        std::ofstream out(path, std::ios::binary);
        // Lines ending in CR and LF are accepted, and the CR does not become part of the value.
        out << "N=003\r\n# a comment\r\n";
    }
    SimRadio radio;
    ask(radio, "T120");
    std::string error;
    ASSERT_TRUE(radio.memory().load_file(path, &error)) << error;
    EXPECT_EQ(ask(radio, "N"), "003\r.");
    // Loading replaces the whole memory: the 120 programmed before is gone, although the file says
    // nothing about T.
    EXPECT_EQ(ask(radio, "T"), "060\r.");
    std::remove(path.c_str());
}

TEST(SimRadioMemory, SaveIntoMissingFolderFailsWithReason) {
    SimRadio radio;
    std::string error;
    // The folder is not created on the way; saving fails and gives a reason.
    EXPECT_FALSE(radio.memory().save_file(scratch_path("nofolder") + "/sub/memory", &error));
    EXPECT_FALSE(error.empty());
}

// ----------------------------------------------- a configuration given directly

class SimRadioRecord : public ::testing::Test {
protected:
    // Fills the global RadioData with a small configuration, starting from a clean state. It is
    // also called from inside a test to undo changes to the record.
    void SetUp() override {
        config_reset_state();
        clear_new();
        RadioRecord& r = RadioData;
        std::snprintf(r.modelName, sizeof r.modelName, "V460");
        r.synthStepKHz = 5.0;
        // Only the first of these three channels gets frequencies below; the other two are left to
        // show what an unfilled channel turns into.
        r.channelCount = 3;
        r.txTimerSec = 120;
        r.txFreqMHz[0] = 148.0125;
        r.rxFreqMHz[0] = 152.525;
        r.ctcssTxHz[0] = 67.0;
        // The letter is sent as a digit: M comes back as 2 in the C00 reply.
        r.txPower[0][0] = 'M';
        // Letters are sent as the characters that follow '9', in either case: A is ':' and b is
        // ';', so this code reads back as ":;".
        r.displayCode[0][0] = 'A';
        r.displayCode[0][1] = 'b';
        r.groupCount = 2;
        r.groupType[1][0] = 'P';
        r.groupPrioChannel[1] = 3;
        // Members are channel numbers counted from 1, but the radio counts from 0. Channels 1 and
        // 3 come back as 00,02 behind the count 02.
        r.groupMembers[1][0] = 1;
        r.groupMembers[1][1] = 3;
        r.controlHead = 2;
        std::snprintf(r.controlHeadName, sizeof r.controlHeadName, "  KEYPAD");
        std::snprintf(r.memoryKeys[3].type, sizeof r.memoryKeys[3].type, "S");
        std::snprintf(r.memoryKeys[3].number, sizeof r.memoryKeys[3].number, "123");
        r.memoryKeys[3].writeProtected = 1;
        r.selcallActive = 1;
        // 300 seconds become the count 118 in the LF reply, by the rule in sim_timer_count.
        r.deferHoldSec = 300;
        r.aniEnabled = 1;
        std::snprintf(r.aniPosition, sizeof r.aniPosition, "R+L");
        std::snprintf(r.emergencyCode, sizeof r.emergencyCode, "10000");
        // A prefix shorter than five characters is filled up with X, so the LC query returns
        // 12XXX.
        std::snprintf(r.fleetPrefix, sizeof r.fleetPrefix, "12");
    }
    // RadioData is global, so it is reset to keep this configuration out of other tests.
    void TearDown() override { config_reset_state(); }
};

TEST_F(SimRadioRecord, GivenConfigurationIsWhatTheQueriesReturn) {
    SimRadio radio;
    std::string error;
    // load_record takes the configuration straight into the memory, without commands on the line;
    // the queries must then answer as if it had been programmed.
    ASSERT_TRUE(radio.load_record(RadioData, &error)) << error;
    const ReplyCase cases[] = {
        {"I", "460,1,100\r."},
        {"N", "003\r."},
        {"T", "120\r."},
        {"C00", "00,148.01250,152.52500,067.0,000.0,2,:;\r."},
        {"C02", "02,000.00000,000.00000,000.0,000.0,3,03\r."},
        {"F", "02,0\r."},
        {"G01,0", "01,5,02,02,00,05,05,06\r."},
        {"G01,1", "01,02,00,02\r."},
        {"D", "3\r."},
        {"K3", "1,123\r."},
        {"K0", "0,0,00\r."},
        {"M0", "198\r."},
        {"LF", "118\r."},
        {"LP", "5\r."},
        {"LE", "10000\r."},
        {"LC", "12XXX\r."},
        {"LA", "B\r."},
        {"LN", "\r."},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(radio, c.command), c.reply) << c.command;
}

TEST_F(SimRadioRecord, EveryCommandForAConfigurationIsAcceptedOnTheLine) {
    std::vector<std::string> cmds;
    std::string error;
    // The commands come without a CR, which ask() adds. Each one has to pass the same checks as a
    // command from a real program, so a field written in the wrong width would show up as *ERR.
    ASSERT_TRUE(sim_commands_for_record(RadioData, &cmds, &error)) << error;
    SimRadio radio;
    for (const auto& c : cmds) {
        std::string reply = ask(radio, c);
        EXPECT_EQ(reply.find("*ERR"), std::string::npos) << c;
        EXPECT_EQ(reply.substr(reply.size() - 2), "\r.") << c;
    }
    SimRadio direct;
    ASSERT_TRUE(direct.load_record(RadioData, &error)) << error;
    // Both ways of loading a record, by commands and directly, must end in the same values. One
    // channel and one member list are compared as samples.
    EXPECT_EQ(ask(radio, "C00"), ask(direct, "C00"));
    EXPECT_EQ(ask(radio, "G01,1"), ask(direct, "G01,1"));
}

TEST_F(SimRadioRecord, ValueThatDoesNotFitItsFieldIsRefusedWithItsName) {
    // Each row spoils one field. Frequencies have three digits before the point, so 1000.0 cannot
    // be written. The messages count from 1, so index 2 is reported as channel 3.
    const struct {
        const char* name;
        void (*spoil)(RadioRecord&);
        const char* expect;
    } cases[] = {
        {"frequency below 10", [](RadioRecord& r) { r.rxFreqMHz[2] = 5.0; }, "channel 3"},
        {"frequency of 1000", [](RadioRecord& r) { r.txFreqMHz[0] = 1000.0; }, "channel 1"},
        {"power letter", [](RadioRecord& r) { r.txPower[1][0] = 'Q'; }, "Tx power of channel 2"},
        {"group LID", [](RadioRecord& r) { r.groupLidMs[0] = 2000; }, "LID time of group 1"},
        {"unknown model", [](RadioRecord& r) { r.modelName[0] = 'X'; }, "model"},
    };
    for (const auto& c : cases) {
        // Restores the good configuration. Otherwise the bad frequency of the first row would
        // still be there in the next ones and could be reported in place of their own fault.
        SetUp();
        c.spoil(RadioData);
        SimRadio radio;
        auto before = radio.memory().entries();
        std::string error;
        EXPECT_FALSE(radio.load_record(RadioData, &error)) << c.name;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
        // The refusal must be complete: fields that were fine are not stored either.
        EXPECT_EQ(radio.memory().entries(), before) << c.name;
    }
}

TEST(SimRadioTimer, CountsInStepsOf256) {
    // The pairs are seconds and count. They fit seconds divided by 2.56, rounded up, with the
    // count starting again at 255: 300 / 2.56 = 117.2 gives 118, 651 gives 255 and so 0, and 660
    // gives 258 and so 3.
    const int cases[][2] = {{0, 0}, {1, 1}, {5, 2}, {20, 8}, {30, 12}, {300, 118}, {651, 0}, {660, 3}};
    for (const auto& c : cases) EXPECT_EQ(sim_timer_count(c[0]), c[1]) << c[0];
}
