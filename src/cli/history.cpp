/*
 * Answers a request for the recorded runs: either one run by its id, or a list narrowed by time,
 * fleet, unit and port. The request's start time is first brought to one fixed UTC form, then the
 * store is opened and queried into a vector of run records. That vector feeds either a JSON result
 * or a text table, whose columns depend on the records found. Notes from opening the store travel
 * in a message list that the JSON result and the failure results are built with.
 */
#include "cli/history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/output.h"
#include "config/file_io.h"
#include "cli/stop.h"
#include "cli/stop_signal.h"
#include "platform/clock.h"
#include "platform/errno_text.h"
#include "platform/options.h"
#include "platform/private_file.h"
#include "platform/settings.h"
#include "platform/system_paths.h"
#include "platform/system_time.h"
#include "platform/text_escape.h"
#include "radio/port_address.h"
#include "radio/serial_device.h"

namespace {

using json = nlohmann::ordered_json;

// Widens with trailing spaces to width, counted in bytes; a longer string comes back whole, never
// cut.
std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

// ------------------------------------------------------------ history

bool parse_since(const std::string& text, std::string* since) {
    // Digits where the form has digits, the separators where it has them.
    auto fits = [&](const char* form) {
        // The equal length checked here keeps form[i] in range in the loop below.
        if (text.size() != std::string_view(form).size()) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char f = form[i], c = text[i];
            // A '9' in the form stands for one digit, and 'T' also accepts a space, so a date and
            // time may be typed either way. Any other character must match exactly.
            if (f == '9' ? (c < '0' || c > '9') : f == 'T' ? (c != 'T' && c != ' ') : c != f) return false;
        }
        return true;
    };
    // Each accepted form is filled up to the full YYYY-MM-DDTHH:MM:SSZ. For example "2024-05-01
    // 08:30" fits the second form, becomes "2024-05-01 08:30:00Z", and the assignment to s[10]
    // turns its space into 'T'.
    std::string s;
    if (fits("9999-99-99"))
        s = text + "T00:00:00Z";
    else if (fits("9999-99-99T99:99"))
        s = text + ":00Z";
    else if (fits("9999-99-99T99:99:99"))
        s = text + "Z";
    else
        return false;
    s[10] = 'T';
    std::tm tm{};
    if (!parse_utc_text(s.c_str(), &tm)) return false;
    // The fixed offsets hold because every accepted form has been filled up to the same layout.
    const int month = std::atoi(s.substr(5, 2).c_str()), day = std::atoi(s.substr(8, 2).c_str());
    const int hour = std::atoi(s.substr(11, 2).c_str()), minute = std::atoi(s.substr(14, 2).c_str());
    const int second = std::atoi(s.substr(17, 2).c_str());
    // fits() checked digits only, so a month of 13 or an hour of 24 is turned away here at the
    // latest. *since is written after this check, so a false return leaves the caller's string as
    // it was.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    *since = s;
    return true;
}

namespace {

// A cell of the table: control bytes escaped, long texts cut.
std::string cell(const std::string& s, size_t max = 60) { return cut_shown(escape_control(s), max); }

}  // namespace

// Returns -1 to go on, or the exit status of a failure already reported through fail_json; callers
// test for >= 0.
int open_history_store(const CliRequest& request, CliStore& cs, std::vector<CliMessage>& messages, ResultWriter& out,
                       std::FILE* err) {
    std::vector<std::string> notes;
    std::string error;
    if (cs.open(request, false, &notes, &error) != EXIT_DONE)
        return fail_json(request, "history", EXIT_USAGE, error, messages, out, err);
    for (const std::string& w : notes) {
        // Quiet silences the printed line only; the note is still kept in messages for the JSON
        // result.
        if (!request.quiet) std::fprintf(err, "%s\n", w.c_str());
        messages.push_back({w.rfind("Warning", 0) == 0 ? NoticeKind::Warning : NoticeKind::Status, w});
    }
    return -1;
}

