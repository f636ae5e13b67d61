/*
 * Translates between the values of a radio record and the characters of the wire protocol, in both
 * directions. The layout tables come from the header; the option bit table is defined here and
 * checked at compile time. Each table row names its field by text, and the lookup functions
 * resolve a whole table to catalogue rows on first use, then find a row by its position in the
 * table. The encoders and decoders read or store record values through those rows. Failure is
 * reported by a false, negative, NUL or null result, except that an unknown field name stops the
 * program.
 */
#include "radio/protocol.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "radio/link.h"

namespace {

int index_in(const char* alphabet, char c) {
    // strchr also matches the terminating NUL, so without this test a NUL would get the index one
    // past the last character instead of -1.
    if (c == '\0') return -1;
    const char* p = std::strchr(alphabet, c);
    return p ? static_cast<int>(p - alphabet) : -1;
}

// Rule of the one derived option bit, byte 1 bit 4: it is on when the external alert has a
// duration above 0 s. Since it follows from the duration, store_option_byte has nothing to store
// for it.
bool ext_alert_on(const RadioRecord& r) {
    static const CatalogueField& duration = wire_field(Section::Selcall, "ext_alert_duration_sec");
    return whole_value(r, duration) > 0;
}

// The catalogue rows of a table's fields, found once.
template <typename Row, size_t N, typename Find>
std::array<const CatalogueField*, N> rows_of(const Row (&table)[N], Find find) {
    // out[i] belongs to table[i]. The lookups below depend on this same order, because they index
    // the result with a row's offset in its table.
    std::array<const CatalogueField*, N> out{};
    for (size_t i = 0; i < N; i++) out[i] = find(table[i]);
    return out;
}

// The field name is turned into text by #f, so it must be spelled exactly as in the catalogue; the
// compiler does not notice a misspelling, and wire_field aborts on it at run time.
#define BIT(byte, bit, section, f, label)                                                                              \
    { byte, bit, Section::section, #f, false, nullptr, label }
#define NOT(byte, bit, section, f, label)                                                                              \
    { byte, bit, Section::section, #f, true, nullptr, label }
// The bit number 0 is only a filler here: with NO_OPTION_BYTE the row matches no byte, so neither
// building nor storing an option byte touches it.
#define OWN(section, f, label)                                                                                         \
    { NO_OPTION_BYTE, 0, Section::section, #f, false, nullptr, label }

}  // namespace

// The labels are short enough for the values-fit check's refusal to fit the
// message line.
constexpr OptionBit OPTION_BITS[] = {
    NOT(0, 0, Options, mem_key, "[MEM] key enabled"),
    BIT(0, 1, Radio, selcall_active, "Selcall active"),
    BIT(0, 2, Options, tx_inhibit_invalid_ctcss, "Tx inhibited on invalid CTCSS"),
    NOT(0, 3, Options, mon_key, "[MON] key enabled"),
    BIT(0, 4, Options, bcd_channel_select, "BCD channel selection"),
    BIT(0, 5, Options, stat_key, "[STAT] function enabled"),
    BIT(0, 6, Options, status_polarity_positive, "Status polarity, (Y) for +ve"),
    NOT(0, 7, Radio, user_scan_group_1, "User programmable scan group 1"),
    BIT(1, 0, Selcall, tone_blanking, "Tone blanking"),
    BIT(1, 1, Selcall, defer_call, "Defer call"),
    BIT(1, 2, Selcall, group_calls, "Group call"),
    BIT(1, 3, Selcall, last_number_redial, "Last number redial"),
    {1, 4, Section::Selcall, nullptr, false, ext_alert_on, nullptr},
    BIT(1, 5, Selcall, emergency_not_priority, "Emergency (Y)/Priority (N) enabled"),
    BIT(1, 6, Selcall, auto_ack_enabled, "Auto acknowledge"),
    BIT(1, 7, Selcall, auxcall_enabled, "Auxcall enabled"),
    NOT(2, 0, Options, control_head_fitted, "Control head fitted"),
    NOT(2, 1, Selcall, send_key, "[SEND] key enabled"),
    NOT(2, 2, Options, hookswitch_ctcss_monitor, "Hookswitch CTCSS monitor"),
    NOT(2, 3, Selcall, monitor_ctcss_and_selcall, "Monitor CTCSS and Selcall"),
    BIT(2, 4, Selcall, aux_key_emergency, "[AUX] key emergency/priority"),
    NOT(2, 5, Selcall, ext_alert_beeps, "Ext alert Beeps"),
    NOT(2, 7, Selcall, selcall_mute, "Selcall mute enabled"),
    BIT(3, 0, Options, tx_inhibit_on_busy, "Transmit inhibit on busy"),
    // Carried by the group count ("F"), the quiet delay ("B") and the ANI
    // code and position ("LN", "LP").
    OWN(Radio, channel_access, "Channel access permitted"),
    OWN(Options, auto_quiet, "Auto Quiet"),
    OWN(Selcall, ani_enabled, "ANI enabled"),
};
constexpr int OPTION_BIT_COUNT = static_cast<int>(sizeof OPTION_BITS / sizeof OPTION_BITS[0]);

namespace {
// Every yes/no field has its label, every derived bit its rule, and no two
// entries share a bit.
constexpr bool option_bits_sound() {
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& a = OPTION_BITS[i];
        // A row has a field and a label together or neither, and exactly one of field and derive.
        // option_byte_value relies on this when it calls derive for a row without a field.
        if ((a.field != nullptr) != (a.label != nullptr) || (a.field == nullptr) == (a.derive == nullptr)) return false;
        if (a.byte != NO_OPTION_BYTE && (a.byte < 0 || a.byte >= OPTION_BYTES || a.bit < 0 || a.bit > 7)) return false;
        for (int j = 0; j < i; j++) {
            const OptionBit& b = OPTION_BITS[j];
            // Rows with NO_OPTION_BYTE are exempt because they all share byte -1 and bit 0 and
            // would otherwise clash with each other.
            if (a.byte != NO_OPTION_BYTE && a.byte == b.byte && a.bit == b.bit) return false;
            if (a.field && b.field && a.section == b.section && wire_check::same_text(a.field, b.field)) return false;
        }
    }
    return true;
}
static_assert(option_bits_sound());
}  // namespace

#undef BIT
#undef NOT
#undef OWN

namespace {
// The character of `to` that stands where c stands in `from` (two alphabets
// of one length); 0 when c is not in `from`.
char translated(const char* from, const char* to, char c) {
    // For example, display 'A' stands at index 10 of DISPLAY_ALPHABET and becomes ':', the
    // character at index 10 of WIRE_DIGITS.
    const int i = index_in(from, c);
    return i >= 0 ? to[i] : '\0';
}
// Equal lengths keep to[i] inside its alphabet for every index found in the other one, in both
// directions.
static_assert(sizeof DISPLAY_ALPHABET == sizeof WIRE_DIGITS && sizeof LEAD_IN_TONES == sizeof LEAD_IN_WIRE);
}  // namespace

char display_to_wire(char c) { return translated(DISPLAY_ALPHABET, WIRE_DIGITS, c); }
char display_from_wire(char c) { return translated(WIRE_DIGITS, DISPLAY_ALPHABET, c); }
char lead_in_to_wire(char c) { return translated(LEAD_IN_TONES, LEAD_IN_WIRE, c); }
char lead_in_from_wire(char c) { return translated(LEAD_IN_WIRE, LEAD_IN_TONES, c); }

const CatalogueField& wire_field(Section section, const char* name) {
    const CatalogueField* f = find_any_field(section, name);
    if (!f) std::abort();  // a wire table names no field: its test names it first
    return *f;
}

// b must be the element of OPTION_BITS itself, not a copy, since its address gives the index. The
// first call resolves the whole table, so a wrong name in any row aborts even when another row is
// asked for. The lookups below work the same way on their own tables.
const CatalogueField* option_field(const OptionBit& b) {
    static const auto rows = rows_of(OPTION_BITS, [](const OptionBit& o) -> const CatalogueField* {
        return o.field ? &wire_field(o.section, o.field) : nullptr;
    });
    return rows[static_cast<size_t>(&b - OPTION_BITS)];
}

const CatalogueField& timer_field(const TimerSetting& t) {
    static const auto rows =
        rows_of(TIMER_SETTINGS, [](const TimerSetting& s) { return &wire_field(s.section, s.field); });
    return *rows[static_cast<size_t>(&t - TIMER_SETTINGS)];
}

const CatalogueField& code_field(const CodeSetting& c) {
    static const auto rows =
        rows_of(CODE_SETTINGS, [](const CodeSetting& s) { return &wire_field(s.section, s.field); });
    return *rows[static_cast<size_t>(&c - CODE_SETTINGS)];
}

const CatalogueField& group_number_field(const GroupNumberField& f) {
    static const auto rows =
        rows_of(GROUP_SETTINGS.numbers, [](const GroupNumberField& n) { return &wire_field(Section::Group, n.field); });
    static const CatalogueField& prio = wire_field(Section::Group, GROUP_SETTINGS.prio.field);
    // The priority channel stands outside the numbers array, so it must be picked out by address
    // before the subtraction below, which holds only for elements of that array.
    if (&f == &GROUP_SETTINGS.prio) return prio;
    return *rows[static_cast<size_t>(&f - GROUP_SETTINGS.numbers)];
}

const CatalogueField& channel_real_field(const ChannelReal& c) {
    static const auto rows =
        rows_of(CHANNEL_REALS, [](const ChannelReal& n) { return &wire_field(Section::Channel, n.field); });
    return *rows[static_cast<size_t>(&c - CHANNEL_REALS)];
}

// Builds the byte by setting bits from 0. With every field of byte 0 at 0, only the inverted bits
// 0, 3 and 7 are on, which gives 1 + 8 + 128 = 137.
int option_byte_value(const RadioRecord& r, int m) {
    int v = 0;
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& b = OPTION_BITS[i];
        if (b.byte != m) continue;
        const bool on = b.field ? ((whole_value(r, *option_field(b)) != 0) != b.inverted) : b.derive(r);
        if (on) v |= 1 << b.bit;
    }
    return v;
}

// Undoes option_byte_value: 137 for byte 0 puts all its fields back to 0. Bits of v that have no
// row, such as bit 6 of byte 2, are ignored.
void store_option_byte(RadioRecord& r, int m, int v) {
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& b = OPTION_BITS[i];
        if (b.byte != m || !b.field) continue;
        const int bit = (v >> b.bit) & 1;
        set_value(r, *option_field(b), 0, (b.inverted ? bit ^ 1 : bit) == 1);
    }
}

