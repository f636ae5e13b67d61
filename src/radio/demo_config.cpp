#include "radio/demo_config.h"

#include <algorithm>
#include <cstring>

#include "config/record.h"

namespace {

template <size_t N> void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    const size_t n = std::min(std::strlen(text), N - 1);
    std::memcpy(field, text, n);
}

// One channel of the plan: receive and transmit frequency (MHz), receive and
// transmit tone (Hz, 0 none), power letter, display code.
struct DemoChannel {
    double rxMHz, txMHz;
    double ctcssRxHz, ctcssTxHz;
    const char* power;
    const char* display;
};

// Depot repeaters (4.6 MHz split), yard simplex, a talk-around for each
// repeater, the neighbouring depots and a receive-only weather channel.
constexpr DemoChannel CHANNELS[] = {
    {162.02500, 157.42500, 103.5, 103.5, "H", "01"},  // depot dispatch
    {162.05000, 157.45000, 103.5, 103.5, "H", "02"},  // depot service
    {162.07500, 157.47500, 110.9, 110.9, "H", "03"},  // long distance
    {162.10000, 157.50000, 110.9, 110.9, "H", "04"},  // workshop
    {162.02500, 162.02500, 103.5, 103.5, "L", "05"},  // dispatch talk-around
    {162.05000, 162.05000, 103.5, 103.5, "L", "06"},  // service talk-around
    {155.73750, 155.73750, 88.5, 88.5, "M", "07"},    // yard 1
    {155.75000, 155.75000, 88.5, 88.5, "M", "08"},    // yard 2
    {155.76250, 155.76250, 94.8, 94.8, "M", "09"},    // loading bay
    {155.77500, 155.77500, 94.8, 94.8, "L", "10"},    // gatehouse
    {163.20000, 158.60000, 127.3, 127.3, "H", "11"},  // north depot
    {163.22500, 158.62500, 127.3, 127.3, "H", "12"},  // north depot service
    {163.40000, 158.80000, 141.3, 141.3, "H", "13"},  // south depot
    {163.42500, 158.82500, 141.3, 141.3, "H", "14"},  // south depot service
    {164.01250, 159.41250, 151.4, 151.4, "H", "15"},  // port terminal
    {164.03750, 159.43750, 151.4, 151.4, "H", "16"},  // port gate
    {152.48750, 152.48750, 0.0, 0.0, "M", "17"},      // convoy 1 (carrier squelch)
    {152.50000, 152.50000, 0.0, 0.0, "M", "18"},      // convoy 2
    {152.51250, 152.51250, 67.0, 67.0, "M", "19"},    // convoy 3
    {166.00000, 161.40000, 203.5, 203.5, "H", "20"},  // breakdown service
    {166.02500, 161.42500, 203.5, 203.5, "H", "21"},  // breakdown service 2
    {169.85000, 169.85000, 179.9, 179.9, "X", "22"},  // site hire (low power)
    {170.06250, 170.06250, 77.0, 77.0, "L", "23"},    // fuel station
    {162.55000, 0.0, 0.0, 0.0, "X", "Ab"},            // weather (receive only)
};
constexpr int CHANNEL_COUNT = static_cast<int>(sizeof CHANNELS / sizeof CHANNELS[0]);

struct DemoGroup {
    const char* type;
    int vote;
    const char* display;
    int members[GROUP_SLOTS];
    int defaultTx;
    int prioChannel;
    int lidMs, hldSec, polSec;
};

constexpr DemoGroup GROUPS[] = {
    // The home depot: its four repeaters and the yard, scanned.
    {"S", 1, "10", {1, 2, 3, 4, 7, 8, 9, 10}, 1, 1, 50, 5, 60},
    // The other depots with dispatch as the priority channel.
    {"P", 1, "20", {1, 11, 12, 13, 14, 15, 16}, 1, 1, 100, 3, 30},
    // The breakdown repeaters voted.
    {"A", 2, "30", {20, 21}, 20, 1, 50, 5, 120},
};
constexpr int GROUP_COUNT = static_cast<int>(sizeof GROUPS / sizeof GROUPS[0]);

struct DemoKey {
    const char* type;
    const char* number;
    int writeProtected;
};

