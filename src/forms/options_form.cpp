// RADIO OPTIONS: ten yes/no switches of the radio and the auto quiet delay.
#include "config/field_rules.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "forms/working.h"

namespace {

// Position of "Transmit inhibit on busy" in OPTION_FIELDS; it has to follow when entries are
// inserted above that one or moved.
constexpr int BUSY_FIELD = 3;
constexpr int QUIET_DELAY_FIELD = 10;

// The member pointer lets the table name a switch of the record without an object;
// radio_options_form applies it to RadioData.
struct OptionField {
    int row;
    const char* label;
    int16_t RadioRecord::*variable;
    const char* help;
};

// The position in this table is the form's field number, while row is only the screen line. The
// skipped rows 6, 9 and 13 leave blank lines between groups of switches.
const OptionField OPTION_FIELDS[] = {
    {2, "Hookswitch CTCSS monitor", &RadioRecord::hookswitchCtcssMonitor,
     "Enter 'Y' to enable or 'N' to disable hookswitch CTCSS monitor"},
    {3, "[MON] key enabled", &RadioRecord::monKeyEnabled,
     "Enter 'Y' to enable or 'N' to disable [MON] button of front panel"},
    {4, "Tx inhibited on invalid CTCSS", &RadioRecord::txInhibitInvalidCtcss,
     "Enter 'Y' to inhibit or 'N' to allow Tx on invalid CTCSS"},
    {5, "Transmit inhibit on busy", &RadioRecord::txInhibitOnBusy,
     "Enter 'Y' to inhibit or 'N' to allow Tx if channel is busy.\rThis feature is in radio "
     "software V3.07 and latter only"},
    {7, "BCD channel selection", &RadioRecord::bcdChannelSelect,
     "Enter 'Y' to enable or 'N' to disable BCD channel selection"},
    {8, "Control head fitted", &RadioRecord::controlHeadFitted, "Enter 'Y' if a VORN control head will be used"},
    {10, "[STAT] function enabled", &RadioRecord::statEnabled,
     "Enter 'Y' to enable or 'N' to disable [STAT] function button"},
    {11, "Status polarity, (Y) for +ve", &RadioRecord::statusPolarityPositive,
     "Enter 'Y' for positive and 'N' for negative polarity"},
    {12, "[MEM] key enabled", &RadioRecord::memKeyEnabled,
     "Enter 'Y' to enable or 'N' to disable [MEM] button of front panel"},
    {14, "Auto Quiet", &RadioRecord::autoQuiet,
     "  Enter 'Y' to turn off the monitor fcn after the time out delay given.\n  Enter 'N' for "
     "no auto quiet."},
};
constexpr int YESNO_COUNT = static_cast<int>(sizeof OPTION_FIELDS / sizeof OPTION_FIELDS[0]);
// The delay takes the number right after the last switch, so a switch added to the table needs
// QUIET_DELAY_FIELD raised too.
static_assert(YESNO_COUNT == QUIET_DELAY_FIELD);

// Refusal of this form: beep, clear the field, key line again.
int reject(Form* form, const char* message = nullptr) {
    refuse_field(form, message);
    // Needed for a refusal without a message, where refuse_field leaves the message line alone.
    show_form_key_line();
    return 0;
}

// The fields are bound to RadioData, so the tests read the values from the record. Switches other
// than the busy one are accepted as they are.
int options_check(Form* form, int field) {
    formState.formTouched = 1;
    // The CTCSS switch is the field just before this one; busy 1 with CTCSS 0 is refused, any busy
    // value of 0 passes.
    if (field == BUSY_FIELD && RadioData.txInhibitOnBusy == 1 && RadioData.txInhibitInvalidCtcss == 0)
        return reject(form, "Error, To enable this field, TX inhibit on invalid CTCSS must be enabled");
    if (field == QUIET_DELAY_FIELD && quiet_delay_rule(RadioData.quietDelaySec).refused()) return reject(form);
    // With one column row_move returns at once, so Up and Down keep the form's own movement.
    row_move(form, 0, 1);
    return 1;
}

// The table's texts pass through "%s", so a percent sign in one would be shown as it is.
int options_help(Form*, int field) {
    if (field >= 0 && field < YESNO_COUNT)
        show_help("%s", OPTION_FIELDS[field].help);
    else if (field == QUIET_DELAY_FIELD)
        show_help("Enter quiet delay, 2..650 seconds");
    return 1;
}

}  // namespace

void radio_options_form() {
    const int w = open_form_window(17, 50, 1, 15, "< RADIO OPTIONS >");

    // Eleven fields, numbered 0 to 10, and one fixed text.
    Form* form = form_create(YESNO_COUNT + 1, 1, options_check, options_help);
    for (int f = 0; f < YESNO_COUNT; ++f) {
        const OptionField& o = OPTION_FIELDS[f];
        form_add_field(form, f, FIELD_YESNO, o.row, 3, o.label, 41, 1, "!", &(RadioData.*o.variable), 0);
    }
    form_add_field(form, QUIET_DELAY_FIELD, FIELD_INT16, 15, 3, "Quiet delay", 39, 3, "999", &RadioData.quietDelaySec,
                   0);
    // The delay occupies columns 39 to 41, so the unit at 43 leaves one blank between them.
    form_add_text(form, 0, 15, 43, 24, "sec");
    // The result is not needed, since a finished and an abandoned form both end with closing the
    // window.
    run_form_common(form, w);
    win_close(w);
}
