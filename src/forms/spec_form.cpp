// RADIO SPECIFICATIONS: the model (chosen from the radio selection list or
// typed), the synthesiser step, control head, transmit timer, number of
// channels and groups, and whether the selcall module is fitted.
#include <cstdio>
#include <cstring>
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

// Edits the basic radio data while keeping the model, its synthesiser step and the control head
// row in agreement. Choosing or typing a model sets cfg.selectedModel and the step and raises
// formState.modelChanged; spec_entry uses that flag up on reaching SYNTH by replaying the step
// into the field. spec_check judges single fields, and spec_finish the rule that spans channels
// and groups. After an abandoned run the derived values are matched to the restored names again.
// The enum values are the form's field numbers.
enum SpecField : int {
    MODEL = 0,
    SYNTH = 1,
    CONTROL_HEAD = 2,
    TX_TIMER = 3,
    CHANNELS = 4,
    GROUPS = 5,
    SELCALL = 6,
};

// The step replayed into "Synth. freq" after a model change, and the model
// name replayed into "Radio model" (a copy: the field edits modelName).
char stepReplayText[16];
// Static because the replay keeps a pointer and reads it key by key after radio_selection has
// returned.
char modelReplayText[8];

// Returns 1 when a model was picked and 0 on Esc, which leaves the record untouched.
int radio_selection(Form* form) {
    show_message(0, "Select the radio type with \x12 cursor, then [ENTER] ");
    std::vector<MenuItem> items;
    // The blanks only pad the box; the model is identified by its position in the list, so items
    // must stay in ModelTable order.
    for (const auto& row : ModelTable) items.push_back(MenuItem{std::string("    ") + row.name + "     ", ""});
    const int k = menu_pick(4, 62, 22, 21, 19, 18, "< RADIO SELECTION >", items, 1);
    show_form_key_line();
    if (k < 1 || k > MODEL_COUNT) return 0;

    const ModelRow& row = ModelTable[k - 1];
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "%s", row.name);
    cfg.selectedModel = static_cast<int16_t>(k - 1);
    // A newly picked model starts with the second of its two steps; the user may change it to the
    // first in "Synth. freq".
    RadioData.synthStepKHz = row.step2KHz;
    std::snprintf(modelReplayText, sizeof modelReplayText, "%s", row.name);
    start_replay(form, modelReplayText);
    formState.modelChanged = 1;
    return 1;
}

int spec_entry(Form* form, int field) {
    field_entry_common(form, field);
    // With no model known, the list opens by itself, and does so again on each entry until one is
    // chosen.
    if (field == MODEL && cfg.selectedModel == -1) radio_selection(form);
    if (field == SYNTH && formState.modelChanged == 1) {
        const ModelRow* row = selected_model_row();
        const double step = row != nullptr ? row->step2KHz : 0.0;
        // For 12.5 the replay types F3, "12.5", Enter and then Left. Enter arrives while
        // replayActive is still 1, so spec_check passes it unjudged. Other steps, and the 0.0 of a
        // missing model row, replay a single blank.
        if (step == 6.25 || step == 12.5 || step == 5.0 || step == 10.0)
            std::snprintf(stepReplayText, sizeof stepReplayText, "%g\r<", step);
        else
            std::snprintf(stepReplayText, sizeof stepReplayText, " ");
        start_replay(form, stepReplayText);
        // Cleared once used, so that coming back to the field later does not overwrite a step
        // typed by hand.
        formState.modelChanged = 0;
    }
    return 1;
}

int spec_check(Form* form, int field) {
    // Keys from a running replay are neither judged nor counted as a user's change. The closing
    // key is judged again, because end_replay clears the flag before returning it.
    if (replay.replayActive == 1) return 1;
    formState.formTouched = 1;
    switch (field) {
    case MODEL: {
        // find_model moves cfg.selectedModel, so the old row is saved first. Retyping the same
        // model leaves its step alone, and the name replayed after a list choice finds the row
        // already set.
        const int16_t before = cfg.selectedModel;
        if (!find_model(RadioData.modelName)) return refuse_field(form);
        if (cfg.selectedModel != before) {
            formState.modelChanged = 1;
            // The step follows the model at once, as a choice from the list
            // does, so that leaving the form without passing "Synth. freq"
            // cannot keep the old model's step.
            RadioData.synthStepKHz = ModelTable[cfg.selectedModel].step2KHz;
        }
        return 1;
    }
    case SYNTH: {
        const ModelRow* row = selected_model_row();
        const double step = RadioData.synthStepKHz;
        // Without a model no step can be accepted. Otherwise the value must equal one of the
        // model's two steps exactly.
        if (row == nullptr || (step != row->step1KHz && step != row->step2KHz)) return refuse_field(form);
        return 1;
    }
    case CONTROL_HEAD:
        if (!find_control_head(RadioData.controlHeadName)) return refuse_field(form);
        return 1;
    case TX_TIMER: {
        if (tx_timer_rule(RadioData.txTimerSec).refused()) return refuse_field(form);
        return 1;
    }
    case CHANNELS:
        if (channel_count_rule(RadioData.channelCount).refused()) return refuse_field(form);
        return 1;
    case GROUPS:
        // The group rule also needs the channel count. An empty message is passed on as null, not
        // as an empty text.
        if (const RuleVerdict v = group_count_rule(RadioData.groupCount, RadioData.channelCount); v.refused())
            return refuse_field(form, v.message.empty() ? nullptr : v.message.c_str());
        return 1;
    default: return 1;
    }
}

