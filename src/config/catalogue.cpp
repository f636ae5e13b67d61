/*
 * Describes the fields of a radio record as table rows (section, name, offset, stride, size, rule,
 * default) and reads, writes, judges and names values by those rows. A key is resolved to a row
 * and a number, element() turns row and index into an address, and get_value, set_value and
 * put_default move the bytes there by the row's kind. set_value checks type and size only, then
 * runs the row's derive step; apply_rule judges the value against the rest of the record. Numbers
 * in keys start at 1 but element indexes at 0, so one must be subtracted in between.
 */
#include "config/catalogue.h"
#include "platform/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

#define AT(field) offsetof(RadioRecord, field)
using S = Section;
using K = ValueKind;

// The model is looked up by name at each call, so the rules that depend on it follow a changed
// model name at once and no cached row can go stale.
const ModelRow* model_of(const RadioRecord& r) { return model_row(model_index(r.modelName)); }

// Reads a 16-bit value by byte offset, with memcpy so that neither alignment nor aliasing matters.
// The default stride of 2 walks a plain int16_t array; a stride of 0 reads the same place whatever
// i is.
int16_t whole_at(const RadioRecord& r, size_t member, int i, size_t stride = 2) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + member + static_cast<size_t>(i) * stride, 2);
    return v;
}
// Only the first character counts; an empty text hands the rule a NUL character.
char letter(const char* text) { return text[0]; }

// ---- rules on the record's element, calling the forms' rules
RuleVerdict r_model(const RadioRecord& r, int) { return model_name_rule(r.modelName); }
RuleVerdict r_step(const RadioRecord& r, int) { return synth_step_rule(r.synthStepKHz, model_of(r)); }
RuleVerdict r_timer(const RadioRecord& r, int) { return tx_timer_rule(r.txTimerSec); }
RuleVerdict r_channels(const RadioRecord& r, int) { return channel_count_rule(r.channelCount); }
// Judged against the channel count, so a change of channelCount calls for judging the group count
// again, as it does for the members and priority channels further down.
RuleVerdict r_groups(const RadioRecord& r, int) { return group_count_rule(r.groupCount, r.channelCount); }
RuleVerdict r_head(const RadioRecord& r, int) { return control_head_rule(r.controlHeadName); }
RuleVerdict r_rx(const RadioRecord& r, int i) { return channel_frequency_rule(r.rxFreqMHz[i], model_of(r)); }
RuleVerdict r_tx(const RadioRecord& r, int i) { return channel_frequency_rule(r.txFreqMHz[i], model_of(r)); }
RuleVerdict r_ctcss_rx(const RadioRecord& r, int i) { return ctcss_tone_rule(r.ctcssRxHz[i]); }
RuleVerdict r_ctcss_tx(const RadioRecord& r, int i) { return ctcss_tone_rule(r.ctcssTxHz[i]); }
RuleVerdict r_power(const RadioRecord& r, int i) { return tx_power_rule(letter(r.txPower[i])); }
RuleVerdict r_display(const RadioRecord& r, int i) {
    return display_code_rule(r.displayCode[i], sizeof r.displayCode[i]);
}
RuleVerdict r_group_type(const RadioRecord& r, int g) { return group_type_rule(letter(r.groupType[g])); }
// Judges the slots up to the first 0, which ends the list. Each member is tested on its own first
// and then against the slots before it, so 4, 7, 4 is refused at the third slot.
RuleVerdict r_members(const RadioRecord& r, int g) {
    for (int s = 0; s < GROUP_SLOTS && r.groupMembers[g][s] != 0; ++s) {
        RuleVerdict v = group_member_rule(r.groupMembers[g][s], r.channelCount);
        if (v.refused()) return v;
        for (int t = 0; t < s; ++t)
            if (r.groupMembers[g][t] == r.groupMembers[g][s]) {
                RuleVerdict d;
                d.outcome = RuleOutcome::Refuse;
                d.message = "Error, Duplicated channel member.";
                d.reason = "a channel listed twice";
                return d;
            }
    }
    return rule_pass();
}
RuleVerdict r_group_display(const RadioRecord& r, int g) {
    return display_code_rule(r.groupDisplay[g], sizeof r.groupDisplay[g]);
}
// The default must stand among the members before the first 0: with slots 3, 7, 0, 9 a default of
// 7 passes and 9 is refused. A group without members refuses every default, so set the members
// before judging this field.
RuleVerdict r_default_tx(const RadioRecord& r, int g) {
    const int tx = r.groupDefaultTx[g];
    bool member = false;
    for (int s = 0; s < GROUP_SLOTS && r.groupMembers[g][s] != 0; ++s)
        if (r.groupMembers[g][s] == tx) member = true;
    if (tx != 0 && member) return rule_pass();
    RuleVerdict v;
    v.outcome = RuleOutcome::Refuse;
    v.message = "Error, This is not a member of the group";
    v.reason = "not a member of the group";
    return v;
}
// Like the vote, priority and POL rules, this one takes the group's type letter, so a changed type
// means judging these fields again even though their own values stayed the same.
RuleVerdict r_lid(const RadioRecord& r, int g) { return group_lid_rule(letter(r.groupType[g]), r.groupLidMs[g]); }
RuleVerdict r_vote(const RadioRecord& r, int g) { return group_vote_rule(letter(r.groupType[g]), r.groupVote[g]); }
RuleVerdict r_prio(const RadioRecord& r, int g) {
    return group_priority_rule(letter(r.groupType[g]), r.groupPrioChannel[g], r.channelCount);
}
RuleVerdict r_hld(const RadioRecord& r, int g) { return group_hld_rule(r.groupHldSec[g]); }
RuleVerdict r_pol(const RadioRecord& r, int g) { return group_pol_rule(letter(r.groupType[g]), r.groupPolSec[g]); }
RuleVerdict r_key_type(const RadioRecord& r, int k) { return memory_key_type_rule(letter(r.memoryKeys[k].type)); }
// Stops at the field's size when there is no NUL, so a field filled to its last byte is not read
// past its end.
std::string text_in(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}
// The pointer is into a temporary string that lives until the end of the full expression. It is
// good for the rule's call in a return statement, but a rule must not keep it. The macro expects
// the record to be named r.
#define CODE(field) text_in(r.field, sizeof r.field).c_str()
RuleVerdict r_prefix(const RadioRecord& r, int) { return fleet_prefix_rule(CODE(fleetPrefix)); }
RuleVerdict r_rxdecode(const RadioRecord& r, int) { return rxdecode_code_rule(CODE(rxdecodeCode)); }
RuleVerdict r_ani(const RadioRecord& r, int) { return ani_code_rule(CODE(aniCode), r.aniEnabled); }
RuleVerdict r_txcall(const RadioRecord& r, int) { return txcall_code_rule(CODE(txcallCode), r.sendKeyEnabled); }
RuleVerdict r_emergency(const RadioRecord& r, int) {
    return emergency_code_rule(CODE(emergencyCode), r.emergencyNotPriority);
}
RuleVerdict r_auxcall(const RadioRecord& r, int) { return auxcall_code_rule(CODE(auxcallCode)); }
RuleVerdict r_auto_ack(const RadioRecord& r, int) { return auto_ack_code_rule(CODE(autoAckCode)); }
// The number is judged by the key's type together with the channel count, the group count and the
// fleet prefix, so a change to any of these can change the verdict on a stored key.
RuleVerdict r_key_number(const RadioRecord& r, int k) {
    const MemoryKey& key = r.memoryKeys[k];
    return memory_key_number_rule(key.type[0], text_in(key.number, sizeof key.number).c_str(), r.channelCount,
                                  r.groupCount, CODE(fleetPrefix));
}
RuleVerdict r_tone_set(const RadioRecord& r, int) { return tone_set_rule(CODE(toneSetName)); }
RuleVerdict r_tone_period(const RadioRecord& r, int) { return tone_period_rule(r.tonePeriodMs); }
RuleVerdict r_lead_in_tone(const RadioRecord& r, int) { return lead_in_tone_rule(CODE(leadInTone)); }
RuleVerdict r_lead_in_delay(const RadioRecord& r, int) { return lead_in_delay_rule(r.leadInDelayMs); }
RuleVerdict r_group_format(const RadioRecord& r, int) { return group_format_rule(CODE(groupFormatName)); }
RuleVerdict r_max_status(const RadioRecord& r, int) { return max_status_digit_rule(r.maxStatusDigit); }
RuleVerdict r_ani_position(const RadioRecord& r, int) { return ani_position_rule(CODE(aniPosition)); }
// A row's rule takes only the record and an index, so the field's offset comes in as a template
// argument; each time field gets its own function around the one shared rule.
template <size_t Member>
RuleVerdict r_selcall_time(const RadioRecord& r, int) {
    return selcall_time_rule(whole_at(r, Member, 0));
}
#undef CODE
RuleVerdict r_quiet(const RadioRecord& r, int) { return quiet_delay_rule(r.quietDelaySec); }

