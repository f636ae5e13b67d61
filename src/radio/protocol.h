// The radio's wire protocol, described once: the alphabets its fields are
// written in and the option bytes with their bits. Reading, programming,
// the values-fit check, verification and the simulated radio all take them
// from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "config/catalogue.h"
#include "config/field_rules.h"
#include "config/record.h"

// The tables below are aligned by hand, one row per wire entry.
// clang-format off

// Code values 0..15 on the wire: the characters 0x30..0x3F.
constexpr char WIRE_DIGITS[] = "0123456789:;<=>?";
// A display code character for each code value.
constexpr char DISPLAY_ALPHABET[] = "0123456789AbchE_";
// The lead-in tone as the record holds it and as the wire carries it.
constexpr char LEAD_IN_TONES[] = "0123456789ABCDEFX";
constexpr char LEAD_IN_WIRE[] = "0123456789:;<=>?X";

// A character a code text (a selcall code, a memory key's code, the fleet
// prefix) may carry on the line: printable, not a blank, not the separator.
constexpr bool wire_code_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ',';
}
// A display code character on the wire ("0".."?"); 0 when c is not one.
char display_to_wire(char c);
// The display code character of a wire character; 0 when c is not one.
char display_from_wire(char c);
// The lead-in tone on the wire and back; 0 when c is not one.
char lead_in_to_wire(char c);
char lead_in_from_wire(char c);

// The wire tables name each field they carry by its catalogue section and
// name; the field's row gives its value and its place in the record.
// wire_field is that row (a name of no field stops the program: the wire
// tables' test names it first).
const CatalogueField& wire_field(Section section, const char* name);

// The yes/no fields and the bits of the four option bytes ("M0".."M3"):
// each bit with the field it carries, inverted or not, and the field's
// label as the values-fit check names it. A bit without a field is derived
// from the record when sent and not read back; a yes/no field that no
// option byte carries (byte NO_OPTION_BYTE) goes with a command of its own.
constexpr int NO_OPTION_BYTE = -1;
struct OptionBit {
    int byte;  // 0..3, or NO_OPTION_BYTE
    int bit;   // 0..7
    Section section;
    const char* field;  // the yes/no field's catalogue name; nullptr: derived (see derive)
    bool inverted;      // the bit is 1 when the field is 0
    bool (*derive)(const RadioRecord&);
    const char* label;  // the yes/no field's label; nullptr for a derived bit
};

constexpr int OPTION_BYTES = 4;
extern const OptionBit OPTION_BITS[];
extern const int OPTION_BIT_COUNT;

// The value of option byte m (0..3) for r; a yes/no field counts as set
// when it is not 0.
int option_byte_value(const RadioRecord& r, int m);
// The fields of option byte m from its value v (0..255).
void store_option_byte(RadioRecord& r, int m, int v);

// A decimal number in a reply at pos: leading blanks and a sign accepted, up
// to the first character that is not a digit, saturating at 10^9; no digits
// give 0. *digits (if given) tells whether any digit was seen; *end (if
// given) is where it stopped. Never looks past the reply text's 256 bytes.
long wire_number_at(const char* text, int pos, bool* digits = nullptr, int* end = nullptr);

// The queries of a whole read, in the order it sends them: the read's table
// (READ_QUERIES) holds the row of each at its place (checked where the table
// stands), and every command of programming is named by the query that reads
// back what it sets.
enum class WireQuery : int {
    Version,           // "V"
    Identity,          // "I": the model, its step and capacity
    ChannelCount,      // "N"
    TxTimer,           // "T"
    SpecFlag,          // "S"
    Channel,           // "C" channel
    GroupCount,        // "F": the group count and channel access
    GroupSettings,     // "G" group, pass 0
    GroupMembers,      // "G" group, pass 1
    OptionByte,        // "M" byte
    ControlHead,       // "D"
    QuietDelay,        // "B"
    MemoryKey,         // "K" key
    AutoAck,           // "LA"
    ExtAlertDuration,  // "LB"
    GroupDisplayHold,  // "LG"
    ExtAlertDelay,     // "LH"
    AlertDuration,     // "LL"
    FleetPrefix,       // "LC"
    EmergencyCode,     // "LE"
    DeferHold,         // "LF"
    ToneSettings,      // "LI"
    AniSuppress,       // "LK"
    AniCode,           // "LN"
    AniPosition,       // "LP"
    RxDecodeCode,      // "LR"
    StatusDigit,       // "LS"
    TxCallCode,        // "LT"
    AuxCallCode,       // "LX"
};
inline constexpr int WIRE_QUERY_COUNT = static_cast<int>(WireQuery::AuxCallCode) + 1;
// The query's place in the read's table.
constexpr int query_index(WireQuery q) { return static_cast<int>(q); }

// The selcall times, one command each ("LB" + three-digit count), in the
// order programming sends them, each with its whole-number field (the
// values-fit check names it by the field's label). A time with `onlyWith`
// is sent only when that yes/no field of its section is Y, else as 0 (the
// quiet delay, with auto quiet).
struct TimerSetting {
    const char* command;
    WireQuery query;  // the query that reads it back: the command's head and CR
    Section section;
    const char* field;
    const char* onlyWith = nullptr;
};
inline constexpr TimerSetting TIMER_SETTINGS[] = {
    {"LB", WireQuery::ExtAlertDuration, Section::Selcall, "ext_alert_duration_sec"},
    {"B",  WireQuery::QuietDelay, Section::Options, "quiet_delay_sec", "auto_quiet"},
    {"LF", WireQuery::DeferHold, Section::Selcall, "defer_hold_sec"},
    {"LG", WireQuery::GroupDisplayHold, Section::Selcall, "group_display_hold_sec"},
    {"LH", WireQuery::ExtAlertDelay, Section::Selcall, "ext_alert_delay_sec"},
    {"LK", WireQuery::AniSuppress, Section::Selcall, "ani_suppress_sec"},
    {"LL", WireQuery::AlertDuration, Section::Selcall, "alert_duration_sec"},
};
// The time a timer command carries for r (before its conversion to a count).
int16_t timer_value_sent(const RadioRecord& r, const TimerSetting& t);

