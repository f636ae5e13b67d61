// Programming the radio: the settings, then the channels.
#pragma once

#include "config/record.h"
#include "radio/link.h"

// Every settings command of data in the radio's order; 1 every command
// accepted, 0 at the first failure (its notice shown, link.failure set).
// Refreshes data.radioVersion from the radio and rewrites data.aniPosition
// to its letters in the order L, T, R, as the radio keeps them.
int write_settings(RadioLink& link, RadioRecord& data);
int write_channels(RadioLink& link, const RadioRecord& data);
