// Reading the radio: the queries of the radio's ASCII protocol and where each
// answer goes in the record being filled.
//
// Every reply is first held to its form (protocol.h: digits where digits
// stand, each code in its alphabet, the reply's length and separators), so
// that line noise never becomes a value; a reply refused is asked once more,
// and a second refusal ends the read naming the query (link_ask). It is then
// parsed in a fixed, NUL-terminated buffer and every value is tested against
// the field or table it goes into: a text
// that does not fit its field, a count larger than its list, a number that
// does not index its table, a character outside its alphabet, all fail the
// query's parse like any other malformed reply. Nothing is read or written
// outside a field or a table.
#include "radio/read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "config/record.h"
#include "radio/link.h"
#include "radio/protocol.h"

namespace {

constexpr const char* SEND_FAILED = "Error, Fail to send command to radio, try again";
constexpr const char* SEND_FAILED_STOP = "Error, Fail to send command to radio, try again.";

// Copy src into a text field of size bytes; false (field untouched) when it
// does not fit.
bool set_field(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n >= size) return false;
    std::memset(dst, 0, size);
    std::memcpy(dst, src, n);
    return true;
}

template <size_t N>
bool set_field(char (&dst)[N], const char* src) {
    return set_field(dst, N, src);
}

bool fits_int16(long v) { return v >= -32768 && v <= 32767; }

// A count of the radio's timers (steps of TIMER_SCALE) as seconds:
// floor(n x 2.56), computed exactly; false when it does not fit a time field.
bool timer_value(long n, int16_t* out) {
    if (n < 0) return false;
    long v = n * 256 / 100;
    if (v > 32767) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

bool timer_query(const char* text, RadioRecord& rb, const CatalogueField& field) {
    bool digits = false;
    long n = wire_number_at(text, 0, &digits);
    int16_t v = 0;
    if (!timer_value(n, &v)) return false;
    return !set_value(rb, field, 0, static_cast<long long>(v));
}

// The single replies, each into its fields; false when a value does not
// fit where it goes.
bool parse_identity(const char* t, RadioRecord& rb) {
    char name[5] = {'V', 0, 0, 0, 0};
    for (int i = 0; i < IDENTITY.model.width && t[IDENTITY.model.at + i]; i++) name[1 + i] = t[IDENTITY.model.at + i];
    set_field(rb.modelName, name);
    const ModelRow* model = model_row(model_index(rb.modelName));
    if (!model) return false;
    if (t[IDENTITY.step.at - 1] != ',') return false;
    long sel = wire_number_at(t, IDENTITY.step.at);
    const ModelRow& row = *model;
    if (sel == 0)
        rb.synthStepKHz = row.step2KHz;
    else if (sel == 1)
        rb.synthStepKHz = row.step1KHz;
    else
        return false;
    return true;
}

bool parse_channel_count(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, 0);
    if (n < 1 || n > MAX_CHANNELS) return false;
    rb.channelCount = static_cast<int16_t>(n);
    return true;
}

bool parse_tx_timer(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, 0);
    if (n < 0 || n > 990 || n % 10 != 0) return false;
    rb.txTimerSec = static_cast<int16_t>(n);
    return true;
}

bool parse_spec_flag(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, 0);
    if (n == 0)
        rb.specFlag = 1;
    else if (n == 1)
        rb.specFlag = 0;
    else
        return false;
    return true;
}

bool parse_group_count(const char* t, RadioRecord& rb) {
    const GroupCountLayout& L = GROUP_COUNT;
    long n = wire_number_at(t, L.count.in_reply(L.replyOffset));
    if (n < 0 || n > MAX_GROUPS) return false;
    int16_t access;
    const char a = t[L.access.in_reply(L.replyOffset)];
    if (a == L.refused)
        access = 0;
    else if (a == L.permitted)
        access = 1;
    else
        return false;
    rb.groupCount = static_cast<int16_t>(n);
    rb.channelAccess = access;
    return true;
}

bool parse_control_head(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, 0);
    if (n < 1 || n > CONTROL_HEAD_COUNT) return false;
    rb.controlHead = static_cast<int16_t>(n - 1);
    set_field(rb.controlHeadName, ControlHeadTable[n - 1].name);
    return true;
}

bool parse_quiet_delay(const char* t, RadioRecord& rb) {
    int16_t v = 0;
    if (!timer_value(wire_number_at(t, 0), &v)) return false;
    rb.quietDelaySec = v;
    if (v == 0) rb.autoQuiet = 0;
    return true;
}

bool parse_auto_ack(const char* t, RadioRecord& rb) {
    if (std::strchr(t, AUTO_ACK_BEEP)) return set_field(rb.autoAckCode, "BEEP");
    return set_field(rb.autoAckCode, t);
}