// The selcall codes sent after the fleet prefix, one command each ("LE" +
// the code's text), in the order programming sends them, each with its text
// field (named by its label).
struct CodeSetting {
    const char* command;
    WireQuery query;  // as a time's
    Section section;
    const char* field;
};
inline constexpr CodeSetting CODE_SETTINGS[] = {
    {"LE", WireQuery::EmergencyCode, Section::Selcall, "emergency_code"},
    {"LN", WireQuery::AniCode, Section::Selcall, "ani_code"},
    {"LR", WireQuery::RxDecodeCode, Section::Selcall, "rxdecode_code"},
    {"LT", WireQuery::TxCallCode, Section::Selcall, "txcall_code"},
    {"LX", WireQuery::AuxCallCode, Section::Selcall, "auxcall_code"},
};

// ------------------------------------------------------- command layouts
// The fixed-position commands, each a template with its fields at zero and
// the place of every field in it. The query that reads a setting back is
// answered with the same text without the command's head: the reply holds
// the command's character at position p at p - replyOffset. Programming
// writes a field at `at`; reading finds it at `at - replyOffset`.

// A field of a command: where it stands and how many characters it has.
struct WireField {
    int at;
    int width;
    constexpr int in_reply(int replyOffset) const { return at - replyOffset; }
};

// A number field of a group: the record's value v goes on the wire as
// v / scale + bias (a channel counted from 0, a time in tens); it reads back
// as (n - bias) x scale, at most max.
struct GroupNumberField {
    WireField place;
    int scale;
    int bias;
    int max;
    const char* field;  // the group field's catalogue name
    const char* name;   // as the values-fit check gives it
};

// Group settings ("G" group, pass 0): type code, display code, priority
// channel (type "P" only), default Tx channel, LID, HLD and POL times.
struct GroupSettingsLayout {
    const char* text;
    int replyOffset;
    WireField number, type, display;
    GroupNumberField prio;
    GroupNumberField numbers[4];
};
inline constexpr GroupSettingsLayout GROUP_SETTINGS = {
    "G00,0,0,00,00,00,00,00,00\r", 3, {1, 2}, {6, 1}, {8, 2},
    {{11, 2}, 1, -1, MAX_CHANNELS, "priority_channel", "Priority channel"},
    {{{14, 2}, 1, -1, MAX_CHANNELS, "default_tx", "Default Tx channel"},
     {{17, 2}, 10, 0, 32767, "lid_ms", "LID time"},
     {{20, 2}, 1, 0, 32767, "hld_sec", "HLD time"},
     {{23, 2}, 10, 0, 32767, "pol_sec", "POL time"}},
};
// The group type code at GROUP_SETTINGS.type: types "A" and "B" by their
// vote (1 or 2), "S" and "P".
struct GroupTypeCode {
    char code;
    char type;
    int16_t vote;  // 0: the type has no vote (left as it is when read)
};
inline constexpr GroupTypeCode GROUP_TYPE_CODES[] = {
    {'0', 'A', 1}, {'1', 'A', 2}, {'2', 'B', 1}, {'3', 'B', 2}, {'4', 'S', 0}, {'5', 'P', 0},
};

// Group members ("G" group, pass 1): the count, then each member channel
// (from 0) after a separator, memberStep apart.
struct GroupMembersLayout {
    const char* text;  // the head; the members and the CR follow
    int replyOffset;
    WireField number, count, firstMember;
    int memberStep;
};
inline constexpr GroupMembersLayout GROUP_MEMBERS = {"G00,1,00", 3, {1, 2}, {6, 2}, {9, 2}, 3};

// A memory key ("K" key): write protection, then either a channel or group
// slot (the kind digit and the number from 0) or a selcall code text.
struct MemoryKeyLayout {
    const char* text;  // a slot key; a code key is head + code + CR
    int replyOffset;
    WireField key, protect, kind, number, code;
    char channelKind, groupKind;
};
inline constexpr MemoryKeyLayout MEMORY_KEY = {"K0,0,0,00\r", 3, {1, 1}, {3, 1}, {5, 1}, {7, 2}, {5, 0}, '0', '1'};

// The tone settings ("LI"): tone set, tone period (from 1), group format,
// lead-in tone (LEAD_IN_WIRE) and lead-in delay (in steps of 20 ms).
struct ToneSettingsLayout {
    const char* text;
    int replyOffset;
    WireField toneSet, tonePeriod, groupFormat, leadInTone, leadInDelay;
    int periodBias;
    int delayScale;
};
inline constexpr ToneSettingsLayout TONE_SETTINGS = {"LI4,1,0,X,000\r", 2, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 3}, 1, 20};

// The ANI position ("LP"): one digit, the sum of the letters' bits.
struct AniPositionLayout {
    const char* text;
    int replyOffset;
    WireField digit;
    char letters[4];  // bit 0, 1, 2
};
inline constexpr AniPositionLayout ANI_POSITION = {"LP0\r", 2, {2, 1}, "LTR"};

