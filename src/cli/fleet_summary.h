// How a fleet tells what came of its radios on standard error: a line per
// radio when it ends, and at the end a summary table, one row per radio.
#pragma once

#include <string>
#include <vector>

#include "cli/fleet_outcome.h"

// A radio as its lines name it: its port as a table shows it (shownPort),
// on a bench with its number ("ttyUSB0 #3").
std::string radio_label(const Outcome& o, const std::string& shownPort, bool bench);

// The line of a radio that ended: its label, a fleet's unit, the result,
// model and version, the time and why it failed.
std::string outcome_line(const Outcome& o, const std::string& label);

// What the summary needs of a port: its name as a table shows it, and how
// many radios it has finished.
struct SummaryPort {
    std::string shown;
    int done = 0;
};

// The summary table's lines: a heading, a row per radio in the order of the
// ports (port, model, version, result, seconds, then why it failed after
// the aligned columns), and on a bench a row for each port that never had a
// radio.
std::vector<std::string> summary_lines(const std::vector<Outcome>& outcomes, const std::vector<SummaryPort>& ports,
                                       bool bench);
