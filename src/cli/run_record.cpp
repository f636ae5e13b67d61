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
#include "cli/fleet_signals.h"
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

}  // namespace

// ------------------------------------------------------------ the pieces of a run

std::string history_path() { return state_file_path("history.jsonl"); }

std::string sha256_hex(std::string_view bytes) { return store_sha256(bytes); }

std::string by_id_name(const std::string& path) { return PortAddress::parse(path).by_id(); }

std::string station_name() { return host_name(); }

RunStamp run_stamp(const CliRequest& request) {
    RunStamp stamp;
    std::string why;
    // A settings file that cannot be read has refused the command before
    // its first radio when its store came from it; with --store and --port
    // given it was never needed, and is not here either.
    const Settings* settings = request.settings ? request.settings->get(&why) : nullptr;
    stamp.station = !request.station.empty()                       ? request.station
                    : settings && !settings->station.value.empty() ? settings->station.value
                                                                   : station_name();
    stamp.operatorName = !request.operatorName.empty() ? request.operatorName
                         : settings                    ? settings->operatorName.value
                                                       : std::string();
    stamp.workOrder = request.workOrder;
    return stamp;
}

void stamp_run(RunRecord& run, const RunStamp& stamp) {
    run.station = stamp.station;
    run.operatorName = stamp.operatorName;
    run.workOrder = stamp.workOrder;
}

std::string run_advice(const CommandResult& r) { return r.outcome.advice(); }

std::string first_error(const std::vector<CliMessage>& messages) {
    for (const CliMessage& m : messages)
        if (m.kind == NoticeKind::Error) return m.text;
    return std::string();
}

RunRecord run_record(const CommandResult& r, const std::vector<CliMessage>& messages, const std::string& file,
                     bool stopped, const std::string& started) {
    RunRecord e;
    e.time = started.empty() ? utc_time_now() : started;
    e.station = station_name();
    e.port = r.port;
    e.byId = r.port.empty() ? std::string() : by_id_name(r.port);
    e.model = r.model;
    e.version = r.version;
    e.command = r.outcome.action == RunAction::Plan ? "plan" : r.command;
    e.file = file;
    // The images as the run had them: what was sent (or expected), what
    // the radio held before, what it gave back.
    if (!r.outcome.sentImage.empty()) e.sentImage = r.outcome.sentImage;
    if (!r.outcome.backupImage.empty()) e.backupImage = r.outcome.backupImage;
    if (!r.outcome.readBackImage.empty()) e.readBackImage = r.outcome.readBackImage;
    const RunVerdict verdict = outcome_verdict(r, stopped);
    e.result = verdict_word(verdict);
    if (!verdict_succeeded(verdict)) e.reason = first_error(messages);
    if (stopped && e.reason.empty()) e.reason = "stopped after " + std::to_string(r.commands) + " commands sent";
    e.differences = static_cast<int>(r.outcome.differences().size());
    e.seconds = r.seconds;
    e.advice = run_advice(r);
    return e;
}

double shown_seconds(double s) {
    if (!(s > 0)) return 0.0;  // negative, zero, not a number
    const double year = 366.0 * 24 * 3600;
    if (s > year) s = year;
    return std::round(s * 1000.0) / 1000.0;
}

json run_json(const RunRecord& e) {
    json j = json::object();
    j["id"] = e.id;
    j["time"] = e.time;
    j["station"] = escape_control(e.station);  // a name a person may have typed (--station)
    // Names as shown: one that is not UTF-8 keeps its bytes as escapes.
    j["port"] = shown_name(e.port);
    j["by_id"] = shown_name(e.byId);
    j["model"] = e.model;
    j["version"] = e.version;
    j["command"] = e.command;
    j["file"] = shown_name(e.file);
    // A fleet's and a unit's names as the tables show them.
    j["fleet"] = escape_control(e.fleet);
    j["unit"] = escape_control(e.unit);
    j["plan_version"] = e.planVersion;
    // The configuration's digest as the history always gave it: what was
    // sent or compared, or what a read gave.
    j["sha256"] = !e.sentSha256.empty() ? e.sentSha256 : e.readBackSha256;
    j["sent_sha256"] = e.sentSha256;
    j["backup_sha256"] = e.backupSha256;
    j["readback_sha256"] = e.readBackSha256;
    j["result"] = e.result;
    j["reason"] = e.reason;
    j["differences"] = e.differences;
    j["seconds"] = shown_seconds(e.seconds);
    // Names typed by a person, as the tables show them.
    j["operator"] = escape_control(e.operatorName);
    j["work_order"] = escape_control(e.workOrder);
    return j;
}
