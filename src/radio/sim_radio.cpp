/*
 * Plays the radio's end of a serial command protocol. Bytes enter through SimRadio::receive, which
 * collects them up to a CR and hands the finished command through answer and execute to interpret,
 * where the first letter picks a handler. The handlers test the text against character patterns,
 * many of them built from the shared layout templates, and then read or write an entry of
 * SimMemory. load_record comes in by another way: it turns a record into commands and runs them
 * through the same interpret on a copy of the memory. Login state, the half-received command and
 * the answer counter live on between bytes until power_cycle resets them.
 */
#include "radio/serial_device.h"
#include "radio/sim_radio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "config/catalogue.h"
#include "config/record.h"
#include "radio/program.h"
#include "radio/protocol.h"

namespace {

constexpr size_t MAX_COMMAND = 128;  // longer commands are refused whole
constexpr size_t MAX_CODE = 7;       // the longest code text the radio stores
// Enforced by load_file; set itself takes a value of any length.
constexpr size_t MAX_MEMORY_VALUE = 80;
// Tested after each chunk is appended, so a read stops at most one chunk beyond this size.
constexpr size_t MAX_MEMORY_FILE = 1 << 20;

// Values of these keys are TIMER_DIGITS digits, 0 to 255.
const char* const L_COUNT_KEYS[] = {"LB", "LF", "LG", "LH", "LK", "LL"};
// The keys whose value may be empty. selcall_command needs this list to tell a query from the
// storing of an empty code.
const char* const L_TEXT_KEYS[] = {"LA", "LE", "LN", "LR", "LT", "LX"};

std::string two_digits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// Pads but does not cut: 1000 would give four characters, so identity_command limits its number to
// 999 first.
std::string three_digits(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Pattern letters: '9' any digit, '3' 0..3, '5' 0..5, '1' 0 or 1,
// 'A' a radio alphabet character ("0".."?"), 'X' one of those or "X";
// every other pattern character stands for itself.
bool matches(const std::string& s, size_t from, const char* pattern) {
    // The pattern has to cover everything from `from` to the end, so trailing characters fail the
    // match. For "C07" from position 1 the pattern "99" fits, as 3 - 1 = 2. Testing s.size() <
    // from first keeps the unsigned subtraction from wrapping.
    size_t n = std::strlen(pattern);
    if (s.size() < from || s.size() - from != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[from + i];
        switch (pattern[i]) {
        case '9':
            if (!is_digit(c)) return false;
            break;
        case '3':
            if (c < '0' || c > '3') return false;
            break;
        case '5':
            if (c < '0' || c > '5') return false;
            break;
        case '1':
            if (c != '0' && c != '1') return false;
            break;
        case 'A':
            if (c < 0x30 || c > 0x3F) return false;
            break;
        case 'X':
            if ((c < 0x30 || c > 0x3F) && c != 'X') return false;
            break;
        default:
            if (c != pattern[i]) return false;
            break;
        }
    }
    return true;
}

// The pattern of a command layout from position `from` to its CR: the
// template's own characters, each field filled with its pattern letter.
std::string pattern_of(const char* text, int from, std::initializer_list<std::pair<WireField, char>> fields) {
    // Works on the whole template, because field positions count from the start of the command;
    // the part before `from` is cut off last. Cutting earlier would shift the fields.
    std::string p(text);
    if (!p.empty() && p.back() == '\r') p.pop_back();
    for (const auto& [f, letter] : fields) {
        for (int i = 0; i < f.width; i++) {
            char& c = p[static_cast<size_t>(f.at + i)];
            if (c != '.') c = letter;  // a fixed-point text keeps its point
        }
    }
    return p.substr(static_cast<size_t>(from));
}

const std::string& channel_pattern() {
    // Built on the first call and kept, so the reference stays valid. The text starts at the
    // number field, and channel_entry_command matches it from position 1, so the two must agree.
    static const std::string p = pattern_of(CHANNEL.text, CHANNEL.number.at,
                                            {{CHANNEL.number, '9'},
                                             {CHANNEL.txFreq, '9'},
                                             {CHANNEL.rxFreq, '9'},
                                             {CHANNEL.ctcssTx, '9'},
                                             {CHANNEL.ctcssRx, '9'},
                                             {CHANNEL.power, '3'},
                                             {CHANNEL.display, 'A'}});
    return p;
}

const std::string& group_settings_pattern() {
    const GroupSettingsLayout& L = GROUP_SETTINGS;
    // The '5' limits the type to 0..5 here; the group number is bounded separately in
    // group_command.
    static const std::string p = pattern_of(L.text, L.number.at,
                                            {{L.number, '9'},
                                             {L.type, '5'},
                                             {L.display, 'A'},
                                             {L.prio.place, '9'},
                                             {L.numbers[0].place, '9'},
                                             {L.numbers[1].place, '9'},
                                             {L.numbers[2].place, '9'},
                                             {L.numbers[3].place, '9'}});
    return p;
}

const std::string& tone_settings_pattern() {
    const ToneSettingsLayout& L = TONE_SETTINGS;
    // Starts at replyOffset and is matched against the value after "LI", so both must begin at the
    // same character. The letters allow more than the radio takes: selcall_command narrows the
    // first two fields further.
    static const std::string p = pattern_of(
        L.text, L.replyOffset,
        {{L.toneSet, '9'}, {L.tonePeriod, '9'}, {L.groupFormat, '1'}, {L.leadInTone, 'X'}, {L.leadInDelay, '9'}});
    return p;
}

const std::string& group_count_pattern() {
    static const std::string p =
        pattern_of(GROUP_COUNT.text, GROUP_COUNT.count.at, {{GROUP_COUNT.count, '9'}, {GROUP_COUNT.access, '1'}});
    return p;
}

// A memory key with a slot: key, protection, kind and number.
const std::string& memory_key_pattern() {
    const MemoryKeyLayout& L = MEMORY_KEY;
    // A '9' lets any key digit through; memory_key_command compares it with MEMORY_KEY_SLOTS
    // beforehand.
    static const std::string p =
        pattern_of(L.text, L.key.at, {{L.key, '9'}, {L.protect, '1'}, {L.kind, '1'}, {L.number, '9'}});
    return p;
}

const std::string& option_byte_pattern() {
    // The '3' bounds the byte number to 0..3. A digit pattern cannot express the limit of 255 on
    // the value, so the handler tests that itself.
    static const std::string p =
        pattern_of(OPTION_BYTE.text, OPTION_BYTE.byte.at, {{OPTION_BYTE.byte, '3'}, {OPTION_BYTE.value, '9'}});
    return p;
}

// The pattern of a one-number command's value alone.
std::string value_pattern(const NumberCommandLayout& L, char letter = '9') {
    return pattern_of(L.text, L.value.at, {{L.value, letter}});
}

const std::string& timer_pattern() {
    // Parentheses choose the count-and-character constructor; braces would be read as a list of
    // characters.
    static const std::string p(TIMER_DIGITS, '9');
    return p;
}

// A template from position `from` to its CR.
std::string template_from(const char* text, int from) {
    std::string t(text + from);
    if (!t.empty() && t.back() == '\r') t.pop_back();
    return t;
}

// A value the radio keeps for a command: its template from `from` with
// each field's number written in (field positions as in the command).
std::string kept_value(const char* text, int from, std::initializer_list<std::pair<WireField, long>> fields) {
    // Fields are written into a full copy of the command, since their positions count from its
    // start, and the front is dropped afterwards.
    std::string t(text);
    for (const auto& [f, v] : fields) put_wire_digits(t.data() + f.at, f.width, v);
    return template_from(t.c_str(), from);
}

// What the radio keeps of a group command: its number, then all after the
// pass digit (the reply holds the command's character at p at p - replyOffset).
std::string group_kept(const std::string& cmd) {
    // With the number at position 1 and two digits wide, rest is 5: "G03,1,02,05,07" is kept as
    // "03" plus ",02,05,07", which is "03,02,05,07".
    const WireField f = GROUP_SETTINGS.number;
    const size_t rest = static_cast<size_t>(f.at + f.width + 2);  // after ",<pass>"
    return cmd.substr(static_cast<size_t>(f.at), static_cast<size_t>(f.width)) + cmd.substr(rest);
}
static_assert(GROUP_SETTINGS.replyOffset == GROUP_SETTINGS.number.at + 2 &&
                  GROUP_MEMBERS.replyOffset == GROUP_SETTINGS.replyOffset &&
                  GROUP_MEMBERS.number.at == GROUP_SETTINGS.number.at,
              "a group reply is the number and what follows the pass");

// Does no checking: the caller must have matched these positions as digits and know that they lie
// inside the string.
int number_at(const std::string& s, size_t pos, size_t len) {
    int v = 0;
    for (size_t i = 0; i < len; ++i) v = v * 10 + (s[pos + i] - '0');
    return v;
}

// A code text the radio can store: printable, no separator, no "*".
bool code_text(const std::string& s, size_t minLen, size_t maxLen) {
    // The lower bound 0x21 also refuses the space. Bytes from 0x80 up fail one of the two range
    // tests whether char is signed or not.
    if (s.size() < minLen || s.size() > maxLen) return false;
    for (char c : s) {
        if (c < 0x21 || c > 0x7E || c == ',' || c == '*') return false;
    }
    return true;
}

bool starts_with_any(const std::string& s, const std::vector<std::string>& prefixes) {
    for (const auto& p : prefixes) {
        // An empty prefix is skipped, as it would otherwise match every command. compare clamps to
        // the length of s, so a command shorter than the prefix does not match.
        if (!p.empty() && s.compare(0, p.size(), p) == 0) return true;
    }
    return false;
}

bool in_list(const std::string& key, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (key == list[i]) return true;
    }
    return false;
}

// Refused becomes "*ERR" on the line, Answered is a query, and Programmed means that a value was
// stored, even if it equals the old one. execute and load_record depend on the difference between
// the last two.
enum class Outcome { Refused, Answered, Programmed };

// "I": the identity, or the synthesiser step.
Outcome identity_command(SimMemory& m, const SimConfig& c, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    if (n == 1) {
        // Drops the first character of the model. With the default properties and factory memory
        // the reply is "460,0,100".
        std::string digits = c.model.size() > 1 ? c.model.substr(1) : std::string();
        // Held to 0..999 so that the last field stays three digits wide.
        int cap = c.capacity < 0 ? 0 : (c.capacity > 999 ? 999 : c.capacity);
        *reply = digits + "," + m.get("I") + "," + three_digits(cap);
        return Outcome::Answered;
    }
    if (matches(cmd, 1, "1")) {
        m.set("I", cmd.substr(1));
        return Outcome::Programmed;
    }
    return Outcome::Refused;
}

// "N", "T" and "S": the channel count, the Tx timer and the S flag.
Outcome number_command(SimMemory& m, int limit, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    const char k = cmd[0];
    std::string key(1, k);
    if (n == 1) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    if (k == 'S') {
        if (!matches(cmd, 1, "1")) return Outcome::Refused;
    } else {
        if (!matches(cmd, 1, "999")) return Outcome::Refused;
        int v = number_at(cmd, 1, 3);
        // A count, so it runs from 1 to the limit inclusive, unlike the channel numbers in
        // channel_entry_command, which start at 0.
        if (k == 'N' && (v < 1 || v > limit)) return Outcome::Refused;
        // Steps of ten up to 990: "T060" is stored, "T065" is refused.
        if (k == 'T' && (v > 990 || v % 10 != 0)) return Outcome::Refused;
    }
    m.set(key, cmd.substr(1));
    return Outcome::Programmed;
}

// "C": a channel.
Outcome channel_entry_command(SimMemory& m, int limit, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    // The head is checked alone first, because the query and the programming command share it. The
    // length test must come before the match on the cut-out head.
    if (n < 3 || !matches(cmd.substr(0, 3), 1, "99")) return Outcome::Refused;
    // Channels count from 0, so a limit of 16 accepts C00 to C15.
    if (number_at(cmd, 1, 2) >= limit) return Outcome::Refused;
    std::string key = cmd.substr(0, 3);
    if (n == 3) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    if (!matches(cmd, 1, channel_pattern().c_str())) return Outcome::Refused;
    // Only the letter is dropped: the stored text begins with the channel number, and the query
    // "C07" therefore answers with "07" first.
    m.set(key, cmd.substr(1));
    return Outcome::Programmed;
}

// "F": the group count and channel access.
Outcome group_count_command(SimMemory& m, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    if (n == 1) {
        *reply = m.get("F");
        return Outcome::Answered;
    }
    const GroupCountLayout& L = GROUP_COUNT;
    // The pattern must match before number_at reads the digits; the order of the two tests
    // matters.
    if (!matches(cmd, 1, group_count_pattern().c_str()) ||
        number_at(cmd, static_cast<size_t>(L.count.at), static_cast<size_t>(L.count.width)) > MAX_GROUPS)
        return Outcome::Refused;
    m.set("F", cmd.substr(static_cast<size_t>(L.replyOffset)));
    return Outcome::Programmed;
}

// "G": a group's settings or members.
Outcome group_command(SimMemory& m, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    // The pattern letter '1' stands for 0 or 1, so this accepts "G03,0" (settings) as well as
    // "G03,1" (members). These five characters are also the memory key.
    if (n < 5 || !matches(cmd.substr(0, 5), 1, "99,1")) return Outcome::Refused;
    if (number_at(cmd, 1, 2) >= 16) return Outcome::Refused;
    std::string key = cmd.substr(0, 5);
    if (n == 5) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    if (cmd[4] == '0') {
        if (!matches(cmd, 1, group_settings_pattern().c_str())) return Outcome::Refused;
    } else {
        if (n < 8 || !matches(cmd.substr(0, 8), 1, "99,1,99")) return Outcome::Refused;
        // The count at positions 6 and 7 fixes the exact length: "G03,1,02,05,07" announces 2
        // members and has 8 + 3 * 2 = 14 characters. A missing or surplus member is refused before
        // the loop reads the list.
        size_t members = static_cast<size_t>(number_at(cmd, 6, 2));
        if (members > 16 || n != 8 + 3 * members) return Outcome::Refused;
        for (size_t i = 0; i < members; ++i) {
            if (!matches(cmd.substr(8 + 3 * i, 3), 0, ",99")) return Outcome::Refused;
        }
    }
    m.set(key, group_kept(cmd));
    return Outcome::Programmed;
}

// "D" and "B": the control head and the quiet delay.
Outcome head_or_quiet_command(SimMemory& m, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    const char k = cmd[0];
    std::string key(1, k);
    if (n == 1) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    if (k == 'D') {
        const WireField f = CONTROL_HEAD.value;
        static const std::string p = value_pattern(CONTROL_HEAD);
        // The match guards number_at below, which would turn non-digits into a meaningless number.
        if (!matches(cmd, 1, p.c_str())) return Outcome::Refused;
        const int head = number_at(cmd, static_cast<size_t>(f.at), static_cast<size_t>(f.width));
        if (head < 1 || head > CONTROL_HEAD_COUNT) return Outcome::Refused;
    } else {
        // The quiet delay shares its form with the selcall counts: TIMER_DIGITS digits, at most
        // 255.
        if (!matches(cmd, 1, timer_pattern().c_str()) || number_at(cmd, 1, TIMER_DIGITS) > 255) return Outcome::Refused;
    }
    m.set(key, cmd.substr(1));
    return Outcome::Programmed;
}

// "K": a memory key.
Outcome memory_key_command(SimMemory& m, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    const MemoryKeyLayout& L = MEMORY_KEY;
    const size_t head = static_cast<size_t>(L.key.at + L.key.width);
    // The tests run left to right: length, then a digit, then the slot bound, so cmd[1] is read
    // only when it exists and is a digit.
    if (n < head || !matches(cmd.substr(0, head), 1, "9") || cmd[1] - '0' >= MEMORY_KEY_SLOTS) return Outcome::Refused;
    std::string key = cmd.substr(0, head);
    if (n == head) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    // A slot key, or its head up to the kind and a code in place of the rest.
    const size_t codeAt = static_cast<size_t>(L.code.at);
    // The complete slot form, tested over the whole command.
    const bool slot = matches(cmd, 1, memory_key_pattern().c_str());
    // The code form matches the pattern just up to codeAt. The pattern starts at command position
    // 1, so codeAt - 1 of its characters cover that stretch. What follows must be a code of 1 to
    // MAX_CODE - 1 = 6 characters.
    const bool code = n > codeAt &&
                      matches(cmd.substr(0, codeAt), 1, memory_key_pattern().substr(0, codeAt - 1).c_str()) &&
                      code_text(cmd.substr(codeAt), 1, MAX_CODE - 1);
    if (!slot && !code) return Outcome::Refused;
    m.set(key, cmd.substr(static_cast<size_t>(L.replyOffset)));
    return Outcome::Programmed;
}

// "M": an option byte.
Outcome option_byte_command(SimMemory& m, const std::string& cmd, std::string* reply) {
    const size_t n = cmd.size();
    const OptionByteLayout& L = OPTION_BYTE;
    const size_t head = static_cast<size_t>(L.byte.at + L.byte.width);
    if (n < head || !matches(cmd.substr(0, head), 1, "3")) return Outcome::Refused;
    std::string key = cmd.substr(0, head);
    if (n == head) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    // Three digits could reach 999, so the value is compared with 255 once the pattern has proved
    // that it is numeric.
    if (!matches(cmd, 1, option_byte_pattern().c_str()) ||
        number_at(cmd, static_cast<size_t>(L.value.at), static_cast<size_t>(L.value.width)) > 255)
        return Outcome::Refused;
    m.set(key, cmd.substr(static_cast<size_t>(L.replyOffset)));
    return Outcome::Programmed;
}

// "L" and a letter: a selcall setting.
Outcome selcall_command(SimMemory& m, const std::string& cmd, bool emptySets, std::string* reply) {
    std::string key = cmd.substr(0, 2);
    // Refuses unknown second letters here, so the branches below deal with existing keys.
    if (!SimMemory::known_key(key)) return Outcome::Refused;
    std::string value = cmd.substr(2);
    bool text = in_list(key, L_TEXT_KEYS, std::size(L_TEXT_KEYS));
    // With emptySets a bare "LE" goes on to store an empty code, while a bare "LB" is still a
    // query, because a count cannot be empty.
    if (value.empty() && !(emptySets && text)) {
        *reply = m.get(key);
        return Outcome::Answered;
    }
    // Stays false for a key that no branch handles, so a key newly added to known_key is refused
    // for programming until it gets a branch here.
    bool ok = false;
    if (in_list(key, L_COUNT_KEYS, std::size(L_COUNT_KEYS))) {
        ok = matches(value, 0, timer_pattern().c_str()) && number_at(value, 0, TIMER_DIGITS) <= 255;
    } else if (text) {
        ok = value.empty() || code_text(value, 1, MAX_CODE);
    } else if (key == "LC") {
        // The length must be exact: minimum and maximum are the same width.
        const size_t width = static_cast<size_t>(FLEET_PREFIX.value.width);
        ok = code_text(value, width, width);
    } else if (key == "LI") {
        // The character tests come after the match, which guarantees that positions 0 and 2 exist.
        // The factory value "4,1,0,X,025" passes with '4' <= '7' and '1' within 1..7.
        ok =
            matches(value, 0, tone_settings_pattern().c_str()) && value[0] <= '7' && value[2] >= '1' && value[2] <= '7';
    } else if (key == "LP") {
        static const std::string p = value_pattern({ANI_POSITION.text, ANI_POSITION.digit});
        const int letters = static_cast<int>(std::strlen(ANI_POSITION.letters));
        // The upper bound follows from the number of letters: three letters, for example, would
        // allow 0 to 7.
        ok = matches(value, 0, p.c_str()) && number_at(value, 0, p.size()) < (1 << letters);
    } else if (key == "LS") {
        static const std::string p = value_pattern(STATUS_DIGIT);
        ok = matches(value, 0, p.c_str());
    }
    if (!ok) return Outcome::Refused;
    m.set(key, value);
    return Outcome::Programmed;
}

// The radio's command interpreter over its memory. A bare text command
// ("LE") is the query, unless emptySets is given (then it stores an empty
// code: that is how a configuration is given to the radio directly).
Outcome interpret(SimMemory& m, const SimConfig& c, char level, int limit, const std::string& cmd, bool emptySets,
                  std::string* reply) {
    // Cleared first so that a refused command does not leave the caller with the previous reply.
    reply->clear();
    if (cmd.empty()) return Outcome::Refused;
    const char k = cmd[0];

    // Compared whole, so "V" with anything after it falls through to Refused.
    if (cmd == "V") {
        *reply = c.version;
        return Outcome::Answered;
    }
    if (k == 'I') return identity_command(m, c, cmd, reply);
    if (k == 'N' || k == 'T' || k == 'S') return number_command(m, limit, cmd, reply);
    if (k == 'C') return channel_entry_command(m, limit, cmd, reply);

    // Levels are digit characters, which compare in numeric order. The commands above work at
    // every level, F and G need '2', and the rest need '3'.
    if (level < '2') return Outcome::Refused;
    if (k == 'F') return group_count_command(m, cmd, reply);
    if (k == 'G') return group_command(m, cmd, reply);

    if (level < '3') return Outcome::Refused;
    if (k == 'D' || k == 'B') return head_or_quiet_command(m, cmd, reply);
    if (k == 'K') return memory_key_command(m, cmd, reply);
    if (k == 'M') return option_byte_command(m, cmd, reply);
    // The size test makes a lone "L" a refused command, as selcall_command needs a second letter
    // for its key.
    if (k == 'L' && cmd.size() >= 2) return selcall_command(m, cmd, emptySets, reply);
    return Outcome::Refused;
}

uint8_t wrong_byte(uint8_t b) {
    // Flipping the lowest bit always yields a different byte: "0" (0x30) becomes "1" (0x31). 0x7E
    // would become 0x7F, so it gets the second bit flipped instead and becomes 0x7C.
    uint8_t e = b ^ 0x01;
    if (e == 0x7F) e = b ^ 0x02;
    return e;
}

// ----------------------------------------------------- configuration encoder

}  // namespace

