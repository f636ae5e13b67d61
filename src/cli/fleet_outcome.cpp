/*
 * Sorts pointers into the caller's vector, so outcomes must outlive the result; port 0 #2 precedes
 * port 1 #1.
 */
#include "cli/fleet_outcome.h"

#include <algorithm>

std::vector<const Outcome*> in_port_order(const std::vector<Outcome>& outcomes) {
    std::vector<const Outcome*> rows;
    for (const Outcome& o : outcomes) rows.push_back(&o);
    std::stable_sort(rows.begin(), rows.end(), [](const Outcome* a, const Outcome* b) {
        return a->port != b->port ? a->port < b->port : a->number < b->number;
    });
    return rows;
}