// A channel ("C" channel): Tx and Rx frequency (three digits, five
// decimals), Tx and Rx CTCSS tone (three digits, one decimal), the power
// digit (POWER_LETTERS by digit) and the display code, each field after one
// separator.
struct ChannelLayout {
    const char* text;
    int replyOffset;
    WireField number, txFreq, rxFreq, ctcssTx, ctcssRx, power, display;
    int freqDecimals, toneDecimals;
};
inline constexpr ChannelLayout CHANNEL = {"C00,000.00000,000.00000,000.0,000.0,0,00\r", 1,
                                          {1, 2}, {4, 9}, {14, 9}, {24, 5}, {30, 5}, {36, 1}, {38, 2}, 5, 1};
inline constexpr char POWER_LETTERS[] = "XLMH";  // the power digit 0..3
// The channel command's fixed-point fields in the order they stand, each
// with its channel field's catalogue name and its name in the values-fit
// check.
struct ChannelReal {
    WireField place;
    int decimals;
    const char* field;
    const char* name;
};
inline constexpr ChannelReal CHANNEL_REALS[] = {
    {CHANNEL.txFreq,  CHANNEL.freqDecimals, "tx_mhz",      "Tx frequency"},
    {CHANNEL.rxFreq,  CHANNEL.freqDecimals, "rx_mhz",      "Rx frequency"},
    {CHANNEL.ctcssTx, CHANNEL.toneDecimals, "ctcss_tx_hz", "Tx CTCSS tone"},
    {CHANNEL.ctcssRx, CHANNEL.toneDecimals, "ctcss_rx_hz", "Rx CTCSS tone"},
};

// A command that carries one number after its head: the channel count
// ("N"), the Tx timer ("T"), and each selcall time (TIMER_SETTINGS, the head
// being the setting's command) as its count. The query's reply is the number.
struct NumberCommandLayout {
    const char* text;  // with the head of the channel count
    WireField value;
};
inline constexpr NumberCommandLayout CHANNEL_COUNT = {"N000\r", {1, 3}};
inline constexpr NumberCommandLayout TX_TIMER = {"T000\r", {1, 3}};
inline constexpr int TIMER_DIGITS = 3;  // the count after a selcall time's head
// The control head ("D"): its number, counted from 1.
inline constexpr NumberCommandLayout CONTROL_HEAD = {"D0\r", {1, 1}};
// The highest status digit ("LS").
inline constexpr NumberCommandLayout STATUS_DIGIT = {"LS0\r", {2, 1}};
// The fleet prefix ("LC"): its code text, padded with "X" to its width.
inline constexpr NumberCommandLayout FLEET_PREFIX = {"LCXXXXX\r", {2, 5}};

// The group count and channel access ("F"): access permitted goes as "0".
struct GroupCountLayout {
    const char* text;
    int replyOffset;
    WireField count, access;
    char permitted, refused;
};
inline constexpr GroupCountLayout GROUP_COUNT = {"F00,0\r", 1, {1, 2}, {4, 1}, '0', '1'};

// An option byte ("M" byte): its value in three digits.
struct OptionByteLayout {
    const char* text;
    int replyOffset;
    WireField byte, value;
};
inline constexpr OptionByteLayout OPTION_BYTE = {"M0,000\r", 3, {1, 1}, {3, 3}};

// The synthesiser step ("I" and its selector: "1" the model's first step,
// "0" its second).
inline constexpr NumberCommandLayout SYNTH_STEP = {"I0\r", {1, 1}};
// The auto acknowledge ("LA"): its code text, or its beep (AUTO_ACK_BEEP).
inline constexpr NumberCommandLayout AUTO_ACK = {"LA\r", {2, 0}};

// The S flag ("S"): one digit.
inline constexpr NumberCommandLayout SPEC_FLAG = {"S0\r", {1, 1}};

// The reply to "I": the model's three characters after its "V", the
// synthesiser step selector ("1" the model's first step, "0" its second)
// and the channel capacity (0 or missing: not told).
struct IdentityLayout {
    WireField model, step, capacity;
};
inline constexpr IdentityLayout IDENTITY = {{0, 3}, {4, 1}, {6, 3}};

