/*
 * Judges one value of a radio configuration at a time and answers with a verdict: pass, warn or
 * refuse, with a reason, a message where there is one, and a list of signs. The functions keep no
 * state and change nothing they are given; what a rule depends on, such as the model, the channel
 * count, the group type or the fleet prefix, comes in as an argument. Selcall codes share one
 * path: selcall_code_reason finds the first fault, selcall_code_message gives its text,
 * selcall_code_rule makes the verdict, and the rules for the separate code fields decide
 * beforehand whether an empty code is allowed. The *_index lookups return -1 for an unknown entry,
 * which the matching rules turn into a refusal.
 */
#include "config/field_rules.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Takes the reason first, while warn takes the message first; both are strings, so swapped
// arguments compile without complaint. The signs start empty, and rules that need them add their
// own.
RuleVerdict refuse(std::string reason, std::string message = {}) {
    return {RuleOutcome::Refuse, std::move(message), std::move(reason), {}};
}
RuleVerdict warn(std::string message, std::string reason) {
    return {RuleOutcome::Warn, std::move(message), std::move(reason), {}};
}

// x + 0.5 truncated, in 64 bits (callers keep x within a few thousand million).
int64_t nearest_whole(double x) { return static_cast<int64_t>(x + 0.5); }

// The NUL test is needed because strchr also finds the terminator of the set, so a '\0' would
// count as a display character.
bool display_character(char c) { return c != '\0' && std::strchr(DISPLAY_CHARACTERS, c) != nullptr; }

// %g drops trailing zeros, so steps of 5 and 6.25 read "5 or 6.25 kHz".
std::string steps_text(const ModelRow& m) {
    char text[64];
    std::snprintf(text, sizeof text, "%g or %g kHz", m.step1KHz, m.step2KHz);
    return text;
}

}  // namespace

// Relies on a default verdict being a pass; memory_key_number_rule relies on the same when it
// returns an untouched verdict.
RuleVerdict rule_pass() { return {}; }

// 0 passes as a special value outside the range. The lower bound is included and the upper is not:
// 10 passes, 1000 does not.
bool frequency_programmable(double mhz) {
    if (mhz == 0.0) return true;
    return std::isfinite(mhz) && mhz >= 10.0 && mhz < 1000.0;
}

// Compares in whole Hz, because a remainder on the MHz doubles would suffer from their rounding.
// With a 6.25 kHz step, 151.003 MHz becomes 151003000, which leaves 3000 over 6250 and is off that
// step. A multiple of either step is enough.
bool frequency_on_raster(double mhz, const ModelRow& model) {
    // Must come before the conversion: casting a NaN or a value too large for int64_t is
    // undefined.
    if (!std::isfinite(mhz) || mhz < 0.0 || mhz > 1.0e6) return false;
    const int64_t h = nearest_whole(mhz * 1000.0 * 1000.0);
    const int64_t s1 = nearest_whole(model.step1KHz * 1000.0);
    const int64_t s2 = nearest_whole(model.step2KHz * 1000.0);
    // A step that rounds to 0 Hz is skipped, which also avoids a division by zero.
    return (s1 > 0 && h % s1 == 0) || (s2 > 0 && h % s2 == 0);
}

// The order decides which verdict is given: a frequency both off the raster and outside the normal
// band is refused, not merely warned about. Without a model only the programmable range is tested.
// Both band edges themselves pass without a warning.
RuleVerdict channel_frequency_rule(double mhz, const ModelRow* model) {
    if (mhz == 0.0) return rule_pass();
    if (!frequency_programmable(mhz))
        return refuse("cannot be programmed into the radio (0, or 10 to below 1000 MHz)", FREQUENCY_NOT_PROGRAMMABLE);
    if (model == nullptr) return rule_pass();
    if (!frequency_on_raster(mhz, *model)) {
        char message[80];
        std::snprintf(message, sizeof message, "Error, Frequency not divisible by %g or %g kHz.", model->step1KHz,
                      model->step2KHz);
        return refuse("not a multiple of the " + steps_text(*model) + " step", message);
    }
    if (mhz < model->normalMinMHz) return warn("Warning, Frequency below normal band.", "below the normal band");
    if (mhz > model->normalMaxMHz) return warn("Warning, Frequency above normal band.", "above the normal band");
    return rule_pass();
}

