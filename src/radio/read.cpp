// Reading the radio: the queries of the radio's ASCII protocol and where each
// answer goes in the record being filled.
//
// Every reply is parsed inside the link's replyText (a fixed, NUL-terminated buffer)
// and every value is tested against the field or table it goes into: a text
// that does not fit its field, a count larger than its list, a number that
// does not index its table, a character outside its alphabet, all fail the
// query's parse like any other malformed reply. Nothing is read or written
// outside a field or a table.
#include "radio/read.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "config/record.h"
#include "radio/link.h"
#include "radio/protocol.h"

namespace {

constexpr const char* SEND_FAILED = "Error, Fail to send command to radio, try again";
constexpr const char* SEND_FAILED_STOP = "Error, Fail to send command to radio, try again.";


// A real number at pos (leading blanks and "+" accepted); false when there is
// none or it is not a finite value of zero or more.
bool real_at(const char* text, int pos, double* out, int* end) {
    int i = pos;
    while (i < REPLY_TEXT_SIZE && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i < REPLY_TEXT_SIZE && text[i] == '+') i++;
    const char* first = text + i;
    const char* last = text + std::strlen(text);  // link.replyText is always terminated
    if (first >= last) return false;
    double v = 0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v) || v < 0) return false;
    *out = v;
    *end = static_cast<int>(res.ptr - text);
    return true;
}

// Copy src into a text field of size bytes; false (field untouched) when it
// does not fit.
bool set_field(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n >= size) return false;
    std::memset(dst, 0, size);
    std::memcpy(dst, src, n);
    return true;
}

template <size_t N> bool set_field(char (&dst)[N], const char* src) { return set_field(dst, N, src); }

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

bool timer_query(const char* text, int16_t* field) {
    bool digits = false;
    long n = wire_number_at(text, 0, &digits);
    int16_t v = 0;
    if (!timer_value(n, &v)) return false;
    *field = v;
    return true;
}