// Zero is handled apart because the formula would give 1. For 20 s, 20 / 2.56 + 1 = 8.81 is cut to
// 8; for 300 s, 118.19 is cut to 118. The remainder holds the result to 254 at most.
int sim_timer_count(int seconds) {
    if (seconds == 0) return 0;
    return static_cast<int>(seconds / 2.56 + 1.0) % 255;
}

bool sim_commands_for_record(const RadioRecord& r, std::vector<std::string>* out, std::string* error) {
    // The commands a program run sends, from the same builders.
    std::vector<std::string> cmds;
    // The builders put the name of the value that does not fit in here. *out is assigned after
    // everything has succeeded, so a failure leaves the caller's list as it was.
    std::string what;
    // Built for level '3', so the settings do not depend on the version a simulated radio reports.
    if (!settings_commands(r, '3', &cmds, &what)) {
        if (error) *error = what + " does not fit its command field";
        return false;
    }
    // The channels in use (a count outside the table fails the settings above).
    for (int i = 0; i < section_in_use(r, Section::Channel); ++i) {
        std::string cmd;
        if (!channel_command(r, i, &cmd, &what)) {
            if (error) *error = what + " does not fit its command field";
            return false;
        }
        cmds.push_back(cmd);
    }
    // interpret expects commands without the CR; left on, it would make the exact-length patterns
    // fail.
    for (std::string& c : cmds) {
        if (!c.empty() && c.back() == '\r') c.pop_back();
    }
    *out = std::move(cmds);
    return true;
}