// The table is compared in tenths of a hertz, so 88.5 is looked up as 885. Rounding to the nearest
// tenth means 88.54 is looked up as 885 too.
bool ctcss_tone_known(double hz) {
    if (!std::isfinite(hz) || hz < 0.0 || hz > 10000.0) return false;
    const int64_t tenths = nearest_whole(hz * 10.0);
    for (int16_t entry : CtcssToneTable)
        if (entry == tenths) return true;
    return false;
}

RuleVerdict ctcss_tone_rule(double hz) {
    return ctcss_tone_known(hz) ? rule_pass() : refuse("not a tone of the CTCSS tone list");
}

RuleVerdict tx_power_rule(char letter) {
    if (letter == 'H' || letter == 'L' || letter == 'M' || letter == 'X') return rule_pass();
    return refuse("not a power letter H, M, L or X");
}

// The size test guards the read of code[1]. A code of one character fails because its NUL is not a
// display character; anything after the second character is not looked at.
RuleVerdict display_code_rule(const char* code, size_t fieldSize) {
    if (fieldSize < 2 || !display_character(code[0]) || !display_character(code[1]))
        return refuse("not two display characters of 0..9, A, b, c, h, E, _");
    return rule_pass();
}

// Looks only at earlier channels, so of two equal codes the later one gets the warning and channel
// 0 always passes. Two empty codes count as equal. The channel must be a valid slot, since it
// indexes the record directly.
RuleVerdict display_code_duplicate_rule(const RadioRecord& r, int channel) {
    for (int j = 0; j < channel && j < CHANNEL_SLOTS; ++j)
        if (std::strncmp(r.displayCode[j], r.displayCode[channel], sizeof r.displayCode[0]) == 0)
            return warn("Warning, This display code exists already.", "display code used by an earlier channel");
    return rule_pass();
}

RuleVerdict model_name_rule(const char* name) {
    return model_index(name) >= 0 ? rule_pass() : refuse("not a model V410, V460 or V480");
}

// The comparison is exact, so the value must be the same double as in the model's row. A null
// model is refused here, whereas channel_frequency_rule lets it through.
RuleVerdict synth_step_rule(double kHz, const ModelRow* model) {
    if (model != nullptr && (kHz == model->step1KHz || kHz == model->step2KHz)) return rule_pass();
    return refuse(model ? "not a step of the model (" + steps_text(*model) + ")" : "no model chosen");
}

RuleVerdict tx_timer_rule(int seconds) {
    if (seconds < 0 || seconds > 990 || seconds % 10 != 0) return refuse("not 0 to 990 in steps of 10");
    return rule_pass();
}

RuleVerdict channel_count_rule(int n) { return n >= 1 && n <= MAX_CHANNELS ? rule_pass() : refuse("not 1 to 100"); }

// The channel test comes first: 17 groups with one channel gives the voting message, not the one
// for too many groups. No groups at all pass with any channel count.
RuleVerdict group_count_rule(int n, int channels) {
    if (n > 0 && channels < 2)
        return refuse("groups need at least 2 channels", "Error, For voting, radio must have at least 2 channels");
    if (n > MAX_GROUPS) return refuse("not 0 to 16", "Error, Exceed maximum number of active group.");
    if (n < 0) return refuse("not 0 to 16");
    return rule_pass();
}

RuleVerdict control_head_rule(const char* name) {
    return control_head_index(name) >= 0 ? rule_pass() : refuse("not a control head STANDARD, ENHANCED or KEYPAD");
}

RuleVerdict yes_no_rule(int v) { return v == 0 || v == 1 ? rule_pass() : refuse("not yes or no"); }

// Without the NUL test, strchr would match the terminator and accept an empty type.
RuleVerdict group_type_rule(char type) {
    if (type != '\0' && std::strchr("ABSP", type) != nullptr) return rule_pass();
    return refuse("not a group type A, B, S or P");
}

// 0 passes whatever the channel count is; with no channels it is the only value that does.
RuleVerdict group_member_rule(int channel, int channels) {
    if (channel == 0 || (channel >= 1 && channel <= channels)) return rule_pass();
    return refuse("not a channel in use");
}

