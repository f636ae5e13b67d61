// Read-back verification: after programming, the radio read back must agree
// with the record programmed in everything the radio holds.
//
// What is compared is one table of catalogue fields, in the order the
// comparison makes them, each with how it is compared and when: texts as
// NUL-terminated strings within their fields, numbers exactly, the selcall
// times within TIME_TOLERANCE (the radio keeps them in steps of 2.56 s). A
// memory key is compared as it was sent: an unused key as a key for channel
// 1, a channel or group number by its value.
#include "radio/verify.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"
#include "radio/program.h"
#include "radio/program_values.h"
#include "radio/protocol.h"

namespace {

enum class How {
    Same,       // the catalogue values are equal
    FirstChar,  // the first character of the text (power, group type, lead-in tone)
    FirstTwo,   // the first two characters (a group's display code)
    AllSlots,   // every byte of the field (a group's 16 member slots, also beyond the list)
    Within,     // a time within TIME_TOLERANCE
    KeySent,    // a memory key's type or number as it was sent
};

// One comparison: the field, how, and whether it is made for this record.
struct Check {
    Section section;
    const char* name;
    How how;
    const char* when;               // compared only when this yes/no field of its section is Y; nullptr: always
    const char* shownAs = nullptr;  // a list row is told as the field of its name
};

using S = Section;
const Check GENERAL[] = {
    {S::Radio, "model", How::Same, nullptr},
    {S::Radio, "synth_step_khz", How::Same, nullptr},
    {S::Radio, "tx_timer_sec", How::Same, nullptr},
    {S::Radio, "spec_flag", How::Same, nullptr},
};
const Check CHANNEL_COUNT_CHECK = {S::Radio, "channel_count", How::Same, nullptr};
const Check CHANNELS[] = {
    {S::Channel, "rx_mhz", How::Same, nullptr},      {S::Channel, "tx_mhz", How::Same, nullptr},
    {S::Channel, "ctcss_rx_hz", How::Same, nullptr}, {S::Channel, "ctcss_tx_hz", How::Same, nullptr},
    {S::Channel, "power", How::FirstChar, nullptr},  {S::Channel, "display", How::Same, nullptr},
};
const Check GROUP_COUNT_CHECK = {S::Radio, "group_count", How::Same, nullptr};
const Check ACCESS_CHECK = {S::Radio, "channel_access", How::Same, nullptr};
const Check GROUPS[] = {
    {S::Group, "type", How::FirstChar, nullptr},   {S::Group, "vote", How::Same, nullptr},
    {S::Group, "default_tx", How::Same, nullptr},  {S::Group, "lid_ms", How::Same, nullptr},
    {S::Group, "hld_sec", How::Same, nullptr},     {S::Group, "pol_sec", How::Same, nullptr},
    {S::Group, "display", How::FirstTwo, nullptr}, {S::Group, "members", How::AllSlots, nullptr},
};
const Check PRIORITY = {S::Group, "priority_channel", How::Same, nullptr};
const Check KEYS[] = {
    {S::MemoryKey, "type", How::KeySent, nullptr},
    {S::MemoryKey, "stored", How::KeySent, nullptr},
    {S::MemoryKey, "write_protected", How::Same, nullptr},
};
const Check HEAD[] = {
    {S::Radio, "control_head", How::Same, nullptr},
    {S::Radio, "control_head_index", How::Same, nullptr, "control_head"},
};
const Check SELCALL[] = {
    {S::Selcall, "ani_enabled", How::Same, nullptr},
    {S::Selcall, "ani_code", How::Same, "ani_enabled"},
    {S::Selcall, "ani_position", How::Same, "ani_enabled"},
    {S::Selcall, "ani_suppress_sec", How::Within, "ani_enabled"},
    {S::Selcall, "alert_duration_sec", How::Within, nullptr},
    {S::Selcall, "ext_alert_delay_sec", How::Within, "ext_alert_beeps"},
    {S::Selcall, "ext_alert_duration_sec", How::Within, "ext_alert_beeps"},
    {S::Options, "auto_quiet", How::Same, nullptr},
    {S::Options, "quiet_delay_sec", How::Within, "auto_quiet"},
    {S::Selcall, "max_status_digit", How::Same, nullptr},
    {S::Selcall, "tone_set", How::Same, nullptr},
    {S::Selcall, "tone_set_index", How::Same, nullptr, "tone_set"},
    {S::Selcall, "tone_period_ms", How::Same, nullptr},
    {S::Selcall, "tone_period_index", How::Same, nullptr, "tone_period_ms"},
    {S::Selcall, "lead_in_tone", How::FirstChar, nullptr},
    {S::Selcall, "lead_in_delay_ms", How::Same, nullptr},
    {S::Selcall, "group_format_index", How::Same, nullptr, "group_format"},
    {S::Selcall, "group_format", How::Same, nullptr},
    {S::Selcall, "defer_hold_sec", How::Within, "defer_call"},
    {S::Selcall, "group_display_hold_sec", How::Within, "group_calls"},
    {S::Selcall, "rxdecode_code", How::Same, nullptr},
    {S::Selcall, "txcall_code", How::Same, nullptr},
    {S::Selcall, "reserved_code", How::Same, nullptr},
    {S::Selcall, "emergency_code", How::Same, nullptr},
    {S::Selcall, "auxcall_code", How::Same, nullptr},
    {S::Selcall, "auto_ack_code", How::Same, "auto_ack_enabled"},
    {S::Selcall, "fleet_prefix", How::Same, nullptr},
};

const CatalogueField& field_of(const Check& c) {
    const CatalogueField* f = find_any_field(c.section, c.name);
    if (!f) std::abort();  // a row naming no field: the table test catches it first
    return *f;
}

const uint8_t* bytes_of(const RadioRecord& r, const CatalogueField& f, int i) {
    return reinterpret_cast<const uint8_t*>(&r) + f.member + static_cast<size_t>(i) * f.stride;
}

std::string text_of(const FieldValue& v) {
    const std::string* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

// A memory key as the radio gives it back after programming: a key without
// a type goes out as a key for channel 1, and a channel or group number as
// its value, so that "05" comes back as "5".
void key_as_sent(const RadioRecord& r, int k, std::string* type, std::string* number) {
    *type = text_of(get_value(r, *find_field(S::MemoryKey, "type"), k));
    *number = text_of(get_value(r, *find_field(S::MemoryKey, "stored"), k));
    if (type->empty()) {
        type->assign(1, 'C');
        number->assign(1, '1');
        return;
    }
    if (((*type)[0] != 'C' && (*type)[0] != 'G') || number->empty()) return;
    long value = 0;
    for (char c : *number) {
        if (c < '0' || c > '9') return;
        value = value * 10 + (c - '0');
    }
    *number = std::to_string(value);
}

bool agrees(const Check& c, const CatalogueField& f, const RadioRecord& p, const RadioRecord& rb, int i) {
    switch (c.how) {
    case How::Same: return same_value(get_value(p, f, i), get_value(rb, f, i));
    case How::FirstChar: return bytes_of(p, f, i)[0] == bytes_of(rb, f, i)[0];
    case How::FirstTwo:
        return bytes_of(p, f, i)[0] == bytes_of(rb, f, i)[0] && bytes_of(p, f, i)[1] == bytes_of(rb, f, i)[1];
    case How::AllSlots: return std::memcmp(bytes_of(p, f, i), bytes_of(rb, f, i), f.bytes) == 0;
    case How::Within: {
        const FieldValue va = get_value(p, f, i), vb = get_value(rb, f, i);
        const long long* x = std::get_if<long long>(&va);
        const long long* y = std::get_if<long long>(&vb);
        return x && y && std::llabs(*x - *y) <= TIME_TOLERANCE;
    }
    case How::KeySent: {
        std::string type, number;
        key_as_sent(p, i, &type, &number);
        const FieldValue held = get_value(rb, f, i);
        return (std::string_view(f.name) == "type" ? type : number) == text_of(held);
    }
    }
    return false;
}

// A whole number of the record by its catalogue field.
long long whole(const RadioRecord& r, Section s, const char* name) { return whole_value(r, *find_any_field(s, name)); }
// A yes/no field holds Y (1).
bool yes(const RadioRecord& r, Section s, const char* name) { return whole(r, s, name) == 1; }

// Collects the differences of one comparison.
struct Diffs {
    const RadioRecord& p;
    const RadioRecord& rb;
    std::vector<FieldDifference> list;
    // A field is listed once, also when a list row of it differs too.
    void add(const CatalogueField& f, int i) {
        FieldDifference d{field_key(f, i + 1), &f, i};
        for (const FieldDifference& o : list)
            if (o == d) return;
        list.push_back(std::move(d));
    }
    void check(const Check& c, int i = 0) {
        if (c.when && !yes(p, c.section, c.when)) return;
        const CatalogueField& f = field_of(c);
        if (agrees(c, f, p, rb, i)) return;
        add(c.shownAs ? *find_any_field(c.section, c.shownAs) : f, i);
    }
};

}  // namespace

bool same_value(const FieldValue& x, const FieldValue& y) {
    if (const double* a = std::get_if<double>(&x))
        if (const double* b = std::get_if<double>(&y)) return *a == *b;
    return x == y;
}

std::vector<FieldDifference> compare_readback(const RadioRecord& p, const RadioRecord& rb, char level) {
    Diffs d{p, rb, {}};
    for (const Check& c : GENERAL) d.check(c);
    d.check(CHANNEL_COUNT_CHECK);
    // A count outside the tables can never have been programmed.
    const long long channels = whole(p, S::Radio, "channel_count");
    if (channels < 1 || channels > MAX_CHANNELS) {
        if (channels == whole(rb, S::Radio, "channel_count")) d.add(field_of(CHANNEL_COUNT_CHECK), 0);
        return d.list;
    }
    for (int i = 0; i < channels; i++)
        for (const Check& c : CHANNELS) d.check(c, i);
    if (level == '1') return d.list;

    d.check(GROUP_COUNT_CHECK);
    d.check(ACCESS_CHECK);
    const long long groups = whole(p, S::Radio, "group_count");
    if (groups < 0 || groups > MAX_GROUPS) {
        if (groups == whole(rb, S::Radio, "group_count")) d.add(field_of(GROUP_COUNT_CHECK), 0);
        return d.list;
    }
    for (int g = 0; g < groups; g++)
        for (const Check& c : GROUPS) d.check(c, g);
    if (level == '2') return d.list;

    for (int g = 0; g < groups; g++) d.check(PRIORITY, g);
    const int keys = memory_key_count(p);
    for (int k = 0; k < keys && k < MEMORY_KEY_SLOTS; k++)
        for (const Check& c : KEYS) d.check(c, k);
    for (const Check& c : HEAD) d.check(c);

    if (yes(p, S::Radio, "selcall_active"))
        for (const Check& c : SELCALL) d.check(c);

    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& bit = OPTION_BITS[i];
        // A field no option byte carries is compared with its own command's.
        if (!bit.field || bit.byte == NO_OPTION_BYTE) continue;
        const CatalogueField* f = option_field(bit);
        if (!same_value(get_value(p, *f, 0), get_value(rb, *f, 0))) d.add(*f, 0);
    }
    return d.list;
}

std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback) {
    return compare_readback(programmed, readback, software_level(programmed));
}

std::vector<FieldDifference> compare_as_programmed(const RadioRecord& file, const RadioRecord& held, char level,
                                                   RadioRecord* programmed) {
    RadioRecord own;
    RadioRecord& p = programmed ? *programmed : own;
    p = file;
    as_programmed(p);
    return compare_readback(p, held, level);
}

std::string describe(const FieldDifference& d) { return d.key; }

std::vector<FieldChange> difference_changes(const RadioRecord& sent, const RadioRecord& held,
                                            const std::vector<FieldDifference>& differences) {
    std::vector<FieldChange> out;
    for (const FieldDifference& d : differences) {
        if (!d.field) continue;
        out.push_back(field_change(*d.field, d.index, sent, held));
    }
    return out;
}
