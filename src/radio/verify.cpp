// Read-back verification: after programming, the radio read back must agree
// with the record programmed in everything the radio holds.
// Texts are compared as NUL-terminated strings within their fields, numbers
// exactly, and the selcall times within TIME_TOLERANCE (the radio keeps them
// in steps of 2.56 s). A memory key is compared as it was sent: an unused
// key as a key for channel 1, a channel or group number by its value.
#include "radio/verify.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/record.h"
#include "radio/program_values.h"
#include "radio/protocol.h"
#include "radio/read.h"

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
        type->assign(1, 'C');
        number->assign(1, '1');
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

// Collects the differences of one comparison.
struct Diffs {
    std::vector<FieldDifference> list;
    void add(const char* field, int index = -1) { list.push_back({field, index}); }
    void same(bool equal, const char* field, int index = -1) {
        if (!equal) add(field, index);
    }
};

#define SAME_VALUE(f) d.same(p.f == rb.f, #f)
#define SAME_TEXT(f) d.same(same_text(p.f, rb.f), #f)
#define WITHIN(f) d.same(within_tolerance(p.f, rb.f), #f)

void compare_selcall(const RadioRecord& p, const RadioRecord& rb, Diffs& d) {
    SAME_VALUE(aniEnabled);
    if (p.aniEnabled == 1) {
        SAME_TEXT(aniCode);
        SAME_TEXT(aniPosition);
        WITHIN(aniSuppressSec);
    }
    WITHIN(alertDurationSec);
    if (p.extAlertBeeps == 1) {
        WITHIN(extAlertDelaySec);
        WITHIN(extAlertDurationSec);
    }
    SAME_VALUE(autoQuiet);
    if (p.autoQuiet == 1) WITHIN(quietDelaySec);
    SAME_VALUE(maxStatusDigit);
    SAME_TEXT(toneSetName);
    SAME_VALUE(toneSet);
    SAME_VALUE(tonePeriodMs);
    SAME_VALUE(tonePeriod);
    SAME_VALUE(leadInTone[0]);
    SAME_VALUE(leadInDelayMs);
    SAME_VALUE(groupFormat);
    SAME_TEXT(groupFormatName);
    if (p.deferCall == 1) WITHIN(deferHoldSec);
    if (p.groupCalls == 1) WITHIN(groupDisplayHoldSec);
    SAME_TEXT(rxdecodeCode);
    SAME_TEXT(txcallCode);
    SAME_TEXT(reservedCode);
    SAME_TEXT(emergencyCode);
    SAME_TEXT(auxcallCode);
    if (p.autoAckEnabled == 1) SAME_TEXT(autoAckCode);
    SAME_TEXT(fleetPrefix);
}

}  // namespace

std::vector<FieldDifference> compare_readback(const RadioRecord& p, const RadioRecord& rb, char level) {
    Diffs d;
    SAME_TEXT(modelName);
    SAME_VALUE(synthStepKHz);
    SAME_VALUE(txTimerSec);
    SAME_VALUE(specFlag);
    SAME_VALUE(channelCount);
    // A count outside the tables can never have been programmed.
    if (p.channelCount < 1 || p.channelCount > MAX_CHANNELS) {
        if (p.channelCount == rb.channelCount) d.add("channelCount");
        return d.list;
    }
    for (int i = 0; i < p.channelCount; i++) {
        d.same(p.rxFreqMHz[i] == rb.rxFreqMHz[i], "rxFreqMHz", i);
        d.same(p.txFreqMHz[i] == rb.txFreqMHz[i], "txFreqMHz", i);
        d.same(p.ctcssRxHz[i] == rb.ctcssRxHz[i], "ctcssRxHz", i);
        d.same(p.ctcssTxHz[i] == rb.ctcssTxHz[i], "ctcssTxHz", i);
        d.same(p.txPower[i][0] == rb.txPower[i][0], "txPower", i);
        d.same(same_text(p.displayCode[i], rb.displayCode[i]), "displayCode", i);
    }
    if (level == '1') return d.list;

    SAME_VALUE(groupCount);
    SAME_VALUE(channelAccess);
    if (p.groupCount < 0 || p.groupCount > MAX_GROUPS) {
        if (p.groupCount == rb.groupCount) d.add("groupCount");
        return d.list;
    }
    for (int g = 0; g < p.groupCount; g++) {
        d.same(p.groupType[g][0] == rb.groupType[g][0], "groupType", g);
        d.same(p.groupVote[g] == rb.groupVote[g], "groupVote", g);
        d.same(p.groupDefaultTx[g] == rb.groupDefaultTx[g], "groupDefaultTx", g);
        d.same(p.groupLidMs[g] == rb.groupLidMs[g], "groupLidMs", g);
        d.same(p.groupHldSec[g] == rb.groupHldSec[g], "groupHldSec", g);
        d.same(p.groupPolSec[g] == rb.groupPolSec[g], "groupPolSec", g);
        d.same(p.groupDisplay[g][0] == rb.groupDisplay[g][0] && p.groupDisplay[g][1] == rb.groupDisplay[g][1],
                    "groupDisplay", g);
        bool members = true;
        for (int j = 0; j < GROUP_SLOTS; j++) members = members && p.groupMembers[g][j] == rb.groupMembers[g][j];
        d.same(members, "groupMembers", g);
    }
    if (level == '2') return d.list;

    for (int g = 0; g < p.groupCount; g++) d.same(p.groupPrioChannel[g] == rb.groupPrioChannel[g], "groupPrioChannel", g);
    const int keys = memory_key_count(p);
    for (int k = 0; k < keys && k < MEMORY_KEY_SLOTS; k++) {
        const MemoryKey& a = p.memoryKeys[k];
        const MemoryKey& b = rb.memoryKeys[k];
        std::string type, number;
        key_as_sent(a, &type, &number);
        d.same(type == field_text(b.type), "memoryKeys.type", k);
        d.same(number == field_text(b.number), "memoryKeys.number", k);
        d.same(a.writeProtected == b.writeProtected, "memoryKeys.writeProtected", k);
    }
    SAME_TEXT(controlHeadName);
    SAME_VALUE(controlHead);

    if (p.selcallActive == 1) compare_selcall(p, rb, d);

    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& f = OPTION_BITS[i];
        if (f.field) d.same(p.*f.field == rb.*f.field, f.name);
    }
    return d.list;
}

std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback) {
    return compare_readback(programmed, readback, programmed.radioVersion[0]);
}

std::string describe(const FieldDifference& d) {
    if (d.index < 0) return d.field;
    return d.field + "[" + std::to_string(d.index) + "]";
}