// Only type A has a choice; for other types the field must hold exactly 50. For type A, 0 is
// allowed but 10 is not, as the range proper starts at 20.
RuleVerdict group_lid_rule(char type, int ms) {
    if (type != 'A') return ms == 50 ? rule_pass() : refuse("only 50 for a group of this type");
    if (ms == 0 || (ms >= 20 && ms <= 990 && ms % 10 == 0)) return rule_pass();
    return refuse("not 0 or 20 to 990 in steps of 10");
}

RuleVerdict group_hld_rule(int seconds) { return seconds >= 0 && seconds <= 25 ? rule_pass() : refuse("not 0 to 25"); }

RuleVerdict group_vote_rule(char type, int vote) {
    if (type == 'A' || type == 'B') return vote == 1 || vote == 2 ? rule_pass() : refuse("not 1 or 2");
    return vote == 1 ? rule_pass() : refuse("only 1 for a group of this type");
}

// For types other than P the value must stay 1, even when there are no channels. For P the message
// names the current upper limit, such as "1..12" with 12 channels.
RuleVerdict group_priority_rule(char type, int channel, int channels) {
    if (type != 'P') return channel == 1 ? rule_pass() : refuse("only 1 for a group of this type");
    if (channel >= 1 && channel <= channels) return rule_pass();
    char message[48];
    std::snprintf(message, sizeof message, "Error, Valid channels are 1..%d", channels);
    return refuse("not a channel in use", message);
}

RuleVerdict group_pol_rule(char type, int seconds) {
    if (type != 'B') return seconds == 60 ? rule_pass() : refuse("only 60 for a group of this type");
    if (seconds >= 10 && seconds <= 990 && seconds % 10 == 0) return rule_pass();
    return refuse("not 10 to 990 in steps of 10");
}

RuleVerdict memory_key_type_rule(char type) {
    if (type == '\0' || type == 'C' || type == 'G' || type == 'S') return rule_pass();
    return refuse("not a key type C, G or S");
}

RuleVerdict quiet_delay_rule(int seconds) {
    return seconds >= 2 && seconds <= 650 ? rule_pass() : refuse("not 2 to 650");
}

// Returns the first fault from left to right, after the length. Five characters are tones and an
// optional sixth is the status. A null pointer counts as an empty code and so as too short.
int selcall_code_reason(const char* code) {
    if (code == nullptr) code = "";
    const size_t length = std::strlen(code);
    if (length < 5) return SELCALL_CODE_TOO_SHORT;
    if (length > 6) return SELCALL_CODE_TOO_LONG;
    auto in = [](const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; };
    bool previousWasG = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = code[i];
        // The status position is tested only against its own set, so the rule about G does not
        // reach it: in 12GGG5 the 5 may follow a G.
        if (i == 5) {
            if (!in(SELCALL_STATUS, c)) return SELCALL_CODE_BAD_STATUS;
        } else if (i == 0 && !(c >= '0' && c <= '9')) {
            return SELCALL_CODE_BAD_FIRST;
        } else if (!in(SELCALL_TONES, c)) {
            return SELCALL_CODE_BAD_TONE;
        } else if (previousWasG && c != 'G') {
            // Once a G appears, the remaining tones must be G as well: 12GGG passes, 12G34 stops
            // at the 3. The tone set is tested first, so an unknown character after a G is
            // reported as a bad tone.
            return SELCALL_CODE_G_NOT_LAST;
        }
        previousWasG = (c == 'G');
    }
    return SELCALL_CODE_OK;
}

// Returns null for a wrong length as well as for a good code, so callers must test the result
// before making a string of it.
const char* selcall_code_message(int reason) {
    switch (reason) {
    case SELCALL_CODE_BAD_STATUS: return "Error, Illegal status code entered";
    case SELCALL_CODE_BAD_FIRST: return "Error, First digit must be in range of 0..9";
    case SELCALL_CODE_BAD_TONE: return "Error, Illegal selcall code used";
    case SELCALL_CODE_G_NOT_LAST: return "Error, 'G' must be used after the first 'G' code ";
    default: return nullptr;
    }
}

