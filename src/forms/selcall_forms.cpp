// The selcall forms: SELCALL SETUP (yes/no switches), SELCALL IDENTITY (the
// radio's own and called codes) and SELCALL PARAMETERS (tone set, timing,
// alerts, ANI), and the selcall code test that every code must pass.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "config/field_rules.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "forms/selcall_code.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "forms/working.h"

// Runs the three selcall dialogs on the global RadioData record and offers the shared code test
// that beeps and shows the reason. Each dialog opens a window, builds a form whose fields point
// straight into RadioData, and leaves the run and the closing to run_simple_form. During the run
// the check hooks put a field's value through its rule, and the help hooks show a text or open a
// pick list that types its choice back by key replay. Identity and parameters also derive indexes
// and flags, so both take a snapshot before the run and restore it on a negative result.
int selcall_code_test(const char* code) {
    const int reason = selcall_code_reason(code);
    if (const char* message = selcall_code_message(reason)) {
        scr_beep();
        show_message(1, "%s", message);
    }
    return reason;
}

namespace {

// A bordered simple-form window, shown and current.
// The common hooks, the run, and the closing of a simple form. Returns the
// form's result (negative when abandoned).
int run_simple_form(Form* form, int w, FieldHook entry = field_entry_common) {
    form_fields_from_variables(form);
    // Forms start on the normal keys; an entry hook or a pick list may swap in key_replay during
    // the run, and end_replay then returns to this same source. Setting it after form_run had
    // begun would cut such a replay off.
    form_set_key_source(form, normal_key_source);
    form_set_esc_hook(form, common_esc_hook);
    // The caller's hook replaces field_entry_common instead of adding to it, so a hook of its own
    // has to call the common one itself, as identity_entry does.
    form_set_entry_hook(form, std::move(entry));
    // The result is kept until the message and the window are gone, so both are cleaned up whether
    // the form was accepted or abandoned. Callers must not use w afterwards.
    int result = form_run(form, w, 1);
    hide_message();
    win_close(w);
    return result;
}

// The indexes and flags that the identity and parameters checks set beside
// the fields themselves. An abandoned form gets its fields back from the
// kit; these are put back with them, so that an index never disagrees with
// its name and a flag never with its code.
struct SelcallSideEffects {
    // The first three are rows in the pick tables, set by with_index or by the lists themselves;
    // aniEnabled follows the ANI position, and the last two follow their codes in identity_check.
    // The order matters, because take() fills the members by position.
    int16_t toneSet, tonePeriod, groupFormat, aniEnabled, auxcallEnabled, autoAckEnabled;
    static SelcallSideEffects take() {
        const RadioRecord& r = RadioData;
        return {r.toneSet, r.tonePeriod, r.groupFormat, r.aniEnabled, r.auxcallEnabled, r.autoAckEnabled};
    }
    // Writes back the whole set whichever form ran. A new index or flag derived in a check hook
    // has to be added here and in take(), or it would survive an abandoned form.
    void put_back() const {
        RadioRecord& r = RadioData;
        r.toneSet = toneSet;
        r.tonePeriod = tonePeriod;
        r.groupFormat = groupFormat;
        r.aniEnabled = aniEnabled;
        r.auxcallEnabled = auxcallEnabled;
        r.autoAckEnabled = autoAckEnabled;
    }
};

// Looks at the first character alone, so it needs no terminator further on; a text of blanks does
// not count as empty.
bool is_empty(const char* text) { return text[0] == '\0'; }

// Refuse a field: beep, the field cleared, and the form key line back on the
// message line, which a code test's message with its key wait has hidden.
int reject(Form* form) {
    // The 0 is the check hook's answer for a refused field, which lets a hook end with "return
    // reject(form)". The key line comes last so that it is what remains on the message line.
    refuse_field(form);
    show_form_key_line();
    return 0;
}

// Length of a text held in a fixed array, never reading past the array
// (a damaged data file may leave a text without its terminator).
template <size_t N>
std::string text_of(const char (&text)[N]) {
    // The copy gets a terminator of its own, so its c_str() can go to the rules even when the
    // array is full. N is deduced from the array; a plain pointer, such as identity_text returns,
    // does not match this template.
    return std::string(text, text_length(text));
}

// ---------------------------------------------------------------- setup

struct SetupField {
    int row;
    const char* label;
    // A pointer to member, bound to RadioData when the form is built. It admits int16_t members
    // only, which is what the yes/no fields are given to edit.
    int16_t RadioRecord::*field;
    // A \r or \n makes show_help write the text row by row instead of centring it. Its buffer
    // holds 160 bytes, so anything past 159 characters is cut.
    const char* help;
};

// The position in this table is the field number, used both to add the field and to find its help
// text.
const SetupField kSetupFields[] = {
    {2, "[SEND] key enabled", &RadioRecord::sendKeyEnabled,
     "Enter 'Y' to enable or 'N' to disable [SEND] button of front panel"},
    {4, "ANI enabled", &RadioRecord::aniEnabled, "Enter 'Y' to enable or 'N' to disable ANI selcall code"},
    {6, "Emergency (Y)/Priority (N) enabled", &RadioRecord::emergencyNotPriority,
     "Enter 'Y' to enable emergency function, or 'N' to enable priority call"},
    {7, "[AUX] key initiates emergy/prior fn", &RadioRecord::auxKeyEmergency,
     "Enter 'Y' to enable or 'N' to disable [AUX] key to initiate emergency\nfunction"},
    {9, "Last number redial", &RadioRecord::lastNumberRedial,
     "Enter 'Y' to enable or 'N' to disable last number redial"},
    {11, "Monitor CTCSS and Selcall", &RadioRecord::monitorCtcssAndSelcall,
     "            Enter 'Y' to monitor all RF activity\n"
     "            Enter 'N' to only monitor with correct CTCSS tone"},
    {13, "Selcall mute enabled", &RadioRecord::selcallMute,
     "Enter 'Y' to enable or 'N' to disable SELCALL mute.\r"
     "This feature is in radio software V3.07 and latter only"},
};
// Taken from the table, so an added row enlarges the form by itself; the seven rows give fields 0
// to 6.
constexpr int SETUP_FIELD_COUNT = static_cast<int>(sizeof kSetupFields / sizeof kSetupFields[0]);

// ---------------------------------------------------------------- identity

constexpr int ID_FLEET_PREFIX = 0;
constexpr int ID_RXDECODE = 1;
constexpr int ID_ANI = 2;
constexpr int ID_TXCALL = 3;
constexpr int ID_EMERGENCY = 4;
constexpr int ID_AUXCALL = 5;
constexpr int ID_AUTO_ACK = 6;
// The field numbers index identity_text, the help array and the row table of selcall_identity_form
// alike, so a new field needs an entry in each, at the same place.
constexpr int IDENTITY_FIELD_COUNT = 7;

// The text variable behind an identity field.
char* identity_text(int field) {
    RadioRecord& r = RadioData;
    switch (field) {
    case ID_FLEET_PREFIX: return r.fleetPrefix;
    case ID_RXDECODE: return r.rxdecodeCode;
    case ID_ANI: return r.aniCode;
    case ID_TXCALL: return r.txcallCode;
    case ID_EMERGENCY: return r.emergencyCode;
    case ID_AUXCALL: return r.auxcallCode;
    case ID_AUTO_ACK: return r.autoAckCode;
    // Callers have to test for null; identity_entry does so before it looks at the text.
    default: return nullptr;
    }
}

// Any value other than 1 means priority, not just 0. The help text asks anew each time, while the
// field label keeps the mode found when the form was built.
bool priority_mode() { return RadioData.emergencyNotPriority != 1; }

// Saves retyping the prefix: with the prefix "123", entering an empty code field replays F3, 1, 2,
// 3 and then Ins, and the user adds the remaining tones.
int identity_entry(Form* form, int field) {
    field_entry_common(form, field);
    const RadioRecord& r = RadioData;
    const char* text = identity_text(field);
    // The prefix field itself lies outside the range, and a code that already has text is left
    // alone, since the replay would type over it. Without a prefix there is nothing to replay.
    if (text_length(r.fleetPrefix) > 0 && field >= ID_RXDECODE && field <= ID_AUTO_ACK && text != nullptr &&
        is_empty(text)) {
        start_fleet_prefix_replay(form);
    }
    return 1;
}

// Returns 1 after moving on, or 0 through reject. The rules see bounded copies of the texts, while
// RadioData holds what was typed.
int identity_check(Form* form, int field) {
    // Set before the verdict, so even a refused entry marks the form as touched.
    formState.formTouched = 1;
    RadioRecord& r = RadioData;
    RuleVerdict v;
    switch (field) {
    case ID_FLEET_PREFIX: v = fleet_prefix_rule(text_of(r.fleetPrefix).c_str()); break;
    case ID_RXDECODE: v = rxdecode_code_rule(text_of(r.rxdecodeCode).c_str()); break;
    case ID_ANI: v = ani_code_rule(text_of(r.aniCode).c_str(), r.aniEnabled); break;
    case ID_TXCALL: v = txcall_code_rule(text_of(r.txcallCode).c_str(), r.sendKeyEnabled); break;
    case ID_EMERGENCY:
        v = emergency_code_rule(text_of(r.emergencyCode).c_str(), r.emergencyNotPriority);
        // Applies when the rule has let an empty text through: the default code is then stored in
        // its place. A refused entry skips this and goes to reject.
        if (!v.refused() && is_empty(r.emergencyCode))
            std::snprintf(r.emergencyCode, sizeof r.emergencyCode, "%s", PRIORITY_CODE_DEFAULT);
        break;
    case ID_AUXCALL: {
        // Held in a local because the rule and the flag both read it, and c_str() stays valid only
        // as long as the string lives.
        const std::string code = text_of(r.auxcallCode);
        v = auxcall_code_rule(code.c_str());
        // The flag is worked out from the code together with its verdict, so the rule must run
        // first. It is written on a refusal too, before the exit below.
        r.auxcallEnabled = selcall_code_flag(code.c_str(), v);
        break;
    }
    case ID_AUTO_ACK: {
        const std::string code = text_of(r.autoAckCode);
        v = auto_ack_code_rule(code.c_str());
        r.autoAckEnabled = selcall_code_flag(code.c_str(), v);
        break;
    }
    default: break;
    }
    if (v.refused()) {
        // The rule's signs come before reject, which ends by restoring the key line; in the other
        // order the rule's message could be left standing over it.
        show_rule_signs(v);
        return reject(form);
    }
    row_move(form, 0, 1);
    return 1;
}

int identity_help(Form*, int field) {
    static const char* const kHelp[IDENTITY_FIELD_COUNT] = {
        "Enter the fleet prefix code, up to 4 digits can be entered",
        "Enter a five tone SELCALL RXDECODE code",
        "Enter a five tone SELCALL ANI code, status code is optional",
        "Enter a five tone SELCALL TXCALL code, status is optional",
        nullptr,  // emergency or priority, below
        "Enter a five tone SELCALL AUXCALL code, status is optional",
        "Enter 'BEEP' or a five tone SELCALL aknowledge code, status is optional",
    };
    // Must be tested before the table is used, because this field's slot there is null and "%s"
    // needs a real text.
    if (field == ID_EMERGENCY) {
        show_help("%s", priority_mode() ? "Enter a five tone SELCALL priority code, status is optional"
                                        : "Enter a five tone SELCALL emergency code, status is optional");
    } else if (field >= 0 && field < IDENTITY_FIELD_COUNT) {
        show_help("%s", kHelp[field]);
    }
    return 1;
}

// ---------------------------------------------------------------- parameters

constexpr int PAR_TONE_SET = 0;
constexpr int PAR_TONE_PERIOD = 1;
constexpr int PAR_LEAD_IN_TONE = 2;
constexpr int PAR_LEAD_IN_DELAY = 3;
constexpr int PAR_GROUP_FORMAT = 4;
constexpr int PAR_MAX_STATUS = 5;
constexpr int PAR_ALERT_DURATION = 8;
constexpr int PAR_EXT_ALERT_DURATION = 9;
constexpr int PAR_EXT_ALERT_DELAY = 10;
constexpr int PAR_ANI_POSITION = 12;
constexpr int PAR_ANI_SUPPRESS = 13;
constexpr int PAR_DEFER_HOLD = 15;
constexpr int PAR_GROUP_DISPLAY_HOLD = 17;
// The numbers without a constant, 6, 7, 11, 14 and 16, are the yes/no fields and "Remote reset",
// for which parameters_check has no rule. The count must match both the field table and
// parameter_variable.
constexpr int PARAMETER_FIELD_COUNT = 18;

// Accepting a list's name or value sets the record's index of it.
RuleVerdict with_index(RuleVerdict v, int index, int16_t& out) {
    // The index is looked up before the verdict is known, but stored only on acceptance, so a
    // refused name leaves the earlier index in place.
    if (!v.refused()) out = static_cast<int16_t>(index);
    return v;
}

int parameters_check(Form* form, int field) {
    formState.formTouched = 1;
    RadioRecord& r = RadioData;
    // Fields without a case keep this default verdict, so a newly built RuleVerdict has to count
    // as accepted.
    RuleVerdict v;
    switch (field) {
    case PAR_TONE_SET: {
        const std::string name = text_of(r.toneSetName);
        v = with_index(tone_set_rule(name.c_str()), tone_set_index(name.c_str()), r.toneSet);
        break;
    }
    case PAR_TONE_PERIOD:
        v = with_index(tone_period_rule(r.tonePeriodMs), tone_period_index(r.tonePeriodMs), r.tonePeriod);
        break;
    case PAR_LEAD_IN_TONE: v = lead_in_tone_rule(text_of(r.leadInTone).c_str()); break;
    case PAR_LEAD_IN_DELAY: v = lead_in_delay_rule(r.leadInDelayMs); break;
    case PAR_GROUP_FORMAT: {
        const std::string name = text_of(r.groupFormatName);
        v = with_index(group_format_rule(name.c_str()), group_format_index(name.c_str()), r.groupFormat);
        break;
    }
    case PAR_MAX_STATUS: v = max_status_digit_rule(r.maxStatusDigit); break;
    case PAR_ALERT_DURATION: v = selcall_time_rule(r.alertDurationSec); break;
    case PAR_EXT_ALERT_DURATION: v = selcall_time_rule(r.extAlertDurationSec); break;
    case PAR_EXT_ALERT_DELAY: v = selcall_time_rule(r.extAlertDelaySec); break;
    case PAR_ANI_POSITION: {
        const std::string position = text_of(r.aniPosition);
        // The flag follows the position text itself, not the verdict: it is set before the rule
        // runs and stays set on a refusal. Abandoning the form brings the old flag back through
        // the snapshot.
        r.aniEnabled = ani_enabled_by_position(position.c_str());
        v = ani_position_rule(position.c_str());
        break;
    }
    case PAR_ANI_SUPPRESS: v = selcall_time_rule(r.aniSuppressSec); break;
    case PAR_DEFER_HOLD: v = selcall_time_rule(r.deferHoldSec); break;
    case PAR_GROUP_DISPLAY_HOLD: v = selcall_time_rule(r.groupDisplayHoldSec); break;
    default: break;
    }
    // Unlike identity_check, no rule message is shown here; the signs of a refusal are those
    // reject gives.
    if (v.refused()) return reject(form);
    // Fields are numbered across in pairs, so the one below in the same column is two further on:
    // "Tone set" is 0 and "Lead in tone" is 2.
    row_move(form, 0, 2);
    return 1;
}

struct ParameterField {
    int row;
    int col;  // label column
    const char* label;
    // Must agree with the variable parameter_variable returns for the same number; that comes back
    // as void*, so the compiler cannot catch a mismatch.
    int type;
    const char* picture;
    // Equals the number of characters in the picture, as with "!+!+!" and 5.
    int length;
    int dataCol;
    // Set to 1 for the picture that contains a "+"; the identity form does the same for its
    // pictures with a "-".
    int inputOnly;
    const char* help;  // null: a pick list
};

const ParameterField kParameterFields[PARAMETER_FIELD_COUNT] = {
    {1, 3, "Tone set", FIELD_TEXT, "!!!!!!!", 7, 18, 0, nullptr},
    {1, 31, "Tone period", FIELD_INT16, "999", 3, 49, 0, nullptr},
    {2, 3, "Lead in tone", FIELD_TEXT, "!", 1, 19, 0, "Enter any lead in tone 0..9 or 'A'..'F' or 'X' for no tone"},
    {2, 31, "Lead in delay", FIELD_INT16, "9999", 4, 49, 0, "Enter a delay of 0..2540 ms, in steps of 20 ms"},
    {3, 3, "Group format", FIELD_TEXT, "!!!!!!!!", 8, 19, 0, nullptr},
    {3, 31, "Max status digit", FIELD_INT16, "9", 1, 51, 0, "Enter a value of 1..9 for maximum status digit"},
    {5, 3, "Tone blanking", FIELD_YESNO, "!", 1, 21, 0, "Enter 'Y' to enable or 'N' to disable tone blanking"},
    {5, 31, "Remote reset", FIELD_TEXT, "!!!!!!", 6, 51, 0, "Reserved for future use"},
    {7, 3, "Alert duration", FIELD_INT16, "999", 3, 19, 0,
     "Enter a value of 1..650 seconds to specify alert duration,\r"
     "OR enter '0' to cause the alert to sound until call is answered."},
    {7, 31, "Ext alert duration", FIELD_INT16, "999", 3, 49, 0,
     "Enter a value of 1..650 seconds to specify ext alert duration,\n"
     "OR enter '0' to turn ext alert OFF."},
    {8, 3, "Ext alert delay", FIELD_INT16, "999", 3, 19, 0, "Enter a value of 0..650 seconds"},
    {8, 31, "Ext alert Beeps", FIELD_YESNO, "!", 1, 51, 0,
     "Enter 'Y' for a beeping external alert or 'N' for a continuous ext alert."},
    {10, 3, "ANI position", FIELD_TEXT, "!+!+!", 5, 19, 1,
     "Enter 'L' for leading edge of PTT press, 'T' for trailing edge of PTT\n"
     "press and 'R' for randomly throughout transmission"},
    {10, 31, "ANI suppress time", FIELD_INT16, "999", 3, 49, 0, "Enter a value of 0..650 seconds"},
    {12, 3, "Defer call", FIELD_YESNO, "!", 1, 21, 0, "Enter 'Y' to enable or 'N' to disable defer call"},
    {12, 31, "Defer hold time", FIELD_INT16, "999", 3, 49, 0,
     "Enter a value of 1..650 seconds to specify the defer call hold time,\r"
     "OR enter '0' to hold the defer call indefinitely."},
    {14, 3, "Group call", FIELD_YESNO, "!", 1, 21, 0, "Enter 'Y' to enable or 'N' to disable group call"},
    {14, 31, "Grp disp hld time", FIELD_INT16, "999", 3, 49, 0,
     "Enter a value of 1..650 seconds to specify the group disp hold time,\r"
     "OR enter '0' to hold the group display indefinitely."},
};

// Gives the form the address it edits in place. Text fields return their array and numeric or
// yes/no fields the address of the member, matching the type column of the table.
void* parameter_variable(int field) {
    RadioRecord& r = RadioData;
    switch (field) {
    case 0: return r.toneSetName;
    case 1: return &r.tonePeriodMs;
    case 2: return r.leadInTone;
    case 3: return &r.leadInDelayMs;
    case 4: return r.groupFormatName;
    case 5: return &r.maxStatusDigit;
    case 6: return &r.toneBlanking;
    case 7: return r.remoteReset;
    case 8: return &r.alertDurationSec;
    case 9: return &r.extAlertDurationSec;
    case 10: return &r.extAlertDelaySec;
    case 11: return &r.extAlertBeeps;
    case 12: return r.aniPosition;
    case 13: return &r.aniSuppressSec;
    case 14: return &r.deferCall;
    case 15: return &r.deferHoldSec;
    case 16: return &r.groupCalls;
    case 17: return &r.groupDisplayHoldSec;
    default: return nullptr;
    }
}

int parameters_help(Form* form, int field) {
    switch (field) {
    // The list writes name and index into the record and starts the replay; the keys are typed
    // once this hook has returned to the form. On Esc nothing changes, so the result is not
    // needed.
    case PAR_TONE_SET: tone_set_list(form); break;
    case PAR_TONE_PERIOD: tone_period_list(form); break;
    case PAR_GROUP_FORMAT: group_format_list(form); break;
    default:
        if (field >= 0 && field < PARAMETER_FIELD_COUNT && kParameterFields[field].help != nullptr)
            show_help("%s", kParameterFields[field].help);
        break;
    }
    return 1;
}

}  // namespace

