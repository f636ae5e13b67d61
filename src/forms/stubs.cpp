// Placeholders for the forms not yet built; each owner removes its own.
#include "forms/forms.h"