// With the default stride of 0 the index has no effect, which suits a field that occurs once. A
// repeated field must give its stride, as the memory keys do with KEY, or every index would judge
// the first element.
template <size_t Member, size_t Stride = 0>
RuleVerdict r_yes_no(const RadioRecord& r, int i) {
    return yes_no_rule(whole_at(r, Member, i, Stride));
}

// ---- list rows that follow from a name
void d_head(RadioRecord& r, int) {
    // A name that is not in the list leaves the row number as it was, so the name and its number
    // can disagree until a listed name is set. The three derive steps below work the same way.
    const int i = control_head_index(r.controlHeadName);
    if (i >= 0) r.controlHead = static_cast<int16_t>(i);
}
void d_tone_set(RadioRecord& r, int) {
    const int i = tone_set_index(text_in(r.toneSetName, sizeof r.toneSetName).c_str());
    if (i >= 0) r.toneSet = static_cast<int16_t>(i);
}
void d_tone_period(RadioRecord& r, int) {
    const int i = tone_period_index(r.tonePeriodMs);
    if (i >= 0) r.tonePeriod = static_cast<int16_t>(i);
}
void d_group_format(RadioRecord& r, int) {
    const int i = group_format_index(text_in(r.groupFormatName, sizeof r.groupFormatName).c_str());
    if (i >= 0) r.groupFormat = static_cast<int16_t>(i);
}

// The null pointer past the last entry is what ends the search in list_entry_named, so an entry
// function must return it for the first index beyond its table.
const char* control_head_entry(int i) { return i >= 0 && i < CONTROL_HEAD_COUNT ? ControlHeadTable[i].name : nullptr; }
const char* tone_set_entry(int i) { return i >= 0 && i < TONE_SET_COUNT ? ToneSetTable[i] : nullptr; }
const char* group_format_entry(int i) { return i >= 0 && i < GROUP_FORMAT_COUNT ? GroupFormatTable[i] : nullptr; }

