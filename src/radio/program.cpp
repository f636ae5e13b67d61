// Programming the radio: the settings sequence (model test, general
// settings, groups, control head, memory keys, options, selcall settings)
// and then the channels.
//
// Every command is built from its fixed template by overwriting the zero
// digits. A value is written into its field only when it fits: each builder
// refuses a value that is negative, wider than its field, outside the
// alphabet or table it is coded by, or a text the line cannot carry, and
// names it. program_values_fit runs every builder once before anything is
// sent, so that a configuration that cannot be programmed whole is refused
// before the radio is touched.
#include "radio/program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"
#include "radio/link.h"
#include "radio/program_values.h"
#include "radio/protocol.h"
#include "radio/read.h"

namespace {

constexpr const char* SEND_FAILED = "Error, Fail to send command to radio, try again";
constexpr const char* CHANNEL_SEND_FAILED = "Error,Fail to send command to radio, try again.";
constexpr const char* WRITING = "Writing data to radio..   Please wait.";

constexpr size_t COMMAND_SIZE = 256;

using Command = char[COMMAND_SIZE];

// ------------------------------------------------------------ field helpers

bool put_field(char* out, WireField f, long value) { return put_wire_digits(out + f.at, f.width, value); }

// A character that a code text may carry on the line: printable, not a
// blank and not the field separator.
bool code_char(char c) { return wire_code_char(c); }

bool code_text(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (!code_char(text[i])) return false;
    }
    return true;
}