// ------------------------------------------------------------------ memory

SimMemory::SimMemory() {
    set("I", "0");
    set("N", "001");
    set("T", "060");
    set("S", "0");
    // All 100 channels are filled whatever the capacity, since the limit is applied when a command
    // arrives. Channel 7 gets display number 8, and channel 99 gets 0.
    for (int i = 0; i < 100; ++i) {
        set(std::string(1, 'C').append(two_digits(i)),
            kept_value(CHANNEL.text, CHANNEL.replyOffset,
                       {{CHANNEL.number, i}, {CHANNEL.power, 3}, {CHANNEL.display, i == 99 ? 0 : i + 1}}));
    }
    set("F", template_from(GROUP_COUNT.text, GROUP_COUNT.replyOffset));
    for (int g = 0; g < 16; ++g) {
        const std::string group = std::string(1, 'G').append(two_digits(g));
        const GroupSettingsLayout& L = GROUP_SETTINGS;
        std::string settings = L.text;
        // Must go before group_kept, which keeps everything up to the end of the text and would
        // store the CR in the reply.
        settings.pop_back();  // the CR
        put_wire_digits(settings.data() + L.number.at, L.number.width, g);
        put_wire_digits(settings.data() + L.display.at, L.display.width, g + 1);
        // LID 50 ms, HLD 5 s and POL 60 s on the wire.
        const long numbers[] = {0, 5, 5, 6};
        for (size_t f = 0; f < std::size(numbers); f++)
            put_wire_digits(settings.data() + L.numbers[f].place.at, L.numbers[f].place.width, numbers[f]);
        set(group + ",0", group_kept(settings));
        std::string members = GROUP_MEMBERS.text;
        put_wire_digits(members.data() + GROUP_MEMBERS.number.at, GROUP_MEMBERS.number.width, g);
        set(group + ",1", group_kept(members));
    }
    set("D", kept_value(CONTROL_HEAD.text, CONTROL_HEAD.value.at, {{CONTROL_HEAD.value, 1}}));
    for (int k = 0; k < MEMORY_KEY_SLOTS; ++k)
        set(std::string(1, 'K').append(std::to_string(k)), template_from(MEMORY_KEY.text, MEMORY_KEY.replyOffset));
    // The option bytes of the default configuration.
    const int defaults[OPTION_BYTES] = {196, 77, 4, 0};
    for (int b = 0; b < OPTION_BYTES; ++b)
        set(std::string(1, 'M').append(std::to_string(b)),
            kept_value(OPTION_BYTE.text, OPTION_BYTE.replyOffset, {{OPTION_BYTE.value, defaults[b]}}));
    set("B", three_digits(sim_timer_count(20)));
    set("LA", "B");
    set("LB", "000");
    set("LC", template_from(FLEET_PREFIX.text, FLEET_PREFIX.value.at));
    set("LE", "");
    set("LF", three_digits(sim_timer_count(300)));
    set("LG", three_digits(sim_timer_count(30)));
    set("LH", three_digits(sim_timer_count(30)));
    set("LI", "4,1,0,X,025");
    set("LK", three_digits(sim_timer_count(30)));
    set("LL", three_digits(sim_timer_count(5)));
    set("LN", "");
    set("LP", template_from(ANI_POSITION.text, ANI_POSITION.replyOffset));
    set("LR", "");
    set("LS", kept_value(STATUS_DIGIT.text, STATUS_DIGIT.value.at, {{STATUS_DIGIT.value, 9}}));
    set("LT", "");
    set("LX", "");
}