// The fields each command's layout places that no row of the tables above
// names (the times, the codes, the option bits, the channel's fixed-point
// fields and the group's numbers name their own), each with the query that
// reads its command back. With those rows they are every field a command
// carries; UNSENT_FIELDS are those that none carries.
struct CarriedField {
    WireQuery query;
    Section section;
    const char* field;
};
inline constexpr CarriedField LAYOUT_FIELDS[] = {
    {WireQuery::Identity,      Section::Radio,     "model"},
    {WireQuery::Identity,      Section::Radio,     "synth_step_khz"},
    {WireQuery::TxTimer,       Section::Radio,     "tx_timer_sec"},
    {WireQuery::SpecFlag,      Section::Radio,     "spec_flag"},
    {WireQuery::ChannelCount,  Section::Radio,     "channel_count"},
    {WireQuery::GroupCount,    Section::Radio,     "group_count"},
    {WireQuery::GroupCount,    Section::Radio,     "channel_access"},
    {WireQuery::ControlHead,   Section::Radio,     "control_head"},
    {WireQuery::ControlHead,   Section::Radio,     "control_head_index"},
    {WireQuery::Channel,       Section::Channel,   "power"},
    {WireQuery::Channel,       Section::Channel,   "display"},
    {WireQuery::GroupSettings, Section::Group,     "type"},
    {WireQuery::GroupSettings, Section::Group,     "vote"},
    {WireQuery::GroupSettings, Section::Group,     "display"},
    {WireQuery::GroupMembers,  Section::Group,     "members"},
    {WireQuery::MemoryKey,     Section::MemoryKey, "type"},
    {WireQuery::MemoryKey,     Section::MemoryKey, "stored"},
    {WireQuery::MemoryKey,     Section::MemoryKey, "write_protected"},
    {WireQuery::AutoAck,       Section::Selcall,   "auto_ack_code"},
    {WireQuery::FleetPrefix,   Section::Selcall,   "fleet_prefix"},
    {WireQuery::ToneSettings,  Section::Selcall,   "tone_set"},
    {WireQuery::ToneSettings,  Section::Selcall,   "tone_set_index"},
    {WireQuery::ToneSettings,  Section::Selcall,   "tone_period_index"},
    {WireQuery::ToneSettings,  Section::Selcall,   "group_format_index"},
    {WireQuery::ToneSettings,  Section::Selcall,   "tone_period_ms"},
    {WireQuery::ToneSettings,  Section::Selcall,   "group_format"},
    {WireQuery::ToneSettings,  Section::Selcall,   "lead_in_tone"},
    {WireQuery::ToneSettings,  Section::Selcall,   "lead_in_delay_ms"},
    {WireQuery::AniPosition,   Section::Selcall,   "ani_position"},
    {WireQuery::AniPosition,   Section::Selcall,   "ani_enabled"},
    {WireQuery::StatusDigit,   Section::Selcall,   "max_status_digit"},
};
struct UnsentField {
    Section section;
    const char* field;
};
inline constexpr UnsentField UNSENT_FIELDS[] = {
    {Section::Selcall, "remote_reset"},
    {Section::Selcall, "reserved_code"},
};

namespace wire_check {
constexpr int length(const char* s) {
    int n = 0;
    while (s[n]) n++;
    return n;
}
// The field stands inside the template, on its placeholder characters
// (digits, "X" or the channel texts' "."), and ends at a separator or the CR.
constexpr bool placed(const char* text, WireField f, bool open = false) {
    const int n = length(text);
    if (f.at < 1 || f.width < 0 || f.at + f.width > n) return false;
    for (int i = f.at; i < f.at + f.width; i++) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == 'X' || c == '.')) return false;
    }
    if (open) return true;
    const char after = f.at + f.width < n ? text[f.at + f.width] : '\0';
    return after == ',' || after == '\r';
}
constexpr bool after_separator(const char* text, WireField f) { return f.at >= 1 && text[f.at - 1] == ','; }
constexpr bool same_text(const char* a, const char* b) {
    int i = 0;
    while (a[i] && a[i] == b[i]) i++;
    return a[i] == b[i];
}
// No two rows of a table carry the same field or have the same command.
template <typename Row, size_t N>
constexpr bool each_once(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < i; j++)
            if ((rows[i].section == rows[j].section && same_text(rows[i].field, rows[j].field)) ||
                same_text(rows[i].command, rows[j].command))
                return false;
    return true;
}
}  // namespace wire_check

namespace wire_check {
template <typename Row, size_t N>
constexpr bool fields_once(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < i; j++)
            if (rows[i].section == rows[j].section && same_text(rows[i].field, rows[j].field)) return false;
    return true;
}
}  // namespace wire_check
static_assert(wire_check::fields_once(LAYOUT_FIELDS) && wire_check::fields_once(UNSENT_FIELDS));
static_assert(wire_check::each_once(TIMER_SETTINGS));
static_assert(wire_check::each_once(CODE_SETTINGS));

static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.number));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.type));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.display));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.prio.place));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.numbers[0].place));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.numbers[1].place));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.numbers[2].place));
static_assert(wire_check::placed(GROUP_SETTINGS.text, GROUP_SETTINGS.numbers[3].place));
static_assert(GROUP_SETTINGS.number.in_reply(1) == 0 && GROUP_SETTINGS.type.in_reply(GROUP_SETTINGS.replyOffset) == 3);
static_assert(wire_check::placed(GROUP_MEMBERS.text, GROUP_MEMBERS.number));
static_assert(wire_check::placed(GROUP_MEMBERS.text, GROUP_MEMBERS.count, true) &&
              GROUP_MEMBERS.count.at + GROUP_MEMBERS.count.width == wire_check::length(GROUP_MEMBERS.text));
static_assert(GROUP_MEMBERS.firstMember.at == wire_check::length(GROUP_MEMBERS.text) + 1,
              "the first member follows the head after its separator");
