// Read-back verification: after programming, the radio read back must agree
// with the record programmed in everything the radio holds.
// Texts are compared as NUL-terminated strings within their fields, numbers
// exactly, and the selcall times within TIME_TOLERANCE (the radio keeps them
// in steps of 2.56 s). A memory key is compared as it was sent: an unused
// key as a key for channel 1, a channel or group number by its value.
#include "radio/verify.h"

#include <algorithm>
#include <cstddef>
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


// A memory key as the radio gives it back after programming: a key without
// a type goes out as a key for channel 1, and a channel or group number as
// its value, so that "05" comes back as "5".
void key_as_sent(const MemoryKey& key, std::string* type, std::string* number) {
    *type = fixed_text(key.type);
    *number = fixed_text(key.number);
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
        d.same(type == fixed_text(b.type), "memoryKeys.type", k);
        d.same(number == fixed_text(b.number), "memoryKeys.number", k);
        d.same(a.writeProtected == b.writeProtected, "memoryKeys.writeProtected", k);
    }
    SAME_TEXT(controlHeadName);
    SAME_VALUE(controlHead);

    if (p.selcallActive == 1) compare_selcall(p, rb, d);

    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& f = OPTION_BITS[i];
        // A field no option byte carries is compared with its own command's.
        if (f.field && f.byte != NO_OPTION_BYTE) d.same(p.*f.field == rb.*f.field, f.name);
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

namespace {

// Where each compared field sits in the record, as the catalogue knows it:
// a field that follows from another (a number from its name) is shown as
// that other one.
struct ComparedField {
    const char* name;
    size_t member;
};

#define AT(field) offsetof(RadioRecord, field)
#define SAME(field) {#field, AT(field)}
const ComparedField COMPARED[] = {
    SAME(modelName), SAME(synthStepKHz), SAME(txTimerSec), SAME(specFlag), SAME(channelCount), SAME(rxFreqMHz),
    SAME(txFreqMHz), SAME(ctcssRxHz), SAME(ctcssTxHz), SAME(txPower), SAME(displayCode), SAME(groupCount),
    SAME(channelAccess), SAME(groupType), SAME(groupVote), SAME(groupDefaultTx), SAME(groupLidMs),
    SAME(groupHldSec), SAME(groupPolSec), SAME(groupDisplay), SAME(groupMembers), SAME(groupPrioChannel),
    {"memoryKeys.type", AT(memoryKeys[0].type)}, {"memoryKeys.number", AT(memoryKeys[0].number)},
    {"memoryKeys.writeProtected", AT(memoryKeys[0].writeProtected)}, SAME(controlHeadName),
    {"controlHead", AT(controlHeadName)}, SAME(aniEnabled), SAME(aniCode), SAME(aniPosition),
    SAME(aniSuppressSec), SAME(alertDurationSec), SAME(extAlertDelaySec), SAME(extAlertDurationSec),
    SAME(autoQuiet), SAME(quietDelaySec), SAME(maxStatusDigit), SAME(toneSetName), {"toneSet", AT(toneSetName)},
    SAME(tonePeriodMs), {"tonePeriod", AT(tonePeriodMs)}, {"leadInTone[0]", AT(leadInTone)}, SAME(leadInDelayMs),
    {"groupFormat", AT(groupFormatName)}, SAME(groupFormatName), SAME(deferHoldSec), SAME(groupDisplayHoldSec),
    SAME(rxdecodeCode), SAME(txcallCode), SAME(reservedCode), SAME(emergencyCode), SAME(auxcallCode), SAME(autoAckCode),
    SAME(fleetPrefix),
};

// Compared, but no form shows them.
const CatalogueField UNSHOWN[] = {
    {Section::Radio, "spec_flag", "Specifications flag", "", ValueKind::Whole, AT(specFlag), 0, 2, 1, nullptr,
     nullptr},
    {Section::Selcall, "reserved_code", "Reserved code", "", ValueKind::Text, AT(reservedCode), 0,
     sizeof(RadioRecord::reservedCode), 5, nullptr, nullptr},
};
#undef SAME
#undef AT

// The offset of an option flag by its name, from the option table.
bool option_member(const std::string& name, size_t* member) {
    static const RadioRecord probe{};
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& f = OPTION_BITS[i];
        if (!f.field || name != f.name) continue;
        *member = static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*f.field)) -
                                      reinterpret_cast<const char*>(&probe));
        return true;
    }
    return false;
}

const CatalogueField* shown_as(const FieldDifference& d) {
    size_t member = 0;
    bool known = false;
    for (const ComparedField& c : COMPARED)
        if (d.field == c.name) {
            member = c.member;
            known = true;
        }
    if (!known) known = option_member(d.field, &member);
    if (!known) return nullptr;
    for (const CatalogueField& f : field_catalogue())
        if (f.member == member) return &f;
    for (const CatalogueField& f : UNSHOWN)
        if (f.member == member) return &f;
    return nullptr;
}

}  // namespace

std::vector<FieldChange> difference_changes(const RadioRecord& sent, const RadioRecord& held,
                                            const std::vector<FieldDifference>& differences) {
    std::vector<FieldChange> out;
    for (const FieldDifference& d : differences) {
        const CatalogueField* f = shown_as(d);
        FieldChange c;
        if (f) {
            c = field_change(*f, d.index < 0 ? 0 : d.index, sent, held);
        } else {  // a field this table lacks still counts, by its record name
            c.key = c.label = describe(d);
            c.a = "?";
            c.b = "?";
        }
        const bool listed =
            std::any_of(out.begin(), out.end(), [&](const FieldChange& o) { return o.key == c.key; });
        if (!listed) out.push_back(std::move(c));
    }
    return out;
}