// Bounds which keys load_file accepts and which second letters selcall_command takes. Channels go
// up to C99 regardless of the capacity. The ranges for groups, memory keys and option bytes are
// written out as literals, so a change to MEMORY_KEY_SLOTS or OPTION_BYTES needs a matching change
// here.
bool SimMemory::known_key(const std::string& key) {
    static const char* const single[] = {"I",  "N",  "T",  "S",  "F",  "D",  "B",  "LA", "LB", "LC", "LE", "LF",
                                         "LG", "LH", "LI", "LK", "LL", "LN", "LP", "LR", "LS", "LT", "LX"};
    if (in_list(key, single, std::size(single))) return true;
    if (key.size() == 3 && key[0] == 'C') return matches(key, 1, "99");
    if (key.size() == 5 && key[0] == 'G') return matches(key, 1, "99,1") && number_at(key, 1, 2) < 16;
    if (key.size() == 2 && key[0] == 'K') return key[1] >= '0' && key[1] <= '8';
    if (key.size() == 2 && key[0] == 'M') return key[1] >= '0' && key[1] <= '3';
    return false;
}

const std::string& SimMemory::get(const std::string& key) const {
    // A static string, so the reference returned for a missing key outlives the call.
    static const std::string empty;
    auto it = entries_.find(key);
    return it == entries_.end() ? empty : it->second;
}