// The memory keys are an array of structs, so the same member of the next key lies a whole struct
// further on, not one member's size.
constexpr size_t KEY = sizeof(MemoryKey);
// A row's default: a number (a yes/no field's 1 or 0), a text, or the
// element's own number in two digits (a display code).
constexpr FieldDefault num(double v) { return {v, "", false}; }
constexpr FieldDefault text(const char* t) { return {0, t, false}; }
constexpr FieldDefault YES = num(1), NO = num(0);
constexpr FieldDefault NONE = text("");  // no members
// The text here is unused: put_default makes the digits from the element's index, so element 0
// gets "01".
constexpr FieldDefault ITS_NUMBER = {0, "", true};

// These macros serve fields that occur once in the record: their stride is 0, and size and offset
// come from the member itself. A row that repeats or needs a list, a wire format or a real number
// is written out in full, and there stride and size must be kept in step with RadioRecord by hand.
#define TEXT(sec, name, label, field, block, rule, derive, initial)                                                    \
    {                                                                                                                  \
        sec, name, label, "", K::Text, AT(field), 0, sizeof(RadioRecord::field), block, rule, derive, {}, nullptr,     \
            initial                                                                                                    \
    }
// The size of 2 and the int16_t copies elsewhere go together, so the member named here has to be a
// 16-bit integer. No derive step can be given; a whole number that needs one, such as
// tone_period_ms, has its row written out.
#define WHOLE(sec, name, label, unit, field, block, rule, initial)                                                     \
    { sec, name, label, unit, K::Whole, AT(field), 0, 2, block, rule, nullptr, {}, nullptr, initial }
// The offset is used twice, for the row and as the argument of its rule, so that the rule reads
// the very field the row describes.
#define YESNO(sec, name, label, field, block, initial)                                                                 \
    { sec, name, label, "", K::YesNo, AT(field), 0, 2, block, r_yes_no<AT(field)>, nullptr, {}, nullptr, initial }