// A channel or group number text: digits only, at least one.
bool number_text(const char* text, size_t length, long* value) {
    if (length == 0) return false;
    long v = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

const ModelRow* model_of_record(const RadioRecord& r) {
    const size_t n = text_length(r.modelName);
    for (const ModelRow& row : ModelTable) {
        if (std::strlen(row.name) == n && std::memcmp(row.name, r.modelName, n) == 0) return &row;
    }
    return nullptr;
}

// -------------------------------------------------------------- builders
// Each writes its command (with the closing CR) into out, or returns false
// with *what naming the value that does not fit.

bool fail(std::string* what, const std::string& name) {
    *what = name;
    return false;
}

bool build_synth_step(const RadioRecord& r, char* out, std::string* what) {
    const ModelRow* row = model_of_record(r);
    if (!row) return fail(what, "Radio model");
    auto whole = [](double v) { return std::floor(v + 0.5); };
    const double step = whole(r.synthStepKHz);
    if (std::isfinite(step) && step == whole(row->step1KHz)) {
        std::strcpy(out, SYNTH_STEP.text);
        out[SYNTH_STEP.value.at] = '1';
    } else if (std::isfinite(step) && step == whole(row->step2KHz)) {
        std::strcpy(out, SYNTH_STEP.text);
        out[SYNTH_STEP.value.at] = '0';
    } else {
        return fail(what, "Synthesiser step");
    }
    return true;
}

bool build_channel_count(const RadioRecord& r, char* out, std::string* what) {
    std::strcpy(out, CHANNEL_COUNT.text);
    const int n = r.channelCount;
    if (n < 1 || n > MAX_CHANNELS || !put_field(out, CHANNEL_COUNT.value, n)) return fail(what, "Number of channels");
    return true;
}

bool build_tx_timer(const RadioRecord& r, char* out, std::string* what) {
    std::strcpy(out, TX_TIMER.text);
    if (!put_field(out, TX_TIMER.value, r.txTimerSec)) return fail(what, "Tx timer");
    return true;
}

bool build_group_count(const RadioRecord& r, char* out, std::string* what) {
    const GroupCountLayout& L = GROUP_COUNT;
    std::strcpy(out, L.text);
    const int n = r.groupCount;
    if (n < 0 || n > MAX_GROUPS || !put_field(out, L.count, n)) return fail(what, "Number of groups");
    out[L.access.at] = r.channelAccess == 1 ? L.permitted : L.refused;
    return true;
}

bool build_group_settings(const RadioRecord& r, int g, char* out, std::string* what) {
    const GroupSettingsLayout& L = GROUP_SETTINGS;
    const std::string group = " of group " + std::to_string(g + 1);
    std::strcpy(out, L.text);
    put_field(out, L.number, g);
    const char type = r.groupType[g][0];
    const char code = group_type_code(type, r.groupVote[g]);
    if (!code) return fail(what, "Type" + group);
    out[L.type.at] = code;
    const char d0 = display_to_wire(r.groupDisplay[g][0]);
    const char d1 = d0 ? display_to_wire(r.groupDisplay[g][1]) : 0;
    if (!d0 || !d1) return fail(what, "Display code" + group);
    out[L.display.at] = d0;
    out[L.display.at + 1] = d1;
    if (type == 'P' && !put_field(out, L.prio.place, group_number_to_wire(r, L.prio, g)))
        return fail(what, std::string(L.prio.name) + group);
    for (const GroupNumberField& f : L.numbers) {
        if (!put_field(out, f.place, group_number_to_wire(r, f, g))) return fail(what, f.name + group);
    }
    return true;
}

// The member list: the non-zero entries, which stand before the first 0
// (a 0 ends the list), each a channel the radio has.
bool build_group_members(const RadioRecord& r, int g, char* out, std::string* what) {
    const int16_t* members = r.groupMembers[g];
    int k = 0;
    while (k < GROUP_SLOTS && members[k] != 0) k++;
    for (int j = k; j < GROUP_SLOTS; j++) {
        if (members[j] != 0) return fail(what, "Members of group " + std::to_string(g + 1));
    }
    const GroupMembersLayout& L = GROUP_MEMBERS;
    std::strcpy(out, L.text);
    put_field(out, L.number, g);
    put_field(out, L.count, k);
    for (int j = 0; j < k; j++) {
        const WireField member = {L.firstMember.at + j * L.memberStep, L.firstMember.width};
        out[member.at - 1] = ',';
        if (members[j] < 1 || members[j] > MAX_CHANNELS || !put_field(out, member, members[j] - 1L))
            return fail(what, "Members of group " + std::to_string(g + 1));
    }
    char* end = out + L.firstMember.at - 1 + k * L.memberStep;
    end[0] = '\r';
    end[1] = '\0';
    return true;
}

bool build_control_head(const RadioRecord& r, char* out, std::string* what) {
    const int head = r.controlHead;
    if (head < 0 || head >= CONTROL_HEAD_COUNT) return fail(what, "Control head");
    std::strcpy(out, CONTROL_HEAD.text);
    put_field(out, CONTROL_HEAD.value, head + 1);
    return true;
}

bool build_memory_key(const RadioRecord& r, int k, char* out, std::string* what) {
    const MemoryKey& key = r.memoryKeys[k];
    const std::string name = "Memory key " + std::to_string(k + 1);
    const char protect = key.writeProtected == 1 ? '1' : '0';
    const size_t length = text_length(key.number);
    const char type = key.type[0];
    const MemoryKeyLayout& L = MEMORY_KEY;
    if (type == 'S') {
        // A code fills its field at most up to the terminator.
        if (length == 0 || length >= sizeof key.number || !code_text(key.number, length)) return fail(what, name);
        std::memcpy(out, L.text, static_cast<size_t>(L.code.at));
        out[L.key.at] = static_cast<char>('0' + k);
        out[L.protect.at] = protect;
        std::memcpy(out + L.code.at, key.number, length);
        out[L.code.at + length] = '\r';
        out[L.code.at + length + 1] = '\0';
        return true;
    }
    std::strcpy(out, L.text);
    out[L.key.at] = static_cast<char>('0' + k);
    out[L.protect.at] = protect;
    if (type == 'C' || type == 'G') {
        long n = 0;
        const long limit = type == 'C' ? MAX_CHANNELS : MAX_GROUPS;
        if (!number_text(key.number, length, &n) || n < 1 || n > limit) return fail(what, name);
        out[L.kind.at] = type == 'C' ? L.channelKind : L.groupKind;
        put_field(out, L.number, n - 1);
    } else if (type != '\0') {
        return fail(what, name);
    }
    // A key without a type goes as a channel key for channel 1.
    return true;
}

bool build_option_byte(const RadioRecord& r, int m, char* out, std::string*) {
    std::strcpy(out, OPTION_BYTE.text);
    put_field(out, OPTION_BYTE.byte, m);
    // Each bit from a yes/no field (0 or 1, see the values-fit check): at most 255.
    put_field(out, OPTION_BYTE.value, option_byte_value(r, m));
    return true;
}

// A command of a head and a code text: the layout's text up to its CR, the
// code and the CR.
void code_command(const NumberCommandLayout& head, const std::string& code, char* out) {
    std::snprintf(out, COMMAND_SIZE, "%.*s%s\r", head.value.at, head.text, code.c_str());
}

bool build_auto_ack(const RadioRecord& r, char* out, std::string* what) {
    const std::string code(r.autoAckCode, text_length(r.autoAckCode));
    if (code.find("BEEP") != std::string::npos) {
        code_command(AUTO_ACK, std::string(1, AUTO_ACK_BEEP), out);
        return true;
    }
    if (code.size() >= sizeof r.autoAckCode || !code_text(code.data(), code.size())) return fail(what, "AUTO ACK code");
    code_command(AUTO_ACK, code, out);
    return true;
}

bool build_timer(const RadioRecord& r, const TimerSetting& c, char* out, std::string* what) {
    const int16_t value = timer_value_sent(r, c);
    // A time beyond the radio's longest count would come back as another time.
    const char* name = timer_field(c).label;
    if (value < 0 || value > MAX_TIMER_SEC) return fail(what, name);
    const size_t n = std::strlen(c.command);
    std::memcpy(out, c.command, n);
    if (!put_wire_digits(out + n, TIMER_DIGITS, to_timer_count(value))) return fail(what, name);
    std::strcpy(out + n + TIMER_DIGITS, "\r");
    return true;
}

bool build_fleet_prefix(const RadioRecord& r, char* out, std::string* what) {
    size_t n = text_length(r.fleetPrefix);
    const WireField f = FLEET_PREFIX.value;
    if (n > static_cast<size_t>(f.width)) n = static_cast<size_t>(f.width);
    if (!code_text(r.fleetPrefix, n)) return fail(what, "Fleet prefix");
    std::strcpy(out, FLEET_PREFIX.text);
    std::memcpy(out + f.at, r.fleetPrefix, n);
    return true;
}

bool build_code(const RadioRecord& r, const CodeSetting& c, char* out, std::string* what) {
    const CatalogueField& f = code_field(c);
    // The text up to its NUL; one that fills its field has none.
    const std::string text = std::get<std::string>(get_value(r, f, 0));
    if (text.size() >= f.bytes || !code_text(text.data(), text.size())) return fail(what, f.label);
    std::snprintf(out, COMMAND_SIZE, "%s%s\r", c.command, text.c_str());
    return true;
}

bool build_tone_settings(const RadioRecord& r, char* out, std::string* what) {
    const ToneSettingsLayout& L = TONE_SETTINGS;
    std::strcpy(out, L.text);
    if (r.toneSet < 0 || r.toneSet >= TONE_SET_COUNT) return fail(what, "Tone set");
    put_field(out, L.toneSet, r.toneSet);
    if (r.tonePeriod < 0 || r.tonePeriod >= TONE_PERIOD_COUNT) return fail(what, "Tone period");
    put_field(out, L.tonePeriod, r.tonePeriod + L.periodBias);
    if (r.groupFormat < 0 || r.groupFormat >= GROUP_FORMAT_COUNT) return fail(what, "Group format");
    put_field(out, L.groupFormat, r.groupFormat);
    const char tone = lead_in_to_wire(r.leadInTone[0]);
    if (!tone) return fail(what, "Lead in tone");
    out[L.leadInTone.at] = tone;
    if (r.leadInDelayMs < 0 || !put_field(out, L.leadInDelay, r.leadInDelayMs / L.delayScale))
        return fail(what, "Lead in delay");
    return true;
}

void build_ani_position(const RadioRecord& r, char* out) {
    std::strcpy(out, ANI_POSITION.text);
    put_field(out, ANI_POSITION.digit, ani_position_digit(r));
}

// The ANI position as the radio keeps it: its letters in the order L, T, R.
void rewrite_ani_position(RadioRecord& r) {
    if (r.aniEnabled != 1) return;
    char letters[4];
    ani_position_letters(ani_position_digit(r), letters);
    std::memset(r.aniPosition, 0, sizeof r.aniPosition);
    std::memcpy(r.aniPosition, letters, std::strlen(letters));
}

bool build_status_digit(const RadioRecord& r, char* out, std::string* what) {
    const int v = r.maxStatusDigit;
    if (v < 0 || v > 9) return fail(what, "Max status digit");
    std::strcpy(out, STATUS_DIGIT.text);
    put_field(out, STATUS_DIGIT.value, v);
    return true;
}

// The field catalogue (below this layer) holds the same wire form of each
// channel value, for the imports' rules.
constexpr bool same_wire(WireField f, int decimals, WireNumber w) {
    return w.decimals == decimals && w.digits + 1 + w.decimals == f.width;
}
static_assert(same_wire(CHANNEL.txFreq, CHANNEL.freqDecimals, CHANNEL_FREQUENCY_WIRE) &&
              same_wire(CHANNEL.rxFreq, CHANNEL.freqDecimals, CHANNEL_FREQUENCY_WIRE));
static_assert(same_wire(CHANNEL.ctcssTx, CHANNEL.toneDecimals, CHANNEL_TONE_WIRE) &&
              same_wire(CHANNEL.ctcssRx, CHANNEL.toneDecimals, CHANNEL_TONE_WIRE));

// The fixed-point text of value for a channel field, when the radio reads
// it back as exactly value: a value with more decimals than the field is
// sent rounded and would come back different, so it does not fit either.
bool held_number_text(WireField f, int decimals, double value, char* out, size_t size) {
    if (!fixed_number_text(f.width - 1 - decimals, decimals, value, out, size)) return false;
    double back = 0;
    return wire_decimal_in(out, {0, f.width}, decimals, &back) && back == value;
}

bool build_channel(const RadioRecord& r, int i, char* out, std::string* what) {
    const std::string channel = " of channel " + std::to_string(i + 1);
    char reals[std::size(CHANNEL_REALS)][16];
    for (size_t f = 0; f < std::size(CHANNEL_REALS); f++) {
        const ChannelReal& c = CHANNEL_REALS[f];
        const double value = std::get<double>(get_value(r, channel_real_field(c), i));
        if (!held_number_text(c.place, c.decimals, value, reals[f], sizeof reals[f]))
            return fail(what, c.name + channel);
    }
    const char* letter = r.txPower[i][0] ? std::strchr(POWER_LETTERS, r.txPower[i][0]) : nullptr;
    if (!letter) return fail(what, "Tx power" + channel);
    const char power = static_cast<char>('0' + (letter - POWER_LETTERS));
    const char d0 = display_to_wire(r.displayCode[i][0]);
    const char d1 = d0 ? display_to_wire(r.displayCode[i][1]) : 0;
    if (!d0 || !d1) return fail(what, "Display code" + channel);
    const ChannelLayout& L = CHANNEL;
    std::strcpy(out, L.text);
    if (!put_field(out, L.number, i)) return fail(what, "Number of channels");
    for (size_t f = 0; f < std::size(CHANNEL_REALS); f++) {
        const WireField place = CHANNEL_REALS[f].place;
        std::memcpy(out + place.at, reals[f], static_cast<size_t>(place.width));
    }
    out[L.power.at] = power;
    out[L.display.at] = d0;
    out[L.display.at + 1] = d1;
    return true;
}

std::string unfit_text(const std::string& what) { return "Error, " + what + " cannot be programmed into the radio."; }

void warning(RadioLink& link, const char* text) {
    link.notifier.warning(text);
    link.notifier.status(WRITING);
}

}  // namespace

