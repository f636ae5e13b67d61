/*
 * Renders ended radios as text: a single line for one radio, and an aligned table for them all.
 * FleetRecord reduces an outcome to a SummaryRow as it comes in, so the outcome itself need not be
 * kept for the table. The two summary_lines overloads meet in the one that takes rows, which sorts
 * them, builds lines of six text cells and pads the cells to common widths.
 */
#include "cli/fleet_summary.h"

#include <algorithm>
#include <cstdio>

#include "platform/text_escape.h"

std::string radio_label(const Outcome& o, const std::string& shownPort, bool bench) {
    std::string label = shownPort;
    if (bench) label += " #" + std::to_string(o.number);
    return label;
}

std::string outcome_line(const Outcome& o, const std::string& label) {
    std::string line = label + ": ";
    // A fleet's radio: its unit, and what to do with the radio.
    const RunOutcome& outcome = o.result.outcome;
    const bool unit = !outcome.unit().empty();
    if (unit) line += escape_control(outcome.unit()) + ": ";
    // The call to label the radio needs EXIT_DONE as well: a verified radio whose command ended
    // otherwise is told as programmed, without it.
    if (unit && outcome.action == RunAction::Program && outcome.verdict == RunVerdict::Verified)
        line += o.result.exit == EXIT_DONE ? "programmed, verified: label the radio" : "programmed, verified";
    else
        line += verdict_word(outcome.verdict);
    if (!o.result.model.empty()) line += "  " + o.result.model;
    if (!o.result.version.empty()) line += " " + o.result.version;
    char secs[32];
    std::snprintf(secs, sizeof secs, "  %.1f s", o.result.seconds);
    line += secs;
    if (!o.reason.empty()) line += "  (" + o.reason + ")";
    return line;
}

SummaryRow summary_row(const Outcome& o) {
    SummaryRow row;
    row.port = o.port;
    row.number = o.number;
    row.name = cut_shown(shown_name(o.result.port), NAME_COLUMN);
    row.unit = escape_control(o.result.outcome.unit());
    row.model = o.result.model;
    row.version = o.result.version;
    row.word = verdict_word(o.result.outcome.verdict);
    row.reason = o.reason;
    row.seconds = o.result.seconds;
    return row;
}

void FleetRecord::add(Outcome&& o) {
    if (o.result.exit != EXIT_DONE) allGood_ = false;
    // The row is taken before the outcome is moved away; without keepOutcomes_ the row is all that
    // stays of it.
    rows_.push_back(summary_row(o));
    if (keepOutcomes_) outcomes_.push_back(std::move(o));
}

std::vector<std::string> summary_lines(const std::vector<Outcome>& outcomes, const std::vector<SummaryPort>& ports,
                                       bool bench) {
    std::vector<SummaryRow> rows;
    for (const Outcome& o : outcomes) rows.push_back(summary_row(o));
    return summary_lines(std::move(rows), ports, bench);
}

std::vector<std::string> summary_lines(std::vector<SummaryRow> rows, const std::vector<SummaryPort>& ports,
                                       bool bench) {
    // In the order of the ports, a port's radios by number (they come in as
    // the radios end).
    std::stable_sort(rows.begin(), rows.end(), [](const SummaryRow& a, const SummaryRow& b) {
        return a.port != b.port ? a.port < b.port : a.number < b.number;
    });
    std::vector<std::vector<std::string>> table;
    table.push_back({"port", "model", "version", "result", "seconds", ""});
    // The rows are this function's own copy, so their texts can be moved into the table. On a
    // bench a row's port is also an index into ports and must lie within it.
    for (SummaryRow& r : rows) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", r.seconds);
        // A fleet's radio: its unit beside the port.
        std::string where = bench ? ports[r.port].shown + " #" + std::to_string(r.number) : r.name;
        if (!r.unit.empty()) where += " " + r.unit;
        // Why a radio failed follows its row, after the aligned columns.
        table.push_back({std::move(where), r.model.empty() ? "-" : std::move(r.model),
                         r.version.empty() ? "-" : std::move(r.version), std::move(r.word), secs, std::move(r.reason)});
    }
    // Ports that never had a radio (a bench stopped while it waited).
    for (const SummaryPort& s : ports)
        if (s.done == 0 && bench) table.push_back({s.shown, "-", "-", "no radio", "-", ""});
    // Widths count bytes and include the heading, so no column is narrower than its title.
    std::vector<size_t> width(6, 0);
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::vector<std::string> lines;
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < 5; ++c) {
            std::string cell = row[c];
            if (c == 4) {
                // With the heading's 7 characters as the widest, "12.3" gets three spaces before
                // it. As the last padded column, it leaves no blanks at the line's end.
                cell.insert(0, width[c] - cell.size(), ' ');  // seconds right-aligned
            } else {
                cell.append(width[c] - cell.size(), ' ');
                cell += "  ";
            }
            line += cell;
        }
        // The reason stays unpadded, and is left out together with its gap when empty.
        if (!row[5].empty()) line += "  " + row[5];
        lines.push_back(std::move(line));
    }
    return lines;
}
