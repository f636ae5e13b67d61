// Placeholders for the forms not yet built; each owner removes its own.
#include "forms/forms.h"

void radio_specifications_form() {}
void channel_data_form() {}
void radio_options_form() {}
void memory_keys_form() {}
void group_options_form() {}
void group_membership_form() {}
void group_parameters_form() {}
void selcall_setup_form() {}
void selcall_identity_form() {}
void selcall_parameters_form() {}
void forms_reset_state() {}
