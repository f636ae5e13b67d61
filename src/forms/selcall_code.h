// The rule every selcall code of the configuration must meet: five tones,
// the first a digit 0..9, the others from "0123456789G" where once a "G"
// has appeared every later tone is a "G", then an optional status digit
// from "0123456789SPE".
#pragma once

#include "config/field_rules.h"

// Test a selcall code text. Returns SELCALL_CODE_OK or a negative reason.
// For the reasons -3 to -6 it beeps and shows the reason's message with a
// key wait; a wrong length is returned silently (the caller's beep is the
// only sign). A null text counts as empty.
int selcall_code_test(const char* code);