static_assert(wire_check::placed(MEMORY_KEY.text, MEMORY_KEY.key));
static_assert(wire_check::placed(MEMORY_KEY.text, MEMORY_KEY.protect));
static_assert(wire_check::placed(MEMORY_KEY.text, MEMORY_KEY.kind));
static_assert(wire_check::placed(MEMORY_KEY.text, MEMORY_KEY.number));
static_assert(MEMORY_KEY.code.at == MEMORY_KEY.kind.at, "a code stands where a slot key has its kind");
static_assert(wire_check::placed(TONE_SETTINGS.text, TONE_SETTINGS.toneSet));
static_assert(wire_check::placed(TONE_SETTINGS.text, TONE_SETTINGS.tonePeriod));
static_assert(wire_check::placed(TONE_SETTINGS.text, TONE_SETTINGS.groupFormat));
static_assert(wire_check::placed(TONE_SETTINGS.text, TONE_SETTINGS.leadInTone));
static_assert(wire_check::placed(TONE_SETTINGS.text, TONE_SETTINGS.leadInDelay));
static_assert(wire_check::placed(ANI_POSITION.text, ANI_POSITION.digit));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.number));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.txFreq) && wire_check::after_separator(CHANNEL.text, CHANNEL.txFreq));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.rxFreq) && wire_check::after_separator(CHANNEL.text, CHANNEL.rxFreq));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.ctcssTx) && wire_check::after_separator(CHANNEL.text, CHANNEL.ctcssTx));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.ctcssRx) && wire_check::after_separator(CHANNEL.text, CHANNEL.ctcssRx));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.power) && wire_check::after_separator(CHANNEL.text, CHANNEL.power));
static_assert(wire_check::placed(CHANNEL.text, CHANNEL.display) && wire_check::after_separator(CHANNEL.text, CHANNEL.display));
static_assert(CHANNEL.txFreq.width == 3 + 1 + CHANNEL.freqDecimals && CHANNEL.ctcssTx.width == 3 + 1 + CHANNEL.toneDecimals);
static_assert(CHANNEL_REALS[0].place.at < CHANNEL_REALS[1].place.at && CHANNEL_REALS[1].place.at < CHANNEL_REALS[2].place.at &&
              CHANNEL_REALS[2].place.at < CHANNEL_REALS[3].place.at && CHANNEL_REALS[3].place.at < CHANNEL.power.at,
              "the channel's reals in the order they stand, before the power");

static_assert(wire_check::placed(CHANNEL_COUNT.text, CHANNEL_COUNT.value));
static_assert(wire_check::placed(TX_TIMER.text, TX_TIMER.value));
static_assert(wire_check::placed(CONTROL_HEAD.text, CONTROL_HEAD.value));
static_assert(wire_check::placed(STATUS_DIGIT.text, STATUS_DIGIT.value));
static_assert(wire_check::placed(FLEET_PREFIX.text, FLEET_PREFIX.value));
static_assert(wire_check::placed(GROUP_COUNT.text, GROUP_COUNT.count));
static_assert(wire_check::placed(GROUP_COUNT.text, GROUP_COUNT.access));
static_assert(wire_check::placed(OPTION_BYTE.text, OPTION_BYTE.byte));
static_assert(wire_check::placed(OPTION_BYTE.text, OPTION_BYTE.value));
static_assert(IDENTITY.step.at == IDENTITY.model.at + IDENTITY.model.width + 1 &&
              IDENTITY.capacity.at == IDENTITY.step.at + IDENTITY.step.width + 1);

// ------------------------------------------------------- reply forms
// Every reply is held to its form before any of it becomes a value: the
// form says, character by character, what may stand there. Its letters:
//   '9' a digit            '1' "0" or "1"          'L' a software level "1".."3"
//   'A' a code value character (WIRE_DIGITS)       'X' a lead-in tone (LEAD_IN_WIRE)
//   'c' a code text character (wire_code_char)     's' a selcall code's character
//   'p' a fleet prefix's character (or its padding "X")
// and every other character (the separators "," and the channels' ".")
// stands for itself. The forms are made from the command templates above:
// a template's digits are digits in its reply, its "X" a lead-in tone,
// unless a field of the layout says otherwise.
constexpr int REPLY_FORM_SIZE = 48;
struct ReplyForm {
    char text[REPLY_FORM_SIZE] = {};
    int length = 0;
};

namespace wire_check {
constexpr bool form_letter(char c) {
    return c == '9' || c == '1' || c == 'L' || c == 'A' || c == 'X' || c == 'c' || c == 's' || c == 'p';
}
// Only separators stand for themselves, so no reply character is taken
// for a letter.
constexpr bool form_sound(const ReplyForm& f) {
    if (f.length < 0 || f.length >= REPLY_FORM_SIZE) return false;
    for (int i = 0; i < f.length; i++)
        if (!form_letter(f.text[i]) && f.text[i] != ',' && f.text[i] != '.') return false;
    return f.text[f.length] == '\0';
}
// Field f of a command (at its place in the command) stands in form at
// f.at - shift, all of it in `letter`.
constexpr bool form_has(const ReplyForm& form, WireField f, int shift, char letter) {
    const int at = f.at - shift;
    if (at < 0 || at + f.width > form.length) return false;
    for (int i = at; i < at + f.width; i++)
        if (form.text[i] != letter) return false;
    return true;
}
}  // namespace wire_check

// The form of a template's characters from `from` up to its CR (or up to
// `to`, when it is not -1), each field of `fields` in its letter.
constexpr ReplyForm reply_form(const char* text, int from,
                               std::initializer_list<std::pair<WireField, char>> fields = {}, int to = -1) {
    ReplyForm f;
    const int end = to >= 0 ? to : wire_check::length(text) - (text[wire_check::length(text) - 1] == '\r' ? 1 : 0);
    for (int i = from; i < end && f.length < REPLY_FORM_SIZE - 1; i++) {
        char c = text[i];
        if (c >= '0' && c <= '9') c = '9';
        for (const auto& [field, letter] : fields)
            if (i >= field.at && i < field.at + field.width && c != '.') c = letter;
        f.text[f.length++] = c;
    }
    return f;
}
// a, then b.
constexpr ReplyForm joined_form(const ReplyForm& a, const ReplyForm& b) {
    ReplyForm f = a;
    for (int i = 0; i < b.length && f.length < REPLY_FORM_SIZE - 1; i++) f.text[f.length++] = b.text[i];
    return f;
}
// n characters in one letter.
constexpr ReplyForm letters_form(int n, char letter) {
    ReplyForm f;
    for (int i = 0; i < n && i < REPLY_FORM_SIZE - 1; i++) f.text[f.length++] = letter;
    return f;
}

