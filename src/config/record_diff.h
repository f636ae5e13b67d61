// Two configurations compared field by field, in the users' terms.
#pragma once

#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"

struct FieldChange {
    std::string key;                        // "channel[12].tx_mhz"
    std::string label;                      // "channel 12 Tx freq"
    std::string a;                          // the value in the first configuration, as a person reads it
    std::string b;                          // ... in the second
    const CatalogueField* field = nullptr;  // the catalogue's row
    FieldValue va = {}, vb = {};            // the two values as the catalogue holds them
    // "channel 12 Tx freq: 151.00625 MHz -> 151.01250 MHz"
    std::string line() const;
    // "channel 12 Tx freq: sent 151.00625 MHz, radio holds 151.01250 MHz" (a: sent, b: radio)
    std::string verification_line() const;
};

// Element `index` (from 0) of field f as it stands in a and in b, in the
// users' terms (also when the two agree).
FieldChange field_change(const CatalogueField& f, int index, const RadioRecord& a, const RadioRecord& b);

// Every catalogue field whose value differs, in catalogue order per section.
// Channels, groups and memory keys beyond the counts (of either side) are
// compared only with `all`.
std::vector<FieldChange> diff_records(const RadioRecord& a, const RadioRecord& b, bool all);

// One line of at most `width` columns after a failed read-back verification:
// the first field the radio holds differently and how many differ, e.g.
// "channel 12 Tx freq: sent 151.00625 MHz, radio holds 151.01250 MHz (3 fields differ)".
// Empty when nothing differs.
std::string difference_notice(const std::vector<FieldChange>& changes, size_t width = 78);