int16_t to_timer_count(int16_t value) {
    if (value == 0) return 0;
    const int count = static_cast<int>(value / 2.56 + 1.0);
    return static_cast<int16_t>(count % 255);
}

bool fixed_number_text(int digits, int decimals, double value, char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    if (digits < 2 || digits > 6 || decimals < 0 || decimals > 9) return false;
    const size_t width = static_cast<size_t>(digits + 1 + decimals);
    if (size < width + 1) return false;
    if (value == 0.0) {
        std::memset(out, '0', width);
        out[digits] = '.';
        out[width] = '\0';
        return true;
    }
    const double low = std::pow(10.0, digits - 2);
    const double high = std::pow(10.0, digits);
    if (!(value >= low && value < high)) return false;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%0*.*f", static_cast<int>(width), decimals, value);
    // Rounding can carry into a digit more than the field has (999.999996).
    if (n != static_cast<int>(width)) return false;
    std::memcpy(out, text, width + 1);
    return true;
}

namespace {

// The yes/no fields that programming sends (OPTION_BITS, under the labels
// the forms give them). The radio keeps each as one bit (or one digit): any
// value but 0 or 1 would be sent as another value and come back different.
// A catalogue yes/no value is true or false only when it holds 0 or 1.
bool yes_no(const CatalogueField& f, const RadioRecord& r, int index) {
    return std::holds_alternative<bool>(get_value(r, f, index));
}

bool yes_no_fields_fit(const RadioRecord& r, std::string* what) {
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& b = OPTION_BITS[i];
        if (b.field && !yes_no(*option_field(b), r, 0)) return fail(what, b.label);
    }
    static const CatalogueField& protect = wire_field(Section::MemoryKey, "write_protected");
    for (int k = 0; k < MEMORY_KEY_SLOTS; k++) {
        if (!yes_no(protect, r, k)) return fail(what, "Memory key " + std::to_string(k + 1));
    }
    return true;
}

}  // namespace

