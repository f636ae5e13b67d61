// Read-back verification: after programming, the radio read back into
// ReadbackData must agree with RadioData in everything the radio holds.
// Texts are compared as NUL-terminated strings within their fields, numbers
// exactly, and the selcall times within TIME_TOLERANCE (the radio keeps them
// in steps of 2.56 s). A memory key is compared as it was sent: an unused
// key as a key for channel 1, a channel or group number by its value.
#include "radio/verify.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/record.h"
#include "radio/program_values.h"
#include "radio/read.h"
#include "forms/working.h"  // TEMPORARY: the radio still works on the interactive program's state

namespace {

template <size_t N> bool same_text(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

template <size_t N> std::string field_text(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

// A memory key as the radio gives it back after programming: a key without
// a type goes out as a key for channel 1, and a channel or group number as
// its value, so that "05" comes back as "5".
void key_as_sent(const MemoryKey& key, std::string* type, std::string* number) {
    *type = field_text(key.type);
    *number = field_text(key.number);
    if (type->empty()) {
        *type = "C";
        *number = "1";
        return;
    }
    if ((key.type[0] != 'C' && key.type[0] != 'G') || number->empty()) return;
    long value = 0;
    for (char c : *number) {
        if (c < '0' || c > '9') return;
        value = value * 10 + (c - '0');
    }
    *number = std::to_string(value);
}

bool within_tolerance(int16_t a, int16_t b) { return std::abs(a - b) <= TIME_TOLERANCE; }

// The option flags in the order they are compared.
constexpr int16_t RadioRecord::*OPTION_FLAGS[] = {
    &RadioRecord::memKeyEnabled,          &RadioRecord::selcallActive,
    &RadioRecord::txInhibitInvalidCtcss,  &RadioRecord::monKeyEnabled,
    &RadioRecord::bcdChannelSelect,       &RadioRecord::statEnabled,
    &RadioRecord::statusPolarityPositive, &RadioRecord::userScanGroup1,
    &RadioRecord::toneBlanking,           &RadioRecord::deferCall,
    &RadioRecord::groupCalls,             &RadioRecord::lastNumberRedial,
    &RadioRecord::extAlertBeeps,          &RadioRecord::emergencyNotPriority,
    &RadioRecord::autoAckEnabled,         &RadioRecord::auxcallEnabled,
    &RadioRecord::controlHeadFitted,      &RadioRecord::sendKeyEnabled,
    &RadioRecord::hookswitchCtcssMonitor, &RadioRecord::monitorCtcssAndSelcall,
    &RadioRecord::selcallMute,            &RadioRecord::auxKeyEmergency,
    &RadioRecord::txInhibitOnBusy,
};

bool same_selcall(const RadioRecord& p, const RadioRecord& rb) {
    if (p.aniEnabled != rb.aniEnabled) return false;
    if (p.aniEnabled == 1) {
        if (!same_text(p.aniCode, rb.aniCode) || !same_text(p.aniPosition, rb.aniPosition)) return false;
        if (!within_tolerance(p.aniSuppressSec, rb.aniSuppressSec)) return false;
    }
    if (!within_tolerance(p.alertDurationSec, rb.alertDurationSec)) return false;
    if (p.extAlertBeeps == 1) {
        if (!within_tolerance(p.extAlertDelaySec, rb.extAlertDelaySec)) return false;
        if (!within_tolerance(p.extAlertDurationSec, rb.extAlertDurationSec)) return false;
    }
    if (p.autoQuiet != rb.autoQuiet) return false;
    if (p.autoQuiet == 1 && !within_tolerance(p.quietDelaySec, rb.quietDelaySec)) return false;
    if (p.maxStatusDigit != rb.maxStatusDigit || !same_text(p.toneSetName, rb.toneSetName) ||
        p.toneSet != rb.toneSet || p.tonePeriodMs != rb.tonePeriodMs || p.tonePeriod != rb.tonePeriod ||
        p.leadInTone[0] != rb.leadInTone[0] || p.leadInDelayMs != rb.leadInDelayMs ||
        p.groupFormat != rb.groupFormat || !same_text(p.groupFormatName, rb.groupFormatName))
        return false;
    if (p.deferCall == 1 && !within_tolerance(p.deferHoldSec, rb.deferHoldSec)) return false;
    if (p.groupCalls == 1 && !within_tolerance(p.groupDisplayHoldSec, rb.groupDisplayHoldSec)) return false;
    if (!same_text(p.rxdecodeCode, rb.rxdecodeCode) || !same_text(p.txcallCode, rb.txcallCode) ||
        !same_text(p.reservedCode, rb.reservedCode) || !same_text(p.emergencyCode, rb.emergencyCode) ||
        !same_text(p.auxcallCode, rb.auxcallCode))
        return false;
    if (p.autoAckEnabled == 1 && !same_text(p.autoAckCode, rb.autoAckCode)) return false;
    return same_text(p.fleetPrefix, rb.fleetPrefix);
}

}  // namespace

int compare_readback() {
    const RadioRecord& p = RadioData;
    const RadioRecord& rb = ReadbackData;

    if (!same_text(p.modelName, rb.modelName) || p.synthStepKHz != rb.synthStepKHz ||
        p.txTimerSec != rb.txTimerSec || p.specFlag != rb.specFlag || p.channelCount != rb.channelCount)
        return 0;
    // Equal counts from a read are within the tables; a count that is not
    // can never have been programmed.
    if (p.channelCount < 1 || p.channelCount > MAX_CHANNELS) return 0;
    for (int i = 0; i < p.channelCount; i++) {
        if (p.rxFreqMHz[i] != rb.rxFreqMHz[i] || p.txFreqMHz[i] != rb.txFreqMHz[i] ||
            p.ctcssRxHz[i] != rb.ctcssRxHz[i] || p.ctcssTxHz[i] != rb.ctcssTxHz[i] ||
            p.txPower[i][0] != rb.txPower[i][0] || !same_text(p.displayCode[i], rb.displayCode[i]))
            return 0;
    }

    const char level = radio_level();
    if (level == '1') return 1;

    if (p.groupCount != rb.groupCount || p.channelAccess != rb.channelAccess) return 0;
    if (p.groupCount < 0 || p.groupCount > MAX_GROUPS) return 0;
    for (int g = 0; g < p.groupCount; g++) {
        if (p.groupType[g][0] != rb.groupType[g][0] || p.groupVote[g] != rb.groupVote[g] ||
            p.groupDefaultTx[g] != rb.groupDefaultTx[g] || p.groupLidMs[g] != rb.groupLidMs[g] ||
            p.groupHldSec[g] != rb.groupHldSec[g] || p.groupPolSec[g] != rb.groupPolSec[g] ||
            p.groupDisplay[g][0] != rb.groupDisplay[g][0] || p.groupDisplay[g][1] != rb.groupDisplay[g][1])
            return 0;
        for (int j = 0; j < GROUP_SLOTS; j++) {
            if (p.groupMembers[g][j] != rb.groupMembers[g][j]) return 0;
        }
    }

    if (level == '2') return 1;

    for (int g = 0; g < p.groupCount; g++) {
        if (p.groupPrioChannel[g] != rb.groupPrioChannel[g]) return 0;
    }
    const int keys = memory_key_count();
    for (int k = 0; k < keys && k < MEMORY_KEY_SLOTS; k++) {
        const MemoryKey& a = p.memoryKeys[k];
        const MemoryKey& b = rb.memoryKeys[k];
        std::string type, number;
        key_as_sent(a, &type, &number);
        if (type != field_text(b.type) || number != field_text(b.number) || a.writeProtected != b.writeProtected)
            return 0;
    }
    if (!same_text(p.controlHeadName, rb.controlHeadName) || p.controlHead != rb.controlHead) return 0;

    if (p.selcallActive == 1 && !same_selcall(p, rb)) return 0;

    for (auto field : OPTION_FLAGS) {
        if (p.*field != rb.*field) return 0;
    }
    return 1;
}