bool parse_fleet_prefix(const char* t, RadioRecord& rb) {
    // The prefix comes padded with "X"; it ends at the first "X" among the
    // first seven characters.
    char prefix[8] = {};
    int n = 0;
    while (n < 7 && t[n] && t[n] != 'X') {
        prefix[n] = t[n];
        n++;
    }
    return set_field(rb.fleetPrefix, prefix);
}

bool parse_tone_settings(const char* t, RadioRecord& rb) {
    const ToneSettingsLayout& L = TONE_SETTINGS;
    const int off = L.replyOffset;
    long set = wire_number_at(t, L.toneSet.in_reply(off));
    long period = wire_number_at(t, L.tonePeriod.in_reply(off)) - L.periodBias;
    long format = wire_number_at(t, L.groupFormat.in_reply(off));
    long delay = wire_number_at(t, L.leadInDelay.in_reply(off));
    if (set < 0 || set >= TONE_SET_COUNT) return false;
    if (period < 0 || period >= TONE_PERIOD_COUNT) return false;
    if (format < 0 || format >= GROUP_FORMAT_COUNT) return false;
    if (delay < 0 || delay * L.delayScale > 32767) return false;
    rb.toneSet = static_cast<int16_t>(set);
    set_field(rb.toneSetName, ToneSetTable[set]);
    rb.tonePeriod = static_cast<int16_t>(period);
    rb.tonePeriodMs = TonePeriodTable[period];
    rb.groupFormat = static_cast<int16_t>(format);
    set_field(rb.groupFormatName, GroupFormatTable[format]);
    const char wireTone = t[L.leadInTone.in_reply(off)];
    const char tone = lead_in_from_wire(wireTone);
    rb.leadInTone[0] = tone ? tone : wireTone;
    rb.leadInTone[1] = '\0';
    rb.leadInDelayMs = static_cast<int16_t>(delay * L.delayScale);
    return true;
}

bool parse_ani_code(const char* t, RadioRecord& rb) {
    if (!set_field(rb.aniCode, t)) return false;
    rb.aniEnabled = t[0] ? 1 : 0;
    return true;
}

bool parse_ani_position(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, ANI_POSITION.digit.in_reply(ANI_POSITION.replyOffset));
    rb.aniEnabled = n != 0 ? 1 : 0;
    char pos[4];
    ani_position_letters(n > 0 ? static_cast<int>(n & 7) : 0, pos);
    set_field(rb.aniPosition, pos);
    return true;
}

bool parse_status_digit(const char* t, RadioRecord& rb) {
    long n = wire_number_at(t, 0);
    if (!fits_int16(n)) return false;
    rb.maxStatusDigit = static_cast<int16_t>(n);
    return true;
}

// The reply of single query `query` into rb (the software level into
// version, when given).
bool parse_reply(const char* t, char* version, RadioRecord& rb, WireQuery query) {
    using Q = WireQuery;
    switch (query) {
    case Q::Version:
        if (version) {
            std::memcpy(version, t, 3);
            version[3] = '\0';
        }
        return true;
    case Q::Identity: return parse_identity(t, rb);
    case Q::ChannelCount: return parse_channel_count(t, rb);
    case Q::TxTimer: return parse_tx_timer(t, rb);
    case Q::SpecFlag: return parse_spec_flag(t, rb);
    case Q::GroupCount: return parse_group_count(t, rb);
    case Q::ControlHead: return parse_control_head(t, rb);
    // The quiet delay and the ANI code have rules of their own beside their field.
    case Q::QuietDelay: return parse_quiet_delay(t, rb);
    case Q::AniCode: return parse_ani_code(t, rb);
    case Q::AutoAck: return parse_auto_ack(t, rb);
    case Q::FleetPrefix: return parse_fleet_prefix(t, rb);
    case Q::ToneSettings: return parse_tone_settings(t, rb);
    case Q::AniPosition: return parse_ani_position(t, rb);
    case Q::StatusDigit: return parse_status_digit(t, rb);
    default: break;
    }
    // The selcall times and codes: the field of the setting whose command
    // the query reads back. A text that does not fit its field fails the query.
    if (const TimerSetting* timer = timer_setting(query)) return timer_query(t, rb, timer_field(*timer));
    if (const CodeSetting* code = code_setting(query)) return !set_value(rb, code_field(*code), 0, std::string(t));
    return false;
}

// ------------------------------------------------------------ reply forms
// What each reply must be before any of it is taken (protocol.h).

