// Pick lists and help texts behind F1, and the key replay that types a text
// into a field.
#pragma once

#include <cstdint>

#include "screen/kit.h"

struct ReplayState {
    const char* replayText;  // next character to type; nullptr when idle
    int16_t replayStart;     // 1: the next replayed key is the first (F3)
    int16_t replayActive;    // 1 while a replay runs
};
extern ReplayState replay;

// Format a help text and show it in the help window.
void show_help(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Start typing `text` into the current field of `form` (F3 first; "<" ends
// with Left, "*" with Ins, the end of the text with Right). The text must
// stay valid until the replay has ended.
void start_replay(Form* form, const char* text);
int key_replay(Form* form);
// Type the fleet prefix into the current field and stop right behind it
// (Ins), so that only the rest of a selcall code has to be typed.
void start_fleet_prefix_replay(Form* form);

int ctcss_tone_list(Form* form);
void power_levels_help();
int control_head_list(Form* form);
int tone_set_list(Form* form);
int tone_period_list(Form* form);
int group_format_list(Form* form);
