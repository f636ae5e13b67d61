/*
 * Does no radio work: every run returns 0, whatever its argument, and the reset changes nothing.
 */
#include "radio/radio.h"

int radio_run(int) { return 0; }
void radio_reset_state() {}
