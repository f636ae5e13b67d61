// A value that a selcall or memory key form refuses is refused by an import,
// and one the form takes is taken: each case is typed into the real form
// through the headless screen and given to the TOML importer, and the two
// must agree, with the flags the field's test reads set the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/export_text.h"
#include "config/record.h"
#include "forms/forms.h"
#include "screen/kit.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

constexpr int ACK = KEY_F2;  // acknowledges a message with a key wait

template <size_t N>
void set_text(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::snprintf(field, N, "%s", text);
}

enum class Form { Identity, Parameters, MemoryKeys };

struct Case {
    const char* name;
    Form form;
    int field;            // the form's field index
    const char* typed;    // typed into the field
    const char* setting;  // the TOML line of the field's value
    bool accepted;
    // The flags the test reads, in the form's record and in the import.
    int sendKey = 0;
    int aniEnabled = 0;
    int emergency = 1;  // emergencyNotPriority
    // The import, where it is more forgiving than the form: a list's entry
    // is taken in any case and without its padding blanks, as people write
    // it in a text file (the form takes the list's text exactly). -1: as the form.
    int importTakes = -1;
};

// A working configuration with selcall active, everything else default.
std::string toml_head(const Case& c) {
    std::string t = "[radio]\nmodel = \"V460\"\nsynth_step_khz = 6.25\nchannel_count = 10\n"
                    "group_count = 3\ncontrol_head = \"ENHANCED\"\nselcall_active = true\n";
    for (int g = 1; g <= 3; ++g)
        t += "[[group]]\nnumber = " + std::to_string(g) + "\nmembers = [1, 2]\ndefault_tx = 1\n";
    t += "[selcall]\n";
    // The codes the form's record holds, unless the case gives the field.
    for (const char* line : {"fleet_prefix = \"12\"", "rxdecode_code = \"12345\"", "emergency_code = \"12345\""}) {
        const std::string key = std::string(line).substr(0, std::string(line).find(' '));
        if (c.form == Form::MemoryKeys || std::string(c.setting).rfind(key + " ", 0) != 0)
            t += std::string(line) + "\n";
    }
    t += std::string("send_key = ") + (c.sendKey ? "true" : "false") + "\n";
    t += std::string("ani_enabled = ") + (c.aniEnabled ? "true" : "false") + "\n";
    t += std::string("emergency_not_priority = ") + (c.emergency ? "true" : "false") + "\n";
    return t;
}

std::string toml_of(const Case& c) {
    std::string t = toml_head(c);
    if (c.form == Form::MemoryKeys) {
        // The key's type is given by the case ("type = ..." and "stored = ...").
        t += std::string("[[memory_key]]\nnumber = 1\n") + c.setting + "\n";
    } else {
        t += std::string(c.setting) + "\n";
    }
    return t;
}

// The same configuration in the form's record.
void form_record(const Case& c) {
    RadioRecord& r = RadioData;
    r.selcallActive = 1;
    r.channelCount = 10;
    r.groupCount = 3;
    r.controlHead = 1;
    set_text(r.controlHeadName, ControlHeadTable[1].name);
    set_text(r.fleetPrefix, c.form == Form::Identity && c.field != 0 ? "" : "12");
    set_text(r.rxdecodeCode, "12345");
    set_text(r.emergencyCode, "12345");
    r.sendKeyEnabled = static_cast<int16_t>(c.sendKey);
    r.aniEnabled = static_cast<int16_t>(c.aniEnabled);
    r.emergencyNotPriority = static_cast<int16_t>(c.emergency);
}

