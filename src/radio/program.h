// Programming the radio: the settings, then the channels.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/record.h"
#include "radio/link.h"

// The settings commands (each with its CR) that a full program sends after
// the model and level queries to a radio of this level ('1'..'3'), in order,
// and the command of channel i: the one place where a record becomes
// programming commands. false with *what (if given) naming the value that
// no command can carry.
bool settings_commands(const RadioRecord& data, char level, std::vector<std::string>* commands, std::string* what);
bool channel_command(const RadioRecord& data, int i, std::string* command, std::string* what);

// One programming command of the whole sequence (settings, then channels)
// with the query that reads back what it sets: READ_QUERIES[query] with
// index (the channel, group, memory key or option byte; 0 for the others).
struct ProgramCommand {
    std::string text;  // with its CR
    int query;
    int index;
};
// Every command a program run sends to a radio of this level after the model
// test and the level refresh, in order: the settings (the synthesiser step
// first) and then the channels. false with *what as settings_commands.
bool program_sequence(const RadioRecord& data, char level, std::vector<ProgramCommand>* commands, std::string* what);

// The model test and the level refresh that begin every programming: the
// "I" query (model and channel capacity against data), then "V" into
// data.radioVersion and link.version. 1 passed, 0 after its notice.
int model_test_and_level(RadioLink& link, RadioRecord& data);

// The refusal of a value the radio cannot hold (what names the field): the
// link fails with it and the user is told.
void unfit_notice(RadioLink& link, const std::string& what);

// Send these commands of the sequence (after model_test_and_level), each as
// a program run sends it, telling what the radio's level lacks after the
// S command (first, when the list has none): 1 every one
// accepted, 0 at the first failure (its notice shown).
int write_commands(RadioLink& link, RadioRecord& data, const std::vector<ProgramCommand>& commands);

// The commands a program run sends to a radio of `level`; false: none go
// (the reason told, link.failure set).
using CommandList = std::function<bool(char level, std::vector<ProgramCommand>* commands)>;
// What every program run sends, full or changed-only: the model test and the
// level refresh, then the list's commands for that level (write_commands).
// 1 every one accepted, 0 at the first failure (its notice shown).
// data.radioVersion is refreshed from the radio and data.aniPosition
// rewritten to its letters in the order L, T, R, as the radio keeps them.
int write_listed(RadioLink& link, RadioRecord& data, const CommandList& list);
// A full program's commands: after the values-fit check, the whole sequence
// for the radio's level (program_sequence) through write_listed.
int write_everything(RadioLink& link, RadioRecord& data);

// What programming makes of data where the radio keeps a value in its own
// form: the ANI position as its letters in the order L, T, R. Programming
// applies it as it sends the "LP" command; a comparison with a radio applies
// it to the file first.
void as_programmed(RadioRecord& data);