RuleVerdict selcall_code_rule(const char* code) {
    const int reason = selcall_code_reason(code);
    if (reason == SELCALL_CODE_OK) return rule_pass();
    const char* message = selcall_code_message(reason);
    const char* why = reason == SELCALL_CODE_TOO_SHORT    ? "fewer than 5 tones"
                      : reason == SELCALL_CODE_TOO_LONG   ? "more than 5 tones and a status digit"
                      : reason == SELCALL_CODE_BAD_STATUS ? "not a status digit 0..9, S, P or E"
                      : reason == SELCALL_CODE_BAD_FIRST  ? "the first tone is not a digit 0..9"
                      : reason == SELCALL_CODE_BAD_TONE   ? "not tones of 0..9 and G"
                                                          : "a tone other than G after a G";
    RuleVerdict v = refuse(why, message ? message : "");
    if (message) v.signs.push_back(message);  // a wrong length has no sign of its own
    return v;
}

// An empty prefix passes. The pointer must not be null, unlike the one given to
// selcall_code_reason.
RuleVerdict fleet_prefix_rule(const char* prefix) {
    for (const char* p = prefix; *p; ++p)
        if (std::strchr(FLEET_PREFIX_CHARACTERS, *p) == nullptr) return refuse("not digits or X");
    return rule_pass();
}

RuleVerdict rxdecode_code_rule(const char* code) { return selcall_code_rule(code); }

// The whole "or" is the condition of the choice: an empty code passes only while aniEnabled is 0,
// and a code that is present is checked even then.
RuleVerdict ani_code_rule(const char* code, int aniEnabled) {
    return aniEnabled != 0 || code[0] != '\0' ? selcall_code_rule(code) : rule_pass();
}

RuleVerdict txcall_code_rule(const char* code, int sendKeyEnabled) {
    return sendKeyEnabled != 0 || code[0] != '\0' ? selcall_code_rule(code) : rule_pass();
}

// A missing code gets its own reason here instead of "fewer than 5 tones".
RuleVerdict emergency_code_rule(const char* code, int emergencyNotPriority) {
    if (code[0] != '\0') return selcall_code_rule(code);
    if (emergencyNotPriority == 0) return rule_pass();
    return refuse("an emergency code is needed");
}

RuleVerdict auxcall_code_rule(const char* code) { return code[0] != '\0' ? selcall_code_rule(code) : rule_pass(); }

// BEEP anywhere in the text passes it as a whole, with no check of the other characters.
RuleVerdict auto_ack_code_rule(const char* code) {
    if (code[0] == '\0' || std::strstr(code, "BEEP") != nullptr) return rule_pass();
    return selcall_code_rule(code);
}

// Takes the verdict already reached for the same code. The empty test is separate because several
// rules pass an empty code, which must still give 0.
int16_t selcall_code_flag(const char* code, const RuleVerdict& verdict) {
    return code[0] != '\0' && !verdict.refused() ? 1 : 0;
}

int tone_set_index(const char* name) {
    for (int i = 0; i < TONE_SET_COUNT; ++i)
        if (std::strcmp(name, ToneSetTable[i]) == 0) return i;
    return -1;
}

int tone_period_index(int ms) {
    for (int i = 0; i < TONE_PERIOD_COUNT; ++i)
        if (TonePeriodTable[i] == ms) return i;
    return -1;
}

int group_format_index(const char* name) {
    for (int i = 0; i < GROUP_FORMAT_COUNT; ++i)
        if (std::strcmp(name, GroupFormatTable[i]) == 0) return i;
    return -1;
}

RuleVerdict tone_set_rule(const char* name) {
    return tone_set_index(name) >= 0 ? rule_pass()
                                     : refuse("not a tone set EEA, ZVEI-I, ZVEI-II, PZVEI, CCIR, NATEL, EIA or DZVEI");
}

RuleVerdict tone_period_rule(int ms) {
    if (tone_period_index(ms) >= 0) return rule_pass();
    std::string values;
    // Joins the table's values with commas and puts "or" before the last, so three values read "a,
    // b or c".
    for (int i = 0; i < TONE_PERIOD_COUNT; ++i)
        values += (i == 0 ? "" : i + 1 == TONE_PERIOD_COUNT ? " or " : ", ") + std::to_string(TonePeriodTable[i]);
    return refuse("not a tone period of " + values + " ms");
}

