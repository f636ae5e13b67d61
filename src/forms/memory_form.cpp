// The MEMORY KEY STORAGE form: one row per memory key of the control head,
// each with the key's type (channel, group or selcall code), its number or
// code, and its write protection.
#include <string>
#include <vector>

#include "config/field_rules.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "forms/working.h"

namespace {

constexpr int KEY_COLUMNS = 3;  // type, number, write protection
constexpr int COL_TYPE = 0;
constexpr int COL_NUMBER = 1;
constexpr int COL_PROTECT = 2;

// The number field holds at most what the record's number does: six
// characters and the terminator. The field is six positions wide, so a
// seventh character can never be typed into the record.
constexpr int NUMBER_LENGTH = static_cast<int>(sizeof(MemoryKey{}.number)) - 1;
static_assert(NUMBER_LENGTH == 6);

int reject(Form* form) {
    form_set_key_source(form, clear_field_once);
    show_form_key_line();
    return 0;
}

int memory_entry(Form* form, int field) {
    field_entry_common(form, field);
    if (field % KEY_COLUMNS == COL_NUMBER) {
        const MemoryKey& key = RadioData.memoryKeys[field / KEY_COLUMNS];
        if (key.type[0] == 'S' && text_length(key.number) < 4) { start_fleet_prefix_replay(form); }
    }
    return 1;
}

int memory_check(Form* form, int field) {
    formState.formTouched = 1;
    const int k = field / KEY_COLUMNS;
    const int column = field % KEY_COLUMNS;
    if (k < 0 || k >= MEMORY_KEY_SLOTS) return 1;
    MemoryKey& key = RadioData.memoryKeys[k];
    const RadioRecord& r = RadioData;

    bool ok = true;
    if (column == COL_TYPE) {
        if (memory_key_type_rule(key.type[0]).refused()) {
            scr_beep();
            ok = false;
        }
    } else if (column == COL_NUMBER) {
        // Each failed test of the number gives its own sign; the rejection
        // adds no beep of its own.
        const RuleVerdict v = memory_key_number_rule(
            key.type[0], std::string(key.number, text_length(key.number)).c_str(), r.channelCount, r.groupCount,
            std::string(r.fleetPrefix, text_length(r.fleetPrefix)).c_str());
        show_rule_signs(v);
        ok = !v.refused();
    }
    if (!ok) return reject(form);
    row_move(form, 0, KEY_COLUMNS);
    return 1;
}

int memory_help(Form*, int field) {
    const int k = field / KEY_COLUMNS;
    const int column = field % KEY_COLUMNS;
    const RadioRecord& r = RadioData;
    if (column == COL_TYPE) {
        show_help("%s", "Enter 'G' to store group no., 'C' to store channel no.  or  'S' to store      "
                        "selcall code");
    } else if (column == COL_NUMBER && k >= 0 && k < MEMORY_KEY_SLOTS) {
        switch (r.memoryKeys[k].type[0]) {
        case 'G': show_help("Enter group number 1..%d", r.groupCount); break;
        case 'C': show_help("Enter channel number 1..%d", r.channelCount); break;
        case 'S': show_help("%s", "Enter the 5 digit selcall number with or without a status digit"); break;
        default: break;
        }
    } else if (column == COL_PROTECT) {
        show_help("%s", "Enter 'Y' to prevent user from overwriting the memory content, \n"
                        "otherwise enter 'N'");
    }
    return 1;
}

}  // namespace

void memory_keys_form() {
    const int keys = memory_key_count();
    if (keys <= 0 || keys > MEMORY_KEY_SLOTS) return;

    // Every key's row is in view at once, and the list's bottom edge below them.
    const TableWindows tw = table_form_windows(1, 10, 60, keys, keys + 1, "< MEMORY KEY STORAGE >");
    win_puts_attr(tw.heading, 3, 1, 20, "   Memory   Type      Number         Write protected");
    win_activate(tw.list);
    show_form_key_line();

    Form* form = form_create(KEY_COLUMNS * keys, 0, memory_check, memory_help);
    std::vector<std::string> labels(keys);  // live while the form runs
    for (int k = 0; k < keys; ++k) {
        MemoryKey& key = RadioData.memoryKeys[k];
        labels[k] = std::to_string(k + 1);
        const int base = KEY_COLUMNS * k;
        form_add_field(form, base + COL_TYPE, FIELD_TEXT, k, 6, labels[k].c_str(), 14, 1, "!", key.type, 0);
        form_add_field(form, base + COL_NUMBER, FIELD_TEXT, k, 24, "", 24, NUMBER_LENGTH, "!!!!!!", key.number, 0);
        form_add_field(form, base + COL_PROTECT, FIELD_YESNO, k, 40, "", 40, 1, "!", &key.writeProtected, 0);
    }
    form_fields_from_variables(form);
    form_set_esc_hook(form, common_esc_hook);
    form_set_entry_hook(form, memory_entry);
    form_set_key_source(form, normal_key_source);
    form_run(form, tw.list, 1);
    hide_message();
    table_form_close(tw);
}