// Stores without any check; validation belongs to the command handlers and to load_file.
void SimMemory::set(const std::string& key, const std::string& value) { entries_[key] = value; }

bool SimMemory::load_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be opened: " + errno_text(errno);
        return false;
    }
    std::string data;
    char chunk[4096];
    // The last, partial chunk makes read fail although it delivered bytes, hence the gcount test.
    // A file of 10000 bytes arrives as 4096, 4096 and 1808.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.append(chunk, static_cast<size_t>(in.gcount()));
        if (data.size() > MAX_MEMORY_FILE) {
            if (error) *error = path + ": too large for a radio memory file";
            return false;
        }
    }
    if (in.bad()) {
        if (error) *error = path + ": read error";
        return false;
    }
    // Begins with the factory values and takes the file's lines on top. The real table is replaced
    // after the last line has passed, so every early return leaves it alone.
    SimMemory fresh;
    std::istringstream lines(data);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Captures by reference, so it reports the current line number, and returns false so that
        // callers can write "return fail(...)".
        auto fail = [&](const std::string& why) {
            if (error) *error = path + " line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written on another system
        if (line.empty() || line[0] == '#') continue;
        // Splits at the first "=", because a value may contain one itself: the channel display
        // alphabet "0".."?" includes it.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("no '=' in the line");
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (!known_key(key)) return fail("unknown entry \"" + key + "\"");
        if (value.size() > MAX_MEMORY_VALUE) return fail("value too long");
        for (char c : value) {
            if (c < 0x20 || c > 0x7E) return fail("value holds a control or non-ASCII character");
        }
        // A key that appears twice keeps the value of its later line.
        fresh.set(key, value);
    }
    entries_ = std::move(fresh.entries_);
    return true;
}

