// Placeholders for the forms not yet built; each owner removes its own.
#include "forms/forms.h"

void radio_specifications_form() {}
void channel_data_form() {}
void radio_options_form() {}
