#include "radio/plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "radio/protocol.h"
#include "radio/verify.h"

namespace {

using S = Section;

// Every field a command carries, from the wire tables: the rows that name
// their field (the times, the codes, the option bits, the channel's
// fixed-point fields, the group's numbers), the layouts' other fields and
// the fields no command carries. A command's fields are told in this order:
// a channel's and a group's as the form shows them (the catalogue's order),
// the others as their tables give them.
std::vector<FieldCarrier> make_carriers() {
    std::vector<FieldCarrier> out, numbered;
    auto add = [&](const CatalogueField& f, WireQuery q, int byte = -1) {
        const bool form = q == WireQuery::Channel || q == WireQuery::GroupSettings;
        (form ? numbered : out).push_back({&f, query_index(q), byte});
    };
    for (const ChannelReal& c : CHANNEL_REALS) add(channel_real_field(c), WireQuery::Channel);
    add(group_number_field(GROUP_SETTINGS.prio), WireQuery::GroupSettings);
    for (const GroupNumberField& f : GROUP_SETTINGS.numbers) add(group_number_field(f), WireQuery::GroupSettings);
    for (const CarriedField& c : LAYOUT_FIELDS) add(wire_field(c.section, c.field), c.query);
    for (const TimerSetting& t : TIMER_SETTINGS) {
        add(timer_field(t), t.query);
        if (t.onlyWith) add(wire_field(t.section, t.onlyWith), t.query);
    }
    for (const CodeSetting& c : CODE_SETTINGS) add(code_field(c), c.query);
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& bit = OPTION_BITS[i];
        if (bit.field && bit.byte != NO_OPTION_BYTE) add(*option_field(bit), WireQuery::OptionByte, bit.byte);
    }
    for (const UnsentField& u : UNSENT_FIELDS) out.push_back({&wire_field(u.section, u.field), -1, -1});
    std::stable_sort(numbered.begin(), numbered.end(), [](const FieldCarrier& a, const FieldCarrier& b) {
        return std::less<const CatalogueField*>()(a.field, b.field);
    });
    out.insert(out.end(), numbered.begin(), numbered.end());
    return out;
}

// The fields command c carries that differ between held and file.
std::vector<FieldChange> fields_of(const ProgramCommand& c, const RadioRecord& held, const RadioRecord& file) {
    std::vector<FieldChange> out;
    for (const FieldCarrier& fc : field_carriers()) {
        if (fc.query < 0 || fc.query != c.query) continue;
        if (fc.optionByte >= 0 && fc.optionByte != c.index) continue;
        // A list row that follows from a name is told by its name's field.
        const std::string_view name = fc.field->name;
        if (name.size() > 6 && name.substr(name.size() - 6) == "_index") continue;
        const int index = section_numbered(fc.field->section) ? c.index : 0;
        if (same_value(get_value(held, *fc.field, index), get_value(file, *fc.field, index))) continue;
        out.push_back(field_change(*fc.field, index, held, file));
    }
    return out;
}

}  // namespace

const std::vector<FieldCarrier>& field_carriers() {
    // Built on the first call and kept until the program ends, so the pointers carrier_of hands
    // out stay valid.
    static const std::vector<FieldCarrier> carriers = make_carriers();
    return carriers;
}

// Matches by address, not by key: f must be the catalogue's own entry, as a copy of it would find
// nothing.
const FieldCarrier* carrier_of(const CatalogueField& f) {
    for (const FieldCarrier& c : field_carriers())
        if (c.field == &f) return &c;
    return nullptr;
}

const char* plan_reason_text(PlanReason why) {
    switch (why) {
    case PlanReason::Differs: return "differs";
    case PlanReason::NotRead: return "not read from the radio";
    case PlanReason::CountChanged: return "its count changed";
    case PlanReason::Everything: return "the model, level or synthesiser step changed";
    }
    return "";
}

std::string command_name(const ProgramCommand& c) {
    std::string t = c.text;
    while (!t.empty() && t.back() == '\r') t.pop_back();
    // The head and the index: "C11", "G03,1", "K4", "M2", "LI".
    if (c.query >= 0 && READ_QUERIES[c.query].count != ReadCount::One) {
        const ReadQuery& q = READ_QUERIES[c.query];
        // The query serves only as a measure of length: "C00" without its CR has 3 characters, so
        // the first 3 of the command's text are kept, as in "C11".
        size_t n = std::strlen(q.command);
        while (n > 0 && q.command[n - 1] == '\r') --n;
        return t.substr(0, std::min(n, t.size()));
    }
    // A command sent once has no index, so its name is at most two leading capitals; the data
    // after them is left out.
    size_t n = 0;
    while (n < t.size() && n < 2 && t[n] >= 'A' && t[n] <= 'Z') ++n;
    return t.substr(0, n);
}

