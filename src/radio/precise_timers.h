// The timers of the thread that drives a port, made precise while the port
// is open (precise_timers_posix.cpp, precise_timers_windows.cpp).
#pragma once

class RadioLink;

// The pauses and waits of this thread end when they are due, until
// usual_timers; the setting found is kept in the link.
void precise_timers(RadioLink& link);
// The setting found comes back.
void usual_timers(RadioLink& link);