RuleVerdict group_format_rule(const char* name) {
    return group_format_index(name) >= 0 ? rule_pass() : refuse("not a group format SIGTEC or INTERNAT");
}

// Only the first character decides. The empty text is tested first, since strchr would otherwise
// find the terminator.
RuleVerdict lead_in_tone_rule(const char* tone) {
    if (tone[0] == '\0' || std::strchr("0123456789ABCDEFX", tone[0]) != nullptr) return rule_pass();
    return refuse("not a tone 0..9, A..F or X for none");
}

RuleVerdict lead_in_delay_rule(int ms) {
    return ms >= 0 && ms <= 2540 && ms % 20 == 0 ? rule_pass() : refuse("not 0 to 2540 in steps of 20");
}

RuleVerdict max_status_digit_rule(int digit) { return digit >= 1 && digit <= 9 ? rule_pass() : refuse("not 1 to 9"); }

RuleVerdict selcall_time_rule(int seconds) {
    return seconds >= 0 && seconds <= 650 ? rule_pass() : refuse("not 0 to 650");
}

// Checks the letters only, not their order or repetition; an empty text passes, and
// ani_enabled_by_position turns it into 0.
RuleVerdict ani_position_rule(const char* position) {
    for (const char* p = position; *p; ++p)
        if (std::strchr("LTR", *p) == nullptr) return refuse("not positions L, T or R");
    return rule_pass();
}

int16_t ani_enabled_by_position(const char* position) { return position[0] != '\0' ? 1 : 0; }

// Collects one sign for each failed test, so a number can carry several while the verdict has a
// single reason. An empty sign stands for a failure without message text.
RuleVerdict memory_key_number_rule(char type, const char* number, int channels, int groups, const char* fleetPrefix) {
    const size_t length = std::strlen(number);
    switch (type) {
    case '\0': {
        if (length == 0) return rule_pass();
        RuleVerdict v = refuse("a key without a type stores nothing");
        v.signs.emplace_back();
        return v;
    }
    case 'C':
    case 'G': {
        // Too long and out of range are two tests, and each beeps. The value
        // is read up to the first non-digit (an empty text reads as 0); a
        // number with anything but digits in it counts as out of range.
        const long limit = type == 'G' ? groups : channels;
        long value = 0;
        size_t i = 0;
        // Value stops growing once it is above 9999, so a long run of digits cannot overflow,
        // while i still advances to find the first non-digit.
        for (; i < length && number[i] >= '0' && number[i] <= '9'; ++i)
            if (value <= 9999) value = value * 10 + (number[i] - '0');
        RuleVerdict v = refuse(type == 'G' ? "not a group in use" : "not a channel in use");
        // With 100 channels, 1234 fails both tests and gets two signs, 0005 only the length one,
        // and 12a only the range one. 007 passes as 7, and an empty number fails as 0.
        if (length > 3) v.signs.emplace_back();
        if (i != length || value < 1 || value > limit) v.signs.emplace_back();
        return v.signs.empty() ? rule_pass() : v;
    }
    case 'S': {
        RuleVerdict v;
        const size_t prefix = std::strlen(fleetPrefix);
        // An empty prefix compares zero characters and so matches any number.
        if (std::strncmp(number, fleetPrefix, prefix) != 0) {
            char message[80];
            std::snprintf(message, sizeof message, "Error, first %d digits must agree with fleet prefix code, %s",
                          static_cast<int>(prefix), fleetPrefix);
            v = refuse("does not begin with the fleet prefix", message);
            v.signs.push_back(message);
        }
        // The code is checked even when the prefix is wrong. If both fail, the prefix's reason and
        // message stay and the code's signs follow its own: prefix 123 with number 12G34 gives two
        // signs. A code of wrong length adds none.
        const RuleVerdict code = selcall_code_rule(number);
        if (!code.refused()) return v;
        if (!v.refused()) return code;
        v.signs.insert(v.signs.end(), code.signs.begin(), code.signs.end());
        return v;
    }
    // An unknown type passes here because memory_key_type_rule is the one that refuses it.
    default: return rule_pass();
    }
}