bool fits_version(std::string_view r) { return is_form(r, VERSION_REPLY); }
bool fits_identity(std::string_view r) {
    if (is_form(r, IDENTITY_REPLY)) return true;  // the capacity not told
    const size_t rest = static_cast<size_t>(IDENTITY_REPLY.length);
    return has_form(r, IDENTITY_REPLY) && is_form(r.substr(rest), IDENTITY_CAPACITY_REPLY);
}
bool fits_channel_count(std::string_view r) { return is_form(r, CHANNEL_COUNT_REPLY); }
bool fits_tx_timer(std::string_view r) { return is_form(r, TX_TIMER_REPLY); }
bool fits_spec_flag(std::string_view r) { return is_form(r, SPEC_FLAG_REPLY); }
bool fits_channel(std::string_view r) { return is_form(r, CHANNEL_REPLY); }
bool fits_group_count(std::string_view r) { return is_form(r, GROUP_COUNT_REPLY); }
bool fits_group_settings(std::string_view r) { return is_form(r, GROUP_SETTINGS_REPLY); }
// The head with its count, then exactly that many members.
bool fits_group_members(std::string_view r) {
    if (!has_form(r, GROUP_MEMBERS_HEAD_REPLY)) return false;
    const WireField count = GROUP_MEMBERS.count;
    long n = 0;
    for (int i = 0; i < count.width; i++)
        n = n * 10 + (r[static_cast<size_t>(count.in_reply(GROUP_MEMBERS.replyOffset) + i)] - '0');
    const size_t head = static_cast<size_t>(GROUP_MEMBERS_HEAD_REPLY.length);
    const size_t step = static_cast<size_t>(GROUP_MEMBER_REPLY.length);
    if (n > GROUP_SLOTS || r.size() != head + static_cast<size_t>(n) * step) return false;
    for (long j = 0; j < n; j++)
        if (!has_form(r, GROUP_MEMBER_REPLY, head + static_cast<size_t>(j) * step)) return false;
    return true;
}
bool fits_option_byte(std::string_view r) { return is_form(r, OPTION_BYTE_REPLY); }
bool fits_control_head(std::string_view r) { return is_form(r, CONTROL_HEAD_REPLY); }
bool fits_timer(std::string_view r) { return is_form(r, TIMER_REPLY); }
// A slot (channel or group), or a code of one up to the key's field.
bool fits_memory_key(std::string_view r) {
    if (is_form(r, MEMORY_SLOT_REPLY)) return true;
    return has_form(r, MEMORY_CODE_HEAD_REPLY) &&
           is_code_text(r, 1, sizeof(MemoryKey::number) - 1, static_cast<size_t>(MEMORY_CODE_HEAD_REPLY.length));
}
bool fits_code(std::string_view r) { return is_code_text(r, 0, CODE_REPLY_MOST); }
bool fits_auto_ack(std::string_view r) { return is_code_text(r, 0, CODE_REPLY_MOST, 0, wire_auto_ack_char); }
bool fits_fleet_prefix(std::string_view r) { return is_form(r, FLEET_PREFIX_REPLY); }
bool fits_tone_settings(std::string_view r) { return is_form(r, TONE_SETTINGS_REPLY); }
bool fits_ani_position(std::string_view r) { return is_form(r, ANI_POSITION_REPLY); }
bool fits_status_digit(std::string_view r) { return is_form(r, STATUS_DIGIT_REPLY); }

// The reply text without its end marks; false when it does not end with them.
bool reply_body(const char* text, size_t length, std::string_view* body) {
    const std::string_view all(text, length);
    if (all.size() < 2 || all.substr(all.size() - 2) != "\r.") return false;
    *body = all.substr(0, all.size() - 2);
    return true;
}

bool send_or_notice(RadioLink& link, const char* command, const char* notice) {
    if (link_send_command(link, command)) return true;
    link_error_notice(link, notice);
    return false;
}

// The query's name in a message: its command without the CR.
std::string query_name(const char* command) {
    std::string name(command);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    return name;
}

static_assert(CHANNEL.display.width == 2 && CHANNEL.text[CHANNEL.display.at + 2] == '\r',
              "the display code's two characters end the channel");

