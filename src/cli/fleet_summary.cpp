/*
 * Formats outcomes as text: a line when a radio ends, and a table at the end. The table is built
 * as rows of six cells first, then measured, then padded, because a column's width is known only
 * once every row exists. Widths count bytes.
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
    const auto unit = o.result.extra.find("unit");
    // A run outside a fleet has no unit entry, and one that is not a string is passed over, as get
    // would throw on it.
    if (unit != o.result.extra.end() && unit->is_string()) line += unit->get<std::string>() + ": ";
    if (unit != o.result.extra.end() && o.result.command == "program" && o.word == "verified")
        line += "programmed, verified: label the radio";
    else
        line += o.word;
    if (!o.result.model.empty()) line += "  " + o.result.model;
    if (!o.result.version.empty()) line += " " + o.result.version;
    char secs[32];
    std::snprintf(secs, sizeof secs, "  %.1f s", o.result.seconds);
    line += secs;
    if (!o.reason.empty()) line += "  (" + o.reason + ")";
    return line;
}

std::vector<std::string> summary_lines(const std::vector<Outcome>& outcomes, const std::vector<SummaryPort>& ports,
                                       bool bench) {
    std::vector<std::vector<std::string>> table;
    table.push_back({"port", "model", "version", "result", "seconds", ""});
    for (const Outcome* o : in_port_order(outcomes)) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", o->result.seconds);
        // A fleet's radio: its unit beside the port.
        std::string where =
            bench ? radio_label(*o, ports[o->port].shown, bench) : cut_shown(shown_name(o->result.port), NAME_COLUMN);
        if (const auto u = o->result.extra.find("unit"); u != o->result.extra.end() && u->is_string())
            where += " " + u->get<std::string>();
        // Why a radio failed follows its row, after the aligned columns.
        table.push_back({where, o->result.model.empty() ? "-" : o->result.model,
                         o->result.version.empty() ? "-" : o->result.version, o->word, secs, o->reason});
    }
    // Ports that never had a radio (a bench stopped while it waited).
    for (const SummaryPort& s : ports)
        if (s.done == 0 && bench) table.push_back({s.shown, "-", "-", "no radio", "-", ""});
    // Six cells, but only the first five are padded; the sixth, the reason, has free length.
    std::vector<size_t> width(6, 0);
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::vector<std::string> lines;
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < 5; ++c) {
            std::string cell = row[c];
            if (c == 4) {
                // With a width of 7 from the heading, "12.3" gets 3 spaces in front, so the
                // decimal points line up. The subtraction cannot wrap, since no cell is wider than
                // its column.
                cell.insert(0, width[c] - cell.size(), ' ');  // seconds right-aligned
            } else {
                cell.append(width[c] - cell.size(), ' ');
                cell += "  ";
            }
            line += cell;
        }
        // Added only when there is a reason, so other rows end at the seconds.
        if (!row[5].empty()) line += "  " + row[5];
        lines.push_back(std::move(line));
    }
    return lines;
}