bool SimMemory::save_file(const std::string& path, std::string* error) const {
    // The first line starts with "#", so load_file skips it.
    std::string text = "# zeprad-radiosim memory: query=reply\n";
    for (const auto& [key, value] : entries_) text += key + "=" + value + "\n";
    // Placed beside the target, so that the rename stays within one directory.
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = tmp + ": " + errno_text(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // No fsync: the rename keeps the file whole if the simulator is killed,
    // and a sync after every programming command would slow the radio down.
    ok = std::fflush(f) == 0 && ok;
    // Saved before fclose, which may overwrite errno.
    int saved = errno;
    // fclose stands left of && so that the file is closed even when a write has already failed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        // Falls back to the current errno when nothing had been recorded before the close.
        if (error) *error = tmp + ": write failed: " + errno_text(saved ? saved : errno);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error) *error = path + ": " + errno_text(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// ------------------------------------------------------------------- radio

SimRadio::SimRadio(SimConfig config) : config_(std::move(config)) { power_cycle(); }

// Memory, faults and transcript survive. The answer counter restarts, so garbleReply and
// disconnectAfter count from the new start. The constructor calls this to make accepting_ follow
// loginNeeded.
void SimRadio::power_cycle() {
    accepting_ = !config_.loginNeeded;
    disconnected_ = false;
    pending_.clear();
    overflow_ = false;
    answered_ = 0;
}

// Leaves answered_ alone, so clearing the transcript does not shift the faults that count
// commands.
void SimRadio::clear_transcript() {
    commands_.clear();
    received_.clear();
}

// Worked out from the configuration at each call, so a version changed through config() applies to
// the next command.
char SimRadio::level() const {
    char c = config_.version.empty() ? '1' : config_.version[0];
    return (c == '2' || c == '3') ? c : '1';
}

// A capacity of 0, a negative one or one of 100 and more all give 100, the number of two-digit
// channel numbers.
int SimRadio::channel_limit() const {
    return (config_.capacity > 0 && config_.capacity < 100) ? config_.capacity : 100;
}

// reply must point to a string, as interpret clears it straight away; programmed may be null.
bool SimRadio::execute(const std::string& command, std::string* reply, bool* programmed) {
    Outcome o = interpret(memory_, config_, level(), channel_limit(), command, false, reply);
    if (programmed) *programmed = o == Outcome::Programmed;
    if (o == Outcome::Refused) reply->clear();
    return o != Outcome::Refused;
}

// Runs the commands as level '3' with emptySets on, whatever the version says, because otherwise a
// bare "LE" would be a query and the old code would remain. The channel limit still holds: a radio
// of capacity 16 refuses a record that uses 40 channels. on_programmed is not called.
bool SimRadio::load_record(const RadioRecord& record, std::string* error) {
    std::vector<std::string> cmds;
    if (!sim_commands_for_record(record, &cmds, error)) return false;
    SimMemory copy = memory_;
    std::string reply;
    for (const auto& c : cmds) {
        // Demands Programmed rather than just "not refused": a command taken as a query would
        // leave its value unstored.
        if (interpret(copy, config_, '3', channel_limit(), c, true, &reply) != Outcome::Programmed) {
            if (error) *error = "the radio refuses \"" + c + "\"";
            return false;
        }
    }
    memory_ = std::move(copy);
    return true;
}

std::string SimRadio::greeting() const {
    std::string version;
    // The version may hold a "#" of its own, so the fault removes it there too. Without the fault
    // the default greeting is CR, LF, "V400 #V460 310", CR and ".".
    for (char c : config_.version) {
        if (!faults_.wrongGreeting || c != '#') version += c;
    }
    return std::string("\r\nV400 ") + (faults_.wrongGreeting ? "" : "#") + config_.model + " " + version + "\r.";
}

std::string SimRadio::answer(const std::string& command) {
    // Tested before execute, so a command hit by this fault does not touch the memory.
    if (starts_with_any(command, faults_.errOn)) return "*ERR";
    std::string reply;
    bool programmed = false;
    if (!execute(command, &reply, &programmed)) return "*ERR";
    // Calling an empty std::function throws, hence the test. The callback runs after the change
    // and sees the new memory.
    if (programmed && on_programmed) on_programmed();
    return reply;
}

std::string SimRadio::receive(uint8_t byte) {
    std::string out;
    // Recorded before the early returns, so the transcript includes bytes sent to a dead or silent
    // radio.
    received_ += static_cast<char>(byte);
    if (disconnected_) return out;
    // Before the login every byte but "#" gets silence. The "#" itself is not echoed, and the
    // greeting takes its place.
    if (!accepting_) {
        if (byte == '#') {
            accepting_ = true;
            out = greeting();
        }
        return out;
    }
    const bool cr = byte == '\r';
    if (!faults_.noEcho) {
        // The prefix fault applies to the CR, when pending_ holds the complete command. The echo
        // must therefore be worked out before pending_ is emptied below.
        bool wrong = faults_.wrongEcho || (cr && !pending_.empty() && starts_with_any(pending_, faults_.wrongEchoOn));
        out += static_cast<char>(wrong ? wrong_byte(byte) : byte);
    }
    if (!cr) {
        // Character 129 and those after it are dropped but still echoed; the flag makes the CR
        // answer "*ERR" instead of running a cut-off command.
        if (pending_.size() < MAX_COMMAND)
            pending_ += static_cast<char>(byte);
        else
            overflow_ = true;
        return out;
    }
    std::string command;
    // Takes the command and empties the buffer in one step, so the next byte starts afresh.
    command.swap(pending_);
    bool overflow = overflow_;
    overflow_ = false;
    if (command.empty() && !overflow) return out;  // a bare CR is only echoed

    // A command that overflowed is recorded as its first MAX_COMMAND characters.
    commands_.push_back(command);
    // Counted before the fault tests, so commands number from 1 and a garbleReply of 0 matches
    // none.
    ++answered_;
    std::string reply = overflow ? std::string("*ERR") : answer(command);
    if (!starts_with_any(command, faults_.neverEndOn)) reply += "\r.";
    const bool garbled = faults_.garbleReply == answered_ ||
                         std::find(faults_.garbleOn.begin(), faults_.garbleOn.end(), command) != faults_.garbleOn.end();
    // Applied after the ending is added, so the noise can also hit the CR or the "."; the echo in
    // out is untouched. An empty reply is left out because size() - 1 would wrap.
    if (garbled && !reply.empty()) {
        // Negative places become 0 and places past the end become the last byte. "*ERR" with its
        // ending is 6 bytes, so garbleAt 10 changes index 5, the ".".
        const size_t at = std::min(static_cast<size_t>(std::max(faults_.garbleAt, 0)), reply.size() - 1);
        reply[at] = static_cast<char>(faults_.garbleByte);
    }
    out += reply;
    // Set after the reply has been added to out, so the answer to command n still goes out and
    // silence begins with the next byte.
    if (faults_.disconnectAfter > 0 && answered_ >= faults_.disconnectAfter) disconnected_ = true;
    return out;
}