ChangePlan plan_changes(const RadioRecord& file, const RadioRecord& held, const ReadLog& log, char level) {
    ChangePlan plan;
    std::vector<ProgramCommand> wanted, holding;
    if (!program_sequence(file, level, &wanted, &plan.what)) return plan;
    plan.ok = true;
    // What the radio holds as commands; a value the read gave that no
    // command can carry makes every command go.
    std::string unused;
    const bool heldKnown = program_sequence(held, level, &holding, &unused);
    const char fileLevel = software_level(file);
    auto differs = [&](const char* name) {
        const CatalogueField& f = *find_field(S::Radio, name);
        return !same_value(get_value(file, f, 0), get_value(held, f, 0));
    };
    plan.everything = !heldKnown || differs("model") || differs("synth_step_khz") ||
                      (fileLevel >= '1' && fileLevel <= '3' && fileLevel != level);

    std::map<std::pair<int, int>, std::string> radioHolds;
    for (const ProgramCommand& c : holding) radioHolds[{c.query, c.index}] = c.text;
    // An option byte as the radio gave it, every bit: some follow from
    // fields the read does not always ask (the external alert's duration).
    for (const ReadReply& r : log) {
        if (!is_query(r.query, WireQuery::OptionByte)) continue;
        const long v = wire_number_at(r.reply.c_str(), OPTION_BYTE.value.in_reply(OPTION_BYTE.replyOffset));
        char text[16] = {};
        std::snprintf(text, sizeof text, "%s", OPTION_BYTE.text);
        if (v >= 0 && v <= 255 && put_wire_digits(text + OPTION_BYTE.byte.at, OPTION_BYTE.byte.width, r.index) &&
            put_wire_digits(text + OPTION_BYTE.value.at, OPTION_BYTE.value.width, v))
            radioHolds[{r.query, r.index}] = text;
    }
    std::set<std::pair<int, int>> asked, needed;
    for (const ReadReply& r : log) asked.insert({r.query, r.index});
    // What a whole read of the radio holding the file asks: what its
    // verification compares.
    for (int q = 0; q < READ_QUERY_COUNT; q++) {
        const int times = read_query_times(READ_QUERIES[q], file, level);
        for (int i = 0; i < times; i++) needed.insert({q, i});
    }
    auto count_changed = [&](WireQuery query) {
        for (const ProgramCommand& c : wanted)
            if (is_query(c.query, query)) {
                auto it = radioHolds.find({c.query, c.index});
                return it == radioHolds.end() || it->second != c.text;
            }
        return false;
    };
    const bool channelsCount = count_changed(WireQuery::ChannelCount);
    const bool groupsCount = count_changed(WireQuery::GroupCount);
    const bool keysCount = count_changed(WireQuery::ControlHead);

    for (const ProgramCommand& c : wanted) {
        PlannedCommand p{c, PlanReason::Differs, fields_of(c, held, file)};
        auto it = radioHolds.find({c.query, c.index});
        const bool differs = it == radioHolds.end() || it->second != c.text;
        const bool governed = (channelsCount && is_query(c.query, WireQuery::Channel)) ||
                              (groupsCount && (is_query(c.query, WireQuery::GroupSettings) ||
                                               is_query(c.query, WireQuery::GroupMembers))) ||
                              (keysCount && is_query(c.query, WireQuery::MemoryKey));
        if (plan.everything) {
            p.why = PlanReason::Everything;
        } else if (!asked.count({c.query, c.index})) {
            // Unknown to the read: sent when the verification compares it
            // (a new channel, the selcall settings once selcall is on).
            if (!needed.count({c.query, c.index})) continue;
            p.why = PlanReason::NotRead;
        } else if (differs) {
            p.why = PlanReason::Differs;
        } else if (governed) {
            p.why = PlanReason::CountChanged;
        } else {
            continue;
        }
        plan.commands.push_back(std::move(p));
    }
    return plan;
}
