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

// What the summary table keeps of a radio that ended: its row's cells and
// no more (none of the run's messages, images or extras), so that a bench
// that runs all day keeps a few hundred bytes a radio.
struct SummaryRow {
    size_t port = 0;   // index into the ports
    int number = 1;    // the radio's number on its port
    std::string name;  // the port as a table without a bench shows it
    std::string unit;  // a fleet's unit, or empty
    std::string model, version, word, reason;
    double seconds = 0;
};

SummaryRow summary_row(const Outcome& o);

// The summary table's lines: a heading, a row per radio in the order of the
// ports (port, model, version, result, seconds, then why it failed after
// the aligned columns), and on a bench a row for each port that never had a
// radio.
std::vector<std::string> summary_lines(std::vector<SummaryRow> rows, const std::vector<SummaryPort>& ports, bool bench);
std::vector<std::string> summary_lines(const std::vector<Outcome>& outcomes, const std::vector<SummaryPort>& ports,
                                       bool bench);

// What a fleet keeps of its radios as they end: the summary's row of each,
// whether every radio succeeded, and each radio's whole outcome only when
// the JSON result is to tell it (keepOutcomes; that result is the growth).
class FleetRecord {
public:
    explicit FleetRecord(bool keepOutcomes) : keepOutcomes_(keepOutcomes) {}

    void add(Outcome&& o);

    const std::vector<SummaryRow>& rows() const { return rows_; }
    // The radios' outcomes in the order they ended; empty without keepOutcomes.
    const std::vector<Outcome>& outcomes() const { return outcomes_; }
    bool all_good() const { return allGood_; }

private:
    bool keepOutcomes_;
    bool allGood_ = true;
    std::vector<SummaryRow> rows_;
    std::vector<Outcome> outcomes_;
};