bool parse_reply(RadioLink& link, RadioRecord& rb, QueryKind kind, const char* command) {
    const char* t = link.replyText;
    // The selcall times and codes: the field of the setting that the query's
    // command programs (the quiet delay and the ANI code have rules of their
    // own below).
    char head[4] = {};
    for (int i = 0; i < 3 && command[i] && command[i] != '\r'; i++) head[i] = command[i];
    if (kind != QUERY_B) {
        if (const TimerSetting* timer = timer_setting(head)) return timer_query(t, &(rb.*timer->field));
    }
    if (kind != QUERY_LN) {
        if (const CodeSetting* code = code_setting(head)) return set_field(code->slot(rb), code->size, t);
    }
    switch (kind) {
    case QUERY_V:
        std::memcpy(link.version, t, 3);
        link.version[3] = '\0';
        return true;
    case QUERY_I: {
        char name[5] = {'V', 0, 0, 0, 0};
        for (int i = 0; i < IDENTITY.model.width && t[IDENTITY.model.at + i]; i++) name[1 + i] = t[IDENTITY.model.at + i];
        set_field(rb.modelName, name);
        const ModelRow* model = model_row(model_index(rb.modelName));
        if (!model) return false;
        if (t[IDENTITY.step.at - 1] != ',') return false;
        long sel = wire_number_at(t, IDENTITY.step.at);
        const ModelRow& row = *model;
        if (sel == 0) rb.synthStepKHz = row.step2KHz;
        else if (sel == 1) rb.synthStepKHz = row.step1KHz;
        else return false;
        return true;
    }
    case QUERY_N: {
        long n = wire_number_at(t, 0);
        if (n < 1 || n > MAX_CHANNELS) return false;
        rb.channelCount = static_cast<int16_t>(n);
        return true;
    }
    case QUERY_T: {
        long n = wire_number_at(t, 0);
        if (n < 0 || n > 990 || n % 10 != 0) return false;
        rb.txTimerSec = static_cast<int16_t>(n);
        return true;
    }
    case QUERY_S: {
        long n = wire_number_at(t, 0);
        if (n == 0) rb.specFlag = 1;
        else if (n == 1) rb.specFlag = 0;
        else return false;
        return true;
    }
    case QUERY_F: {
        const GroupCountLayout& L = GROUP_COUNT;
        long n = wire_number_at(t, L.count.in_reply(L.replyOffset));
        if (n < 0 || n > MAX_GROUPS) return false;
        int16_t access;
        const char a = t[L.access.in_reply(L.replyOffset)];
        if (a == L.refused) access = 0;
        else if (a == L.permitted) access = 1;
        else return false;
        rb.groupCount = static_cast<int16_t>(n);
        rb.channelAccess = access;
        return true;
    }
    case QUERY_D: {
        long n = wire_number_at(t, 0);
        if (n < 1 || n > CONTROL_HEAD_COUNT) return false;
        rb.controlHead = static_cast<int16_t>(n - 1);
        set_field(rb.controlHeadName, ControlHeadTable[n - 1].name);
        return true;
    }
    case QUERY_B: {
        int16_t v = 0;
        if (!timer_value(wire_number_at(t, 0), &v)) return false;
        rb.quietDelaySec = v;
        if (v == 0) rb.autoQuiet = 0;
        return true;
    }
    case QUERY_LA:
        if (std::strchr(t, 'B')) return set_field(rb.autoAckCode, "BEEP");
        return set_field(rb.autoAckCode, t);
    case QUERY_LC: {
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
    case QUERY_LI: {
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
    case QUERY_LN:
        if (!set_field(rb.aniCode, t)) return false;
        rb.aniEnabled = t[0] ? 1 : 0;
        return true;
    case QUERY_LP: {
        long n = wire_number_at(t, ANI_POSITION.digit.in_reply(ANI_POSITION.replyOffset));
        rb.aniEnabled = n != 0 ? 1 : 0;
        char pos[4];
        ani_position_letters(n > 0 ? static_cast<int>(n & 7) : 0, pos);
        set_field(rb.aniPosition, pos);
        return true;
    }
    default: break;  // the times and codes above
    case QUERY_LS: {
        long n = wire_number_at(t, 0);
        if (!fits_int16(n)) return false;
        rb.maxStatusDigit = static_cast<int16_t>(n);
        return true;
    }
    }
    return false;
}

// A reply that does not parse fails its step silently; the kind is kept.
bool parsed(RadioLink& link, bool ok) {
    if (!ok) link.fail(LinkFailure::BadReply);
    return ok;
}

bool send_or_notice(RadioLink& link, const char* command, const char* notice) {
    if (link_send_command(link, command)) return true;
    link_error_notice(link, notice);
    return false;
}

// A channel reply: channel number, Tx and Rx frequency, Tx and Rx CTCSS tone,
// power digit, display code, each after one separator.
bool parse_channel(RadioLink& link, RadioRecord& rb, int i) {
    const char* t = link.replyText;
    bool digits = false;
    int p = 0;
    wire_number_at(t, 0, &digits, &p);
    if (!digits) return false;
    double v[4];
    for (double& x : v) {
        if (!t[p]) return false;
        p++;  // separator
        if (!real_at(t, p, &x, &p)) return false;
    }
    if (!t[p]) return false;
    p++;
    char power = t[p];
    if (power < '0' || power > '3') return false;
    p++;
    if (!t[p]) return false;
    p++;
    char a = display_from_radio(t[p]);
    char b = a ? display_from_radio(t[p + 1]) : 0;
    if (!a || !b) return false;

    rb.txFreqMHz[i] = v[0];
    rb.rxFreqMHz[i] = v[1];
    rb.ctcssTxHz[i] = v[2];
    rb.ctcssRxHz[i] = v[3];
    rb.txPower[i][0] = POWER_LETTERS[power - '0'];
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

bool parse_group_settings(RadioLink& link, RadioRecord& rb, int g) {
    const GroupSettingsLayout& L = GROUP_SETTINGS;
    const int off = L.replyOffset;
    const char* t = link.replyText;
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
    for (size_t f = 0; f < std::size(L.numbers); f++) (rb.*L.numbers[f].field)[g] = numbers[f];
    return true;
}

bool parse_group_members(RadioLink& link, RadioRecord& rb, int g) {
    const GroupMembersLayout& L = GROUP_MEMBERS;
    const int off = L.replyOffset;
    const char* t = link.replyText;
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

bool parse_memory_key(RadioLink& link, RadioRecord& rb, int k) {
    const MemoryKeyLayout& L = MEMORY_KEY;
    const int off = L.replyOffset;
    char* t = link.replyText;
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

bool parse_option_byte(RadioLink& link, RadioRecord& rb, int m) {
    long v = wire_number_at(link.replyText, OPTION_BYTE.value.in_reply(OPTION_BYTE.replyOffset));
    if (v < 0 || v > 255) return false;
    if (m < 0 || m >= OPTION_BYTES) return false;
    store_option_byte(rb, m, static_cast<int>(v));
    return true;
}

}  // namespace

char display_from_radio(char c) {
    return display_from_wire(c);
}

int link_query(RadioLink& link, RadioRecord& rb, QueryKind kind, const char* command, int64_t wait_ms) {
    if (!send_or_notice(link, command, SEND_FAILED)) return 0;
    if (link_await_reply(link, wait_ms) != LINK_OK) return 0;
    for (int i = 0; i < 20; i++) {
        if (link.replyText[i] == '\r' || link.replyText[i] == '.') link.replyText[i] = '\0';
    }
    if (parse_reply(link, rb, kind, command)) return 1;
    link.fail(LinkFailure::BadReply);
    return 0;
}

int read_channels(RadioLink& link, RadioRecord& rb) {
    const int count = rb.channelCount;
    for (int i = 0; i < count && i < MAX_CHANNELS; i++) {
        char command[8];
        std::snprintf(command, sizeof command, "C%02d\r", i);
        if (!send_or_notice(link, command, SEND_FAILED_STOP)) return 0;
        if (link_await_reply(link, REPLY_POLLS_LONG) != LINK_OK) return 0;
        if (!parsed(link, parse_channel(link, rb, i))) return 0;
    }
    return 1;
}

int read_groups(RadioLink& link, RadioRecord& rb) {
    const int count = rb.groupCount;
    for (int pass = 0; pass < 2; pass++) {
        for (int g = 0; g < count && g < MAX_GROUPS; g++) {
            char command[10];
            std::snprintf(command, sizeof command, "G%02d,%d\r", g, pass);
            if (!send_or_notice(link, command, SEND_FAILED)) return 0;
            if (link_await_reply(link, REPLY_POLLS_LONG) != LINK_OK) return 0;
            if (!parsed(link, pass == 0 ? parse_group_settings(link, rb, g) : parse_group_members(link, rb, g))) return 0;
        }
    }
    return 1;
}

int read_memory_keys(RadioLink& link, RadioRecord& rb) {
    for (int k = 0; k < MEMORY_KEY_SLOTS; k++) {
        char command[4] = {'K', static_cast<char>('0' + k), '\r', '\0'};
        if (!send_or_notice(link, command, SEND_FAILED_STOP)) return 0;
        if (link_await_reply(link, REPLY_POLLS_SHORT) != LINK_OK) return 0;
        if (!parsed(link, parse_memory_key(link, rb, k))) return 0;
    }
    return 1;
}

int read_option_bytes(RadioLink& link, RadioRecord& rb) {
    for (int m = 0; m < 4; m++) {
        char command[4] = {'M', static_cast<char>('0' + m), '\r', '\0'};
        if (!send_or_notice(link, command, SEND_FAILED_STOP)) return 0;
        if (link_await_reply(link, REPLY_POLLS_SHORT) != LINK_OK) return 0;
        if (!parsed(link, parse_option_byte(link, rb, m))) return 0;
    }
    return 1;
}

namespace {
// The selcall queries of a level 3 radio with selcall, in the order asked.
constexpr struct {
    QueryKind kind;
    const char* command;
} SELCALL_QUERIES[] = {
    {QUERY_LA, "LA\r"}, {QUERY_LB, "LB\r"}, {QUERY_LG, "LG\r"}, {QUERY_LH, "LH\r"},
    {QUERY_LL, "LL\r"}, {QUERY_LC, "LC\r"}, {QUERY_LE, "LE\r"}, {QUERY_LF, "LF\r"},
    {QUERY_LI, "LI\r"}, {QUERY_LK, "LK\r"}, {QUERY_LN, "LN\r"}, {QUERY_LP, "LP\r"},
    {QUERY_LR, "LR\r"}, {QUERY_LS, "LS\r"}, {QUERY_LT, "LT\r"}, {QUERY_LX, "LX\r"},
};
}  // namespace

int read_command_total(const RadioRecord& expected, char level) {
    int n = 5 + expected.channelCount;  // V, I, N, T, S, the channels
    if (level != '1') n += 1 + 2 * expected.groupCount;
    if (level != '3') return n;
    n += OPTION_BYTES + 2 + MEMORY_KEY_SLOTS;  // M0..M3, D, B, K0..K8
    if (expected.selcallActive == 1) n += static_cast<int>(std::size(SELCALL_QUERIES));
    return n;
}

int read_radio(RadioLink& link, const RadioRecord& working, RadioRecord& rb) {
    // A read of its own (not the read-back of a program run, which knows
    // its total) learns its total as the radio tells its level, channels,
    // groups and selcall; until then the working configuration's stand in.
    const bool learnTotal = link.totalCommands == 0;
    const int base = link.commandCount;
    auto learn_total = [&](int16_t groups, int16_t selcall) {
        if (!learnTotal) return;
        RadioRecord expected = working;
        expected.channelCount = rb.channelCount;
        expected.groupCount = groups;
        expected.selcallActive = selcall;
        link.totalCommands = base + read_command_total(expected, link.level());
    };
    static constexpr struct {
        QueryKind kind;
        const char* command;
    } GENERAL[] = {{QUERY_V, "V\r"}, {QUERY_I, "I\r"}, {QUERY_N, "N\r"}, {QUERY_T, "T\r"},
                   {QUERY_S, "S\r"}};
    for (const auto& q : GENERAL) {
        if (!link_query(link, rb, q.kind, q.command, REPLY_POLLS_SHORT)) return 0;
        // The level decides which queries follow. A radio answers "1", "2"
        // or "3"; anything else is a garbled reply, and reading on by it
        // would leave whole parts of the configuration unread.
        if (q.kind == QUERY_V && (link.level() < '1' || link.level() > '3')) {
            link.fail(LinkFailure::BadReply);
            return 0;
        }
    }
    learn_total(working.groupCount, working.selcallActive);
    if (!read_channels(link, rb)) return 0;

    const char level = link.level();
    if (level == '2') {
        // Checked against the working configuration: the data just written
        // (program run) or the one the read is about to replace.
        for (int g = 0; g < working.groupCount && g < MAX_GROUPS; g++) {
            char type = working.groupType[g][0];
            if (type == 'P' || type == 'S') {
                link.fail(LinkFailure::NoGroupScan);
                link_error_notice(link, "Error,  this radio does not have group scan capability.");
                return 0;
            }
        }
    }
    if (level != '1') {
        if (!link_query(link, rb, QUERY_F, "F\r", REPLY_POLLS_SHORT)) return 0;
        learn_total(rb.groupCount, working.selcallActive);
        if (!read_groups(link, rb)) return 0;
    }
    if (level != '3') return 1;

    if (!read_option_bytes(link, rb)) return 0;
    learn_total(rb.groupCount, rb.selcallActive);
    if (!link_query(link, rb, QUERY_D, "D\r", REPLY_POLLS_SHORT)) return 0;
    if (!link_query(link, rb, QUERY_B, "B\r", REPLY_POLLS_SHORT)) return 0;
    if (!read_memory_keys(link, rb)) return 0;
    if (rb.selcallActive != 1) return 1;

    for (const auto& q : SELCALL_QUERIES) {
        if (!link_query(link, rb, q.kind, q.command, REPLY_POLLS_SHORT)) return 0;
    }
    return 1;
}
