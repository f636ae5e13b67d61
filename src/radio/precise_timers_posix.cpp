#include <sys/prctl.h>

#include "radio/link.h"
#include "radio/precise_timers.h"

// While a port is open the pauses and waits of this thread end when they
// are due: the default timer slack lets every sleep run up to 50 us long,
// which on a line paced by a pause after every byte adds up to a few
// percent of a run. The thread's own setting comes back at close.
void precise_timers(RadioLink& link) {
    if (link.savedTimerSlack >= 0) return;
    const int slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    if (slack < 0) return;
    if (prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0) link.savedTimerSlack = slack;
}

void usual_timers(RadioLink& link) {
    if (link.savedTimerSlack < 0) return;
    (void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(link.savedTimerSlack), 0UL, 0UL, 0UL);
    link.savedTimerSlack = -1;
}
