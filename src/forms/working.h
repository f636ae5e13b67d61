// The interactive program's working state: the one configuration the forms
// edit, the copy a radio read fills, the chosen model. The core takes the
// records it works on as arguments; only the interactive program keeps them,
// and these routines work on them.
#pragma once

#include <cstdint>

#include "config/record.h"

// The configuration state of the running program (not saved).
struct ConfigState {
    RadioRecord RadioData;     // the working configuration
    RadioRecord ReadbackData;  // what a radio read fills; holds the defaults
    int16_t selectedModel;     // row of modelName in ModelTable, -1 none
    int16_t groupMembersSpecified;
    char scratchText[20];
};
extern ConfigState cfg;

// The names the whole interactive program uses.
inline RadioRecord& RadioData = cfg.RadioData;
inline RadioRecord& ReadbackData = cfg.ReadbackData;

// Put the configuration state back as a freshly started program has it
// (all zero bytes, selectedModel -1): tests call it between cases.
void config_reset_state();

void load_defaults();                      // the default configuration into ReadbackData
void clear_new();                          // RadioData to the defaults (block 3 and groupMembersSpecified kept)
bool find_model(const char* name);         // sets selectedModel on a match
bool find_control_head(const char* name);  // sets RadioData.controlHead on a match

// The model row of selectedModel, or nullptr when no model is chosen.
const ModelRow* selected_model_row();
// memoryKeyCount of the control head RadioData.controlHead (0 if out of range).
int memory_key_count();
