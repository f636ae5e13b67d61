// Shared pieces of the radio read and run tests: a configuration full of
// values a radio can hold (and give back unchanged), and a field-by-field
// comparison of two records that names what differs.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "test_link.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/sim_radio.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "forms/working.h"

// The default configuration (what load_defaults gives).
inline RadioRecord default_record() {
    RadioRecord saved = ReadbackData;
    load_defaults();
    RadioRecord d = ReadbackData;
    ReadbackData = saved;
    return d;
}

template <size_t N>
void put_text(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    const size_t n = std::strlen(text) < N - 1 ? std::strlen(text) : N - 1;
    std::memcpy(field, text, n);
}

// A V460 with 12 channels, four groups, a keypad with memory keys, changed
// option flags and (with selcall) a full selcall setup. Every time value is
// one that the radio's 2.56 s steps give back unchanged.
inline RadioRecord sample_record(bool selcall) {
    RadioRecord r = default_record();
    put_text(r.modelName, "V460");
    r.synthStepKHz = 5.0;
    r.txTimerSec = 120;
    r.specFlag = 1;
    r.channelCount = 12;
    static const char* const displays[] = {"Ab", "ch", "E_", "12", "A0", "b9", "_E", "hc", "00", "99", "5A", "bb"};
    static const char powers[] = "HMLX";
    for (int i = 0; i < 12; i++) {
        r.txFreqMHz[i] = (148000 + 125 * i) / 1000.0;
        r.rxFreqMHz[i] = (152500 + 250 * i) / 1000.0;
        r.ctcssTxHz[i] = i % 2 ? 67.0 : 0.0;
        r.ctcssRxHz[i] = i % 3 ? 88.5 : 250.3;
        r.txPower[i][0] = powers[i % 4];
        r.txPower[i][1] = '\0';
        put_text(r.displayCode[i], displays[i]);
    }
    r.groupCount = 4;
    r.channelAccess = 0;
    const char* types[] = {"A", "B", "S", "P"};
    const int16_t votes[] = {2, 1, 1, 1};
    const int16_t members[4][5] = {{1, 2, 3, 0, 0}, {4, 5, 0, 0, 0}, {6, 7, 8, 9, 12}, {7, 8, 0, 0, 0}};
    for (int g = 0; g < 4; g++) {
        put_text(r.groupType[g], types[g]);
        r.groupVote[g] = votes[g];
        for (int j = 0; j < 5; j++) r.groupMembers[g][j] = members[g][j];
        put_text(r.groupDisplay[g], g == 0 ? "Ab" : g == 3 ? "E_" : "0h");
        r.groupDefaultTx[g] = members[g][1];
        r.groupLidMs[g] = static_cast<int16_t>(70 + 10 * g);
        r.groupHldSec[g] = static_cast<int16_t>(3 + g);
        r.groupPolSec[g] = static_cast<int16_t>(120 + 10 * g);
    }
    r.groupPrioChannel[3] = 7;

    put_text(r.controlHeadName, "  KEYPAD");
    r.controlHead = 2;
    put_text(r.memoryKeys[0].type, "C");
    put_text(r.memoryKeys[0].number, "5");
    r.memoryKeys[0].writeProtected = 1;
    put_text(r.memoryKeys[1].type, "G");
    put_text(r.memoryKeys[1].number, "3");
    put_text(r.memoryKeys[2].type, "S");
    put_text(r.memoryKeys[2].number, "12345");
    r.memoryKeys[2].writeProtected = 1;
    put_text(r.memoryKeys[8].type, "C");
    put_text(r.memoryKeys[8].number, "12");

    r.memKeyEnabled = 0;
    r.bcdChannelSelect = 1;
    r.toneBlanking = 0;
    r.controlHeadFitted = 0;
    r.selcallMute = 0;
    r.txInhibitOnBusy = 1;
    r.userScanGroup1 = 1;
    r.selcallActive = selcall ? 1 : 0;
    if (selcall) {
        r.deferCall = 1;
        r.auxcallEnabled = 1;
        r.aniEnabled = 1;
        put_text(r.aniCode, "1234567");
        put_text(r.aniPosition, "LR");
        r.aniSuppressSec = 5;
        r.alertDurationSec = 20;
        r.extAlertDelaySec = 5;
        r.extAlertDurationSec = 20;
        r.autoQuiet = 1;
        r.quietDelaySec = 30;
        r.maxStatusDigit = 7;
        r.toneSet = 2;
        put_text(r.toneSetName, ToneSetTable[2]);
        r.tonePeriod = 3;
        r.tonePeriodMs = TonePeriodTable[3];
        put_text(r.leadInTone, "A");
        r.leadInDelayMs = 200;
        r.groupFormat = 1;
        put_text(r.groupFormatName, GroupFormatTable[1]);
        r.deferHoldSec = 30;
        r.groupDisplayHoldSec = 5;
        put_text(r.rxdecodeCode, "12345");
        put_text(r.txcallCode, "2345678");
        put_text(r.emergencyCode, "999");
        put_text(r.auxcallCode, "55555");
        put_text(r.autoAckCode, "4321");
        put_text(r.fleetPrefix, "12");
    }
    return r;
}

// Names of the fields (with the element number for arrays) whose bytes
// differ between a and b in the given blocks.
inline std::vector<std::string> differing_fields(const RadioRecord& a, const RadioRecord& b,
                                                 std::initializer_list<int> blocks) {
    std::vector<std::string> out;
    for (int number : blocks) {
        const BlockLayout& layout = block_layout(number);
        std::vector<uint8_t> ea(layout.size), eb(layout.size);
        encode_block(a, number, ea.data());
        encode_block(b, number, eb.data());
        for (const LayoutField& f : layout.fields) {
            for (size_t i = 0; i < f.count; i++) {
                size_t at = f.offset + i * f.fileStride;
                if (std::memcmp(ea.data() + at, eb.data() + at, f.bytes) != 0) {
                    std::string name(f.name);
                    if (f.count > 1) name.append("[").append(std::to_string(i)).append("]");
                    out.push_back(name);
                }
            }
        }
    }
    return out;
}

// The text of the message line (screen row 22) at every key the program
// read, blanks trimmed: the notices in the order they were shown.
inline std::vector<std::string> message_rows(const Harness& h) {
    std::vector<std::string> rows;
    for (const Screen& s : h.backend.screens_at_keys()) {
        std::string r = s.row_text(22).substr(1, 78);
        size_t a = r.find_first_not_of(' ');
        size_t b = r.find_last_not_of(' ');
        rows.push_back(a == std::string::npos ? std::string() : r.substr(a, b - a + 1));
    }
    return rows;
}

// Give a simulated radio of this software version the configuration r.
inline void give_to(SimRadio& radio, const RadioRecord& r, const std::string& version) {
    radio.config().version = version;
    std::string error;
    ASSERT_TRUE(radio.load_record(r, &error)) << error;
}
