// Every field of a configuration that a user sees, once, by name: its stable
// key, the label its form shows, its unit, its kind and the rule its form
// applies. Export, import and the field-by-field comparison all walk this
// table, so a field added here appears in all of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/field_rules.h"
#include "config/record.h"

// The tables of an export; a field's key is "<section>.<name>" for the single
// sections and "<section>[<number>].<name>" for the numbered ones.
enum class Section { Radio, Channel, Group, MemoryKey, Selcall, Options };

enum class ValueKind {
    Real,     // a double (MHz, Hz or kHz)
    Whole,    // an int16
    YesNo,    // an int16 holding 0 or 1
    Text,     // a NUL-terminated text in a fixed field
    Members,  // a group's 16 member slots: channel numbers, a 0 ends the list
};

// A value as the export formats hold it.
using FieldValue = std::variant<double, long long, bool, std::string, std::vector<long long>>;

// How the radio's commands carry a real value: a fixed-point text of
// `digits` integer digits and `decimals` decimals ("146.12500", "067.0"). The
// radio holds the value of that text, so a value with more decimals comes
// back different. digits 0: the field is not sent as such a number. The
// command layouts of the radio layer (radio/protocol.h) must agree; a test
// holds them together.
struct WireNumber {
    int digits = 0;
    int decimals = 0;
};
// The channel command's fixed-point fields: three integer digits, five
// decimals for a frequency, one for a CTCSS tone.
inline constexpr WireNumber CHANNEL_FREQUENCY_WIRE = {3, 5};
inline constexpr WireNumber CHANNEL_TONE_WIRE = {3, 1};

// A field's value in the default configuration (default_record): the number
// of a real, whole or yes/no field (1 or 0), the text of a text field (a
// group's members: none), or, `numbered`, the element's own number in two
// digits with 100 as "00" (the display codes).
struct FieldDefault {
    double number = 0;
    const char* text = "";
    bool numbered = false;
};

struct CatalogueField {
    Section section;
    const char* name;   // "tx_mhz"
    const char* label;  // "Tx freq", as the form shows it
    const char* unit;   // "MHz", "Hz", "kHz", "s", "ms" or ""
    ValueKind kind;
    size_t member;  // offset of the first element in RadioRecord
    size_t stride;  // bytes from one numbered element to the next (0 when single)
    size_t bytes;   // bytes of the field (text size; 32 for members)
    int block;      // data file block that holds it (1..6)
    // The form's rule for element `index` (from 0) of the record, nullptr: none.
    RuleVerdict (*rule)(const RadioRecord&, int index);
    // Fields that follow from this one (a list row from its name); nullptr: none.
    void (*derive)(RadioRecord&, int index);
    WireNumber wire = {};
    // A text chosen from a list: entry i of the list (some with leading
    // blanks, as the radio names them), nullptr past the last; nullptr: no list.
    const char* (*list)(int i) = nullptr;
    FieldDefault initial = {};  // its value in the default configuration
};

std::span<const CatalogueField> field_catalogue();
// Fields the radio holds and a read-back compares that no form shows and no
// export carries (the specifications flag, the reserved code, and the list
// rows that follow from a name: the control head's, the tone set's, the tone
// period's and the group format's): named by key like the others, never
// exported or imported.
std::span<const CatalogueField> unshown_fields();
// A field of either table by section and name; nullptr when unknown.
const CatalogueField* find_any_field(Section s, std::string_view name);
const char* section_name(Section s);   // "radio", "channel", "group", "memory_key", "selcall", "options"
const char* section_label(Section s);  // "channel", "group", "memory key", ... as a line names them
bool section_numbered(Section s);
int section_slots(Section s);  // numbered elements (100, 16, 9), 1 for single sections

// How many of a section's elements are in use in r (channelCount, groupCount,
// the control head's keys), clamped to the slots; 1 for single sections.
int section_in_use(const RadioRecord& r, Section s);

// The stable key of a field: "channel[12].tx_mhz" (number from 1) or "selcall.ani_code".
std::string field_key(const CatalogueField& f, int number);
// The field of a key ("channel[12].tx_mhz" -> the tx_mhz entry, number 12); nullptr when unknown.
const CatalogueField* find_field(std::string_view key, int* number = nullptr);
const CatalogueField* find_field(Section s, std::string_view name);

// Read and write element `index` (from 0). set_value refuses a value of the
// wrong kind or one its field cannot hold (a text too long, a whole number out
// of 16 bits, more than 16 members, a byte outside 0..255) and returns why;
// it runs the field's derive step. It does not apply the field's rule.
FieldValue get_value(const RadioRecord& r, const CatalogueField& f, int index);
std::optional<std::string> set_value(RadioRecord& r, const CatalogueField& f, int index, const FieldValue& v);
// The number a whole or yes/no field holds (Y 1, N 0, any other value as it
// is); 0 for a field of another kind.
long long whole_value(const RadioRecord& r, const CatalogueField& f, int index = 0);

// The field's rule on the record's element (a pass when the field has none),
// then, for a value the wire carries as a fixed-point number, wire_rule.
RuleVerdict apply_rule(const RadioRecord& r, const CatalogueField& f, int index);

// The value the radio holds after it has been sent v in the field's wire
// form: the value of its fixed-point text (146.1250001 gives 146.125, 67.04
// gives 67.0); one that is 0 in the field's decimals gives 0 (a tone of 0.03,
// which the tone test takes as none). Any other value the form cannot carry
// at all (below 10 but not 0, 1000 and up, not finite) and a field without a
// wire form give v itself.
double wire_held_value(const WireNumber& wire, double v);
// A refusal, "more decimals than the radio holds", when the radio would hold
// another value than v; else a pass.
RuleVerdict wire_rule(const CatalogueField& f, double v);

// The list entry of a listed text field that `text` names, taken without
// regard to case and to blanks before and after ("keypad" and "KEYPAD" name
// "  KEYPAD"); nullptr when none does or the field has no list.
const char* list_entry_named(const CatalogueField& f, std::string_view text);
// A list entry as the text formats write it: without its padding blanks.
std::string list_entry_shown(std::string_view entry);

// A value as a person reads it: "151.00625 MHz", "67.0 Hz", "Y", "\"BEEP\"", "1,2,5".
std::string value_text(const CatalogueField& f, const FieldValue& v);

// Texts of the record are code page 437 bytes; the export formats carry them
// as UTF-8 with each byte as the character of its own value (0x20..0x7E as
// themselves), so that every byte comes back. utf8_to_text gives nothing for
// a text this way cannot give back (a character above U+00FF, broken UTF-8).
std::string text_to_utf8(std::string_view bytes);
std::optional<std::string> utf8_to_text(std::string_view utf8);