// A channel reply: the channel's command without its head, every field at
// its place and width (CHANNEL), ending after the display code.
bool parse_channel(char* t, RadioRecord& rb, int i) {
    const ChannelLayout& L = CHANNEL;
    auto at = [&](WireField f) { return WireField{f.in_reply(L.replyOffset), f.width}; };
    // In the order they stand, so that a reply cut short stops at its end.
    auto separated = [&](WireField f) { return t[at(f).at - 1] == ','; };
    long number = 0;
    if (!wire_digits_in(t, at(L.number), &number)) return false;
    double v[std::size(CHANNEL_REALS)];
    for (size_t f = 0; f < std::size(CHANNEL_REALS); f++) {
        const ChannelReal& c = CHANNEL_REALS[f];
        if (!separated(c.place) || !wire_decimal_in(t, at(c.place), c.decimals, &v[f])) return false;
    }
    long power = 0;
    if (!separated(L.power) || !wire_digits_in(t, at(L.power), &power)) return false;
    if (power >= static_cast<long>(std::size(POWER_LETTERS)) - 1) return false;
    if (!separated(L.display)) return false;
    const int d = at(L.display).at;
    char a = display_from_radio(t[d]);
    char b = a ? display_from_radio(t[d + 1]) : 0;
    if (!a || !b) return false;
    const char end = t[d + L.display.width];
    if (end != '\r' && end != '\0') return false;

    for (size_t f = 0; f < std::size(CHANNEL_REALS); f++) set_value(rb, channel_real_field(CHANNEL_REALS[f]), i, v[f]);
    rb.txPower[i][0] = POWER_LETTERS[power];
    rb.txPower[i][1] = '\0';
    rb.displayCode[i][0] = a;
    rb.displayCode[i][1] = b;
    return true;
}

// A channel number on the wire (from 0) as the program counts it (from 1).
bool channel_from_wire(long n, int16_t* out) {
    if (n < 0 || n >= MAX_CHANNELS) return false;
    *out = static_cast<int16_t>(n + 1);
    return true;
}

bool parse_group_settings(char* t, RadioRecord& rb, int g) {
    const GroupSettingsLayout& L = GROUP_SETTINGS;
    const int off = L.replyOffset;
    const char code = t[L.type.in_reply(off)];
    char display[2];
    display[0] = display_from_radio(t[L.display.in_reply(off)]);
    display[1] = display_from_radio(t[L.display.in_reply(off) + 1]);
    if (!display[0] || !display[1]) return false;
    const GroupTypeCode* kind = group_type_of_code(code);
    int16_t prio = rb.groupPrioChannel[g];
    if (kind && kind->type == 'P' &&
        !group_number_from_wire(L.prio, wire_number_at(t, L.prio.place.in_reply(off)), &prio))
        return false;
    int16_t numbers[std::size(L.numbers)];
    for (size_t f = 0; f < std::size(L.numbers); f++) {
        const GroupNumberField& field = L.numbers[f];
        if (!group_number_from_wire(field, wire_number_at(t, field.place.in_reply(off)), &numbers[f])) return false;
    }

    // An unlisted code leaves type and vote as they are.
    if (kind) {
        set_field(rb.groupType[g], std::string(1, kind->type).c_str());
        if (kind->vote) rb.groupVote[g] = kind->vote;
    }
    rb.groupDisplay[g][0] = display[0];
    rb.groupDisplay[g][1] = display[1];
    rb.groupDisplay[g][2] = '\0';
    rb.groupPrioChannel[g] = prio;
    for (size_t f = 0; f < std::size(L.numbers); f++)
        set_value(rb, group_number_field(L.numbers[f]), g, static_cast<long long>(numbers[f]));
    return true;
}

bool parse_group_members(char* t, RadioRecord& rb, int g) {
    const GroupMembersLayout& L = GROUP_MEMBERS;
    const int off = L.replyOffset;
    long k = wire_number_at(t, L.count.in_reply(off));
    if (k < 0 || k > GROUP_SLOTS) return false;
    int16_t members[GROUP_SLOTS];
    for (int j = 0; j < k; j++) {
        const int at = L.firstMember.in_reply(off) + j * L.memberStep;
        if (!channel_from_wire(wire_number_at(t, at), &members[j])) return false;
    }
    for (int j = 0; j < k; j++) rb.groupMembers[g][j] = members[j];
    return true;
}

bool parse_memory_key(char* t, RadioRecord& rb, int k) {
    const MemoryKeyLayout& L = MEMORY_KEY;
    const int off = L.replyOffset;
    for (int i = 0; i < 10; i++) {
        if (t[i] == '\r') {
            t[i] = '\0';
            break;
        }
    }
    MemoryKey& key = rb.memoryKeys[k];
    const char protectDigit = t[L.protect.in_reply(off)];
    if (protectDigit != '0' && protectDigit != '1') return false;
    if (std::strlen(t) < static_cast<size_t>(L.kind.in_reply(off))) return false;
    int16_t protect = static_cast<int16_t>(protectDigit - '0');
    const char kindDigit = t[L.kind.in_reply(off)];
    // A slot key has a separator after its kind digit; anything else is a code.
    if (t[L.kind.in_reply(off) + L.kind.width] != ',') {
        if (!set_field(key.number, t + L.code.in_reply(off))) return false;
        set_field(key.type, "S");
    } else if (kindDigit == L.groupKind || kindDigit == L.channelKind) {
        const bool group = kindDigit == L.groupKind;
        long n = wire_number_at(t, L.number.in_reply(off));
        long limit = group ? MAX_GROUPS : MAX_CHANNELS;
        if (n < 0 || n >= limit) return false;
        char text[24];
        std::snprintf(text, sizeof text, "%ld", n + 1);
        set_field(key.number, text);
        set_field(key.type, group ? "G" : "C");
    }
    key.writeProtected = protect;
    return true;
}

