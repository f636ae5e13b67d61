// The group forms: GROUP OPTIONS (two switches for all groups), GROUP
// MEMBERSHIP (the member channels of each group) and GROUP PARAMETERS (type,
// vote, priority channel, display, default Tx channel and timing of each
// group). The two latter are table forms, one row per active group.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int MEMBER_COLUMNS = GROUP_SLOTS;  // fields per row of the membership form
constexpr int PARAMETER_COLUMNS = 8;         // fields per row of the parameters form
constexpr int VISIBLE_GROUP_ROWS = 13;       // of the list window, its bottom edge included

// The number of active groups, kept inside the record's 16 groups even if
// a damaged file held another count.
int active_groups() { return std::clamp<int>(RadioData.groupCount, 0, MAX_GROUPS); }

// Common hooks, the run, and the message line afterwards.
int run_with_common_hooks(Form* form, int w) {
    form_fields_from_variables(form);
    form_set_key_source(form, normal_key_source);
    form_set_esc_hook(form, common_esc_hook);
    form_set_entry_hook(form, field_entry_common);
    const int result = form_run(form, w, 1);
    hide_message();
    return result;
}

// Refuse the field without a beep of its own: the tests have beeped already.
int reject_quietly(Form* form) {
    form_set_key_source(form, clear_field_once);
    show_form_key_line();
    return 0;
}

bool is_member(int g, int channel) {
    for (int s = 0; s < GROUP_SLOTS; ++s)
        if (RadioData.groupMembers[g][s] == channel) return true;
    return false;
}

// ---------------------------------------------------------------- membership

// The membership fields are edited as texts, so that an empty slot (0)
// shows blank; a value reaches groupMembers only when its field is
// accepted, and an abandoned form puts the members back as they were.
struct MemberTexts {
    char text[MAX_GROUPS][GROUP_SLOTS][8];
};
MemberTexts memberTexts;

void member_text(int value, char (&out)[8]) {
    if (value == 0)
        out[0] = '\0';
    else
        std::snprintf(out, sizeof out, "%d", value);
}

// The value of a slot's text as a whole-number field reads it: blanks
// before the number skipped, a sign, the digits up to the first other
// character, an empty text 0. The whole text is read, not only the three
// characters the field shows, so that a slot holding 1000 or -5 (a damaged
// file) is seen as out of range rather than as 100 or an empty slot.
int member_value(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

int membership_check(Form* form, int field) {
    formState.formTouched = 1;
    const int g = field / MEMBER_COLUMNS;
    const int s = field % MEMBER_COLUMNS;
    if (g < 0 || g >= MAX_GROUPS) return 1;
    char(&text)[8] = memberTexts.text[g][s];
    const int value = member_value(text);
    if (value < 0 || value > RadioData.channelCount) {
        scr_beep();
        return reject_quietly(form);
    }
    if (value != 0) {
        for (int i = 0; i < GROUP_SLOTS; ++i)
            if (i != s && RadioData.groupMembers[g][i] == value)
                return refuse_field(form, "Error, Duplicated channel member.");
    }
    RadioData.groupMembers[g][s] = static_cast<int16_t>(value);
    member_text(value, text);  // shown as stored: "07" shows 7
    row_move(form, 0, MEMBER_COLUMNS);
    return 1;
}

int membership_finish(Form*) {
    for (int g = 0; g < active_groups(); ++g) {
        int members = 0;
        for (int s = 0; s < GROUP_SLOTS; ++s)
            if (RadioData.groupMembers[g][s] != 0) ++members;
        if (members < 2) {
            scr_beep();
            show_message(1, "Error, Each group must has at least 2 members.");
            show_form_key_line();
            cfg.groupMembersSpecified = 0;
            return 0;
        }
    }
    cfg.groupMembersSpecified = 1;
    return 1;
}

// After a finished membership form: each group's members in ascending order
// in its first slots, the empty slots last, and the default Tx channel of a
// group without a first member marked -1 until it has one. The default Tx
// pass runs after each group's sort, over all groups, so a group later than
// the one just sorted is looked at before its own slots are sorted.
void sort_members() {
    const int groups = active_groups();
    RadioRecord& r = RadioData;
    for (int g = 0; g < groups; ++g) {
        int16_t* slots = r.groupMembers[g];
        for (int s = 0; s < GROUP_SLOTS; ++s)
            if (slots[s] == 0) slots[s] = 1000;
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (int s = 0; s + 1 < GROUP_SLOTS; ++s) {
                if (slots[s] > slots[s + 1]) {
                    std::swap(slots[s], slots[s + 1]);
                    exchanged = true;
                }
            }
        }
        for (int s = 0; s < GROUP_SLOTS; ++s)
            if (slots[s] == 1000) slots[s] = 0;

        for (int h = 0; h < groups; ++h) {
            if (r.groupMembers[h][0] == 0)
                r.groupDefaultTx[h] = -1;
            else if (r.groupDefaultTx[h] == -1)
                r.groupDefaultTx[h] = r.groupMembers[h][0];
        }
    }
}