static bool build_settings(const RadioRecord& r, char level, bool withStep, std::vector<std::string>* out,
                           std::string* what);
static bool build_sequence(const RadioRecord& r, char level, bool withStep, bool withChannels,
                           std::vector<ProgramCommand>* out, std::string* what);

bool program_values_fit(const RadioRecord& r, std::string* what) {
    std::string unfit;
    std::vector<std::string> commands;
    bool ok = yes_no_fields_fit(r, &unfit);
    // The model itself is tested against the radio: without a known model
    // the run stops at that test, before any setting is sent.
    ok = ok && build_settings(r, '3', model_of_record(r) != nullptr, &commands, &unfit);
    // The channels in use: a count outside the table has failed the settings.
    for (int i = 0; ok && i < section_in_use(r, Section::Channel); i++) {
        std::string command;
        ok = channel_command(r, i, &command, &unfit);
    }
    if (what) *what = ok ? std::string() : unfit;
    return ok;
}

void unfit_notice(RadioLink& link, const std::string& what) {
    const std::string text = unfit_text(what);
    link.fail(LinkFailure::ValuesDontFit, text);
    link_error_notice(link, text);
}

int program_values_fit(const RadioRecord& r, Notifier& notifier) {
    std::string what;
    if (program_values_fit(r, &what)) return 1;
    notifier.error(unfit_text(what));
    return 0;
}