// Typed into the form: taken when the field is left without a sign and F10
// then finishes the form. A refused field keeps the cursor, cleared, and the
// form is abandoned with Esc instead.
bool form_takes(const Case& c) {
    Harness h;
    h.start();
    form_record(c);
    if (c.form == Form::MemoryKeys) {
        // Key 1 gets its type first; the case's field is the number.
        MemoryKey& key = RadioData.memoryKeys[0];
        key = MemoryKey{};
        set_text(key.number, "99999");  // long enough not to be typed ahead
        const std::string setting = c.setting;
        const size_t quote = setting.find("type = \"") + 8;
        key.type[0] = setting[quote] == '"' ? '\0' : setting[quote];
    }
    // Typing into the empty code fields of the identity form types the
    // fleet prefix ahead; the form's record has none there, so that the
    // typed text is all the field holds.
    h.key(KEY_RIGHT_CODE, c.field);
    h.key(KEY_F3).type(c.typed).key(KEY_RIGHT_CODE);
    h.key(ACK, 2);
    h.key(KEY_F10);
    h.key(KEY_ESC_CODE, 4);
    bool ran = false;
    switch (c.form) {
    case Form::Identity: ran = h.call([] { selcall_identity_form(); }); break;
    case Form::Parameters: ran = h.call([] { selcall_parameters_form(); }); break;
    case Form::MemoryKeys: ran = h.call([] { memory_keys_form(); }); break;
    }
    EXPECT_TRUE(ran);
    return h.beeps() == 0 && h.backend.keys_left() == 4;
}

bool import_takes(const Case& c, std::string* why) {
    RadioRecord out{};
    default_record(out);
    const ImportResult result = import_record(toml_of(c), Format::Toml, "in", nullptr, out);
    for (const auto& r : result.refusals) *why += r.text() + "\n";
    EXPECT_TRUE(result.readable);
    return result.ok();
}

