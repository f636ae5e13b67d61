// Programming only what differs: which commands of the whole programming
// sequence a radio needs, from what a read of it found.
//
// Every field of the catalogue is carried by one command of the sequence
// and read back by that command's query (field_carriers(), by catalogue key);
// the plan sends, in the sequence's order, each command whose text for the
// file differs from its text for what the radio holds, and what the read
// cannot vouch for: an item the read did not ask that a verification
// compares (channels or groups beyond the counts the radio held, the selcall
// settings when selcall is switched on), every item a changed count governs,
// and everything when the model, the level or the synthesiser step changes.
#pragma once

#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"
#include "config/record_diff.h"
#include "radio/program.h"
#include "radio/read.h"

// The command and query that carry a catalogue field: the query's place in
// READ_QUERIES (query_index of its handle), and for an option byte's yes/no
// field the byte. A field that no command carries (the remote reset) has
// none.
struct FieldCarrier {
    const CatalogueField* field;
    int query;       // -1: sent by no command
    int optionByte;  // the option byte ("M" index), -1 for the others
};
// One row for every field of field_catalogue() and unshown_fields().
const std::vector<FieldCarrier>& field_carriers();
const FieldCarrier* carrier_of(const CatalogueField& f);

// Why a command is in the plan.
enum class PlanReason {
    Differs,       // a field it carries differs
    NotRead,       // the read did not ask what it sets
    CountChanged,  // a count it follows changed
    Everything,    // the model, the level or the synthesiser step changed
};
const char* plan_reason_text(PlanReason why);

struct PlannedCommand {
    ProgramCommand command;
    PlanReason why = PlanReason::Differs;
    // The fields it carries that differ: a is what the radio holds, b the file.
    std::vector<FieldChange> fields;
};

struct ChangePlan {
    bool ok = false;  // false: the file cannot be programmed (what names why)
    std::string what;
    bool everything = false;
    std::vector<PlannedCommand> commands;  // in the sequence's order
};

// The plan for programming file (as programming makes it: as_programmed)
// into a radio of `level` that a read found to hold `held`; log is that
// read's replies.
ChangePlan plan_changes(const RadioRecord& file, const RadioRecord& held, const ReadLog& log, char level);

// The programming command's short name for a person: "C11" for channel 12's
// command, "M2", "LI", "G03,1".
std::string command_name(const ProgramCommand& c);