// ---------------------------------------------------------------- parameters

bool voting(char type) { return type == 'A' || type == 'B'; }

int parameters_check(Form* form, int field) {
    formState.formTouched = 1;
    const int g = field / PARAMETER_COLUMNS;  // from 0
    const int column = field % PARAMETER_COLUMNS;
    if (g < 0 || g >= MAX_GROUPS) return 1;
    RadioRecord& r = RadioData;
    const char type = r.groupType[g][0];
    const int group = g + 1;
    char text[100];

    switch (column) {
    case 0:
        if (group_type_rule(type).refused()) return refuse_field(form);
        if (voting(type) && group == 1 && r.userScanGroup1 == 1)
            warn_field("Warning, Group 1 has been specified as an user programmable scan group");
        break;
    case 1:
        if (voting(type)) {
            if (group_vote_rule(type, r.groupVote[g]).refused()) return refuse_field(form);
        } else {
            if (r.groupVote[g] != 1) {
                std::snprintf(text, sizeof text, "Warning, vote of group %d will be default to 1", group);
                warn_field(text);
            }
            r.groupVote[g] = 1;
        }
        break;
    case 2:
        if (type == 'P') {
            if (const RuleVerdict v = group_priority_rule(type, r.groupPrioChannel[g], r.channelCount); v.refused())
                return refuse_field(form, v.message.c_str());
        } else {
            if (r.groupPrioChannel[g] != 1) {
                std::snprintf(text, sizeof text, "Warning, priority channel of group %d will be default to 1", group);
                warn_field(text);
            }
            r.groupPrioChannel[g] = 1;
        }
        break;
    case 3: {
        if (display_code_rule(r.groupDisplay[g], sizeof r.groupDisplay[g]).refused()) return refuse_field(form);
        break;
    }
    case 4:
        if (r.groupDefaultTx[g] == 0 || !is_member(g, r.groupDefaultTx[g]))
            return refuse_field(form, "Error, This is not a member of the group");
        break;
    case 5:
        if (type == 'A') {
            if (group_lid_rule(type, r.groupLidMs[g]).refused()) return refuse_field(form);
        } else {
            if (r.groupLidMs[g] != 50) {
                std::snprintf(text, sizeof text, "Warning, Lead in delay of group %d will be default to 50 sec", group);
                warn_field(text);
            }
            r.groupLidMs[g] = 50;
        }
        break;
    case 6:
        if (group_hld_rule(r.groupHldSec[g]).refused()) return refuse_field(form);
        break;
    case 7:
        if (type == 'B') {
            if (group_pol_rule(type, r.groupPolSec[g]).refused()) return refuse_field(form);
        } else {
            if (r.groupPolSec[g] != 60) {
                std::snprintf(text, sizeof text, "Warning, polling interval of group %d will be default to 60 sec",
                              group);
                warn_field(text);
            }
            r.groupPolSec[g] = 60;
        }
        break;
    default: break;
    }
    row_move(form, 0, PARAMETER_COLUMNS);
    return 1;
}

int parameters_help(Form*, int field) {
    const int g = field / PARAMETER_COLUMNS;
    const int column = field % PARAMETER_COLUMNS;
    const char type = (g >= 0 && g < MAX_GROUPS) ? RadioData.groupType[g][0] : '\0';
    switch (column) {
    case 0:
        show_help("%s", "Enter 'A' or 'B' for voting system type to be used by this group,"
                        "Enter 'S' for group scan and 'P' for group scan with priority");
        break;
    case 1: show_help("%s", "For voting only, enter 1 to sample once or 2 to sample twice per vote"); break;
    case 2:
        show_help("%s", type == 'P' ? "Enter the priority channel to scan"
                                    : "This field is irrelevant for group type A, B or S");
        break;
    case 3: show_help("%s", "Enter display characters: 0..9, A, b, c, h, E, or _(space)"); break;
    case 4: show_help("%s", "Enter the default Tx channel. It MUST be a member of this group"); break;
    case 5:
        if (type == 'A')
            show_help("Enter the Lead In Delay 0 or between %d and %d ms, in steps of 10 ms", 20, 990);
        else
            show_help("%s", "This field is irrelevant for group type B, P or S");
        break;
    case 6: show_help("Enter the Hold time between %d and %d sec, in steps of 1 sec", 0, 25); break;
    case 7:
        if (type == 'B')
            show_help("Enter the Polling Interval between %d and %d sec, in step of 10 sec", 10, 990);
        else
            show_help("%s", "This field is irrelevant for group type A, P or S");
        break;
    default: break;
    }
    return 1;
}

}  // namespace

