// Process-wide state of the editing forms and of the key replay.
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"

FormState formState{0, 0, 0};
ReplayState replay{nullptr, 1, 0};

void forms_reset_state() {
    formState = FormState{0, 0, 0};
    replay = ReplayState{nullptr, 1, 0};
}
