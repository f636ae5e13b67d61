#include "config/validate.h"

int validate_all_data() { return 1; }
