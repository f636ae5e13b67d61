// fleet report: one row per unit for the shop's customer, as text (to the
// report's printers too), RFC 4180 CSV or JSON.
#include <algorithm>

#include "cli/fleet_context.h"
#include "report/report.h"

using namespace fleet;

namespace {

// One unit as the report shows it; every text from outside escaped.
struct ReportRow {
    std::string unit, identity, identityLabel, state;
    int onRadio = 0, current = 0;
    int64_t runId = 0;
    std::string runTime, station, operatorName, workOrder, port, result, drift;
};

// Retirement wins over the stored state. A programmed unit below the current version shows as out
// of date: version 2 on the radio with the plan at 3. Other states pass through as stored,
// whatever the version.
std::string shown_state(const UnitInfo& u, int current) {
    if (u.retired) return "retired";
    if (u.state == UNIT_PROGRAMMED && u.onRadioVersion < current) return "out of date";
    return u.state;
}

// Gathers the rows that the JSON, CSV and text forms share, with one more store lookup for a unit
// that has a last run. Text is escaped here, so the functions below can lay it out as it is.
std::vector<ReportRow> report_rows(FleetContext& ctx, const std::vector<UnitInfo>& units) {
    std::vector<ReportRow> rows;
    for (const UnitInfo& u : units) {
        ReportRow r;
        r.unit = escape_control(u.name);
        r.identity = escape_control(u.identity);
        // The label is made from the identity as stored and escaped afterwards, so identity_label
        // does not get already escaped text.
        r.identityLabel = escape_control(identity_label(ctx.fleet.identityKey, u.identity));
        r.state = shown_state(u, ctx.fleet.currentVersion);
        r.onRadio = u.onRadioVersion;
        r.current = ctx.fleet.currentVersion;
        RunRecord run;
        // runId is set only when the run was found. A unit without a run, or whose run cannot be
        // fetched, keeps 0, which the output functions below take as no run; the report goes on
        // either way.
        if (u.lastRunId > 0 && ctx.store->find_run(u.lastRunId, &run).ok()) {
            r.runId = run.id;
            r.runTime = run.time;
            r.station = escape_control(run.station);
            r.operatorName = escape_control(run.operatorName);
            r.workOrder = escape_control(run.workOrder);
            r.port = shown_name(run.port);
            r.result = run.result;
        }
        // The test is on the stored state and not on the shown one, so a retired unit that had
        // drifted still gives its reason.
        if (u.state == UNIT_DRIFT) r.drift = escape_control(u.reason);
        rows.push_back(std::move(r));
    }
    return rows;
}

// Carries both the plain identity and its label, unlike the CSV and text forms, which show the
// label alone. A unit without a run has null for last_run, not an object of empty values.
json row_json(const ReportRow& r) {
    return {{"unit", r.unit},
            {"identity", r.identity},
            {"identity_label", r.identityLabel},
            {"state", r.state},
            {"on_radio_version", r.onRadio},
            {"current_version", r.current},
            {"last_run", r.runId > 0 ? json{{"id", r.runId},
                                            {"time", r.runTime},
                                            {"station", r.station},
                                            {"operator", r.operatorName},
                                            {"work_order", r.workOrder},
                                            {"port", r.port},
                                            {"result", r.result}}
                                     : json(nullptr)},
            {"drift", r.drift}};
}

// The order must match row_cells cell for cell: nothing compares the two, and a column added to
// one alone would shift the data under the wrong headings.
const char* const CSV_HEADER[] = {"unit",     "identity",   "state",   "on radio version", "plan version",
                                  "last run", "run time",   "station", "operator",         "work order",
                                  "port",     "run result", "drift"};

// A zero version on the radio or a zero run number becomes an empty cell, so a spreadsheet does
// not show it as a real value. The current version is written even when it is zero.
std::vector<std::string> row_cells(const ReportRow& r) {
    return {r.unit,
            r.identityLabel,
            r.state,
            r.onRadio ? std::to_string(r.onRadio) : "",
            std::to_string(r.current),
            r.runId ? std::to_string(r.runId) : "",
            r.runTime,
            r.station,
            r.operatorName,
            r.workOrder,
            r.port,
            r.result,
            r.drift};
}

// RFC 4180: CR LF after each record; a field with a comma, a quote, a CR or
// an LF in quotes, its quotes doubled.
std::string csv_field(const std::string& f) {
    // A field without these four characters goes out unchanged, an empty one as nothing between
    // its commas.
    if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
    // For example, 12" whip becomes "12"" whip": the inner quote is doubled and the whole is put
    // in quotes.
    std::string out = "\"";
    for (char c : f) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_text(const std::vector<ReportRow>& rows) {
    std::string out;
    auto record = [&](const std::vector<std::string>& cells) {
        // The comma goes before each cell but the first, so a record has no trailing comma, which
        // would read as one more empty cell.
        for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + csv_field(cells[i]);
        out += "\r\n";
    };
    record(std::vector<std::string>(std::begin(CSV_HEADER), std::end(CSV_HEADER)));
    for (const ReportRow& r : rows) record(row_cells(r));
    return out;
}

// Builds the whole table as strings first, then measures the columns, then pads. The header row
// fixes the number of columns, and a row must not have more cells than it, since width has one
// entry per heading.
std::string text_report(const FleetContext& ctx, const std::vector<ReportRow>& rows, const std::string& date) {
    // The operator and the work order have columns when a run names one.
    const bool who = std::any_of(rows.begin(), rows.end(), [](const ReportRow& r) { return !r.operatorName.empty(); });
    const bool order = std::any_of(rows.begin(), rows.end(), [](const ReportRow& r) { return !r.workOrder.empty(); });
    std::vector<std::vector<std::string>> table{
        {"unit", "identity", "state", "on radio", "plan", "last run", "station"}};
    // The same two flags add the heading here and the cell in the row loop, at the same place in
    // the order; changing one without the other would misalign what follows.
    if (who) table[0].push_back("operator");
    if (order) table[0].push_back("work order");
    for (const char* h : {"port", "result", "drift"}) table[0].push_back(h);
    for (const ReportRow& r : rows) {
        // A dash stands for a missing value, be it that the unit has no run or that its run names
        // no operator or work order.
        const auto shown = [&](const std::string& v) { return r.runId && !v.empty() ? v : std::string("-"); };
        std::vector<std::string> row{r.unit,
                                     r.identityLabel,
                                     r.state,
                                     r.onRadio ? std::to_string(r.onRadio) : "-",
                                     std::to_string(r.current),
                                     r.runId ? "#" + std::to_string(r.runId) + " " + r.runTime : "-",
                                     r.runId ? r.station : "-"};
        if (who) row.push_back(shown(r.operatorName));
        if (order) row.push_back(shown(r.workOrder));
        for (const std::string& v : {r.runId ? r.port : "-", r.runId ? r.result : "-", r.drift}) row.push_back(v);
        table.push_back(std::move(row));
    }
    std::vector<size_t> width(table[0].size(), 0);
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    std::string out = "Fleet " + escape_control(ctx.fleet.name) + ", plan version " +
                      std::to_string(ctx.fleet.currentVersion) + ", " + date + "\n\n";
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the column's width and two spaces more: a 3-character cell in a column 9
            // wide gets 8 spaces. The subtraction cannot go below zero, as the width is the
            // largest size in that column. The last cell is left unpadded.
            if (c + 1 < row.size()) line.append(width[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string iso_date(const CalendarDate& d) {
    // A date with a four-digit year takes ten characters and the closing null, which fits the
    // buffer.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// The printer takes CR LF line ends and a form feed after the report.
std::string for_printer(const std::string& text) {
    // Expects bare LF line ends, as text_report writes them; text that already had CR LF would get
    // a second CR.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out + "\f";
}

}  // namespace

int fleet_report(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    // An output that is there without --force is refused before the store is asked.
    if (!request.output.empty()) {
        // Stored before the check, so a refused run's result names the output too.
        result.extra["output"] = request.output;
        if (int e = tell_output(check_output(request.output, request.force), notifier)) return e;
    }
    FleetContext ctx;
    if (int e = open_fleet(request, nullptr, notifier, ctx)) return e;
    std::vector<UnitInfo> units;
    // store_error tells the failure, and the comma operator then makes EXIT_USAGE the value
    // returned.
    if (StoreStatus s = ctx.store->units(ctx.fleet.name, &units); !s) return store_error(notifier, s), EXIT_USAGE;
    const std::vector<ReportRow> rows = report_rows(ctx, units);
    // The date is taken once, so the report's text and the result cannot show different days when
    // the run passes midnight.
    const std::string date = iso_date(clock_now().today());
    // Built whatever the format, because the command's result carries the units as well as the
    // report itself.
    json list = json::array();
    for (const ReportRow& r : rows) list.push_back(row_json(r));
    result.extra["fleet"] = escape_control(ctx.fleet.name);
    result.extra["plan_version"] = ctx.fleet.currentVersion;
    result.extra["date"] = date;
    result.extra["units"] = list;

    const opts::FleetReport& own = request.options<opts::FleetReport>();
    const std::string format = own.format.empty() ? "text" : own.format;
    // With a printer the report is laid out as text whatever the format, and the function returns
    // here without going on to deliver_text.
    if (!own.printer.empty()) {
        result.extra["printer"] = shown_name(own.printer);
        std::unique_ptr<Printer> printer = make_printer(own.printer);
        printer->set_job_title("zeprad fleet report " + ctx.fleet.name);
        const PrintOutcome printed = print_text(for_printer(text_report(ctx, rows, date)), *printer, notifier);
        return printed == PrintOutcome::Printed ? EXIT_DONE : EXIT_FAILED;
    }
    std::string text;
    if (format == "csv") {
        text = csv_text(rows);
    } else if (format == "json") {
        const json doc = {{"fleet", escape_control(ctx.fleet.name)},
                          {"plan_version", ctx.fleet.currentVersion},
                          {"date", date},
                          {"units", list}};
        // Indented by two, with non-ASCII characters left as they are. The replace handler puts a
        // replacement character in place of invalid UTF-8, where the default handler would throw
        // and lose the report.
        text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    } else {
        // Takes text and also a format name that matched neither branch above.
        text = text_report(ctx, rows, date);
    }
    return deliver_text(*context.out, request, text, "report", notifier, result);
}