void selcall_setup_form() {
    const int w = open_form_window(14, 50, 1, 15, "< SELCALL SETUP >");
    Form* form = form_create(
        SETUP_FIELD_COUNT, 0,
        [](Form* f, int) {
            // No value is tested here, and nothing is derived from the switches, which is why this
            // form takes no snapshot.
            formState.formTouched = 1;
            row_move(f, 0, 1);
            return 1;
        },
        [](Form*, int field) {
            if (field >= 0 && field < SETUP_FIELD_COUNT) show_help("%s", kSetupFields[field].help);
            return 1;
        });
    for (int i = 0; i < SETUP_FIELD_COUNT; ++i) {
        const SetupField& f = kSetupFields[i];
        form_add_field(form, i, FIELD_YESNO, f.row, 3, f.label, 40, 1, "!", &(RadioData.*f.field), 0);
    }
    run_simple_form(form, w);
}

void selcall_identity_form() {
    const int w = open_form_window(16, 40, 1, 20, "< SELCALL IDENTITY >");
    Form* form = form_create(IDENTITY_FIELD_COUNT, 0, identity_check, identity_help);
    struct Row {
        const char* label;
        const char* picture;
        int length;
        int inputOnly;
    };
    // Built on each call rather than kept static, because one label depends on the current
    // priority mode.
    const Row rows[IDENTITY_FIELD_COUNT] = {
        {"Fleet prefix", "!!!!", 4, 0},
        {"RXDECODE code", "!!!!!", 5, 0},
        {"ANI code", "!!!!!-!", 7, 1},
        {"TXCALL code", "!!!!!-!", 7, 1},
        {priority_mode() ? "Priority code" : "Emergency code", "!!!!!-!", 7, 1},
        {"AUXCALL code", "!!!!!-!", 7, 1},
        {"AUTO ACK code", "!!!!!-!", 7, 1},
    };
    for (int i = 0; i < IDENTITY_FIELD_COUNT; ++i) {
        // Fields stand on alternate rows: field 0 on row 2, field 6 on row 14.
        form_add_field(form, i, FIELD_TEXT, 2 + 2 * i, 8, rows[i].label, 24, rows[i].length, rows[i].picture,
                       identity_text(i), rows[i].inputOnly);
    }
    // Has to be taken before the run, since the checks change the flags while the form is open.
    const SelcallSideEffects before = SelcallSideEffects::take();
    if (run_simple_form(form, w, identity_entry) < 0) before.put_back();
}