bool settings_commands(const RadioRecord& r, char level, std::vector<std::string>* out, std::string* what) {
    return build_settings(r, level, true, out, what);
}

static bool build_settings(const RadioRecord& r, char level, bool withStep, std::vector<std::string>* out,
                           std::string* what) {
    std::vector<ProgramCommand> cmds;
    if (!build_sequence(r, level, withStep, false, &cmds, what)) return false;
    out->clear();
    for (ProgramCommand& c : cmds) out->push_back(std::move(c.text));
    return true;
}

static bool build_sequence(const RadioRecord& r, char level, bool withStep, bool withChannels,
                           std::vector<ProgramCommand>* out, std::string* what) {
    std::vector<ProgramCommand> cmds;
    std::string unfit;
    bool ok = true;
    // Each command with the query that reads back what it set.
    using Q = WireQuery;
    auto add = [&](WireQuery query, int index, auto&& build) {
        if (!ok) return;
        Command cmd = {};
        ok = build(r, cmd, &unfit);
        if (ok) cmds.push_back({cmd, query_index(query), index});
    };
    if (withStep) add(Q::Identity, 0, build_synth_step);
    add(Q::ChannelCount, 0, build_channel_count);
    add(Q::TxTimer, 0, build_tx_timer);
    add(Q::SpecFlag, 0, [](const RadioRecord&, char* o, std::string*) {
        std::strcpy(o, SPEC_FLAG.text);
        return true;
    });
    if (level != '1') {
        add(Q::GroupCount, 0, build_group_count);
        for (int g = 0; g < r.groupCount; g++) {
            add(Q::GroupSettings, g,
                [g](const RadioRecord& rec, char* o, std::string* w) { return build_group_settings(rec, g, o, w); });
            add(Q::GroupMembers, g,
                [g](const RadioRecord& rec, char* o, std::string* w) { return build_group_members(rec, g, o, w); });
        }
    }
    if (level == '3') {
        add(Q::ControlHead, 0, build_control_head);
        for (int k = 0; k < MEMORY_KEY_SLOTS; k++)
            add(Q::MemoryKey, k,
                [k](const RadioRecord& rec, char* o, std::string* w) { return build_memory_key(rec, k, o, w); });
        for (int m = 0; m < OPTION_BYTES; m++)
            add(Q::OptionByte, m,
                [m](const RadioRecord& rec, char* o, std::string* w) { return build_option_byte(rec, m, o, w); });
        add(Q::AutoAck, 0, build_auto_ack);
        for (const TimerSetting& c : TIMER_SETTINGS)
            add(c.query, 0,
                [&c](const RadioRecord& rec, char* o, std::string* w) { return build_timer(rec, c, o, w); });
        add(Q::FleetPrefix, 0, build_fleet_prefix);
        for (const CodeSetting& c : CODE_SETTINGS)
            add(c.query, 0, [&c](const RadioRecord& rec, char* o, std::string* w) { return build_code(rec, c, o, w); });
        add(Q::ToneSettings, 0, build_tone_settings);
        add(Q::AniPosition, 0, [](const RadioRecord& rec, char* o, std::string*) {
            build_ani_position(rec, o);
            return true;
        });
        add(Q::StatusDigit, 0, build_status_digit);
    }
    if (withChannels) {
        const int count = r.channelCount;
        if (ok && (count < 1 || count > MAX_CHANNELS)) {
            ok = false;
            unfit = "Number of channels";
        }
        for (int i = 0; ok && i < count; i++)
            add(Q::Channel, i,
                [i](const RadioRecord& rec, char* o, std::string* w) { return build_channel(rec, i, o, w); });
    }
    if (!ok) {
        if (what) *what = unfit;
        return false;
    }
    *out = std::move(cmds);
    return true;
}