// clang-format off
const CatalogueField catalogue[] = {
    // radio specifications
    TEXT(S::Radio, "model", "Radio model", modelName, 1, r_model, nullptr, text("")),
    {S::Radio, "synth_step_khz", "Synth. freq", "kHz", K::Real, AT(synthStepKHz), 0, 8, 1, r_step, nullptr, {}, nullptr, num(0)},
    WHOLE(S::Radio, "tx_timer_sec", "Tx timer", "s", txTimerSec, 1, r_timer, num(60)),
    WHOLE(S::Radio, "channel_count", "Channels", "", channelCount, 1, r_channels, num(1)),
    WHOLE(S::Radio, "group_count", "Scan/Voting", "", groupCount, 2, r_groups, num(0)),
    {S::Radio, "control_head", "Control head", "", K::Text, AT(controlHeadName), 0, sizeof(RadioRecord::controlHeadName),
     5, r_head, d_head, {}, control_head_entry, text("STANDARD")},
    YESNO(S::Radio, "selcall_active", "Selcall active", selcallActive, 6, NO),

    // channels
    {S::Channel, "rx_mhz", "Rx freq", "MHz", K::Real, AT(rxFreqMHz), 8, 8, 1, r_rx, nullptr, CHANNEL_FREQUENCY_WIRE, nullptr, num(0)},
    {S::Channel, "tx_mhz", "Tx freq", "MHz", K::Real, AT(txFreqMHz), 8, 8, 1, r_tx, nullptr, CHANNEL_FREQUENCY_WIRE, nullptr, num(0)},
    {S::Channel, "ctcss_rx_hz", "CTCSS Rx", "Hz", K::Real, AT(ctcssRxHz), 8, 8, 1, r_ctcss_rx, nullptr, CHANNEL_TONE_WIRE, nullptr, num(0)},
    {S::Channel, "ctcss_tx_hz", "CTCSS Tx", "Hz", K::Real, AT(ctcssTxHz), 8, 8, 1, r_ctcss_tx, nullptr, CHANNEL_TONE_WIRE, nullptr, num(0)},
    {S::Channel, "power", "Tx Power", "", K::Text, AT(txPower), 2, 2, 1, r_power, nullptr, {}, nullptr, text("H")},
    {S::Channel, "display", "Disp code", "", K::Text, AT(displayCode), 4, 4, 1, r_display, nullptr, {}, nullptr, ITS_NUMBER},

    // groups
    YESNO(S::Radio, "channel_access", "Channel access permitted", channelAccess, 2, YES),
    YESNO(S::Radio, "user_scan_group_1", "User programmable scan group 1", userScanGroup1, 6, NO),
    {S::Group, "type", "Type", "", K::Text, AT(groupType), 2, 2, 2, r_group_type, nullptr, {}, nullptr, text("A")},
    {S::Group, "members", "members", "", K::Members, AT(groupMembers), 32, 32, 2, r_members, nullptr, {}, nullptr, NONE},
    {S::Group, "vote", "Vote", "", K::Whole, AT(groupVote), 2, 2, 2, r_vote, nullptr, {}, nullptr, num(1)},
    {S::Group, "priority_channel", "Prio channel", "", K::Whole, AT(groupPrioChannel), 2, 2, 5, r_prio, nullptr, {}, nullptr, num(1)},
    {S::Group, "display", "Disp code", "", K::Text, AT(groupDisplay), 4, 4, 2, r_group_display, nullptr, {}, nullptr, ITS_NUMBER},
    {S::Group, "default_tx", "Default Tx channel", "", K::Whole, AT(groupDefaultTx), 2, 2, 2, r_default_tx, nullptr, {}, nullptr, num(1)},
    {S::Group, "lid_ms", "LID", "ms", K::Whole, AT(groupLidMs), 2, 2, 2, r_lid, nullptr, {}, nullptr, num(50)},
    {S::Group, "hld_sec", "HLD", "s", K::Whole, AT(groupHldSec), 2, 2, 2, r_hld, nullptr, {}, nullptr, num(5)},
    {S::Group, "pol_sec", "POL", "s", K::Whole, AT(groupPolSec), 2, 2, 2, r_pol, nullptr, {}, nullptr, num(60)},

    // memory keys
    {S::MemoryKey, "type", "Type", "", K::Text, AT(memoryKeys[0].type), KEY, 2, 4, r_key_type, nullptr, {}, nullptr, text("C")},
    {S::MemoryKey, "stored", "Number", "", K::Text, AT(memoryKeys[0].number), KEY, 7, 4, r_key_number, nullptr, {}, nullptr, text("1")},
    {S::MemoryKey, "write_protected", "Write protected", "", K::YesNo, AT(memoryKeys[0].writeProtected), KEY, 2, 4,
     r_yes_no<AT(memoryKeys[0].writeProtected), KEY>, nullptr, {}, nullptr, NO},

    // selcall
    TEXT(S::Selcall, "fleet_prefix", "Fleet prefix", fleetPrefix, 5, r_prefix, nullptr, text("")),
    TEXT(S::Selcall, "rxdecode_code", "RXDECODE code", rxdecodeCode, 5, r_rxdecode, nullptr, text("")),
    TEXT(S::Selcall, "ani_code", "ANI code", aniCode, 5, r_ani, nullptr, text("")),
    TEXT(S::Selcall, "txcall_code", "TXCALL code", txcallCode, 5, r_txcall, nullptr, text("")),
    TEXT(S::Selcall, "emergency_code", "Emergency code", emergencyCode, 5, r_emergency, nullptr, text("")),
    TEXT(S::Selcall, "auxcall_code", "AUXCALL code", auxcallCode, 5, r_auxcall, nullptr, text("")),
    TEXT(S::Selcall, "auto_ack_code", "AUTO ACK code", autoAckCode, 5, r_auto_ack, nullptr, text("BEEP")),
    {S::Selcall, "tone_set", "Tone set", "", K::Text, AT(toneSetName), 0, sizeof(RadioRecord::toneSetName), 5,
     r_tone_set, d_tone_set, {}, tone_set_entry, text("   CCIR")},
    {S::Selcall, "tone_period_ms", "Tone period", "ms", K::Whole, AT(tonePeriodMs), 0, 2, 5, r_tone_period,
     d_tone_period, {}, nullptr, num(20)},
    TEXT(S::Selcall, "lead_in_tone", "Lead in tone", leadInTone, 5, r_lead_in_tone, nullptr, text("X")),
    WHOLE(S::Selcall, "lead_in_delay_ms", "Lead in delay", "ms", leadInDelayMs, 5, r_lead_in_delay, num(500)),
    {S::Selcall, "group_format", "Group format", "", K::Text, AT(groupFormatName), 0,
     sizeof(RadioRecord::groupFormatName), 5, r_group_format, d_group_format, {}, group_format_entry, text("  SIGTEC")},
    WHOLE(S::Selcall, "max_status_digit", "Max status digit", "", maxStatusDigit, 5, r_max_status, num(9)),
    YESNO(S::Selcall, "tone_blanking", "Tone blanking", toneBlanking, 6, YES),
    TEXT(S::Selcall, "remote_reset", "Remote reset", remoteReset, 5, nullptr, nullptr, text("IGNORE")),
    WHOLE(S::Selcall, "alert_duration_sec", "Alert duration", "s", alertDurationSec, 5, r_selcall_time<AT(alertDurationSec)>, num(5)),
    WHOLE(S::Selcall, "ext_alert_duration_sec", "Ext alert duration", "s", extAlertDurationSec, 5, r_selcall_time<AT(extAlertDurationSec)>, num(0)),
    WHOLE(S::Selcall, "ext_alert_delay_sec", "Ext alert delay", "s", extAlertDelaySec, 5, r_selcall_time<AT(extAlertDelaySec)>, num(30)),
    YESNO(S::Selcall, "ext_alert_beeps", "Ext alert Beeps", extAlertBeeps, 6, YES),
    TEXT(S::Selcall, "ani_position", "ANI position", aniPosition, 5, r_ani_position, nullptr, text("")),
    WHOLE(S::Selcall, "ani_suppress_sec", "ANI suppress time", "s", aniSuppressSec, 5, r_selcall_time<AT(aniSuppressSec)>, num(30)),
    YESNO(S::Selcall, "defer_call", "Defer call", deferCall, 6, NO),
    WHOLE(S::Selcall, "defer_hold_sec", "Defer hold time", "s", deferHoldSec, 5, r_selcall_time<AT(deferHoldSec)>, num(300)),
    YESNO(S::Selcall, "group_calls", "Group call", groupCalls, 6, YES),
    WHOLE(S::Selcall, "group_display_hold_sec", "Grp disp hld time", "s", groupDisplayHoldSec, 5, r_selcall_time<AT(groupDisplayHoldSec)>, num(30)),
    YESNO(S::Selcall, "send_key", "[SEND] key enabled", sendKeyEnabled, 6, YES),
    YESNO(S::Selcall, "ani_enabled", "ANI enabled", aniEnabled, 5, NO),
    YESNO(S::Selcall, "emergency_not_priority", "Emergency (Y)/Priority (N) enabled", emergencyNotPriority, 6, NO),
    YESNO(S::Selcall, "aux_key_emergency", "[AUX] key initiates emergy/prior fn", auxKeyEmergency, 6, NO),
    YESNO(S::Selcall, "last_number_redial", "Last number redial", lastNumberRedial, 6, YES),
    YESNO(S::Selcall, "monitor_ctcss_and_selcall", "Monitor CTCSS and Selcall", monitorCtcssAndSelcall, 6, YES),
    YESNO(S::Selcall, "selcall_mute", "Selcall mute enabled", selcallMute, 6, YES),
    YESNO(S::Selcall, "auto_ack_enabled", "AUTO ACK enabled", autoAckEnabled, 6, YES),
    YESNO(S::Selcall, "auxcall_enabled", "AUXCALL enabled", auxcallEnabled, 6, NO),

    // radio options
    YESNO(S::Options, "hookswitch_ctcss_monitor", "Hookswitch CTCSS monitor", hookswitchCtcssMonitor, 6, NO),
    YESNO(S::Options, "mon_key", "[MON] key enabled", monKeyEnabled, 6, YES),
    YESNO(S::Options, "tx_inhibit_invalid_ctcss", "Tx inhibited on invalid CTCSS", txInhibitInvalidCtcss, 6, YES),
    YESNO(S::Options, "tx_inhibit_on_busy", "Transmit inhibit on busy", txInhibitOnBusy, 6, NO),
    YESNO(S::Options, "bcd_channel_select", "BCD channel selection", bcdChannelSelect, 6, NO),
    YESNO(S::Options, "control_head_fitted", "Control head fitted", controlHeadFitted, 6, YES),
    YESNO(S::Options, "stat_key", "[STAT] function enabled", statEnabled, 6, NO),
    YESNO(S::Options, "status_polarity_positive", "Status polarity, (Y) for +ve", statusPolarityPositive, 6, YES),
    YESNO(S::Options, "mem_key", "[MEM] key enabled", memKeyEnabled, 6, YES),
    YESNO(S::Options, "auto_quiet", "Auto Quiet", autoQuiet, 5, YES),
    WHOLE(S::Options, "quiet_delay_sec", "Quiet delay", "s", quietDelaySec, 5, r_quiet, num(20)),
};
// clang-format on

