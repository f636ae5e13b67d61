// Programming the radio: the settings, then the channels.
#pragma once

#include <string>
#include <vector>

#include "config/record.h"
#include "radio/link.h"

// Every settings command of data in the radio's order; 1 every command
// accepted, 0 at the first failure (its notice shown, link.failure set).
// Refreshes data.radioVersion from the radio and rewrites data.aniPosition
// to its letters in the order L, T, R, as the radio keeps them.
int write_settings(RadioLink& link, RadioRecord& data);
int write_channels(RadioLink& link, const RadioRecord& data);

// The settings commands (each with its CR) that write_settings sends after
// the model and level queries to a radio of this level ('1'..'3'), in order,
// and the command of channel i: the one place where a record becomes
// programming commands. false with *what (if given) naming the value that
// no command can carry.
bool settings_commands(const RadioRecord& data, char level, std::vector<std::string>* commands, std::string* what);
bool channel_command(const RadioRecord& data, int i, std::string* command, std::string* what);
