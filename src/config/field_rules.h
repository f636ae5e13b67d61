// The rules that the editing forms apply to a single field, as pure functions
// on values. The forms call them when the cursor leaves a field; the field
// catalogue and the importers call the same functions, so a value that a
// form would refuse is refused everywhere.
#pragma once

#include <string>
#include <vector>

#include "config/record.h"

enum class RuleOutcome { Pass, Warn, Refuse };

struct RuleVerdict {
    RuleOutcome outcome = RuleOutcome::Pass;
    std::string message;  // the form's own text ("Error, ..." / "Warning, ..."); empty: beep only
    std::string reason;   // the rule in a few plain words, for messages outside the forms
    // For the rules whose form signals each failed test on its own (selcall
    // codes, memory key numbers): the tests' signs in order, each one beep
    // followed by its message when it has one. A refusal with no signs is a
    // silent one (a selcall code of the wrong length); the form's own
    // rejection comes after them. The other rules leave this empty, and
    // their form signals a refusal or warning once, with `message`.
    std::vector<std::string> signs;
    bool refused() const { return outcome == RuleOutcome::Refuse; }
};

RuleVerdict rule_pass();

// ---------------------------------------------------------------- channels
// Can a frequency in MHz be carried by the radio's commands at all? They hold
// three integer digits: 0 (not set) or 10 up to but not including 1000.
bool frequency_programmable(double mhz);
constexpr const char* FREQUENCY_NOT_PROGRAMMABLE = "Error, Frequency cannot be programmed into the radio.";

// Is the frequency a whole multiple (in whole hertz) of either of the model's steps?
bool frequency_on_raster(double mhz, const ModelRow& model);

// A channel's Rx or Tx frequency: 0 passes; otherwise it must be programmable,
// on the model's raster, and draws a warning outside the normal band. With no
// model only the programmable limit is tested.
RuleVerdict channel_frequency_rule(double mhz, const ModelRow* model);

// A CTCSS tone in Hz: one of the tone table's entries (0 = none).
RuleVerdict ctcss_tone_rule(double hz);
bool ctcss_tone_known(double hz);

// A transmit power letter: H, M, L or X.
RuleVerdict tx_power_rule(char letter);

// A display code (channel or group): two characters of "0123456789AbchE_".
constexpr const char* DISPLAY_CHARACTERS = "0123456789AbchE_";
RuleVerdict display_code_rule(const char* code, size_t fieldSize);
// The warning a channel's display code draws when an earlier channel has it.
RuleVerdict display_code_duplicate_rule(const RadioRecord& r, int channel /* from 0 */);

// ---------------------------------------------------------------- radio
RuleVerdict model_name_rule(const char* name);
RuleVerdict synth_step_rule(double kHz, const ModelRow* model);
RuleVerdict tx_timer_rule(int seconds);             // 0..990 in steps of 10
RuleVerdict channel_count_rule(int n);              // 1..100
RuleVerdict group_count_rule(int n, int channels);  // 0..16; voting needs 2 channels
RuleVerdict control_head_rule(const char* name);
RuleVerdict yes_no_rule(int v);  // 0 or 1

// ---------------------------------------------------------------- groups
RuleVerdict group_type_rule(char type);                    // A, B, S or P
RuleVerdict group_member_rule(int channel, int channels);  // 0 (empty) or 1..channels
RuleVerdict group_lid_rule(char type, int ms);             // type A: 0 or 20..990 step 10
RuleVerdict group_hld_rule(int seconds);
RuleVerdict group_vote_rule(char type, int vote);                       // A, B: 1 or 2; others 1
RuleVerdict group_priority_rule(char type, int channel, int channels);  // P: 1..channels; others 1            // 0..25
RuleVerdict group_pol_rule(char type, int seconds);                     // type B: 10..990 step 10

