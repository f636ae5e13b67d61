// The editing forms, one per section of the configuration.
#pragma once

void radio_specifications_form();
void channel_data_form();
void radio_options_form();
void memory_keys_form();
void group_options_form();
void group_membership_form();
void group_parameters_form();
void selcall_setup_form();
void selcall_identity_form();
void selcall_parameters_form();

// Form state of the running program (formTouched, last key, modelChanged,
// the key replay) back to that of a fresh program.
void forms_reset_state();