bool program_sequence(const RadioRecord& data, char level, std::vector<ProgramCommand>* commands, std::string* what) {
    return build_sequence(data, level, true, true, commands, what);
}

void as_programmed(RadioRecord& r) { rewrite_ani_position(r); }

bool channel_command(const RadioRecord& r, int i, std::string* out, std::string* what) {
    Command cmd = {};
    std::string unfit;
    if (i < 0 || i >= MAX_CHANNELS || !build_channel(r, i, cmd, &unfit)) {
        if (what) *what = unfit.empty() ? std::string("Number of channels") : unfit;
        return false;
    }
    *out = cmd;
    return true;
}

int model_test_and_level(RadioLink& link, RadioRecord& r) {
    // The radio's model and channel capacity.
    if (!link_ask(link, query_command(WireQuery::Identity), REPLY_POLLS_SHORT, identity_reply_fits, SEND_FAILED))
        return 0;
    char model[5] = {'V', 0, 0, 0, 0};
    for (int i = 0; i < IDENTITY.model.width && link.replyText[IDENTITY.model.at + i]; i++)
        model[1 + i] = link.replyText[IDENTITY.model.at + i];
    const size_t nameLength = text_length(r.modelName);
    if (nameLength != std::strlen(model) || std::memcmp(model, r.modelName, nameLength) != 0) {
        link.fail(LinkFailure::WrongModel);
        link_error_notice(link, "Error, Wrong radio model connected.");
        return 0;
    }
    const long capacity = wire_number_at(link.replyText, IDENTITY.capacity.at);
    if (capacity > 0 && capacity < r.channelCount) {
        link.fail(LinkFailure::TooFewChannels);
        link_error_notice(link, "Error, This radio can only be programmed with " +
                                    std::to_string(static_cast<int>(capacity)) + " channels.");
        return 0;
    }

    // The software level decides what follows.
    if (!link_query(link, r, WireQuery::Version, REPLY_POLLS_SHORT)) return 0;
    std::memcpy(r.radioVersion, link.version, 3);
    return 1;
}