constexpr long NUMBER_LIMIT = 1'000'000'000;  // decimal conversions saturate here

// For example, " -12,5" from position 0 gives -12 with *end at the comma. A sign without digits
// gives 0, so a caller that must tell this from a real 0 needs *digits.
long wire_number_at(const char* text, int pos, bool* digits, int* end) {
    int i = pos;
    while (i < REPLY_TEXT_SIZE && (text[i] == ' ' || text[i] == '\t')) i++;
    bool negative = false;
    if (i < REPLY_TEXT_SIZE && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    long value = 0;
    bool any = false;
    while (i < REPLY_TEXT_SIZE && text[i] >= '0' && text[i] <= '9') {
        any = true;
        if (value < NUMBER_LIMIT) value = value * 10 + (text[i] - '0');
        if (value > NUMBER_LIMIT) value = NUMBER_LIMIT;
        i++;
    }
    if (digits) *digits = any;
    if (end) *end = i;
    return negative ? -value : value;
}

int16_t timer_value_sent(const RadioRecord& r, const TimerSetting& t) {
    // The quiet delay is the row that uses this: unless auto_quiet is exactly 1, the time goes as
    // 0 whatever delay the record holds.
    if (t.onlyWith && whole_value(r, wire_field(t.section, t.onlyWith)) != 1) return 0;
    return static_cast<int16_t>(whole_value(r, timer_field(t)));
}

// The range is tested before the first write, so a refused value leaves the buffer as it was. With
// n = 3, 7 becomes "007" and 1000 is refused. No NUL is added, which lets the digits be put into
// the middle of a command template.
bool put_wire_digits(char* at, int n, long value) {
    if (value < 0) return false;
    long limit = 1;
    for (int i = 0; i < n; i++) limit *= 10;
    if (value >= limit) return false;
    for (int i = n - 1; i >= 0; i--) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return true;
}

bool wire_digits_in(const char* reply, WireField f, long* out) {
    long v = 0;
    for (int i = 0; i < f.width; i++) {
        const char c = reply[f.at + i];
        if (c < '0' || c > '9') return false;  // a reply's end stops here too
        v = v * 10 + (c - '0');
    }
    *out = v;
    // A field of width 0 has no digits and counts as a failure, although *out has been set to 0 by
    // then.
    return f.width > 0;
}

bool wire_decimal_in(const char* reply, WireField f, int decimals, double* out) {
    // Number of digits before the point: a frequency of width 9 with 5 decimals gives 3.
    // "157.47500" then yields whole 157 and fraction 47500, and 15747500 / 100000 = 157.475.
    const int point = f.width - 1 - decimals;
    if (point < 1) return false;
    long whole = 0, fraction = 0;
    if (!wire_digits_in(reply, {f.at, point}, &whole)) return false;
    if (reply[f.at + point] != '.') return false;
    if (!wire_digits_in(reply, {f.at + point + 1, decimals}, &fraction)) return false;
    long unit = 1;
    for (int i = 0; i < decimals; i++) unit *= 10;
    // One correctly rounded division: the double nearest the decimal text.
    *out = static_cast<double>(whole * unit + fraction) / static_cast<double>(unit);
    return true;
}

long group_number_to_wire(const RadioRecord& r, const GroupNumberField& f, int g) {
    const long v = static_cast<long>(whole_value(r, group_number_field(f), g));
    if (v < 0) return -1;
    // The division truncates, so a LID time of 250 or 255 ms goes as 25. Channel 1 goes as 0;
    // channel 0 gives -1 too, which put_wire_digits refuses.
    return v / f.scale + f.bias;
}

bool group_number_from_wire(const GroupNumberField& f, long n, int16_t* out) {
    if (n < 0) return false;
    // The inverse of the step above: 25 becomes a LID time of 250, and wire channel 0 becomes
    // channel 1. What the division dropped does not come back.
    const long v = (n - f.bias) * f.scale;
    if (v > f.max) return false;
    *out = static_cast<int16_t>(v);
    return true;
}

char group_type_code(char type, int16_t vote) {
    for (const GroupTypeCode& c : GROUP_TYPE_CODES) {
        // A row with vote 0 matches whatever vote the group holds, so type 'S' gives '4' for any
        // vote, while type 'A' needs vote 1 or 2 and otherwise ends with NUL.
        if (c.type == type && (c.vote == 0 || c.vote == vote)) return c.code;
    }
    return '\0';
}

const GroupTypeCode* group_type_of_code(char code) {
    for (const GroupTypeCode& c : GROUP_TYPE_CODES) {
        if (c.code == code) return &c;
    }
    return nullptr;
}

int ani_position_digit(const RadioRecord& r) {
    static const CatalogueField& enabled = wire_field(Section::Selcall, "ani_enabled");
    if (whole_value(r, enabled) != 1) return 0;
    const size_t n = text_length(r.aniPosition);
    int digit = 0;
    for (int bit = 0; bit < 3; bit++) {
        // Each letter adds its own bit (L 1, T 2, R 4), so order and repeats in the text do not
        // matter: "RL" gives 5, and ani_position_letters turns 5 into "LR".
        if (std::memchr(r.aniPosition, ANI_POSITION.letters[bit], n)) digit |= 1 << bit;
    }
    return digit;
}

// At most three letters are written and the rest is filled with NUL, so out always ends in a
// terminator; digit 0 gives an empty text.
void ani_position_letters(int digit, char out[4]) {
    int k = 0;
    for (int bit = 0; bit < 3; bit++) {
        if (digit > 0 && (digit & (1 << bit))) out[k++] = ANI_POSITION.letters[bit];
    }
    while (k < 4) out[k++] = '\0';
}

// The returned pointer is into TIMER_SETTINGS itself, as timer_field needs for its index;
// code_setting and code_field pair up in the same way.
const TimerSetting* timer_setting(WireQuery query) {
    for (const TimerSetting& t : TIMER_SETTINGS) {
        if (t.query == query) return &t;
    }
    return nullptr;
}

const CodeSetting* code_setting(WireQuery query) {
    for (const CodeSetting& c : CODE_SETTINGS) {
        if (c.query == query) return &c;
    }
    return nullptr;
}
