// While a port is open the system's timer runs at its finest (1 ms), so
// that the pause after each byte and the waits for a reply end when they
// are due instead of on the default 15.6 ms tick. Each open asks for it
// once and each close gives it back.
#include <windows.h>

#include <timeapi.h>

#include "radio/link.h"
#include "radio/precise_timers.h"

void precise_timers(RadioLink& link) {
    if (link.savedTimerSlack >= 0) return;
    if (timeBeginPeriod(1) == TIMERR_NOERROR) link.savedTimerSlack = 1;
}

void usual_timers(RadioLink& link) {
    if (link.savedTimerSlack < 0) return;
    timeEndPeriod(1);
    link.savedTimerSlack = -1;
}
