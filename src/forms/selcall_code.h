// The rule every selcall code of the configuration must meet: five tones,
// the first a digit 0..9, the others from "0123456789G" where once a "G"
// has appeared every later tone is a "G", then an optional status digit
// from "0123456789SPE".
#pragma once

// Results of selcall_code_test.
enum : int {
    SELCALL_CODE_OK = 1,
    SELCALL_CODE_TOO_LONG = -1,      // more than 6 characters (no message)
    SELCALL_CODE_TOO_SHORT = -2,     // fewer than 5 characters (no message)
    SELCALL_CODE_BAD_STATUS = -3,    // "Error, Illegal status code entered"
    SELCALL_CODE_BAD_TONE = -4,      // "Error, Illegal selcall code used"
    SELCALL_CODE_BAD_FIRST = -5,     // "Error, First digit must be in range of 0..9"
    SELCALL_CODE_G_NOT_LAST = -6,    // "Error, 'G' must be used after the first 'G' code "
};

// Test a selcall code text. Returns SELCALL_CODE_OK or a negative reason.
// For the reasons -3 to -6 it beeps and shows the reason's message with a
// key wait; a wrong length is returned silently (the caller's beep is the
// only sign). A null text counts as empty.
int selcall_code_test(const char* code);