int write_listed(RadioLink& link, RadioRecord& r, const CommandList& list) {
    std::vector<ProgramCommand> commands;
    if (!model_test_and_level(link, r) || !list(link.level(), &commands)) return 0;
    return write_commands(link, r, commands);
}

int write_everything(RadioLink& link, RadioRecord& r) {
    if (std::string what; !program_values_fit(r, &what)) {
        unfit_notice(link, what);
        return 0;
    }
    return write_listed(link, r, [&](char level, std::vector<ProgramCommand>* commands) {
        std::string what;
        if (!build_sequence(r, level, true, true, commands, &what)) {
            unfit_notice(link, what);
            return false;
        }
        // These, then the read-back.
        link.totalCommands = link.commandCount + static_cast<int>(commands->size()) + read_command_total(r, level);
        return true;
    });
}

int write_commands(RadioLink& link, RadioRecord& r, const std::vector<ProgramCommand>& commands) {
    if (commands.empty()) return 1;
    const char level = link.level();
    auto warnings = [&] {
        if (level < '3' && r.selcallActive == 1)
            warning(link, "Warning, Selcall features not incorporated in this radio.");
        if (level == '1' && r.groupCount > 0) warning(link, "Warning, Voting features not incorporated in this radio.");
    };
    // What the level lacks is told once the commands every level takes are
    // sent (the S flag's is the last of them), or first when the list
    // has none of them.
    const bool afterSpecFlag = std::any_of(commands.begin(), commands.end(), [](const ProgramCommand& c) {
        return is_query(c.query, WireQuery::SpecFlag);
    });
    if (!afterSpecFlag) warnings();
    link.programmingBegan = true;
    for (const ProgramCommand& c : commands) {
        if (is_query(c.query, WireQuery::AniPosition)) rewrite_ani_position(r);
        if (!is_query(c.query, WireQuery::Channel)) {
            if (!link_command(link, c.text.c_str())) return 0;
            if (is_query(c.query, WireQuery::SpecFlag)) warnings();
            continue;
        }
        if (!link_send_command(link, c.text.c_str())) {
            link_error_notice(link, CHANNEL_SEND_FAILED);
            return 0;
        }
        if (link_await_reply(link, REPLY_POLLS_SHORT) != LINK_OK) return 0;
    }
    return 1;
}
