/*
 * Reduces a full programming sequence to the commands a radio still needs. program_sequence turns
 * both the file and the record read from the radio into command lists, which are matched by query
 * number and index and compared as text; option bytes come from the read's raw replies where those
 * are usable. What the read asked, and what a later verification would ask, settles the commands
 * the read left open. The carrier table has no say in which commands are picked: it supplies the
 * changed fields shown with each of them.
 */
#include "radio/plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "radio/protocol.h"

namespace {

using S = Section;

// The fields by key, each with the query of the command that carries it;
// the yes/no fields an option byte carries come from OPTION_BITS.
struct CarrierRow {
    Section section;
    const char* name;
    // With nullptr here fields_of skips the row, so a difference in such a field is not listed
    // under any command.
    const char* query;
};
// Fields that share a query travel together: a change of power alone sends the channel's whole C
// command again, frequencies and tones included.
constexpr CarrierRow CARRIERS[] = {
    {S::Radio, "model", "I\r"},
    {S::Radio, "synth_step_khz", "I\r"},
    {S::Radio, "tx_timer_sec", "T\r"},
    {S::Radio, "spec_flag", "S\r"},
    {S::Radio, "channel_count", "N\r"},
    {S::Radio, "group_count", "F\r"},
    {S::Radio, "channel_access", "F\r"},
    {S::Radio, "control_head", "D\r"},
    {S::Radio, "control_head_index", "D\r"},
    {S::Channel, "rx_mhz", "C00\r"},
    {S::Channel, "tx_mhz", "C00\r"},
    {S::Channel, "ctcss_rx_hz", "C00\r"},
    {S::Channel, "ctcss_tx_hz", "C00\r"},
    {S::Channel, "power", "C00\r"},
    {S::Channel, "display", "C00\r"},
    {S::Group, "type", "G00,0\r"},
    {S::Group, "vote", "G00,0\r"},
    {S::Group, "priority_channel", "G00,0\r"},
    {S::Group, "display", "G00,0\r"},
    {S::Group, "default_tx", "G00,0\r"},
    {S::Group, "lid_ms", "G00,0\r"},
    {S::Group, "hld_sec", "G00,0\r"},
    {S::Group, "pol_sec", "G00,0\r"},
    {S::Group, "members", "G00,1\r"},
    {S::MemoryKey, "type", "K0\r"},
    {S::MemoryKey, "stored", "K0\r"},
    {S::MemoryKey, "write_protected", "K0\r"},
    {S::Selcall, "auto_ack_code", "LA\r"},
    {S::Selcall, "ext_alert_duration_sec", "LB\r"},
    {S::Options, "quiet_delay_sec", "B\r"},
    {S::Options, "auto_quiet", "B\r"},
    {S::Selcall, "defer_hold_sec", "LF\r"},
    {S::Selcall, "group_display_hold_sec", "LG\r"},
    {S::Selcall, "ext_alert_delay_sec", "LH\r"},
    {S::Selcall, "ani_suppress_sec", "LK\r"},
    {S::Selcall, "alert_duration_sec", "LL\r"},
    {S::Selcall, "fleet_prefix", "LC\r"},
    {S::Selcall, "emergency_code", "LE\r"},
    {S::Selcall, "ani_code", "LN\r"},
    {S::Selcall, "rxdecode_code", "LR\r"},
    {S::Selcall, "txcall_code", "LT\r"},
    {S::Selcall, "auxcall_code", "LX\r"},
    {S::Selcall, "tone_set", "LI\r"},
    {S::Selcall, "tone_set_index", "LI\r"},
    {S::Selcall, "tone_period_index", "LI\r"},
    {S::Selcall, "group_format_index", "LI\r"},
    {S::Selcall, "tone_period_ms", "LI\r"},
    {S::Selcall, "group_format", "LI\r"},
    {S::Selcall, "lead_in_tone", "LI\r"},
    {S::Selcall, "lead_in_delay_ms", "LI\r"},
    {S::Selcall, "ani_position", "LP\r"},
    {S::Selcall, "ani_enabled", "LP\r"},
    {S::Selcall, "max_status_digit", "LS\r"},
    {S::Selcall, "remote_reset", nullptr},
    {S::Selcall, "reserved_code", nullptr},
};

std::vector<FieldCarrier> make_carriers() {
    std::vector<FieldCarrier> out;
    // The -1 marks a row tied to no option byte, so fields_of matches it by query alone.
    for (const CarrierRow& row : CARRIERS) out.push_back({find_any_field(row.section, row.name), row.query, -1});
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& bit = OPTION_BITS[i];
        if (!bit.field || bit.byte == NO_OPTION_BYTE) continue;
        // M0 only names the query that all option bytes share; bit.byte tells which of the M
        // commands holds the field.
        out.push_back({option_field(bit), "M0\r", bit.byte});
    }
    return out;
}

// Exact comparison without a tolerance: two frequencies that differ in the last stored digit count
// as different.
bool same(const FieldValue& x, const FieldValue& y) {
    if (const double* a = std::get_if<double>(&x))
        if (const double* b = std::get_if<double>(&y)) return *a == *b;
    return x == y;
}

