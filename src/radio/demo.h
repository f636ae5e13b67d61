// --demo: a simulated radio on a pseudo-terminal, taken as COM1.
#pragma once

#include <string>

// Start the standalone simulator (zeprad-radiosim, next to this program's
// binary) as a child process serving a new pseudo-terminal with real line
// timing, and make its device COM1. 1 started, 0 failed (*reason says why).
int demo_start(std::string* reason);
// End the simulator (if running) and wait for it. Safe to call twice.
void demo_stop();
// Use this simulator binary instead of the one next to the program (tests).
void demo_set_simulator(const std::string& path);
