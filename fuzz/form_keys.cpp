// Any key sequence into one of the forms (the first byte picks the form and
// the data it starts from). Whenever a form ends, the record's invariants
// hold.
#include <cstring>

#include "config/record.h"
#include "forms/forms.h"
#include "fuzz_support.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "forms/working.h"

namespace {
using FormRoutine = void (*)();
const FormRoutine FORMS[] = {
    radio_specifications_form, channel_data_form,       radio_options_form,    memory_keys_form,
    group_options_form,        group_membership_form,   group_parameters_form, selcall_setup_form,
    selcall_identity_form,     selcall_parameters_form,
};
constexpr size_t FORM_COUNT = sizeof FORMS / sizeof FORMS[0];

// A configuration in which every form has something to show.
void rich_configuration() {
    std::strcpy(RadioData.modelName, "V460");
    cfg.selectedModel = 1;
    RadioData.synthStepKHz = 6.25;
    RadioData.channelCount = 12;
    for (int c = 0; c < 12; ++c) RadioData.rxFreqMHz[c] = 146.0 + 0.025 * c;
    std::strcpy(RadioData.controlHeadName, "  KEYPAD");
    RadioData.controlHead = 2;
    RadioData.groupCount = 3;
    for (int g = 0; g < 3; ++g) {
        RadioData.groupMembers[g][0] = static_cast<int16_t>(g + 1);
        RadioData.groupMembers[g][1] = static_cast<int16_t>(g + 2);
    }
    cfg.groupMembersSpecified = 1;
    RadioData.selcallActive = 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzBackend backend(data + 1, size - 1);
    fuzz_fresh_program(&backend);
    startup_environment();
    if (data[0] & 0x80) rich_configuration();
    FormRoutine form = FORMS[(data[0] & 0x7F) % FORM_COUNT];
    try {
        // Run the form again while it takes keys.
        for (size_t left = backend.keys_left();;) {
            form();
            check_record_invariants("a form ended");
            if (backend.keys_left() == left) break;
            left = backend.keys_left();
        }
    } catch (const KeysExhausted&) {}
    return 0;
}