// clang-format off
const CatalogueField unshown[] = {
    WHOLE(S::Radio, "spec_flag", "Specifications flag", "", specFlag, 1, nullptr, num(1)),
    TEXT(S::Selcall, "reserved_code", "Reserved code", reservedCode, 5, nullptr, nullptr, text("")),
    // The list rows that follow from a name (see the derive steps above).
    WHOLE(S::Radio, "control_head_index", "Control head", "", controlHead, 5, nullptr, num(0)),
    WHOLE(S::Selcall, "tone_set_index", "Tone set", "", toneSet, 5, nullptr, num(4)),
    WHOLE(S::Selcall, "tone_period_index", "Tone period", "", tonePeriod, 5, nullptr, num(0)),
    WHOLE(S::Selcall, "group_format_index", "Group format", "", groupFormat, 5, nullptr, num(0)),
};
// clang-format on
#undef TEXT
#undef WHOLE
#undef YESNO
#undef AT

// Address of element i: record start, plus the field's offset, plus i strides. For a stride of 8,
// element 2 lies 16 bytes after the first. Nothing checks i here; it must lie from 0 to below
// section_slots() of the field's section.
uint8_t* element(RadioRecord& r, const CatalogueField& f, int i) {
    return reinterpret_cast<uint8_t*>(&r) + f.member + static_cast<size_t>(i) * f.stride;
}
const uint8_t* element(const RadioRecord& r, const CatalogueField& f, int i) {
    return reinterpret_cast<const uint8_t*>(&r) + f.member + static_cast<size_t>(i) * f.stride;
}

// Element i of f to the row's default. A text is written as far as its NUL,
// the rest of its field left as it was.
void put_default(RadioRecord& r, const CatalogueField& f, int i) {
    uint8_t* p = element(r, f, i);
    switch (f.kind) {
    case K::Real: std::memcpy(p, &f.initial.number, 8); break;
    case K::Whole:
    case K::YesNo: {
        // Defaults are kept as double for all number kinds, so those of whole and yes/no rows must
        // be integers within int16_t to come through this cast unchanged.
        const auto v = static_cast<int16_t>(f.initial.number);
        std::memcpy(p, &v, 2);
        break;
    }
    case K::Text: {
        // Two digits and a NUL. The index is turned into a number from 1 and taken modulo 100, so
        // index 8 gives "09" and index 99 would give "00".
        char number[3];
        two_digit_text((i + 1) % 100, number);
        const char* t = f.initial.numbered ? number : f.initial.text;
        // A default longer than the field is cut so that the closing NUL still fits.
        const size_t n = std::min(std::strlen(t), f.bytes - 1);
        std::memcpy(p, t, n);
        p[n] = '\0';
        break;
    }
    // All slots 0 is the empty list, since the first 0 ends it.
    case K::Members: std::memset(p, 0, f.bytes); break;
    }
}

}  // namespace

