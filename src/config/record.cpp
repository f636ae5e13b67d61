#include "config/record.h"

#include <algorithm>
#include <cstring>

const ModelRow ModelTable[MODEL_COUNT] = {
    {"V410", 65.0, 89.0, 66.0, 88.0, 5.0, 6.25},
    {"V460", 134.0, 176.0, 136.0, 174.0, 5.0, 6.25},
    {"V480", 396.0, 525.0, 400.0, 520.0, 10.0, 12.5},
};

const ControlHeadRow ControlHeadTable[CONTROL_HEAD_COUNT] = {
    {"STANDARD", 0},
    {"ENHANCED", 4},
    {"  KEYPAD", 9},
};

const char ToneSetTable[TONE_SET_COUNT][8] = {
    "    EEA", " ZVEI-I", "ZVEI-II", "  PZVEI", "   CCIR", "  NATEL", "    EIA", "  DZVEI",
};
const int16_t TonePeriodTable[TONE_PERIOD_COUNT] = {20, 33, 40, 50, 60, 70, 100};
const char GroupFormatTable[GROUP_FORMAT_COUNT][9] = {"  SIGTEC", "INTERNAT"};
const int16_t CtcssToneTable[CTCSS_TONE_COUNT] = {
    670,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035,
    1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1622,
    1679, 1738, 1799, 1862, 1928, 2035, 2107, 2181, 2257, 2336, 2418, 2503, 0,
};

namespace {
// Copy a text into a fixed field, cut to the field, always terminated.
void set_text(char* dst, size_t size, const char* src) {
    const size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
}  // namespace

void two_digit_text(int n, char out[3]) {
    if (n >= 0 && n <= 99) {
        out[0] = static_cast<char>('0' + n / 10);
        out[1] = static_cast<char>('0' + n % 10);
        out[2] = '\0';
    } else {
        out[0] = '\0';
    }
}

void default_record(RadioRecord& r) {
    // block 2
    r.groupCount = 0;
    r.channelAccess = 1;
    for (int g = 0; g < MAX_GROUPS; ++g) {
        set_text(r.groupType[g], sizeof r.groupType[g], "A");
        r.groupVote[g] = 1;
        two_digit_text(g + 1, r.groupDisplay[g]);
        r.groupDefaultTx[g] = 1;
        r.groupLidMs[g] = 50;
        r.groupHldSec[g] = 5;
        r.groupPolSec[g] = 60;
        for (int m = 0; m < GROUP_SLOTS; ++m) r.groupMembers[g][m] = 0;
    }

    // block 1
    r.modelName[0] = '\0';
    r.synthStepKHz = 0.0;
    r.txTimerSec = 60;
    r.specFlag = 1;
    r.channelCount = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        r.rxFreqMHz[c] = 0.0;
        r.txFreqMHz[c] = 0.0;
        r.ctcssRxHz[c] = 0.0;
        r.ctcssTxHz[c] = 0.0;
        set_text(r.txPower[c], sizeof r.txPower[c], "H");
        two_digit_text(c + 1, r.displayCode[c]);
    }
    set_text(r.displayCode[99], sizeof r.displayCode[99], "00");

    // block 5
    set_text(r.controlHeadName, sizeof r.controlHeadName, ControlHeadTable[0].name);
    r.controlHead = 0;
    r.aniEnabled = 0;
    r.aniSuppressSec = 30;
    r.aniPosition[0] = '\0';
    r.alertDurationSec = 5;
    r.reservedWord = 0;
    r.extAlertDelaySec = 30;
    r.extAlertDurationSec = 0;
    r.autoQuiet = 1;
    r.quietDelaySec = 20;
    r.maxStatusDigit = 9;
    set_text(r.toneSetName, sizeof r.toneSetName, ToneSetTable[4]);
    r.toneSet = 4;
    r.tonePeriodMs = TonePeriodTable[0];
    r.tonePeriod = 0;
    set_text(r.leadInTone, sizeof r.leadInTone, "X");
    r.leadInDelayMs = 500;
    set_text(r.groupFormatName, sizeof r.groupFormatName, GroupFormatTable[0]);
    r.groupFormat = 0;
    r.deferHoldSec = 300;
    r.groupDisplayHoldSec = 30;
    set_text(r.remoteReset, sizeof r.remoteReset, "IGNORE");
    r.rxdecodeCode[0] = '\0';
    r.aniCode[0] = '\0';
    r.txcallCode[0] = '\0';
    r.reservedCode[0] = '\0';
    r.emergencyCode[0] = '\0';
    r.auxcallCode[0] = '\0';
    set_text(r.autoAckCode, sizeof r.autoAckCode, "BEEP");
    r.fleetPrefix[0] = '\0';
    for (int g = 0; g < MAX_GROUPS; ++g) r.groupPrioChannel[g] = 1;

    // block 4
    for (auto& k : r.memoryKeys) {
        set_text(k.type, sizeof k.type, "C");
        set_text(k.number, sizeof k.number, "1");
        k.writeProtected = 0;
    }

    // block 6
    r.memKeyEnabled = 1;
    r.selcallActive = 0;
    r.txInhibitInvalidCtcss = 1;
    r.monKeyEnabled = 1;
    r.bcdChannelSelect = 0;
    r.statEnabled = 0;
    r.statusPolarityPositive = 1;
    r.userScanGroup1 = 0;
    r.toneBlanking = 1;
    r.deferCall = 0;
    r.groupCalls = 1;
    r.lastNumberRedial = 1;
    r.extAlertBeeps = 1;
    r.emergencyNotPriority = 0;
    r.autoAckEnabled = 1;
    r.auxcallEnabled = 0;
    r.controlHeadFitted = 1;
    r.sendKeyEnabled = 1;
    r.hookswitchCtcssMonitor = 0;
    r.monitorCtcssAndSelcall = 1;
    r.auxKeyEmergency = 0;
    r.selcallMute = 1;
    r.txInhibitOnBusy = 0;
}

int model_index(const char* name) {
    for (int i = 0; i < MODEL_COUNT; ++i) {
        if (std::strncmp(name, ModelTable[i].name, std::strlen(ModelTable[i].name) + 1) == 0) return i;
    }
    return -1;
}

const ModelRow* model_row(int index) {
    if (index < 0 || index >= MODEL_COUNT) return nullptr;
    return &ModelTable[index];
}

int control_head_index(const char* name) {
    for (int i = 0; i < CONTROL_HEAD_COUNT; ++i) {
        if (std::strncmp(name, ControlHeadTable[i].name, std::strlen(ControlHeadTable[i].name) + 1) == 0) return i;
    }
    return -1;
}

int memory_key_count(const RadioRecord& r) {
    const int h = r.controlHead;
    if (h < 0 || h >= CONTROL_HEAD_COUNT) return 0;
    return ControlHeadTable[h].memoryKeyCount;
}
