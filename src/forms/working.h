// The interactive program's working state: the one configuration the forms
// edit, the copy a radio read fills, the chosen model. The core takes the
// records it works on as arguments; only the interactive program keeps them.
#pragma once

#include "config/record.h"