// Fills every slot of each section, also those beyond the counts in use. put_default runs no
// derive step, so the list row numbers come from their own rows in the unshown table; if the
// default of a name changes there, the default of its number has to change with it.
void default_record(RadioRecord& r) {
    for (const std::span<const CatalogueField> table : {field_catalogue(), unshown_fields()})
        for (const CatalogueField& f : table)
            for (int i = 0; i < section_slots(f.section); ++i) put_default(r, f, i);
    // The one word of the record that is no field: zero, as the radio leaves it.
    r.reservedWord = 0;
}

// Both views are onto static tables, so pointers to their rows stay good while the program runs. A
// row in the second table is not found by find_field, only by find_any_field.
std::span<const CatalogueField> field_catalogue() { return catalogue; }
std::span<const CatalogueField> unshown_fields() { return unshown; }

// The catalogue is asked first, so if both tables had the same name in one section, the
// catalogue's row would win.
const CatalogueField* find_any_field(Section s, std::string_view name) {
    if (const CatalogueField* f = find_field(s, name)) return f;
    for (const auto& f : unshown)
        if (f.section == s && name == f.name) return &f;
    return nullptr;
}

// These words are part of the keys: field_key writes them and find_field compares against them, so
// changing one changes which keys are understood.
const char* section_name(Section s) {
    switch (s) {
    case S::Radio: return "radio";
    case S::Channel: return "channel";
    case S::Group: return "group";
    case S::MemoryKey: return "memory_key";
    case S::Selcall: return "selcall";
    case S::Options: return "options";
    }
    return "";
}

// For display only. It differs from section_name in the blank of "memory key", which find_field
// would not recognise in a key.
const char* section_label(Section s) {
    switch (s) {
    case S::MemoryKey: return "memory key";
    default: return section_name(s);
    }
}

// Decides both whether field_key writes a number in brackets and whether find_field insists on
// one, so the two stay in agreement.
bool section_numbered(Section s) { return s == S::Channel || s == S::Group || s == S::MemoryKey; }

// How many elements the record has room for, used or not; a section that is not numbered counts as
// one element, so loops over slots need no special case.
int section_slots(Section s) {
    switch (s) {
    case S::Channel: return MAX_CHANNELS;
    case S::Group: return MAX_GROUPS;
    case S::MemoryKey: return MEMORY_KEY_SLOTS;
    default: return 1;
    }
}

// The counts come from the record and may be out of range, for instance in one not yet judged.
// They are clamped, so that -3 channels gives 0 and a count too large gives the number of slots,
// and a loop up to the result stays inside the arrays.
int section_in_use(const RadioRecord& r, Section s) {
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    switch (s) {
    case S::Channel: return clamp(r.channelCount, 0, MAX_CHANNELS);
    case S::Group: return clamp(r.groupCount, 0, MAX_GROUPS);
    case S::MemoryKey: return clamp(memory_key_count(r), 0, MEMORY_KEY_SLOTS);
    default: return 1;
    }
}

// Gives "channel[3].rx_mhz" for number 3, counted from 1; for a section without numbers, as in
// "radio.model", the number is ignored.
std::string field_key(const CatalogueField& f, int number) {
    std::string key = section_name(f.section);
    if (section_numbered(f.section)) {
        key += '[';
        key += std::to_string(number);
        key += ']';
    }
    return key + "." + f.name;
}

const CatalogueField* find_field(Section s, std::string_view name) {
    for (const auto& f : catalogue)
        if (f.section == s && name == f.name) return &f;
    return nullptr;
}

// The reverse of field_key. The key is split at its last dot, the number taken out of the
// brackets, and the rest matched exactly, case included, with a section name. For
// "channel[3].rx_mhz" the head is "channel", n is 3 and the name is "rx_mhz".
const CatalogueField* find_field(std::string_view key, int* number) {
    const size_t dot = key.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    std::string_view head = key.substr(0, dot);
    const std::string_view name = key.substr(dot + 1);
    int n = 0;
    if (const size_t open = head.find('['); open != std::string_view::npos) {
        if (head.back() != ']') return nullptr;
        // The bracket found first and the closing one at the end are left out: in "channel[12]"
        // open is 7 and the size 11, which leaves 2 digits.
        std::string_view digits = head.substr(open + 1, head.size() - open - 2);
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Empty brackets, a number too large for int and anything after the digits, as in "[3x]",
        // are refused.
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return nullptr;
        head = head.substr(0, open);
    }
    for (Section s : {S::Radio, S::Channel, S::Group, S::MemoryKey, S::Selcall, S::Options}) {
        if (head != section_name(s)) continue;
        // n is still 0 when no number was given, so a numbered section without one, or with [0],
        // is refused, and so is an unnumbered section with a number other than 0.
        if (section_numbered(s) != (n != 0) || n < 0 || n > section_slots(s)) return nullptr;
        // Written before the name is looked up, so *number may have changed even when the answer
        // is null.
        if (number) *number = n;
        return find_field(s, name);
    }
    return nullptr;
}