constexpr bool in_alphabet(const char* alphabet, char c) {
    for (const char* p = alphabet; *p; p++)
        if (*p == c) return true;
    return false;
}
// A character a selcall code has on the line: a tone or a status digit
// (the codes the rules let through are all the radio is ever given).
constexpr bool wire_selcall_char(char c) { return in_alphabet(SELCALL_TONES, c) || in_alphabet(SELCALL_STATUS, c); }
// The auto acknowledge's code: a selcall code, or "B" for its beep.
constexpr char AUTO_ACK_BEEP = 'B';
constexpr bool wire_auto_ack_char(char c) { return c == AUTO_ACK_BEEP || wire_selcall_char(c); }

// Whether c may stand where the form has `letter`.
constexpr bool fits_letter(char letter, char c) {
    switch (letter) {
    case '9': return c >= '0' && c <= '9';
    case '1': return c == '0' || c == '1';
    case 'L': return c >= '1' && c <= '3';
    case 'A': return c != '\0' && c >= WIRE_DIGITS[0] && c <= WIRE_DIGITS[sizeof WIRE_DIGITS - 2];
    case 'X': return c == 'X' || (c >= LEAD_IN_WIRE[0] && c <= LEAD_IN_WIRE[sizeof LEAD_IN_WIRE - 3]);
    case 'c': return wire_code_char(c);
    case 's': return wire_selcall_char(c);
    case 'p': return in_alphabet(FLEET_PREFIX_CHARACTERS, c);
    default: return c == letter;
    }
}
static_assert(sizeof LEAD_IN_WIRE == 18 && LEAD_IN_WIRE[16] == 'X' && LEAD_IN_WIRE[15] == '?' && WIRE_DIGITS[15] == '?',
              "the lead-in tones are the code values and X");

// Whether the reply text at `at` has the form (its length exactly).
constexpr bool has_form(std::string_view reply, const ReplyForm& form, size_t at = 0) {
    if (at > reply.size() || reply.size() - at < static_cast<size_t>(form.length)) return false;
    for (int i = 0; i < form.length; i++)
        if (!fits_letter(form.text[i], reply[at + static_cast<size_t>(i)])) return false;
    return true;
}
constexpr bool is_form(std::string_view reply, const ReplyForm& form) {
    return reply.size() == static_cast<size_t>(form.length) && has_form(reply, form);
}
// A code text of least..most characters at `at`, to the reply's end, each
// character one that `in` takes.
constexpr bool is_code_text(std::string_view reply, size_t least, size_t most, size_t at = 0,
                            bool (*in)(char) = wire_selcall_char) {
    if (at > reply.size()) return false;
    const size_t n = reply.size() - at;
    if (n < least || n > most) return false;
    for (size_t i = at; i < reply.size(); i++)
        if (!in(reply[i])) return false;
    return true;
}

// The replies, as the queries get them (the command without its head).
inline constexpr ReplyForm CHANNEL_REPLY = reply_form(CHANNEL.text, CHANNEL.replyOffset, {{CHANNEL.display, 'A'}});
inline constexpr ReplyForm GROUP_COUNT_REPLY =
    reply_form(GROUP_COUNT.text, GROUP_COUNT.replyOffset, {{GROUP_COUNT.access, '1'}});
// A group's replies: its number, then what follows the pass digit ("0"
// settings, "1" members) and its separator.
inline constexpr int GROUP_REPLY_REST = GROUP_SETTINGS.number.at + GROUP_SETTINGS.number.width + 2;
inline constexpr ReplyForm GROUP_NUMBER_REPLY = letters_form(GROUP_SETTINGS.number.width, '9');
inline constexpr ReplyForm GROUP_SETTINGS_REPLY =
    joined_form(GROUP_NUMBER_REPLY, reply_form(GROUP_SETTINGS.text, GROUP_REPLY_REST, {{GROUP_SETTINGS.display, 'A'}}));
inline constexpr ReplyForm GROUP_MEMBERS_HEAD_REPLY =
    joined_form(GROUP_NUMBER_REPLY, reply_form(GROUP_MEMBERS.text, GROUP_REPLY_REST));
// Each member after the head: its separator and its channel.
inline constexpr ReplyForm GROUP_MEMBER_REPLY =
    joined_form(reply_form(",", 0), letters_form(GROUP_MEMBERS.firstMember.width, '9'));
inline constexpr ReplyForm MEMORY_SLOT_REPLY =
    reply_form(MEMORY_KEY.text, MEMORY_KEY.replyOffset, {{MEMORY_KEY.protect, '1'}});
// A code key: the head up to the code, then the code text.
inline constexpr ReplyForm MEMORY_CODE_HEAD_REPLY =
    reply_form(MEMORY_KEY.text, MEMORY_KEY.replyOffset, {{MEMORY_KEY.protect, '1'}}, MEMORY_KEY.code.at);
inline constexpr ReplyForm TONE_SETTINGS_REPLY =
    reply_form(TONE_SETTINGS.text, TONE_SETTINGS.replyOffset, {{TONE_SETTINGS.leadInTone, 'X'}});
