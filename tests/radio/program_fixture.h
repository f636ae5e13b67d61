// Shared pieces of the programming tests: a large configuration that uses
// every kind of field, the command list a level "3" radio gets for it
// (written out from the command templates), and a fixture that programs the
// in-process simulated radio on an open port.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_link.h"
#include "config/record.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/program.h"
#include "radio/program_values.h"
#include "radio/read.h"
#include "radio/sim_device.h"
#include "radio/verify.h"
#include "radio_fixture.h"
#include "support/harness.h"

namespace program_test {

// Channel i of the large configuration, in whole units of 10 Hz and of
// 0.1 Hz, so that the expected texts come from integer arithmetic.
inline long tx_10hz(int i) { return 6600000L + 1250L * i; }  // 66.00000 MHz up in 12.5 kHz
inline long rx_10hz(int i) { return 8800000L - 625L * i; }   // 88.00000 MHz down in 6.25 kHz
inline int tone_tenths(int i, int shift) { return CtcssToneTable[(i + shift) % CTCSS_TONE_COUNT]; }
constexpr char POWERS[] = "HMLX";
constexpr char POWER_DIGITS[] = "3210";
constexpr char DISPLAYS[] = "0123456789AbchE_";
constexpr char DISPLAY_WIRE[] = "0123456789:;<=>?";

struct GroupRow {
    const char* type;
    int16_t vote;
    const char* display;
    int16_t prio;
    int16_t defaultTx;
    int16_t lid, hld, pol;
    std::vector<int16_t> members;
    const char* pass0;  // what the radio must receive
    const char* pass1;
};

inline const std::vector<GroupRow>& group_rows() {
    static const std::vector<GroupRow> rows = {
        {"A", 1, "01", 1, 2, 50, 5, 60, {1, 2, 3}, "G00,0,0,01,00,01,05,05,06", "G00,1,03,00,01,02"},
        {"A", 2, "Ab", 1, 4, 70, 3, 120, {4, 5}, "G01,0,1,:;,00,03,07,03,12", "G01,1,02,03,04"},
        {"B", 1, "ch", 1, 30, 0, 0, 0, {10, 20, 30, 40}, "G02,0,2,<=,00,29,00,00,00", "G02,1,04,09,19,29,39"},
        {"B", 2, "E_", 1, 100, 990, 99, 990, {100}, "G03,0,3,>?,00,99,99,99,99", "G03,1,01,99"},
        {"S", 1, "16", 1, 51, 100, 10, 300, {50, 51}, "G04,0,4,16,00,50,10,10,30", "G04,1,02,49,50"},
        {"P", 1, "99", 12, 13, 50, 5, 60, {12, 13, 14}, "G05,0,5,99,11,12,05,05,06", "G05,1,03,11,12,13"},
        {"A", 1, "00", 1, 7, 50, 5, 60, {7}, "G06,0,0,00,00,06,05,05,06", "G06,1,01,06"},
        {"P",
         1,
         "_E",
         100,
         76,
         50,
         5,
         60,
         {61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76},
         "G07,0,5,?>,99,75,05,05,06",
         "G07,1,16,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75"},
        {"A", 1, "09", 1, 9, 50, 5, 60, {9}, "G08,0,0,09,00,08,05,05,06", "G08,1,01,08"},
        {"A", 2, "10", 1, 10, 50, 5, 60, {10}, "G09,0,1,10,00,09,05,05,06", "G09,1,01,09"},
        {"B", 1, "11", 1, 11, 50, 5, 60, {11}, "G10,0,2,11,00,10,05,05,06", "G10,1,01,10"},
        {"B", 2, "12", 1, 12, 50, 5, 60, {12}, "G11,0,3,12,00,11,05,05,06", "G11,1,01,11"},
        {"S", 1, "13", 1, 13, 50, 5, 60, {13}, "G12,0,4,13,00,12,05,05,06", "G12,1,01,12"},
        {"P", 1, "14", 1, 14, 50, 5, 60, {14}, "G13,0,5,14,00,13,05,05,06", "G13,1,01,13"},
        {"A", 1, "15", 1, 15, 50, 5, 60, {15}, "G14,0,0,15,00,14,05,05,06", "G14,1,01,14"},
        {"A", 1, "hc", 1, 16, 50, 5, 60, {16, 17}, "G15,0,0,=<,00,15,05,05,06", "G15,1,02,15,16"},
    };
    return rows;
}

// A V410 with 100 channels, 16 groups, a keypad with nine memory keys and
// a full selcall setup; every value is one the radio gives back unchanged
// (times within the radio's 2.56 s steps).
inline RadioRecord large_record() {
    RadioRecord r = default_record();
    put_text(r.modelName, "V410");
    r.synthStepKHz = 6.25;
    r.txTimerSec = 120;
    r.specFlag = 1;
    r.channelCount = 100;
    for (int i = 0; i < 100; i++) {
        r.txFreqMHz[i] = tx_10hz(i) / 100000.0;
        r.rxFreqMHz[i] = rx_10hz(i) / 100000.0;
        r.ctcssTxHz[i] = tone_tenths(i, 0) / 10.0;
        r.ctcssRxHz[i] = tone_tenths(i, 7) / 10.0;
        r.txPower[i][0] = POWERS[i % 4];
        r.txPower[i][1] = '\0';
        r.displayCode[i][0] = DISPLAYS[i % 16];
        r.displayCode[i][1] = DISPLAYS[(i / 16) % 16];
        r.displayCode[i][2] = '\0';
    }
    r.groupCount = 16;
    r.channelAccess = 0;
    const auto& rows = group_rows();
    for (int g = 0; g < 16; g++) {
        const GroupRow& row = rows[g];
        put_text(r.groupType[g], row.type);
        r.groupVote[g] = row.vote;
        put_text(r.groupDisplay[g], row.display);
        r.groupPrioChannel[g] = row.prio;
        r.groupDefaultTx[g] = row.defaultTx;
        r.groupLidMs[g] = row.lid;
        r.groupHldSec[g] = row.hld;
        r.groupPolSec[g] = row.pol;
        for (size_t j = 0; j < row.members.size(); j++) r.groupMembers[g][j] = row.members[j];
    }

    put_text(r.controlHeadName, "  KEYPAD");
    r.controlHead = 2;
    struct Key {
        const char* type;
        const char* number;
        int16_t protect;
    };
    const Key keys[9] = {{"C", "5", 1},   {"G", "16", 0}, {"S", "12345", 1}, {"S", "123", 0},   {"C", "37", 0},
                         {"C", "100", 0}, {"G", "1", 1},  {"C", "1", 0},     {"S", "123456", 0}};
    for (int k = 0; k < 9; k++) {
        put_text(r.memoryKeys[k].type, keys[k].type);
        put_text(r.memoryKeys[k].number, keys[k].number);
        r.memoryKeys[k].writeProtected = keys[k].protect;
    }

    // option byte 0
    r.memKeyEnabled = 0;
    r.selcallActive = 1;
    r.txInhibitInvalidCtcss = 1;
    r.monKeyEnabled = 1;
    r.bcdChannelSelect = 1;
    r.statEnabled = 0;
    r.statusPolarityPositive = 1;
    r.userScanGroup1 = 0;
    // option byte 1
    r.toneBlanking = 1;
    r.deferCall = 1;
    r.groupCalls = 0;
    r.lastNumberRedial = 1;
    r.extAlertDurationSec = 20;
    r.emergencyNotPriority = 1;
    r.autoAckEnabled = 0;
    r.auxcallEnabled = 1;
    // option byte 2
    r.controlHeadFitted = 1;
    r.sendKeyEnabled = 0;
    r.hookswitchCtcssMonitor = 0;
    r.monitorCtcssAndSelcall = 1;
    r.auxKeyEmergency = 1;
    r.extAlertBeeps = 1;
    r.selcallMute = 0;
    // option byte 3
    r.txInhibitOnBusy = 1;

    put_text(r.autoAckCode, "4321");
    r.autoQuiet = 1;
    r.quietDelaySec = 30;
    r.deferHoldSec = 302;
    r.groupDisplayHoldSec = 650;
    r.extAlertDelaySec = 5;
    r.aniSuppressSec = 0;
    r.alertDurationSec = 5;
    put_text(r.fleetPrefix, "12");
    put_text(r.emergencyCode, "999");
    r.aniEnabled = 1;
    put_text(r.aniCode, "1234567");
    put_text(r.rxdecodeCode, "12345");
    put_text(r.txcallCode, "2345678");
    put_text(r.auxcallCode, "55555");
    r.toneSet = 2;
    put_text(r.toneSetName, ToneSetTable[2]);
    r.tonePeriod = 3;
    r.tonePeriodMs = TonePeriodTable[3];
    r.groupFormat = 1;
    put_text(r.groupFormatName, GroupFormatTable[1]);
    put_text(r.leadInTone, "D");
    r.leadInDelayMs = 2540;
    put_text(r.aniPosition, "TR");
    r.maxStatusDigit = 7;
    return r;
}

// The channel commands of the large configuration (without CR).
inline std::vector<std::string> large_channel_commands() {
    std::vector<std::string> c;
    for (int i = 0; i < 100; i++) {
        char buf[128];
        const long tx = tx_10hz(i), rx = rx_10hz(i);
        const int ttx = tone_tenths(i, 0), trx = tone_tenths(i, 7);
        std::snprintf(buf, sizeof buf, "C%02d,%03ld.%05ld,%03ld.%05ld,%03d.%d,%03d.%d,%c,%c%c", i, tx / 100000,
                      tx % 100000, rx / 100000, rx % 100000, ttx / 10, ttx % 10, trx / 10, trx % 10,
                      POWER_DIGITS[i % 4], DISPLAY_WIRE[i % 16], DISPLAY_WIRE[(i / 16) % 16]);
        c.push_back(buf);
    }
    return c;
}

inline std::vector<std::string> large_group_commands() {
    std::vector<std::string> c = {"F16,1"};
    for (const GroupRow& row : group_rows()) {
        c.push_back(row.pass0);
        c.push_back(row.pass1);
    }
    return c;
}

// What a level "3" radio gets after the groups.
inline std::vector<std::string> large_level3_commands() {
    return {
        "D3",        "K0,1,0,04",   "K1,0,1,15", "K2,1,12345", "K3,0,123",      "K4,0,0,36", "K5,0,0,99", "K6,1,1,00",
        "K7,0,0,00", "K8,0,123456", "M0,215",    "M1,187",     "M2,150",        "M3,001",    "LA4321",    "LB008",
        "B012",      "LF118",       "LG254",     "LH002",      "LK000",         "LL002",     "LC12XXX",   "LE999",
        "LN1234567", "LR12345",     "LT2345678", "LX55555",    "LI2,4,1,=,127", "LP6",       "LS7"};
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The bytes on the line for these commands: each followed by CR.
inline std::string line_bytes(const std::vector<std::string>& commands) {
    std::string s;
    for (const std::string& c : commands) s += c + "\r";
    return s;
}

// write_everything (a full program's commands) against the in-process simulated radio
// on an open port, with the working configuration set by the test.
struct ProgramFixture : ::testing::Test {
    Harness h;
    SimRadio radio;
    SimDeviceLog log;
    TestLink link;

    ProgramFixture() {
        h.start();
        SimDeviceOptions opt;
        opt.log = &log;
        set_device_factory(sim_device_factory(radio, opt));
    }
    ~ProgramFixture() override {
        com_close(link);
        set_device_factory(nullptr);
    }

    void use_radio(const std::string& model, const std::string& version, int capacity = 100) {
        radio.config().model = model;
        radio.config().version = version;
        radio.config().capacity = capacity;
    }

    // write_everything (what a full program sends) on an open port; each
    // notice is answered with a key.
    int program(int notices = 0) {
        EXPECT_EQ(com_open(link, 1), DeviceStatus::Ok);
        link_start_run(link);
        radio.clear_transcript();
        h.key(' ', notices);
        int result = -1;
        EXPECT_TRUE(h.call([&] { result = write_everything(link, RadioData); }));
        com_close(link);
        return result;
    }

    // The message line at every key read (the notices, in order).
    std::vector<std::string> notices() const { return message_rows(h); }
};

}  // namespace program_test