// Reads the element as the record holds it, without judging it. The type of the answer follows the
// row's kind, with one exception for yes/no fields; index counts from 0.
FieldValue get_value(const RadioRecord& r, const CatalogueField& f, int index) {
    const uint8_t* p = element(r, f, index);
    switch (f.kind) {
    case K::Real: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case K::Whole: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<long long>(v);
    }
    case K::YesNo: {
        int16_t v;
        std::memcpy(&v, p, 2);
        // A stored value other than 0 or 1 is given as a number, so that it shows up rather than
        // passing for yes or no. set_value does not take such a number back for a yes/no field.
        if (v == 0 || v == 1) return v == 1;
        return static_cast<long long>(v);
    }
    case K::Text: {
        const char* t = reinterpret_cast<const char*>(p);
        size_t n = 0;
        while (n < f.bytes && t[n] != '\0') ++n;
        return std::string(t, n);
    }
    case K::Members: {
        std::vector<long long> list;
        // A full list has no closing 0, so the slot count ends the loop as well.
        for (int s = 0; s < GROUP_SLOTS; ++s) {
            int16_t v;
            std::memcpy(&v, p + 2 * s, 2);
            if (v == 0) break;
            list.push_back(v);
        }
        return list;
    }
    }
    return 0LL;
}

// Yes and no become 1 and 0. A real number, a text or a list gives 0, which cannot be told from a
// stored 0, so use this for whole and yes/no fields only.
long long whole_value(const RadioRecord& r, const CatalogueField& f, int index) {
    const FieldValue v = get_value(r, f, index);
    if (const bool* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const long long* n = std::get_if<long long>(&v)) return *n;
    return 0;
}

// Returns nothing on success, else the reason for the refusal. Each kind makes its checks before
// it writes, so a refused value leaves the record untouched. The field's rule is not asked: a
// value that fits the field but breaks its rule is stored, and apply_rule has to be called for the
// verdict.
std::optional<std::string> set_value(RadioRecord& r, const CatalogueField& f, int index, const FieldValue& v) {
    uint8_t* p = element(r, f, index);
    auto whole = [](long long x, int16_t& out) -> bool {
        if (x < INT16_MIN || x > INT16_MAX) return false;
        out = static_cast<int16_t>(x);
        return true;
    };
    switch (f.kind) {
    case K::Real: {
        double d;
        // A whole number is accepted for a real field, so 155 is stored as 155.0. The reverse does
        // not hold: a whole field refuses a double, even 5.0.
        if (const double* x = std::get_if<double>(&v))
            d = *x;
        else if (const long long* i = std::get_if<long long>(&v))
            d = static_cast<double>(*i);
        else
            return "not a number";
        if (!std::isfinite(d)) return "not a finite number";
        std::memcpy(p, &d, 8);
        break;
    }
    case K::Whole: {
        const long long* i = std::get_if<long long>(&v);
        int16_t w;
        if (!i) return "not a whole number";
        if (!whole(*i, w)) return "out of range";
        std::memcpy(p, &w, 2);
        break;
    }
    case K::YesNo: {
        const bool* b = std::get_if<bool>(&v);
        if (!b) return "not true or false";
        int16_t w = *b ? 1 : 0;
        std::memcpy(p, &w, 2);
        break;
    }
    case K::Text: {
        const std::string* s = std::get_if<std::string>(&v);
        if (!s) return "not a text";
        // One byte is kept for the NUL: a 4-byte display code takes 3 characters at most, and 4
        // are refused.
        if (s->size() >= f.bytes) return "longer than " + std::to_string(f.bytes - 1) + " characters";
        // Text is read back only as far as its first NUL, so anything behind one would be lost.
        if (s->find('\0') != std::string::npos) return "holds a NUL character";
        // The whole field is cleared first, so that no bytes of a longer text remain behind the
        // new one in the record's image.
        std::memset(p, 0, f.bytes);
        std::memcpy(p, s->data(), s->size());
        break;
    }
    case K::Members: {
        const auto* list = std::get_if<std::vector<long long>>(&v);
        if (!list) return "not a list of channel numbers";
        if (list->size() > GROUP_SLOTS) return "more than 16 members";
        // The list is built aside and copied in one piece, so a bad number halfway leaves the old
        // members in place. The unused slots are 0, which ends a shorter list.
        int16_t slots[GROUP_SLOTS] = {};
        for (size_t s = 0; s < list->size(); ++s) {
            // A 0 inside the list would hide the members after it, since readers stop there.
            if ((*list)[s] == 0) return "0 is no channel";
            if (!whole((*list)[s], slots[s])) return "out of range";
        }
        std::memcpy(p, slots, sizeof slots);
        break;
    }
    }
    // Reached only once the value is stored, because the derive step reads the new name or period
    // from the record itself.
    if (f.derive) f.derive(r, index);
    return std::nullopt;
}

// Judges the value now in the record, so it has to be stored first. A row without a rule passes,
// but a real number with a wire format must also survive being sent in that format.
RuleVerdict apply_rule(const RadioRecord& r, const CatalogueField& f, int index) {
    RuleVerdict v = f.rule ? f.rule(r, index) : rule_pass();
    if (v.refused() || f.kind != K::Real || f.wire.digits == 0) return v;
    double d;
    std::memcpy(&d, element(r, f, index), 8);
    const RuleVerdict w = wire_rule(f, d);
    // The rule's own verdict is returned rather than a fresh pass, so whatever it carries is kept.
    return w.refused() ? w : v;
}

