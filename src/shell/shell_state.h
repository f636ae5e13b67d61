// State of the application shell for the whole run.
#pragma once

#include <cstdint>

struct ShellState {
    int16_t ColourTable[8];  // the eight display attributes
    int menuBar = 0;         // where the main menu reopens
    int menuItem = 0;
    // Codes of the movable Edit items as the menu was last built (-1 hidden):
    // memory, GROUP options, membership, parameters, SELCALL setup, identity,
    // parameters.
    int16_t movableCodes[7];
};
extern ShellState shell;

void shell_reset_state();
