// The radio's wire protocol, described once: the alphabets its fields are
// written in and the option bytes with their bits. Reading, programming,
// the values-fit check, verification and the simulated radio all take them
// from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/record.h"

// Code values 0..15 on the wire: the characters 0x30..0x3F.
constexpr char WIRE_DIGITS[] = "0123456789:;<=>?";
// A display code character for each code value.
constexpr char DISPLAY_ALPHABET[] = "0123456789AbchE_";
// The lead-in tone as the record holds it and as the wire carries it.
constexpr char LEAD_IN_TONES[] = "0123456789ABCDEFX";
constexpr char LEAD_IN_WIRE[] = "0123456789:;<=>?X";

// A display code character on the wire ("0".."?"); 0 when c is not one.
char display_to_wire(char c);
// The display code character of a wire character; 0 when c is not one.
char display_from_wire(char c);
// The lead-in tone on the wire and back; 0 when c is not one.
char lead_in_to_wire(char c);
char lead_in_from_wire(char c);

// One bit of the four option bytes ("M0".."M3"): the yes/no field it
// carries, inverted or not. A bit without a field is derived from the
// record when sent and not read back.
struct OptionBit {
    int byte;  // 0..3
    int bit;   // 0..7
    int16_t RadioRecord::*field;  // nullptr: derived (see derive)
    bool inverted;                // the bit is 1 when the field is 0
    const char* name;             // the record field's name
    bool (*derive)(const RadioRecord&);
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

// The selcall times, one command each ("LB" + three-digit count), in the
// order programming sends them; the name is the one the values-fit check
// gives. The quiet delay is sent only with auto quiet (else 0).
struct TimerSetting {
    const char* command;
    const char* name;
    int16_t RadioRecord::*field;
};
inline constexpr TimerSetting TIMER_SETTINGS[] = {
    {"LB", "Ext alert duration", &RadioRecord::extAlertDurationSec},
    {"B", "Quiet delay", &RadioRecord::quietDelaySec},
    {"LF", "Defer hold time", &RadioRecord::deferHoldSec},
    {"LG", "Grp disp hld time", &RadioRecord::groupDisplayHoldSec},
    {"LH", "Ext alert delay", &RadioRecord::extAlertDelaySec},
    {"LK", "ANI suppress time", &RadioRecord::aniSuppressSec},
    {"LL", "Alert duration", &RadioRecord::alertDurationSec},
};
// The time a timer command carries for r (before its conversion to a count).
int16_t timer_value_sent(const RadioRecord& r, const TimerSetting& t);

// The selcall codes sent after the fleet prefix, one command each ("LE" +
// the code's text), in the order programming sends them.
struct CodeSetting {
    const char* command;
    const char* name;
    const char* (*field)(const RadioRecord&);
    size_t size;
};
inline constexpr CodeSetting CODE_SETTINGS[] = {
    {"LE", "Emergency code", [](const RadioRecord& r) -> const char* { return r.emergencyCode; },
     sizeof RadioRecord::emergencyCode},
    {"LN", "ANI code", [](const RadioRecord& r) -> const char* { return r.aniCode; }, sizeof RadioRecord::aniCode},
    {"LR", "RXDECODE code", [](const RadioRecord& r) -> const char* { return r.rxdecodeCode; },
     sizeof RadioRecord::rxdecodeCode},
    {"LT", "TXCALL code", [](const RadioRecord& r) -> const char* { return r.txcallCode; },
     sizeof RadioRecord::txcallCode},
    {"LX", "AUXCALL code", [](const RadioRecord& r) -> const char* { return r.auxcallCode; },
     sizeof RadioRecord::auxcallCode},
};