bool parse_option_byte(char* t, RadioRecord& rb, int m) {
    long v = wire_number_at(t, OPTION_BYTE.value.in_reply(OPTION_BYTE.replyOffset));
    if (v < 0 || v > 255) return false;
    if (m < 0 || m >= OPTION_BYTES) return false;
    store_option_byte(rb, m, static_cast<int>(v));
    return true;
}

}  // namespace

char display_from_radio(char c) { return display_from_wire(c); }

constexpr WireField NO_INDEX = {0, 0};

// Every query of a whole read, in the order sent: the general settings, the
// channels, the groups (level 2 and 3), then the option bytes, control
// head, quiet delay and memory keys (level 3), then the selcall settings
// (level 3 with selcall).
using Q = WireQuery;
constexpr ReadQuery READ_QUERIES[] = {
    {Q::Version, "V\r", NO_INDEX, ReadCount::One, nullptr, fits_version, '1', false, false, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::Identity, "I\r", NO_INDEX, ReadCount::One, nullptr, fits_identity, '1', false, false, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::ChannelCount, "N\r", NO_INDEX, ReadCount::One, nullptr, fits_channel_count, '1', false, false,
     REPLY_POLLS_SHORT, SEND_FAILED},
    {Q::TxTimer, "T\r", NO_INDEX, ReadCount::One, nullptr, fits_tx_timer, '1', false, false, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::SpecFlag, "S\r", NO_INDEX, ReadCount::One, nullptr, fits_spec_flag, '1', false, true, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::Channel, "C00\r", CHANNEL.number, ReadCount::Channels, parse_channel, fits_channel, '1', false, false,
     REPLY_POLLS_LONG, SEND_FAILED_STOP},
    {Q::GroupCount, "F\r", NO_INDEX, ReadCount::One, nullptr, fits_group_count, '2', false, true, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::GroupSettings, "G00,0\r", GROUP_SETTINGS.number, ReadCount::Groups, parse_group_settings, fits_group_settings,
     '2', false, false, REPLY_POLLS_LONG, SEND_FAILED},
    {Q::GroupMembers, "G00,1\r", GROUP_MEMBERS.number, ReadCount::Groups, parse_group_members, fits_group_members, '2',
     false, false, REPLY_POLLS_LONG, SEND_FAILED},
    {Q::OptionByte, "M0\r", OPTION_BYTE.byte, ReadCount::OptionBytes, parse_option_byte, fits_option_byte, '3', false,
     true, REPLY_POLLS_SHORT, SEND_FAILED_STOP},
    {Q::ControlHead, "D\r", NO_INDEX, ReadCount::One, nullptr, fits_control_head, '3', false, false, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::QuietDelay, "B\r", NO_INDEX, ReadCount::One, nullptr, fits_timer, '3', false, false, REPLY_POLLS_SHORT,
     SEND_FAILED},
    {Q::MemoryKey, "K0\r", MEMORY_KEY.key, ReadCount::MemoryKeys, parse_memory_key, fits_memory_key, '3', false, false,
     REPLY_POLLS_SHORT, SEND_FAILED_STOP},
#define ZEPRAD_SELCALL_QUERY(id, cmd, fits)                                                                            \
    { Q::id, cmd "\r", NO_INDEX, ReadCount::One, nullptr, fits, '3', true, false, REPLY_POLLS_SHORT, SEND_FAILED }
    ZEPRAD_SELCALL_QUERY(AutoAck, "LA", fits_auto_ack),
    ZEPRAD_SELCALL_QUERY(ExtAlertDuration, "LB", fits_timer),
    ZEPRAD_SELCALL_QUERY(GroupDisplayHold, "LG", fits_timer),
    ZEPRAD_SELCALL_QUERY(ExtAlertDelay, "LH", fits_timer),
    ZEPRAD_SELCALL_QUERY(AlertDuration, "LL", fits_timer),
    ZEPRAD_SELCALL_QUERY(FleetPrefix, "LC", fits_fleet_prefix),
    ZEPRAD_SELCALL_QUERY(EmergencyCode, "LE", fits_code),
    ZEPRAD_SELCALL_QUERY(DeferHold, "LF", fits_timer),
    ZEPRAD_SELCALL_QUERY(ToneSettings, "LI", fits_tone_settings),
    ZEPRAD_SELCALL_QUERY(AniSuppress, "LK", fits_timer),
    ZEPRAD_SELCALL_QUERY(AniCode, "LN", fits_code),
    ZEPRAD_SELCALL_QUERY(AniPosition, "LP", fits_ani_position),
    ZEPRAD_SELCALL_QUERY(RxDecodeCode, "LR", fits_code),
    ZEPRAD_SELCALL_QUERY(StatusDigit, "LS", fits_status_digit),
    ZEPRAD_SELCALL_QUERY(TxCallCode, "LT", fits_code),
    ZEPRAD_SELCALL_QUERY(AuxCallCode, "LX", fits_code),
#undef ZEPRAD_SELCALL_QUERY
};
constexpr int READ_QUERY_COUNT = static_cast<int>(std::size(READ_QUERIES));

