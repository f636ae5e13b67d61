// The value encodings of the programming commands, and the test that every
// value of the working configuration fits the command field it is sent in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/record.h"
#include "platform/notify.h"

// Read-back times may differ from the times sent by this much (the radio
// keeps them in steps of 2.56 s).
constexpr int TIME_TOLERANCE = 5;

// The longest time the radio's counts hold, in seconds (count 254).
constexpr int16_t MAX_TIMER_SEC = 650;

// The radio's count for a time value: 0 for 0, else v / 2.56 + 1.0
// truncated, modulo 255 (20 gives 8, 300 gives 118).
int16_t to_timer_count(int16_t value);

// The fixed-point text of value with `digits` integer digits (always 3) and
// `decimals` decimals: 0 gives "000." and zeros; 10 <= value < 1000 gives the
// nearest value with `decimals` decimals, zero-padded to the field
// (67.0 -> "067.0", 148.0125 -> "148.01250"). false, and out empty, for a
// value the field cannot hold: below 10 (except 0), negative, not finite, or
// one whose nearest text is 1000 or more. out must have room for
// digits + 1 + decimals + 1 characters.
bool fixed_number_text(int digits, int decimals, double value, char* out, size_t size);

// true when every value that programming sends fits its command field and
// every yes/no field holds 0 or 1; else false with *what (if given) naming
// the channel, group, memory key or field at fault. Changes nothing and
// sends nothing; a program run runs it before its first command.
bool program_values_fit(const RadioRecord& data, std::string* what);
// The same, telling the user: 0 after the error notice "Error, <what>
// cannot be programmed into the radio.".
int program_values_fit(const RadioRecord& data, Notifier& notifier);