// Finding nothing is no failure: a missing store and a filter that matches no run both end with
// EXIT_DONE. A bad --since, a store that does not open and a failed query end with EXIT_USAGE.
int run_history(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    if (request.runId != 0) return show_run(request, out, err);
    std::string since;
    std::vector<CliMessage> messages;
    if (const std::string& from = request.options<opts::History>().since; !from.empty() && !parse_since(from, &since))
        return fail_json(request, "history", EXIT_USAGE,
                         "zeprad history: --since takes a date as YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC)", messages,
                         out, err);

    CliStore cs;
    if (const int e = open_history_store(request, cs, messages, out, err); e >= 0) return e;
    std::vector<RunRecord> shown;
    // With no store there is nothing to query, and shown stays empty for the output below.
    if (!cs.missing()) {
        RunFilter f;
        f.since = since;
        f.fleet = request.fleet;
        f.unit = request.unit;
        // A port is also known by its by-id name and its file name ("ttyUSB0", "bench2-4001").
        f.port = request.ports.empty() ? std::string() : request.ports.front();
        if (StoreStatus s = cs.store()->runs(f, &shown); !s.ok())
            return fail_json(request, "history", EXIT_USAGE, store_sentence(s), messages, out, err);
    }

    // Comes before the test for an empty list, so that JSON output has an "entries" array even
    // when no run was found.
    if (request.json) {
        CommandResult r;
        r.command = "history";
        json list = json::array();
        for (const RunRecord& e : shown) list.push_back(run_json(e));
        r.extra["store"] = cs.shown();
        r.extra["history"] = cs.shown();  // where the runs are, as before
        r.extra["entries"] = std::move(list);
        print_result_json(out, result_json(r, messages));
        return checked_exit(out, EXIT_DONE, err);
    }
    if (shown.empty()) {
        if (!request.quiet)
            std::fprintf(err, "%s\n",
                         cs.missing() ? ("No history yet: there is no store " + cs.shown() + ".").c_str()
                                      : "No entries.");
        return checked_exit(out, EXIT_DONE, err);
    }
    // A table: the widths from what is shown. The unit's column only when
    // a run shown was a fleet's; the station's when the runs shown are of
    // more than one; the operator's and the work order's when one is named.
    const bool units = std::any_of(shown.begin(), shown.end(), [](const RunRecord& e) { return !e.fleet.empty(); });
    // Comparing with the first record is enough: if none differs from it, all are of one station.
    // shown is not empty here.
    const bool stations =
        std::any_of(shown.begin(), shown.end(), [&](const RunRecord& e) { return e.station != shown.front().station; });
    const bool operators =
        std::any_of(shown.begin(), shown.end(), [](const RunRecord& e) { return !e.operatorName.empty(); });
    const bool orders =
        std::any_of(shown.begin(), shown.end(), [](const RunRecord& e) { return !e.workOrder.empty(); });
    std::vector<std::string> heads = {"id",      "time",  "port", "model",  "version",
                                      "command", "diffs", "file", "sha256", "result"};
    // Position 6 lies between "command" and "diffs" only while the first columns are unshifted, so
    // this insertion must come before those at position 2.
    if (units) heads.insert(heads.begin() + 6, "unit");
    // Who and where, after the time.
    if (orders) heads.insert(heads.begin() + 2, "work order");
    if (operators) heads.insert(heads.begin() + 2, "operator");
    if (stations) heads.insert(heads.begin() + 2, "station");
    std::vector<std::vector<std::string>> rows;
    for (const RunRecord& e : shown) {
        std::string result = e.result;
        if (!e.reason.empty()) result += ": " + e.reason;
        // The hash of the image sent is preferred; the one read back stands in when there is none.
        // The table shows its first 12 characters.
        const std::string sha = !e.sentSha256.empty() ? e.sentSha256 : e.readBackSha256;
        std::vector<std::string> row = {std::to_string(e.id),
                                        e.time,
                                        cell(e.port),
                                        e.model.empty() ? "-" : cell(e.model),
                                        e.version.empty() ? "-" : cell(e.version),
                                        cell(e.command),
                                        std::to_string(e.differences),
                                        e.file.empty() ? "-" : cell(e.file),
                                        sha.empty() ? "-" : sha.substr(0, 12),
                                        cell(result, 200)};
        // The insertions repeat those made in heads, with the same conditions, positions and
        // order, so that each cell stands under its heading.
        if (units) row.insert(row.begin() + 6, e.fleet.empty() ? "-" : cell(e.fleet + "/" + e.unit));
        auto named = [](const std::string& s) { return s.empty() ? std::string("-") : cell(s); };
        if (orders) row.insert(row.begin() + 2, named(e.workOrder));
        if (operators) row.insert(row.begin() + 2, named(e.operatorName));
        if (stations) row.insert(row.begin() + 2, named(e.station));
        rows.push_back(std::move(row));
    }
    std::vector<size_t> width(heads.size());
    for (size_t c = 0; c < width.size(); ++c) {
        width[c] = heads[c].size();
        // Indexing row[c] by the heading count relies on every row having as many cells as heads.
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string>& cells) {
        std::string line;
        // The last cell is left unpadded, so a short result leaves no trailing spaces; the others
        // are followed by a gap of two.
        for (size_t c = 0; c < cells.size(); ++c)
            line += c + 1 == cells.size() ? cells[c] : pad(cells[c], width[c]) + "  ";
        out.line(line);
    };
    print_row(heads);
    for (const auto& row : rows) print_row(row);
    return checked_exit(out, EXIT_DONE, err);
}