void selcall_parameters_form() {
    const int w = open_form_window(16, 65, 1, 8, "< SELCALL PARAMETERS >");
    // The 8 is the number of fixed texts and must match the texts array and its loop below.
    Form* form = form_create(PARAMETER_FIELD_COUNT, 8, parameters_check, parameters_help);
    for (int i = 0; i < PARAMETER_FIELD_COUNT; ++i) {
        const ParameterField& f = kParameterFields[i];
        form_add_field(form, i, f.type, f.row, f.col, f.label, f.dataCol, f.length, f.picture, parameter_variable(i),
                       f.inputOnly);
    }
    struct Text {
        int row;
        int col;
        const char* text;
    };
    const Text texts[8] = {
        {1, 58, "ms"},  {2, 58, "ms"},   {7, 25, "sec"},  {8, 25, "sec"},
        {7, 58, "sec"}, {10, 58, "sec"}, {12, 58, "sec"}, {14, 58, "sec"},
    };
    for (int i = 0; i < 8; ++i) form_add_text(form, i, texts[i].row, texts[i].col, 20, texts[i].text);
    const SelcallSideEffects before = SelcallSideEffects::take();
    // A negative result means abandoned: the kit restores the edited fields, and this restores the
    // indexes and aniEnabled derived from them.
    if (run_simple_form(form, w) < 0) before.put_back();
}