namespace {

// A sequence's query names its index where the command of the same layout
// has it, wide enough for every index it is sent with.
constexpr bool indexed(const ReadQuery& q, int most) {
    if (q.fits == nullptr) return false;  // every reply has its form
    if (q.count == ReadCount::One) return q.index.width == 0 && q.parse == nullptr;
    int room = 1;
    for (int i = 0; i < q.index.width; i++) room *= 10;
    return q.parse != nullptr && wire_check::placed(q.command, q.index) && most < room;
}
constexpr int most_index(ReadCount c) {
    switch (c) {
    case ReadCount::Channels: return MAX_CHANNELS - 1;
    case ReadCount::Groups: return MAX_GROUPS - 1;
    case ReadCount::OptionBytes: return OPTION_BYTES - 1;
    case ReadCount::MemoryKeys: return MEMORY_KEY_SLOTS - 1;
    case ReadCount::One: break;
    }
    return 0;
}
constexpr bool all_indexed() {
    for (const ReadQuery& q : READ_QUERIES)
        if (!indexed(q, most_index(q.count))) return false;
    return true;
}
static_assert(all_indexed());
static_assert(READ_QUERIES[0].id == WireQuery::Version, "the software level is asked first: it decides what follows");

// Each query stands at the place of its handle, and reads back what the
// command of its layout sends: the query is that command's head (its text
// up to the CR is where the command's text begins).
constexpr bool rows_in_place() {
    for (int q = 0; q < READ_QUERY_COUNT; q++)
        if (query_index(READ_QUERIES[q].id) != q) return false;
    return READ_QUERY_COUNT == WIRE_QUERY_COUNT;
}
static_assert(rows_in_place());
constexpr bool reads_back(WireQuery q, const char* command) {
    const char* query = READ_QUERIES[query_index(q)].command;
    int i = 0;
    while (query[i] && query[i] != '\r' && query[i] == command[i]) i++;
    return query[i] == '\r' && query[i + 1] == '\0' && i > 0;
}
constexpr bool settings_read_back() {
    for (const TimerSetting& t : TIMER_SETTINGS)
        if (!reads_back(t.query, t.command) ||
            wire_check::length(t.command) + 1 != wire_check::length(READ_QUERIES[query_index(t.query)].command))
            return false;
    for (const CodeSetting& c : CODE_SETTINGS)
        if (!reads_back(c.query, c.command) ||
            wire_check::length(c.command) + 1 != wire_check::length(READ_QUERIES[query_index(c.query)].command))
            return false;
    return true;
}
static_assert(settings_read_back(), "each time and code is read back by the query of its head");
static_assert(reads_back(Q::Identity, SYNTH_STEP.text) && reads_back(Q::ChannelCount, CHANNEL_COUNT.text) &&
                  reads_back(Q::TxTimer, TX_TIMER.text) && reads_back(Q::SpecFlag, SPEC_FLAG.text) &&
                  reads_back(Q::Channel, CHANNEL.text) && reads_back(Q::GroupCount, GROUP_COUNT.text) &&
                  reads_back(Q::GroupSettings, GROUP_SETTINGS.text) &&
                  reads_back(Q::GroupMembers, GROUP_MEMBERS.text) && reads_back(Q::OptionByte, OPTION_BYTE.text) &&
                  reads_back(Q::ControlHead, CONTROL_HEAD.text) && reads_back(Q::MemoryKey, MEMORY_KEY.text) &&
                  reads_back(Q::AutoAck, AUTO_ACK.text) && reads_back(Q::FleetPrefix, FLEET_PREFIX.text) &&
                  reads_back(Q::ToneSettings, TONE_SETTINGS.text) && reads_back(Q::AniPosition, ANI_POSITION.text) &&
                  reads_back(Q::StatusDigit, STATUS_DIGIT.text),
              "each command's layout is read back by the query its handle names");

// How many of a sequence's queries r holds.
int sequence_length(ReadCount c, const RadioRecord& r) {
    switch (c) {
    case ReadCount::One: return 1;
    case ReadCount::Channels: return std::clamp<int>(r.channelCount, 0, MAX_CHANNELS);
    case ReadCount::Groups: return std::clamp<int>(r.groupCount, 0, MAX_GROUPS);
    case ReadCount::OptionBytes: return OPTION_BYTES;
    case ReadCount::MemoryKeys: return MEMORY_KEY_SLOTS;
    }
    return 0;
}

// The query text of q for index i.
void query_text(const ReadQuery& q, int i, char (&command)[16]) {
    std::memset(command, 0, sizeof command);
    std::strncpy(command, q.command, sizeof command - 1);
    if (q.count != ReadCount::One) put_wire_digits(command + q.index.at, q.index.width, i);
}

// Parse a reply of query q with index i (its end marks included) into rb:
// Garbled, and nothing taken, when it does not have its form; OutOfRange
// when a value does not fit where it goes.
ReplyTaken parse_query(std::string_view reply, char* version, RadioRecord& rb, const ReadQuery& q, int i) {
    std::string_view body;
    if (!reply_body(reply.data(), reply.size(), &body) || !q.fits(body)) return ReplyTaken::Garbled;
    // The parsers look at a NUL-terminated text with room past its end.
    char text[REPLY_TEXT_SIZE + 1] = {};
    std::memcpy(text, body.data(), std::min(body.size(), static_cast<size_t>(REPLY_TEXT_SIZE)));
    const bool ok = q.count == ReadCount::One ? parse_reply(text, version, rb, q.id) : q.parse(text, rb, i);
    return ok ? ReplyTaken::Taken : ReplyTaken::OutOfRange;
}

// Send query q with index i and take its reply into rb (link_ask); the
// reply taken goes into log (when given).
bool read_one(RadioLink& link, RadioRecord& rb, const ReadQuery& q, int i, ReadLog* log = nullptr) {
    char command[16];
    query_text(q, i, command);
    auto take = [&](std::string_view reply) { return parse_query(reply, link.version, rb, q, i); };
    if (link_ask(link, command, q.waitMs, take, q.sendFailed) != 1) return false;
    if (log) {
        const int at = static_cast<int>(&q - READ_QUERIES);
        log->push_back({at, i, std::string(link.replyText, static_cast<size_t>(link.replyLength))});
    }
    return true;
}

bool read_sequence(RadioLink& link, RadioRecord& rb, ReadCount count) {
    for (const ReadQuery& q : READ_QUERIES) {
        if (q.count != count) continue;
        const int n = sequence_length(count, rb);
        for (int i = 0; i < n; i++)
            if (!read_one(link, rb, q, i)) return false;
    }
    return true;
}

}  // namespace