TEST(FormAndImport, RefuseAndTakeTheSameValues) {
    const Case cases[] = {
        // identity
        {"fleet prefix of digits and X", Form::Identity, 0, "12X4", "fleet_prefix = \"12X4\"", true},
        {"fleet prefix with a letter", Form::Identity, 0, "12A", "fleet_prefix = \"12A\"", false},
        {"RXDECODE code", Form::Identity, 1, "54321", "rxdecode_code = \"54321\"", true},
        {"RXDECODE empty", Form::Identity, 1, "", "rxdecode_code = \"\"", false},
        {"RXDECODE G before a digit", Form::Identity, 1, "12G3G", "rxdecode_code = \"12G3G\"", false},
        {"ANI empty with ANI off", Form::Identity, 2, "", "ani_code = \"\"", true},
        {"ANI empty with ANI on", Form::Identity, 2, "", "ani_code = \"\"", false, 0, 1},
        {"ANI short code with ANI off", Form::Identity, 2, "1234", "ani_code = \"1234\"", false},
        {"TXCALL empty without [SEND]", Form::Identity, 3, "", "txcall_code = \"\"", true},
        {"TXCALL empty with [SEND]", Form::Identity, 3, "", "txcall_code = \"\"", false, 1},
        {"TXCALL bad status", Form::Identity, 3, "34567X", "txcall_code = \"34567X\"", false},
        {"priority code empty", Form::Identity, 4, "", "emergency_code = \"\"", true, 0, 0, 0},
        {"emergency code empty", Form::Identity, 4, "", "emergency_code = \"\"", false},
        {"emergency code with status", Form::Identity, 4, "45678P", "emergency_code = \"45678P\"", true},
        {"AUXCALL empty", Form::Identity, 5, "", "auxcall_code = \"\"", true},
        {"AUXCALL first tone a letter", Form::Identity, 5, "G2345", "auxcall_code = \"G2345\"", false},
        {"AUTO ACK BEEP", Form::Identity, 6, "BEEP", "auto_ack_code = \"BEEP\"", true},
        {"AUTO ACK illegal tone", Form::Identity, 6, "12A45", "auto_ack_code = \"12A45\"", false},
        // parameters
        {"tone set without its blanks", Form::Parameters, 0, "CCIR", "tone_set = \"CCIR\"", false, 0, 0, 1, 1},
        {"tone set of no list entry", Form::Parameters, 0, "CCIR2", "tone_set = \"CCIR2\"", false},
        {"tone set with its blanks", Form::Parameters, 0, "   CCIR", "tone_set = \"   CCIR\"", true},
        {"tone period 25", Form::Parameters, 1, "25", "tone_period_ms = 25", false},
        {"tone period 33", Form::Parameters, 1, "33", "tone_period_ms = 33", true},
        {"lead in tone F", Form::Parameters, 2, "F", "lead_in_tone = \"F\"", true},
        {"lead in tone G", Form::Parameters, 2, "G", "lead_in_tone = \"G\"", false},
        {"lead in tone empty", Form::Parameters, 2, "", "lead_in_tone = \"\"", true},
        {"lead in delay 2540", Form::Parameters, 3, "2540", "lead_in_delay_ms = 2540", true},
        {"lead in delay 2550", Form::Parameters, 3, "2550", "lead_in_delay_ms = 2550", false},
        {"lead in delay 30", Form::Parameters, 3, "30", "lead_in_delay_ms = 30", false},
        {"group format without its blanks", Form::Parameters, 4, "SIGTEC", "group_format = \"SIGTEC\"", false, 0, 0, 1,
         1},
        {"group format in small letters", Form::Parameters, 4, "internat", "group_format = \"internat\"", true},
        {"group format INTERNAT", Form::Parameters, 4, "INTERNAT", "group_format = \"INTERNAT\"", true},
        {"max status digit 0", Form::Parameters, 5, "0", "max_status_digit = 0", false},
        {"max status digit 9", Form::Parameters, 5, "9", "max_status_digit = 9", true},
        {"alert duration 650", Form::Parameters, 8, "650", "alert_duration_sec = 650", true},
        {"alert duration 651", Form::Parameters, 8, "651", "alert_duration_sec = 651", false},
        {"ext alert duration 999", Form::Parameters, 9, "999", "ext_alert_duration_sec = 999", false},
        {"ext alert delay 0", Form::Parameters, 10, "0", "ext_alert_delay_sec = 0", true},
        {"ext alert delay 700", Form::Parameters, 10, "700", "ext_alert_delay_sec = 700", false},
        {"ANI position LTR", Form::Parameters, 12, "LTR", "ani_position = \"LTR\"", true},
        {"ANI position LQR", Form::Parameters, 12, "LQR", "ani_position = \"LQR\"", false},
        {"ANI suppress 651", Form::Parameters, 13, "651", "ani_suppress_sec = 651", false},
        {"defer hold 0", Form::Parameters, 15, "0", "defer_hold_sec = 0", true},
        {"defer hold 651", Form::Parameters, 15, "651", "defer_hold_sec = 651", false},
        {"group display hold 651", Form::Parameters, 17, "651", "group_display_hold_sec = 651", false},
        // memory keys: the number by the key's type
        {"channel 10", Form::MemoryKeys, 1, "10", "type = \"C\"\nstored = \"10\"", true},
        {"channel 11 of 10", Form::MemoryKeys, 1, "11", "type = \"C\"\nstored = \"11\"", false},
        {"channel 1234", Form::MemoryKeys, 1, "1234", "type = \"C\"\nstored = \"1234\"", false},
        {"channel with a letter", Form::MemoryKeys, 1, "5A", "type = \"C\"\nstored = \"5A\"", false},
        {"group 3", Form::MemoryKeys, 1, "3", "type = \"G\"\nstored = \"3\"", true},
        {"group 4 of 3", Form::MemoryKeys, 1, "4", "type = \"G\"\nstored = \"4\"", false},
        {"no type, a number", Form::MemoryKeys, 1, "5", "type = \"\"\nstored = \"5\"", false},
        {"selcall code after the prefix", Form::MemoryKeys, 1, "123456", "type = \"S\"\nstored = \"123456\"", true},
        {"selcall code against the prefix", Form::MemoryKeys, 1, "523456", "type = \"S\"\nstored = \"523456\"", false},
        {"selcall code too short", Form::MemoryKeys, 1, "1234", "type = \"S\"\nstored = \"1234\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(form_takes(c), c.accepted) << "the form";
        EXPECT_EQ(import_takes(c, &why), c.importTakes < 0 ? c.accepted : c.importTakes == 1) << "the import\n" << why;
    }
}

}  // namespace