// The fields command c carries that differ between held and file.
std::vector<FieldChange> fields_of(const ProgramCommand& c, const RadioRecord& held, const RadioRecord& file) {
    std::vector<FieldChange> out;
    for (const FieldCarrier& fc : field_carriers()) {
        if (!fc.query || !fc.field || read_query_named(fc.query) != c.query) continue;
        // The query alone cannot tell option bytes apart, so the byte number must match too: a
        // field of byte 2 is listed for M2 and not for M0.
        if (fc.optionByte >= 0 && fc.optionByte != c.index) continue;
        // A list row that follows from a name is told by its name's field.
        const std::string_view name = fc.field->name;
        if (name.size() > 6 && name.substr(name.size() - 6) == "_index") continue;
        // In a numbered section the command's index is the row to compare. Elsewhere it can mean
        // something else, such as the option byte's number, so the record is read at 0.
        const int index = section_numbered(fc.field->section) ? c.index : 0;
        if (same(get_value(held, *fc.field, index), get_value(file, *fc.field, index))) continue;
        out.push_back(field_change(*fc.field, index, held, file));
    }
    return out;
}

bool is_query(const ProgramCommand& c, const char* query) { return c.query == read_query_named(query); }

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
    // A file that cannot be turned into commands ends here with ok still false. The same trouble
    // with held is no failure; it only sets everything below.
    if (!program_sequence(file, level, &wanted, &plan.what)) return plan;
    plan.ok = true;
    // What the radio holds as commands; a value the read gave that no
    // command can carry makes every command go.
    std::string unused;
    const bool heldKnown = program_sequence(held, level, &holding, &unused);
    const char fileLevel = software_level(file);
    auto differs = [&](const char* name) {
        const CatalogueField& f = *find_field(S::Radio, name);
        return !same(get_value(file, f, 0), get_value(held, f, 0));
    };
    // The file's level counts only when it is '1' to '3', so a file without such a level does not
    // force a full programming, while a level 2 file for a level 3 radio does.
    plan.everything = !heldKnown || differs("model") || differs("synth_step_khz") ||
                      (fileLevel >= '1' && fileLevel <= '3' && fileLevel != level);

    // Keyed by query and index, so channel 12's command is found under the C00 query and index 11.
    std::map<std::pair<int, int>, std::string> radioHolds;
    for (const ProgramCommand& c : holding) radioHolds[{c.query, c.index}] = c.text;
    // An option byte as the radio gave it, every bit: some follow from
    // fields the read does not always ask (the external alert's duration).
    const int optionQuery = read_query_named("M0\r");
    for (const ReadReply& r : log) {
        if (r.query != optionQuery) continue;
        const long v = wire_number_at(r.reply.c_str(), OPTION_BYTE.value.in_reply(OPTION_BYTE.replyOffset));
        char text[16] = {};
        std::snprintf(text, sizeof text, "%s", OPTION_BYTE.text);
        // Writes the byte's number and value into the command template, so that the result
        // compares as text with a wanted command. A value outside 0 to 255, or digits that do not
        // fit, leaves the entry derived from held in place.
        if (v >= 0 && v <= 255 && put_wire_digits(text + OPTION_BYTE.byte.at, OPTION_BYTE.byte.width, r.index) &&
            put_wire_digits(text + OPTION_BYTE.value.at, OPTION_BYTE.value.width, v))
            radioHolds[{r.query, r.index}] = text;
    }
    std::set<std::pair<int, int>> asked, needed;
    for (const ReadReply& r : log) asked.insert({r.query, r.index});
    // What a whole read of the radio holding the file asks: what its
    // verification compares.
    for (int q = 0; q < READ_QUERY_COUNT; q++) {
        // Counted from file, not from held: with 12 channels in the file and 10 in the radio,
        // indexes 10 and 11 are needed although the read did not ask them.
        const int times = read_query_times(READ_QUERIES[q], file, level);
        for (int i = 0; i < times; i++) needed.insert({q, i});
    }
    // Compares the command's whole text, so whatever else it carries counts as well: a new
    // channel_access in F also makes the group commands go. A command missing from the radio's
    // side counts as changed, one missing from the file's sequence does not.
    auto count_changed = [&](const char* query) {
        for (const ProgramCommand& c : wanted)
            if (is_query(c, query)) {
                auto it = radioHolds.find({c.query, c.index});
                return it == radioHolds.end() || it->second != c.text;
            }
        return false;
    };
    const bool channelsCount = count_changed("N\r");
    const bool groupsCount = count_changed("F\r");
    const bool keysCount = count_changed("D\r");

    for (const ProgramCommand& c : wanted) {
        PlannedCommand p{c, PlanReason::Differs, fields_of(c, held, file)};
        auto it = radioHolds.find({c.query, c.index});
        const bool differs = it == radioHolds.end() || it->second != c.text;
        const bool governed = (channelsCount && is_query(c, "C00\r")) ||
                              (groupsCount && (is_query(c, "G00,0\r") || is_query(c, "G00,1\r"))) ||
                              (keysCount && is_query(c, "K0\r"));
        // The first reason that holds wins. Everything has to be tested before asked, because the
        // asked branch can drop a command that a full programming must send.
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
            // The text is the same on both sides, so fields can be empty here. When N goes from 10
            // to 12, C00 to C09 are sent for this reason even if no channel was edited.
            p.why = PlanReason::CountChanged;
        } else {
            continue;
        }
        plan.commands.push_back(std::move(p));
    }
    return plan;
}