// ---------------------------------------------------------------- selcall
// Results of a selcall code test.
enum : int {
    SELCALL_CODE_OK = 1,
    SELCALL_CODE_TOO_LONG = -1,    // more than 6 characters (no message)
    SELCALL_CODE_TOO_SHORT = -2,   // fewer than 5 characters (no message)
    SELCALL_CODE_BAD_STATUS = -3,  // "Error, Illegal status code entered"
    SELCALL_CODE_BAD_TONE = -4,    // "Error, Illegal selcall code used"
    SELCALL_CODE_BAD_FIRST = -5,   // "Error, First digit must be in range of 0..9"
    SELCALL_CODE_G_NOT_LAST = -6,  // "Error, 'G' must be used after the first 'G' code "
};
// The characters of a selcall code: its tones, and its status digit; those
// of a fleet prefix.
inline constexpr char SELCALL_TONES[] = "0123456789G";
inline constexpr char SELCALL_STATUS[] = "0123456789SPE";
inline constexpr char FLEET_PREFIX_CHARACTERS[] = "0123456789X";
// Five tones, the first a digit 0..9, the others from SELCALL_TONES where
// once a "G" has appeared every later tone is a "G", then an optional status
// digit from SELCALL_STATUS. SELCALL_CODE_OK or a negative reason.
int selcall_code_reason(const char* code);
const char* selcall_code_message(int reason);  // the form's message, nullptr for none
RuleVerdict selcall_code_rule(const char* code);
RuleVerdict fleet_prefix_rule(const char* prefix);  // digits and X; empty passes

// The identity codes, each on the values its test reads. Their signs are the
// code test's.
RuleVerdict rxdecode_code_rule(const char* code);  // a selcall code, so never empty
// Tested only while ANI is enabled or a code is given.
RuleVerdict ani_code_rule(const char* code, int aniEnabled);
// Tested only while the [SEND] key is enabled or a code is given.
RuleVerdict txcall_code_rule(const char* code, int sendKeyEnabled);
// A code given must pass the code test. An empty one is refused, without a
// sign, in emergency mode (emergencyNotPriority not 0); in priority mode it
// passes, and the identity form stores PRIORITY_CODE_DEFAULT in its place.
constexpr const char* PRIORITY_CODE_DEFAULT = "10000";
RuleVerdict emergency_code_rule(const char* code, int emergencyNotPriority);
RuleVerdict auxcall_code_rule(const char* code);   // empty, or a selcall code
RuleVerdict auto_ack_code_rule(const char* code);  // empty, one holding "BEEP", or a selcall code
// The flag that follows an AUXCALL or AUTO ACK code when the form leaves it:
// set when a code is given and passes its rule.
int16_t selcall_code_flag(const char* code, const RuleVerdict& verdict);

// ---------------------------------------------------------------- selcall parameters
// The index of a list's entry whose name or value is given exactly (a name
// with its leading blanks), -1 for none. The parameters form sets the
// record's index from it as it accepts the field.
int tone_set_index(const char* name);
int tone_period_index(int ms);
int group_format_index(const char* name);
RuleVerdict tone_set_rule(const char* name);      // a name of the tone set list
RuleVerdict tone_period_rule(int ms);             // a value of the tone period list
RuleVerdict group_format_rule(const char* name);  // "  SIGTEC" or "INTERNAT"
RuleVerdict lead_in_tone_rule(const char* tone);  // first character 0..9, A..F or X; empty passes
RuleVerdict lead_in_delay_rule(int ms);           // 0..2540 in steps of 20
RuleVerdict max_status_digit_rule(int digit);     // 1..9
// The alert, ext alert, ANI suppress, defer hold and group display hold
// times: 0..650 seconds.
RuleVerdict selcall_time_rule(int seconds);
RuleVerdict ani_position_rule(const char* position);  // letters L, T and R only; empty passes
// The ANI flag that the parameters form sets as it leaves the ANI position:
// on when a position is given.
int16_t ani_enabled_by_position(const char* position);

// ---------------------------------------------------------------- memory keys, options
RuleVerdict memory_key_type_rule(char type);  // none, C, G or S
RuleVerdict quiet_delay_rule(int seconds);    // 2..650
// What a memory key stores, by its type: nothing for no type; for C and G a
// channel or group number in use (at most three digits); for S a selcall code
// that begins with the fleet prefix. Its signs are the form's: a number both
// too long and out of range beeps twice, a code against the prefix shows the
// prefix's message and then the code test's. A type other than these stores
// anything (the type's own rule refuses it).
RuleVerdict memory_key_number_rule(char type, const char* number, int channels, int groups, const char* fleetPrefix);