// Works out what the radio would give back for v. With 4 digits and 1 decimal, 123.46 is held as
// 123.5, while 67.04 lies below the range of the last test and comes back unchanged.
double wire_held_value(const WireNumber& wire, double v) {
    // Formats outside these limits are not worked out, and the value counts as held exactly.
    if (wire.digits < 2 || wire.digits > 6 || wire.decimals < 0 || wire.decimals > 9) return v;
    // Below 1e15 and with at most 9 decimals the text has some 26 characters, well within the
    // buffer below.
    if (!std::isfinite(v) || v == 0.0 || std::fabs(v) >= 1e15) return v;
    // The radio reads back the decimal text it was sent; strtod gives the
    // double nearest that text, as the reading of the reply does. A value
    // that is 0 in the field's decimals (a tone of 0.03, which the tone
    // test takes as none) is held as 0.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", wire.decimals, v);
    const double held = std::strtod(text, nullptr);
    if (held == 0.0) return 0.0;
    // Only values from 10^(digits-2) up to just below 10^digits are rounded; for 4 digits that is
    // 100 to under 10000. The test for 0 stands before this one, because a value so small would
    // otherwise fall out of the range and come back unrounded.
    if (!(v >= std::pow(10.0, wire.digits - 2) && v < std::pow(10.0, wire.digits))) return v;
    return held;
}

// The exact comparison is intended: a number given with no more decimals than the format holds is
// already the double nearest its text, so printing and reading it again yields the same bits. Any
// rounding shows as a difference and is refused.
RuleVerdict wire_rule(const CatalogueField& f, double v) {
    if (f.wire.digits == 0 || wire_held_value(f.wire, v) == v) return rule_pass();
    RuleVerdict w;
    w.outcome = RuleOutcome::Refuse;
    w.reason = "more decimals than the radio holds (" + std::to_string(f.wire.decimals) +
               (f.wire.decimals == 1 ? " decimal)" : " decimals)");
    return w;
}

// Some list entries carry leading blanks as part of the stored text, such as "   CCIR"; this gives
// "CCIR" for showing and comparing, and an empty text when there are only blanks.
std::string list_entry_shown(std::string_view entry) {
    size_t a = 0, b = entry.size();
    while (a < b && entry[a] == ' ') ++a;
    while (b > a && entry[b - 1] == ' ') --b;
    return std::string(entry.substr(a, b - a));
}

// Finds an entry whatever the case and outer blanks of the text: "ccir" finds "   CCIR". The
// answer is the list's own spelling, blanks included, which is the form to store, since the row
// numbers are looked up from the stored name. Null when nothing matches or the field has no list.
const char* list_entry_named(const CatalogueField& f, std::string_view text) {
    if (!f.list) return nullptr;
    const std::string wanted = list_entry_shown(text);
    for (int i = 0; const char* entry = f.list(i); ++i) {
        const std::string shown = list_entry_shown(entry);
        if (shown.size() != wanted.size()) continue;
        bool same = true;
        for (size_t k = 0; k < shown.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(shown[k])) ==
                   std::toupper(static_cast<unsigned char>(wanted[k]));
        if (same) return entry;
    }
    return nullptr;
}

std::string value_text(const CatalogueField& f, const FieldValue& v) {
    if (const double* d = std::get_if<double>(&v)) {
        char buf[64];
        if (std::string_view(f.unit) == "MHz")
            std::snprintf(buf, sizeof buf, "%.5f", *d);
        else if (std::string_view(f.unit) == "Hz")
            std::snprintf(buf, sizeof buf, "%.1f", *d);
        else
            return shortest_number(*d) + (f.unit[0] ? std::string(" ") + f.unit : "");
        return std::string(buf) + " " + f.unit;
    }
    if (const long long* i = std::get_if<long long>(&v)) {
        std::string text = std::to_string(*i);
        if (f.unit[0]) (text += ' ') += f.unit;
        return text;
    }
    if (const bool* b = std::get_if<bool>(&v)) return *b ? "Y" : "N";
    if (const std::string* s = std::get_if<std::string>(&v)) {
        // The quotes make blanks at the ends visible, and an empty text shows as "".
        std::string text = text_to_utf8(*s);
        text.insert(0, 1, '"');
        text += '"';
        return text;
    }
    // The other types have returned by now; std::get would throw if the value held anything but a
    // list.
    const auto& list = std::get<std::vector<long long>>(v);
    std::string out;
    for (long long m : list) {
        if (!out.empty()) out += ',';
        out += std::to_string(m);
    }
    return out.empty() ? "none" : out;
}

// Takes each byte as the character of the same number (U+0000 to U+00FF). Bytes from 0x80 become
// two: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Every byte string can be converted, and
// utf8_to_text gives the same bytes back.
std::string text_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The reverse of text_to_utf8: 0xC3 0xA9 becomes (3 << 6) | 0x29, which is 0xE9. Only the lead
// bytes 0xC2 and 0xC3 lead to characters that fit one byte, so a character above U+00FF, a lone
// continuation byte or a sequence cut short makes the whole text fail; no part of it is returned.
std::optional<std::string> utf8_to_text(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            // Steps over the continuation byte just used, which on its own would be refused in the
            // next round.
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}