constexpr DemoKey KEYS[MEMORY_KEY_SLOTS] = {
    {"C", "1", 1},      // dispatch, protected
    {"C", "7", 0},      // yard 1
    {"C", "17", 0},     // convoy 1
    {"G", "1", 0},      // home depot scan
    {"G", "2", 0},      // depot priority scan
    {"G", "3", 1},      // breakdown vote
    {"S", "21100", 0},  // the depot base station
    {"S", "21GGG", 1},  // every radio of the fleet
    {"C", "24", 0},     // weather
};

}  // namespace

void demo_record(RadioRecord& r) {
    std::memset(&r, 0, sizeof r);
    default_record(r);

    put(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.txTimerSec = 120;
    r.specFlag = 1;
    r.channelCount = CHANNEL_COUNT;
    for (int i = 0; i < CHANNEL_COUNT; ++i) {
        const DemoChannel& c = CHANNELS[i];
        r.rxFreqMHz[i] = c.rxMHz;
        r.txFreqMHz[i] = c.txMHz;
        r.ctcssRxHz[i] = c.ctcssRxHz;
        r.ctcssTxHz[i] = c.ctcssTxHz;
        put(r.txPower[i], c.power);
        put(r.displayCode[i], c.display);
    }

    r.groupCount = GROUP_COUNT;
    r.channelAccess = 1;
    for (int g = 0; g < GROUP_COUNT; ++g) {
        const DemoGroup& d = GROUPS[g];
        put(r.groupType[g], d.type);
        r.groupVote[g] = static_cast<int16_t>(d.vote);
        put(r.groupDisplay[g], d.display);
        for (int m = 0; m < GROUP_SLOTS; ++m) r.groupMembers[g][m] = static_cast<int16_t>(d.members[m]);
        r.groupDefaultTx[g] = static_cast<int16_t>(d.defaultTx);
        r.groupPrioChannel[g] = static_cast<int16_t>(d.prioChannel);
        r.groupLidMs[g] = static_cast<int16_t>(d.lidMs);
        r.groupHldSec[g] = static_cast<int16_t>(d.hldSec);
        r.groupPolSec[g] = static_cast<int16_t>(d.polSec);
    }

    r.controlHead = 2;
    put(r.controlHeadName, ControlHeadTable[2].name);
    for (int k = 0; k < MEMORY_KEY_SLOTS; ++k) {
        put(r.memoryKeys[k].type, KEYS[k].type);
        put(r.memoryKeys[k].number, KEYS[k].number);
        r.memoryKeys[k].writeProtected = static_cast<int16_t>(KEYS[k].writeProtected);
    }

    // Five-tone selcall: ZVEI-I at 70 ms, the fleet 21.
    r.selcallActive = 1;
    put(r.fleetPrefix, "21");
    put(r.rxdecodeCode, "21034");
    r.aniEnabled = 1;
    put(r.aniCode, "21034");
    put(r.aniPosition, "L");
    r.aniSuppressSec = 30;
    put(r.txcallCode, "21100");
    put(r.emergencyCode, "21999");
    put(r.auxcallCode, "21500");
    put(r.autoAckCode, "BEEP");
    r.toneSet = 1;
    put(r.toneSetName, ToneSetTable[1]);
    r.tonePeriod = 5;
    r.tonePeriodMs = TonePeriodTable[5];
    r.groupFormat = 0;
    put(r.groupFormatName, GroupFormatTable[0]);
    put(r.leadInTone, "X");
    r.leadInDelayMs = 500;
    r.maxStatusDigit = 9;
    r.alertDurationSec = 10;
    r.extAlertDurationSec = 20;
    r.extAlertDelaySec = 30;
    r.extAlertBeeps = 1;
    r.autoQuiet = 1;
    r.quietDelaySec = 20;
    r.deferCall = 1;
    r.deferHoldSec = 120;  // a time the radio keeps exactly (it counts in steps of 2.56 s)
    r.groupCalls = 1;
    r.groupDisplayHoldSec = 30;

    // Options: the keypad fitted, emergency on the [AUX] key, status lines.
    r.memKeyEnabled = 1;
    r.monKeyEnabled = 1;
    r.txInhibitInvalidCtcss = 1;
    r.txInhibitOnBusy = 1;
    r.controlHeadFitted = 1;
    r.statEnabled = 1;
    r.statusPolarityPositive = 1;
    r.emergencyNotPriority = 1;
    r.auxKeyEmergency = 1;
    r.auxcallEnabled = 1;
    r.autoAckEnabled = 1;
    r.sendKeyEnabled = 1;
    r.hookswitchCtcssMonitor = 1;
}