int read_query_times(const ReadQuery& q, const RadioRecord& r, char level) {
    // What every radio is asked goes before its level is known.
    if (q.level > '1' && level < q.level) return 0;
    if (q.selcallOnly && r.selcallActive != 1) return 0;
    return sequence_length(q.count, r);
}

int link_ask(RadioLink& link, const char* command, int64_t wait_ms,
             const std::function<ReplyTaken(std::string_view)>& take, const char* sendFailed) {
    ReplyTaken why = ReplyTaken::Garbled;
    for (int asked = 1;; asked++) {
        if (!send_or_notice(link, command, sendFailed ? sendFailed : SEND_FAILED)) return 0;
        if (link_await_reply(link, wait_ms) != LINK_OK) return 0;
        const std::string_view reply(link.replyText,
                                     static_cast<size_t>(std::clamp(link.replyLength, 0, REPLY_TEXT_SIZE)));
        why = take(reply);
        if (why == ReplyTaken::Taken) return 1;
        if (asked >= REPLY_TRIES) break;
        // Asked once more: one step more than the run counted.
        if (link.totalCommands > 0) link.totalCommands++;
    }
    const std::string text = refused_reply_notice(command, why);
    link.fail(LinkFailure::BadReply, text);
    link_error_notice(link, text);
    return 0;
}

std::string refused_reply_notice(const char* command, ReplyTaken why) {
    return "Error, Fail to read radio data: the reply to \"" + query_name(command) + "\" is " +
           (why == ReplyTaken::OutOfRange ? "out of range" : "garbled");
}

