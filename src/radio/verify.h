// Read-back verification after programming.
#pragma once

#include <string>
#include <vector>

#include "config/record.h"
#include "config/record_diff.h"

// One field of the record that the read-back does not give back as
// programmed: the record field's name ("txFreqMHz", "memoryKeys.number")
// and the channel, group or memory key index (from 0), -1 for a single field.
struct FieldDifference {
    std::string field;
    int index = -1;
    bool operator==(const FieldDifference&) const = default;
};

// Every field in which readback differs from programmed, as far as a radio
// of software level `level` ('1'..'3') holds them; empty when they agree.
std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback,
                                              char level);
// The level taken from programmed.radioVersion (which programming refreshes).
std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback);

// "txFreqMHz[3]", "modelName".
std::string describe(const FieldDifference& d);

// The differences of a comparison in the users' terms, in the order found:
// "channel 12 Tx freq", what was sent (a) and what the radio holds (b). A
// field shown through another (a tone set's number through its name) is
// listed once.
std::vector<FieldChange> difference_changes(const RadioRecord& sent, const RadioRecord& held,
                                            const std::vector<FieldDifference>& differences);