void group_options_form() {
    const int w = open_form_window(6, 46, 1, 17, "< GROUP OPTIONS >");
    // This form's check accepts every value and leaves formTouched alone,
    // so Esc abandons it without the question.
    Form* form = form_create(
        2, 0, [](Form*, int) { return 1; },
        [](Form*, int field) {
            if (field == 0)
                show_help("%s", "    Enter 'Y' to allow selection of individual channel and groups,\n"
                                "    Enter 'N' to allow selection of groups only");
            else if (field == 1)
                show_help("%s", "           Enter 'Y' to make group 1 user programmable\n"
                                "           or    'N' to make group 1 NOT user programmable");
            return 1;
        });
    form_add_field(form, 0, FIELD_YESNO, 2, 3, "Channel access permitted", 39, 1, "!", &RadioData.channelAccess, 0);
    form_add_field(form, 1, FIELD_YESNO, 4, 3, "User programmable scan group 1", 39, 1, "!", &RadioData.userScanGroup1,
                   0);
    run_with_common_hooks(form, w);
    win_close(w);
}

void group_membership_form() {
    const int groups = active_groups();
    if (groups == 0) return;
    const TableWindows tw = table_form_windows(0, 0, 80, groups, VISIBLE_GROUP_ROWS, "< GROUP MEMBERSHIP >");
    win_puts_attr(tw.heading, 2, 1, 20, "     Group                          members");
    win_puts_attr(tw.heading, 3, 1, 20, "             1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16");
    for (int g = 0; g < groups; ++g) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d", g + 1);
        win_puts_attr(tw.list, g, 5, 24, number);
    }
    win_activate(tw.list);
    show_form_key_line();

    Form* form = form_create(groups * MEMBER_COLUMNS, 0, membership_check, [](Form*, int) {
        show_help("Enter a channel number between 1 and %d,  Each group must has atleast 2 members, "
                  "with a maximum of 16 members",
                  RadioData.channelCount);
        return 1;
    });
    int16_t before[MAX_GROUPS][GROUP_SLOTS];
    std::memcpy(before, RadioData.groupMembers, sizeof before);
    for (int g = 0; g < groups; ++g) {
        for (int s = 0; s < MEMBER_COLUMNS; ++s) {
            member_text(RadioData.groupMembers[g][s], memberTexts.text[g][s]);
            const int col = 11 + 4 * s;
            form_add_field(form, MEMBER_COLUMNS * g + s, FIELD_TEXT, g, col, "", col, 3, "999", memberTexts.text[g][s],
                           0);
        }
    }
    form_set_finish_hook(form, membership_finish);
    const int result = run_with_common_hooks(form, tw.list);
    if (result == 0)
        sort_members();
    else
        std::memcpy(RadioData.groupMembers, before, sizeof before);
    table_form_close(tw);
}

void group_parameters_form() {
    const int groups = active_groups();
    if (groups == 0) return;
    const TableWindows tw = table_form_windows(0, 0, 80, groups, VISIBLE_GROUP_ROWS, "< GROUP PARAMETERS >");
    win_puts_attr(tw.heading, 2, 1, 20, "                         Prio             Default   LID    HLD   POL");
    win_puts_attr(tw.heading, 3, 1, 20, "   Group   Type   Vote   chan   Display   Tx chan   (ms)   (s)   (s)");
    win_activate(tw.list);
    show_form_key_line();

    Form* form = form_create(groups * PARAMETER_COLUMNS, 0, parameters_check, parameters_help);
    std::vector<std::string> labels(groups);  // live while the form runs
    RadioRecord& r = RadioData;
    for (int g = 0; g < groups; ++g) {
        labels[g] = std::to_string(g + 1);
        const int base = PARAMETER_COLUMNS * g;
        form_add_field(form, base + 0, FIELD_TEXT, g, 6, labels[g].c_str(), 14, 1, "!", r.groupType[g], 0);
        form_add_field(form, base + 1, FIELD_INT16, g, 20, "", 20, 1, "9", &r.groupVote[g], 0);
        form_add_field(form, base + 2, FIELD_INT16, g, 26, "", 26, 2, "99", &r.groupPrioChannel[g], 0);
        form_add_field(form, base + 3, FIELD_TEXT, g, 36, "", 36, 2, "XX", r.groupDisplay[g], 0);
        form_add_field(form, base + 4, FIELD_INT16, g, 45, "", 45, 2, "99", &r.groupDefaultTx[g], 0);
        form_add_field(form, base + 5, FIELD_INT16, g, 52, "", 52, 3, "999", &r.groupLidMs[g], 0);
        form_add_field(form, base + 6, FIELD_INT16, g, 60, "", 60, 2, "99", &r.groupHldSec[g], 0);
        form_add_field(form, base + 7, FIELD_INT16, g, 65, "", 65, 3, "999", &r.groupPolSec[g], 0);
    }
    run_with_common_hooks(form, tw.list);
    table_form_close(tw);
}