int link_query(RadioLink& link, RadioRecord& rb, WireQuery query, int64_t wait_ms) {
    const ReadQuery& q = READ_QUERIES[query_index(query)];
    if (q.count != ReadCount::One) return 0;  // a sequence's query goes with its index (read_item)
    auto take = [&](std::string_view reply) { return parse_query(reply, link.version, rb, q, 0); };
    return link_ask(link, q.command, wait_ms, take, SEND_FAILED);
}

ReplyTaken identity_reply_fits(std::string_view reply) {
    std::string_view body;
    return reply_body(reply.data(), reply.size(), &body) && fits_identity(body) ? ReplyTaken::Taken
                                                                                : ReplyTaken::Garbled;
}

int read_channels(RadioLink& link, RadioRecord& rb) { return read_sequence(link, rb, ReadCount::Channels) ? 1 : 0; }
int read_groups(RadioLink& link, RadioRecord& rb) { return read_sequence(link, rb, ReadCount::Groups) ? 1 : 0; }
int read_memory_keys(RadioLink& link, RadioRecord& rb) {
    return read_sequence(link, rb, ReadCount::MemoryKeys) ? 1 : 0;
}
int read_option_bytes(RadioLink& link, RadioRecord& rb) {
    return read_sequence(link, rb, ReadCount::OptionBytes) ? 1 : 0;
}

int read_command_total(const RadioRecord& expected, char level) {
    int n = 0;
    for (const ReadQuery& q : READ_QUERIES) n += read_query_times(q, expected, level);
    return n;
}

int read_radio(RadioLink& link, const RadioRecord& working, RadioRecord& rb, ReadLog* log) {
    // A read of its own (not the read-back of a program run, which knows
    // its total) learns its total as the radio tells its level, channels,
    // groups and selcall; until then the working configuration's stand in.
    const bool learnTotal = link.totalCommands == 0;
    const int base = link.commandCount;
    bool groupsKnown = false, selcallKnown = false;
    auto learn_total = [&]() {
        if (!learnTotal) return;
        RadioRecord expected = working;
        expected.channelCount = rb.channelCount;
        if (groupsKnown) expected.groupCount = rb.groupCount;
        if (selcallKnown) expected.selcallActive = rb.selcallActive;
        link.totalCommands = base + read_command_total(expected, link.level());
    };
    for (const ReadQuery& q : READ_QUERIES) {
        if (q.id == WireQuery::GroupCount && link.level() == '2') {
            // Checked against the working configuration: the data just
            // written (program run) or the one the read is about to replace.
            for (int g = 0; g < working.groupCount && g < MAX_GROUPS; g++) {
                char type = working.groupType[g][0];
                if (type == 'P' || type == 'S') {
                    link.fail(LinkFailure::NoGroupScan);
                    link_error_notice(link, "Error,  this radio does not have group scan capability.");
                    return 0;
                }
            }
        }
        const int times = read_query_times(q, rb, link.level());
        for (int i = 0; i < times; i++)
            if (!read_one(link, rb, q, i, log)) return 0;
        // The level decides which queries follow. A radio answers "1", "2"
        // or "3"; anything else is a garbled reply, and reading on by it
        // would leave whole parts of the configuration unread.
        if (q.id == WireQuery::Version && (link.level() < '1' || link.level() > '3')) {
            link.fail(LinkFailure::BadReply);
            return 0;
        }
        if (q.id == WireQuery::GroupCount) groupsKnown = true;
        if (q.count == ReadCount::OptionBytes) selcallKnown = true;
        if (q.learnsTotal && times > 0) learn_total();
    }
    return 1;
}

const char* query_command(WireQuery q) { return READ_QUERIES[query_index(q)].command; }

int read_query_named(std::string_view command) {
    for (int q = 0; q < READ_QUERY_COUNT; q++)
        if (command == READ_QUERIES[q].command) return q;
    return -1;
}

int read_item(RadioLink& link, RadioRecord& out, int query, int index, ReadLog* log) {
    if (query < 0 || query >= READ_QUERY_COUNT) return 0;
    return read_one(link, out, READ_QUERIES[query], index, log) ? 1 : 0;
}

bool replay_read(const ReadLog& log, char level, RadioRecord& out) {
    bool whole = true;
    for (int q = 0; q < READ_QUERY_COUNT; q++) {
        const ReadQuery& query = READ_QUERIES[q];
        if (query.id == WireQuery::Version) continue;  // the level is given
        const int times = read_query_times(query, out, level);
        for (int i = 0; i < times; i++) {
            // The latest reply to this query wins: a read-back's over the first read's.
            const ReadReply* found = nullptr;
            for (const ReadReply& r : log)
                if (r.query == q && r.index == i) found = &r;
            if (!found || parse_query(found->reply, nullptr, out, query, i) != ReplyTaken::Taken) whole = false;
        }
    }
    return whole;
}