inline constexpr ReplyForm ANI_POSITION_REPLY = reply_form(ANI_POSITION.text, ANI_POSITION.replyOffset);
inline constexpr ReplyForm OPTION_BYTE_REPLY = reply_form(OPTION_BYTE.text, OPTION_BYTE.replyOffset);
inline constexpr ReplyForm CHANNEL_COUNT_REPLY = reply_form(CHANNEL_COUNT.text, CHANNEL_COUNT.value.at);
inline constexpr ReplyForm TX_TIMER_REPLY = reply_form(TX_TIMER.text, TX_TIMER.value.at);
inline constexpr ReplyForm SPEC_FLAG_REPLY = reply_form(SPEC_FLAG.text, SPEC_FLAG.value.at, {{SPEC_FLAG.value, '1'}});
inline constexpr ReplyForm CONTROL_HEAD_REPLY = reply_form(CONTROL_HEAD.text, CONTROL_HEAD.value.at);
inline constexpr ReplyForm STATUS_DIGIT_REPLY = reply_form(STATUS_DIGIT.text, STATUS_DIGIT.value.at);
inline constexpr ReplyForm FLEET_PREFIX_REPLY =
    reply_form(FLEET_PREFIX.text, FLEET_PREFIX.value.at, {{FLEET_PREFIX.value, 'p'}});
inline constexpr ReplyForm TIMER_REPLY = letters_form(TIMER_DIGITS, '9');
// The software version: its level, then two digits.
inline constexpr ReplyForm VERSION_REPLY = joined_form(letters_form(1, 'L'), letters_form(2, '9'));
// The identity: the model's characters, the step selector and (when the
// radio tells it) the channel capacity, each after a separator.
inline constexpr ReplyForm IDENTITY_REPLY = joined_form(
    joined_form(letters_form(IDENTITY.model.width, 'c'), reply_form(",", 0)), letters_form(IDENTITY.step.width, '1'));
inline constexpr ReplyForm IDENTITY_CAPACITY_REPLY =
    joined_form(reply_form(",", 0), letters_form(IDENTITY.capacity.width, '9'));
// The longest code text a reply carries (a selcall code's field, less its NUL).
inline constexpr size_t CODE_REPLY_MOST = 7;

static_assert(wire_check::form_sound(CHANNEL_REPLY) && wire_check::form_sound(GROUP_COUNT_REPLY) &&
              wire_check::form_sound(GROUP_SETTINGS_REPLY) && wire_check::form_sound(GROUP_MEMBERS_HEAD_REPLY) &&
              wire_check::form_sound(GROUP_MEMBER_REPLY) && wire_check::form_sound(MEMORY_SLOT_REPLY) &&
              wire_check::form_sound(MEMORY_CODE_HEAD_REPLY) && wire_check::form_sound(TONE_SETTINGS_REPLY) &&
              wire_check::form_sound(ANI_POSITION_REPLY) && wire_check::form_sound(OPTION_BYTE_REPLY) &&
              wire_check::form_sound(CHANNEL_COUNT_REPLY) && wire_check::form_sound(TX_TIMER_REPLY) &&
              wire_check::form_sound(SPEC_FLAG_REPLY) && wire_check::form_sound(CONTROL_HEAD_REPLY) &&
              wire_check::form_sound(STATUS_DIGIT_REPLY) && wire_check::form_sound(FLEET_PREFIX_REPLY) &&
              wire_check::form_sound(TIMER_REPLY) && wire_check::form_sound(VERSION_REPLY) &&
              wire_check::form_sound(IDENTITY_REPLY) && wire_check::form_sound(IDENTITY_CAPACITY_REPLY));
// Each field stands in its reply's form where the reading takes it.
static_assert(wire_check::form_has(CHANNEL_REPLY, CHANNEL.number, CHANNEL.replyOffset, '9') &&
              wire_check::form_has(CHANNEL_REPLY, CHANNEL.power, CHANNEL.replyOffset, '9') &&
              wire_check::form_has(CHANNEL_REPLY, CHANNEL.display, CHANNEL.replyOffset, 'A') &&
              CHANNEL_REPLY.length == wire_check::length(CHANNEL.text) - 1 - CHANNEL.replyOffset);
static_assert(wire_check::form_has(GROUP_COUNT_REPLY, GROUP_COUNT.count, GROUP_COUNT.replyOffset, '9') &&
              wire_check::form_has(GROUP_COUNT_REPLY, GROUP_COUNT.access, GROUP_COUNT.replyOffset, '1'));
static_assert(wire_check::form_has(GROUP_SETTINGS_REPLY, GROUP_SETTINGS.number, GROUP_SETTINGS.number.at, '9') &&
              wire_check::form_has(GROUP_SETTINGS_REPLY, GROUP_SETTINGS.type, GROUP_SETTINGS.replyOffset, '9') &&
              wire_check::form_has(GROUP_SETTINGS_REPLY, GROUP_SETTINGS.display, GROUP_SETTINGS.replyOffset, 'A') &&
              wire_check::form_has(GROUP_SETTINGS_REPLY, GROUP_SETTINGS.prio.place, GROUP_SETTINGS.replyOffset, '9') &&
              wire_check::form_has(GROUP_SETTINGS_REPLY, GROUP_SETTINGS.numbers[3].place, GROUP_SETTINGS.replyOffset,
                                   '9') &&
              GROUP_SETTINGS_REPLY.length == wire_check::length(GROUP_SETTINGS.text) - 1 - GROUP_SETTINGS.replyOffset,
              "a group's reply holds each field at its place less the reply's offset");