int spec_finish(Form* form) {
    // Catches what the single checks cannot: groups entered first and the channels then lowered to
    // 1, which the channel rule does not compare with the groups. The cursor goes to the groups
    // field, and 0 refuses to finish.
    if (RadioData.groupCount > 0 && RadioData.channelCount <= 1) {
        scr_beep();
        show_message(1, "Error, For voting, radio must have at least 2 channels.");
        show_form_key_line();
        form_set_current(form, GROUPS);
        return 0;
    }
    return 1;
}

int spec_help(Form* form, int field) {
    switch (field) {
    case MODEL: radio_selection(form); break;
    case SYNTH:
        // The row is null until a model is chosen, and the text needs its name and steps.
        if (const ModelRow* row = selected_model_row())
            show_help("For the %s model select either:  %g kHz   or   %g kHz", row->name, row->step1KHz, row->step2KHz);
        else
            show_help("Choose the radio model first, then one of its two synthesiser steps");
        break;
    case CONTROL_HEAD: control_head_list(form); break;
    case TX_TIMER:
        show_help(" The transmit timer can be set between 10 and 990 sec in steps of 10\n sec or "
                  "can be disabled (enter 0), i.e transmitting continously.      ");
        break;
    case CHANNELS:
        // The %ld needs a long argument, hence 100L.
        show_help("             The number of programmable channels is 1 - %ld \n        This "
                  "parameter sets the number of channels in the radio",
                  100L);
        break;
    case GROUPS:
        show_help("          Enter a total of 0..16 voting and scanning groups\n          Applies "
                  "to version 3 and later radio software only.");
        break;
    case SELCALL:
        show_help("    Enter 'Y' if V400-SM SELCALL module is fitted.\n    Enter 'N' if no module "
                  "is fitted or if a 3rd party unit is fitted.");
        break;
    default: break;
    }
    return 1;
}

}  // namespace

void radio_specifications_form() {
    const int w = open_form_window(15, 54, 1, 9, "< RADIO SPECIFICATIONS >");
    RadioData.specFlag = 1;

    // What the kit does not put back on abandon, because it is derived from
    // the fields rather than edited by them.
    const int16_t controlHeadBefore = RadioData.controlHead;
    // A refill still pending from before must survive an abandoned form, while one raised by the
    // abandoned edit must not.
    const int16_t modelChangedBefore = formState.modelChanged;

    // Seven fields and three unit texts; both counts must match the calls below.
    Form* form = form_create(7, 3, spec_check, spec_help);
    form_add_field(form, MODEL, FIELD_TEXT, 1, 10, "Radio model", 38, 4, nullptr, RadioData.modelName, 0);
    form_add_field(form, SYNTH, FIELD_DOUBLE, 3, 10, "Synth. freq", 38, 4, nullptr, &RadioData.synthStepKHz, 0);
    form_add_field(form, CONTROL_HEAD, FIELD_TEXT, 5, 10, "Control head", 34, 8, "!!!!!!!!", RadioData.controlHeadName,
                   0);
    form_add_field(form, TX_TIMER, FIELD_INT16, 7, 10, "Tx timer   ", 39, 3, "999", &RadioData.txTimerSec, 0);
    form_add_field(form, CHANNELS, FIELD_INT16, 9, 10, "Channels   ", 39, 3, "999", &RadioData.channelCount, 0);
    form_add_field(form, GROUPS, FIELD_INT16, 11, 10, "Scan/Voting", 40, 2, "99", &RadioData.groupCount, 0);
    form_add_field(form, SELCALL, FIELD_YESNO, 13, 10, "Selcall active", 41, 1, "!", &RadioData.selcallActive, 0);
    form_add_text(form, 0, 3, 44, 24, "kHz");
    form_add_text(form, 1, 7, 44, 24, "sec");
    form_add_text(form, 2, 11, 44, 24, "groups");
    form_set_finish_hook(form, spec_finish);

    // The lookups depend on the names, so they can run only after the kit has restored those. A
    // model name not in the table gives -1, which makes the list open on the next entry.
    if (run_form_common(form, w, spec_entry) < 0) {
        // Abandoned: the kit has put the fields back; keep the model row, the
        // control head row and the pending step refill in step with them.
        if (!find_model(RadioData.modelName)) cfg.selectedModel = -1;
        // A head name that is not in the table has no row to find, so the index saved on opening
        // is put back.
        if (!find_control_head(RadioData.controlHeadName)) RadioData.controlHead = controlHeadBefore;
        formState.modelChanged = modelChangedBefore;
    }
    win_close(w);
}
