// Abandoning a form with Esc puts back everything the form changed: for every
// form, edits (accepted, refused, picked from a list, with the checks' side
// effects) followed by Esc leave the whole record, byte for byte, and the
// state beside it as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/layout.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/working.h"
#include "support/form_helpers.h"
#include "support/harness.h"

namespace {

std::string image_of(const RadioRecord& r) {
    auto a = encode_record(r);
    return std::string(a.begin(), a.end());
}

// A configuration every form has something to show for: a V460 with ten
// channels, two groups with members, an enhanced control head and selcall on.
void rich_configuration() {
    RadioRecord& r = RadioData;
    std::strcpy(r.modelName, "V460");
    find_model("V460");
    r.synthStepKHz = 6.25;
    r.channelCount = 10;
    r.rxFreqMHz[0] = 146.0125;
    r.txFreqMHz[0] = 146.0125;
    r.groupCount = 2;
    r.groupMembers[0][0] = 1;
    r.groupMembers[0][1] = 2;
    r.groupMembers[1][0] = 3;
    r.groupDefaultTx[1] = 3;
    cfg.groupMembersSpecified = 1;
    r.controlHead = 1;
    std::strcpy(r.controlHeadName, "ENHANCED");
    r.selcallActive = 1;
    std::strcpy(r.rxdecodeCode, "12345");
}

}  // namespace

TEST(AbandonForm, EscPutsTheWholeRecordBack) {
    struct Case {
        const char* form;
        void (*run)();
        void (*keys)(Harness&);
        bool asks;  // the abort question comes before the form is left
    };
    const Case cases[] = {
        {"radio specifications", radio_specifications_form,
         [](Harness& h) {
             put(h, "V480");  // a new model refills the step
             h.key(KEY_ENTER_CODE);
             put(h, "enhanced");
             put(h, "120");
             put(h, "50");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"channel data", channel_data_form,
         [](Harness& h) {
             put(h, "146.025");
             put(h, "146.5");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"radio options", radio_options_form,
         [](Harness& h) {
             put(h, "Y");
             put(h, "N");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"memory keys", memory_keys_form,
         [](Harness& h) {
             put(h, "G");
             put(h, "0");  // refused
             h.type("2").key(KEY_RIGHT_CODE);
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"group parameters", group_parameters_form,
         [](Harness& h) {
             put(h, "S");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"group options", group_options_form,
         [](Harness& h) {
             put(h, "N");
             h.key(KEY_ESC_CODE);  // this form is left at once
         },
         false},
        {"selcall setup", selcall_setup_form,
         [](Harness& h) {
             put(h, "N");
             put(h, "Y");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"selcall identity", selcall_identity_form,
         [](Harness& h) {
             h.key(KEY_RIGHT_CODE, 5);
             put(h, "34567");
             h.key(KEY_ESC_CODE, 2);
         },
         true},
        {"selcall parameters", selcall_parameters_form,
         [](Harness& h) {
             h.key(KEY_F1).key(KEY_ENTER_CODE);  // another tone set from the list
             h.key(KEY_ESC_CODE, 2);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Harness h;
        h.start();
        rich_configuration();
        const std::string before = image_of(RadioData);
        const ConfigState state = cfg;
        c.keys(h);
        ASSERT_TRUE(h.call(c.run));
        EXPECT_EQ(h.backend.keys_left(), 0u) << "the form ended before its keys did";
        EXPECT_EQ(h.ever_showed("Aborting can cause data loss."), c.asks);
        EXPECT_TRUE(image_of(RadioData) == before) << "the abandoned form left a change";
        EXPECT_EQ(cfg.selectedModel, state.selectedModel);
        EXPECT_EQ(cfg.groupMembersSpecified, state.groupMembersSpecified);
        EXPECT_EQ(formState.modelChanged, 0);  // a model change goes with the abandoned form
    }
}
