// Read-back verification after programming.
#pragma once

#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"
#include "config/record_diff.h"

// One field of the record that the read-back does not give back as
// programmed, by its catalogue key ("channel[12].tx_mhz", "radio.model"):
// the field and its element (from 0; 0 for a single field).
struct FieldDifference {
    std::string key;
    const CatalogueField* field = nullptr;
    int index = 0;
    bool operator==(const FieldDifference& o) const { return key == o.key; }
};

// Every field in which readback differs from programmed, as far as a radio
// of software level `level` ('1'..'3') holds them; empty when they agree.
std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback, char level);
// The level taken from programmed.radioVersion (which programming refreshes).
std::vector<FieldDifference> compare_readback(const RadioRecord& programmed, const RadioRecord& readback);

// The one comparison of a configuration with what a radio holds, which
// verify, audit, the plan and every programming run make: what programming
// makes of file (as_programmed: the ANI position as the radio keeps its
// letters) against held, as far as a radio of `level` holds it. *programmed
// (when given) receives that form of file: the side each difference names.
std::vector<FieldDifference> compare_as_programmed(const RadioRecord& file, const RadioRecord& held, char level,
                                                   RadioRecord* programmed = nullptr);

// Whether two values of a field are the same value: what the plan and the
// verification both mean by a field that does not differ.
bool same_value(const FieldValue& x, const FieldValue& y);

// The key: "channel[12].tx_mhz".
std::string describe(const FieldDifference& d);

// The differences of a comparison in the users' terms, in the order found:
// "channel 12 Tx freq", what was sent (a) and what the radio holds (b).
std::vector<FieldChange> difference_changes(const RadioRecord& sent, const RadioRecord& held,
                                            const std::vector<FieldDifference>& differences);