static_assert(wire_check::form_has(GROUP_MEMBERS_HEAD_REPLY, GROUP_MEMBERS.count, GROUP_MEMBERS.replyOffset, '9') &&
              GROUP_MEMBERS_HEAD_REPLY.length == GROUP_MEMBERS.firstMember.at - 1 - GROUP_MEMBERS.replyOffset &&
              GROUP_MEMBER_REPLY.length == GROUP_MEMBERS.memberStep);
static_assert(wire_check::form_has(MEMORY_SLOT_REPLY, MEMORY_KEY.protect, MEMORY_KEY.replyOffset, '1') &&
              wire_check::form_has(MEMORY_SLOT_REPLY, MEMORY_KEY.kind, MEMORY_KEY.replyOffset, '9') &&
              wire_check::form_has(MEMORY_SLOT_REPLY, MEMORY_KEY.number, MEMORY_KEY.replyOffset, '9') &&
              MEMORY_CODE_HEAD_REPLY.length == MEMORY_KEY.code.at - MEMORY_KEY.replyOffset);
static_assert(wire_check::form_has(TONE_SETTINGS_REPLY, TONE_SETTINGS.toneSet, TONE_SETTINGS.replyOffset, '9') &&
              wire_check::form_has(TONE_SETTINGS_REPLY, TONE_SETTINGS.leadInTone, TONE_SETTINGS.replyOffset, 'X') &&
              wire_check::form_has(TONE_SETTINGS_REPLY, TONE_SETTINGS.leadInDelay, TONE_SETTINGS.replyOffset, '9'));
static_assert(wire_check::form_has(ANI_POSITION_REPLY, ANI_POSITION.digit, ANI_POSITION.replyOffset, '9') &&
              wire_check::form_has(OPTION_BYTE_REPLY, OPTION_BYTE.value, OPTION_BYTE.replyOffset, '9') &&
              OPTION_BYTE_REPLY.length == OPTION_BYTE.value.width);
static_assert(CHANNEL_COUNT_REPLY.length == CHANNEL_COUNT.value.width &&
              TX_TIMER_REPLY.length == TX_TIMER.value.width && CONTROL_HEAD_REPLY.length == CONTROL_HEAD.value.width &&
              STATUS_DIGIT_REPLY.length == STATUS_DIGIT.value.width &&
              FLEET_PREFIX_REPLY.length == FLEET_PREFIX.value.width && SPEC_FLAG_REPLY.length == SPEC_FLAG.value.width);
static_assert(IDENTITY_REPLY.length == IDENTITY.capacity.at - 1 && IDENTITY_REPLY.text[IDENTITY.step.at - 1] == ',' &&
              IDENTITY_REPLY.length + IDENTITY_CAPACITY_REPLY.length == IDENTITY.capacity.at + IDENTITY.capacity.width);
static_assert(is_form("02,157.47500,162.07500,110.9,110.9,3,03", CHANNEL_REPLY) &&
              !is_form("02,157.47500,162.07500,110.9,110.9,3,0", CHANNEL_REPLY) &&
              !is_form("\xB1" "2,157.47500,162.07500,110.9,110.9,3,03", CHANNEL_REPLY) &&
              is_form("03,0", GROUP_COUNT_REPLY) && !is_form("\xB1" "3,0", GROUP_COUNT_REPLY) &&
              is_form("4,1,0,X,025", TONE_SETTINGS_REPLY) && is_form("120", TX_TIMER_REPLY) &&
              !is_form(" 20", TX_TIMER_REPLY) && is_form("310", VERSION_REPLY) && is_form("460,1", IDENTITY_REPLY),
              "the forms take the radio's replies and refuse a noise byte");

// Put the n digits of value (zero-filled) at `at`; false (nothing written)
// when value is negative or wider than n digits.
bool put_wire_digits(char* at, int n, long value);
// The digits of field f of a reply (f.width of them, nothing else) as a
// number; false when any of them is not a digit.
bool wire_digits_in(const char* reply, WireField f, long* out);
// A fixed-point number of field f of a reply: digits with a "." before the
// last `decimals` of them; false when the field is not exactly that.
bool wire_decimal_in(const char* reply, WireField f, int decimals, double* out);
// A group number field of group g of r on the wire (before its digits), or
// -1 when the value is negative.
long group_number_to_wire(const RadioRecord& r, const GroupNumberField& f, int g);
// The record's value for the wire number n; false when it is out of range.
bool group_number_from_wire(const GroupNumberField& f, long n, int16_t* out);
// The group type code of a type and vote; 0 when there is none.
char group_type_code(char type, int16_t vote);
const GroupTypeCode* group_type_of_code(char code);  // nullptr when unlisted
// The ANI position digit of r (0 when ANI is off) and its letters.
int ani_position_digit(const RadioRecord& r);
void ani_position_letters(int digit, char out[4]);
// The timer or code setting that query reads back; nullptr when there is none.
const TimerSetting* timer_setting(WireQuery query);
const CodeSetting* code_setting(WireQuery query);
// The catalogue row of a wire table's field.
const CatalogueField& timer_field(const TimerSetting& t);
const CatalogueField& code_field(const CodeSetting& c);
const CatalogueField& group_number_field(const GroupNumberField& f);
const CatalogueField& channel_real_field(const ChannelReal& c);
const CatalogueField* option_field(const OptionBit& b);  // nullptr for a derived bit
// clang-format on
