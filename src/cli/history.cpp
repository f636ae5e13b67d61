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

// An earlier history larger than this is no history of this program.
constexpr std::streamoff HISTORY_LIMIT = 256LL * 1024 * 1024;

std::string text_of(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// The store's own words as the command line says them, as they are: a
// message may begin with a file's name, which keeps its case.
std::string sentence(const StoreStatus& s) { return "Error, " + s.message + "."; }

bool exists(const std::string& path) { return fio_exists(path); }

}  // namespace

// ------------------------------------------------------------ the store of a command

bool store_url_for(const CliRequest& request, std::string* url, std::string* error) {
    if (!request.storeUrl.empty()) {
        *url = request.storeUrl;
        return true;
    }
    const Settings* settings = request.settings->get(error);
    if (!settings) return false;
    *url = store_url_in_force("", settings->store.value);
    return true;
}

StoreOpenOptions command_store_options() {
    StoreOpenOptions o;
    o.stopRequested = [] {
        return InterruptStop::flag().load() || StopOnTerm::flag().load() || SignalGuard::stop_now().load();
    };
    return o;
}

int store_retry_ms() {
    if (const char* e = std::getenv("ZEPRAD_STORE_RETRY_MS")) {
        char* end = nullptr;
        const long v = std::strtol(e, &end, 10);
        if (end != e && *end == '\0' && v >= 0 && v <= 600000) return static_cast<int>(v);
    }
    return 5000;
}

std::string waiting_line(size_t n) {
    if (n == 0) return std::string();
    return n == 1 ? "1 run waits in this station's journal: it goes to the store when it answers."
                  : std::to_string(n) + " runs wait in this station's journal: they go to the store when it answers.";
}

void flush_station_journal(Store& store, const std::string& url, std::vector<std::string>* notes) {
    RunJournal journal(RunJournal::folder_for(url));
    int written = 0;
    (void)journal.flush(store, &written);
    if (written > 0 && notes)
        notes->push_back(std::to_string(written) + (written == 1 ? " run" : " runs") +
                         " that waited in this station's journal went into the store.");
}

int CliStore::open(const CliRequest& request, bool create, std::vector<std::string>* notes, std::string* error,
                   bool journalIfUnreachable) {
    std::string url, why;
    if (!store_url_for(request, &url, &why)) {
        *error = "Error, " + why + ".";
        return EXIT_USAGE;
    }
    shown_ = mask_store_url(url);
    StoreLocation where;
    if (StoreStatus s = parse_store_url(url, &where); !s.ok()) {
        *error = sentence(s);
        return EXIT_USAGE;
    }
    const std::string old = history_path();
    if (where.kind == StoreKind::Sqlite) {
        shown_ = where.target;
        struct stat st;
        if (!create && ::stat(where.target.c_str(), &st) != 0 && errno == ENOENT && !exists(old)) {
            missing_ = true;
            return EXIT_DONE;
        }
    }
    journal_ = std::make_unique<RunJournal>(RunJournal::folder_for(url));
    StoreStatus s;
    store_ = Store::open(url, command_store_options(), &s);
    if (!store_) {
        // A store that cannot be reached or written (its server gone, the
        // database locked, the disk full, its file on a read-only disk):
        // the run goes on, its record made safe on this station. One that
        // is no store, or newer, refuses.
        const bool existing = where.kind == StoreKind::Sqlite && path_type(where.target) == PathType::Regular;
        const bool unreachable = s.retryable() || s.code == StoreCode::CannotWrite ||
                                 (s.code == StoreCode::CannotOpen && (where.kind == StoreKind::Postgres || existing));
        if (!journalIfUnreachable || !unreachable) {
            *error = sentence(s);
            return EXIT_USAGE;
        }
        notes->push_back("Warning, the store " + shown_ + " cannot be used now (" + s.message +
                         "): the run's record goes into this station's journal, and into the store when it answers.");
        recorder_ = std::make_unique<RunRecorder>(nullptr, journal_.get());
        return EXIT_DONE;
    }
    // A command that records its runs needs a store it may write: one it
    // may only read refuses the command before any radio.
    if (create && store_->read_only()) {
        *error = "Error, the store " + shown_ +
                 " may only be read here (its file, its folder or its mount is read-only): no run can be recorded "
                 "in it. Give another --store, or --no-history.";
        store_.reset();
        return EXIT_USAGE;
    }
    recorder_ = std::make_unique<RunRecorder>(store_.get(), journal_.get());
    // An earlier version's history comes in once.
    if (StoreStatus imported = import_history(*store_, old, notes); !imported.ok()) {
        *error = sentence(imported);
        return EXIT_USAGE;
    }
    // What waited in this station's journal goes in now.
    int written = 0;
    (void)journal_->flush(*store_, &written);
    if (written > 0)
        notes->push_back(std::to_string(written) + (written == 1 ? " run" : " runs") +
                         " that waited in this station's journal went into the store.");
    return EXIT_DONE;
}

std::string CliStore::record(RunRecord& run) {
    if (!recorder_) return "Warning, the run was not recorded: there is no store.";
    if (run.uuid.empty()) run.uuid = new_run_uuid();
    JournalEntry e;
    e.run = run;
    e.store = shown_;
    if (recorder_->record_entry(e, 0).ok()) return std::string();
    for (const RunRecorder::Waiting& w : recorder_->waiting())
        if (w.run.uuid == run.uuid && w.journaled) return std::string();
    // Told whole at the command's end (finish), where it is an error.
    return std::string();
}

CliStore::Finish CliStore::finish(int maxWaitMs) {
    Finish f;
    if (!recorder_) return f;
    f.lines = unwritten_records(*recorder_, maxWaitMs < 0 ? store_retry_ms() : maxWaitMs, &f.lost);
    return f;
}

json CliStore::recorded(const std::string& uuid) const {
    if (!recorder_ || uuid.empty()) return nullptr;
    for (const RunRecorder::Waiting& w : recorder_->waiting())
        if (w.run.uuid == uuid) return w.journaled ? json("waiting") : json(false);
    return true;
}

std::vector<std::string> unwritten_records(RunRecorder& recorder, int maxWaitMs, bool* lost) {
    std::vector<std::string> lines;
    // Nothing to wait for without a store.
    (void)recorder.flush(maxWaitMs);
    size_t journaled = 0;
    for (const RunRecorder::Waiting& w : recorder.waiting()) {
        if (w.journaled) {
            ++journaled;
            continue;
        }
        if (lost) *lost = true;
        RunRecord whole = w.run;
        for (auto [image, sha] :
             {std::pair{&whole.sentImage, &whole.sentSha256}, std::pair{&whole.backupImage, &whole.backupSha256},
              std::pair{&whole.readBackImage, &whole.readBackSha256}})
            if (*image && sha->empty()) *sha = store_sha256(**image);
        lines.push_back("Error, a run's record could not be kept: neither the store nor this station's journal took "
                        "it (" +
                        w.reason +
                        "); the record: " + run_json(whole).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (journaled) lines.push_back("Warning, " + waiting_line(journaled));
    return lines;
}

// ------------------------------------------------------------ the pieces of a run

std::string history_path() { return state_file_path("history.jsonl"); }

std::string sha256_hex(std::string_view bytes) { return store_sha256(bytes); }

std::string by_id_name(const std::string& path) { return PortAddress::parse(path).by_id(); }

std::string station_name() { return host_name(); }

std::string outcome_word(const CommandResult& r, bool stopped) {
    if (stopped) return "stopped";
    if (r.exit == EXIT_DONE) {
        auto unchanged = r.extra.find("unchanged");
        if (unchanged != r.extra.end() && unchanged->is_boolean() && unchanged->get<bool>()) return "unchanged";
        const bool plan = r.extra.contains("plan") && r.extra["plan"] == true;
        return r.command == "read" ? "read" : plan ? "planned" : "verified";
    }
    auto it = r.extra.find("differences");
    if (it != r.extra.end() && it->is_array() && !it->empty()) return "differs";
    return "failed";
}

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
    const bool plan = r.extra.contains("plan") && r.extra["plan"] == true;
    e.command = plan ? "plan" : r.command;
    e.file = file;
    // The images as the run had them: what was sent (or expected), what
    // the radio held before, what it gave back.
    if (!r.sentImage.empty()) e.sentImage = r.sentImage;
    if (!r.backupImage.empty()) e.backupImage = r.backupImage;
    if (!r.readBackImage.empty()) e.readBackImage = r.readBackImage;
    e.result = outcome_word(r, stopped);
    if (e.result != "read" && e.result != "verified" && e.result != "unchanged" && e.result != "planned")
        e.reason = first_error(messages);
    if (stopped && e.reason.empty()) e.reason = "stopped after " + std::to_string(r.commands) + " commands sent";
    for (const char* key : {"differences", "changes"}) {
        auto it = r.extra.find(key);
        if (it != r.extra.end() && it->is_array()) e.differences = static_cast<int>(it->size());
    }
    e.seconds = r.seconds;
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
    j["station"] = e.station;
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
    return j;
}

// ------------------------------------------------------------ an earlier history

HistoryRead read_history(const std::string& path) {
    HistoryRead h;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            h.missing = true;
        else
            h.error = "Can not read " + path + ": " + errno_text(errno);
        return h;
    }
    if (!S_ISREG(st.st_mode)) {
        h.error = path + " is not a regular file";
        return h;
    }
    if (st.st_size > HISTORY_LIMIT) {
        h.error = path + " is too large to be a history (" + std::to_string(st.st_size) + " bytes)";
        return h;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        h.error = "Can not read " + path + ": " + errno_text(errno);
        return h;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("time") || !j["time"].is_string() ||
            !j.contains("command") || !j["command"].is_string()) {
            h.warnings.push_back("Warning, line " + std::to_string(number) + " of " + path +
                                 " is damaged and was skipped.");
            continue;
        }
        RunRecord e;
        e.time = text_of(j, "time");
        e.port = text_of(j, "port");
        e.byId = text_of(j, "by_id");
        e.model = text_of(j, "model");
        e.version = text_of(j, "version");
        e.command = text_of(j, "command");
        e.file = text_of(j, "file");
        // The earlier history's digest: of the file programmed or
        // verified, or of the file a read wrote. A digest that is none is
        // left out.
        std::string sha = text_of(j, "sha256");
        if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos) sha.clear();
        (e.command == "read" ? e.readBackSha256 : e.sentSha256) = sha;
        e.result = text_of(j, "result");
        e.reason = text_of(j, "reason");
        if (j.contains("differences") && j["differences"].is_number_integer()) {
            const long long d = j["differences"].get<long long>();
            e.differences = static_cast<int>(std::clamp<long long>(d, 0, 1000000));
        }
        if (j.contains("seconds") && j["seconds"].is_number()) e.seconds = shown_seconds(j["seconds"].get<double>());
        h.runs.push_back(std::move(e));
    }
    if (in.bad()) h.error = "Can not read " + path + ": " + errno_text(errno);
    return h;
}

StoreStatus import_history(Store& store, const std::string& path, std::vector<std::string>* notes) {
    if (!fio_exists(path)) return StoreStatus::good();
    // Taken aside first: of two programs that start at once, one imports.
    const std::string aside = path + ".importing-" + std::to_string(::getpid());
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return StoreStatus::good();
        return StoreStatus::fail(StoreCode::CannotWrite, "the earlier history " + path +
                                                             " cannot be taken into the store: " + errno_text(errno));
    }
    auto put_back = [&] { (void)::rename(aside.c_str(), path.c_str()); };
    HistoryRead h = read_history(aside);
    if (!h.error.empty()) {
        put_back();
        return StoreStatus::fail(StoreCode::CannotOpen,
                                 "the earlier history cannot be taken into the store: " + h.error);
    }
    const std::string station = station_name();
    for (RunRecord& r : h.runs) r.station = station;
    if (StoreStatus s = store.add_runs(h.runs); !s.ok()) {
        put_back();
        return s;
    }
    std::string done = path + ".imported";
    for (int n = 2; exists(done) && n < 1000; ++n) done = path + ".imported." + std::to_string(n);
    if (::rename(aside.c_str(), done.c_str()) != 0) done = aside;
    for (std::string& w : h.warnings) {
        const size_t at = w.find(aside);
        if (at != std::string::npos) w.replace(at, aside.size(), path);
        notes->push_back(w);
    }
    notes->push_back("The history of an earlier version (" + std::to_string(h.runs.size()) +
                     " runs) was taken into the store; the file is now " + done + ".");
    return StoreStatus::good();
}

// ------------------------------------------------------------ history

bool parse_since(const std::string& text, std::string* since) {
    // Digits where the form has digits, the separators where it has them.
    auto fits = [&](const char* form) {
        if (text.size() != std::string_view(form).size()) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char f = form[i], c = text[i];
            if (f == '9' ? (c < '0' || c > '9') : f == 'T' ? (c != 'T' && c != ' ') : c != f) return false;
        }
        return true;
    };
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
    const int month = std::atoi(s.substr(5, 2).c_str()), day = std::atoi(s.substr(8, 2).c_str());
    const int hour = std::atoi(s.substr(11, 2).c_str()), minute = std::atoi(s.substr(14, 2).c_str());
    const int second = std::atoi(s.substr(17, 2).c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    *since = s;
    return true;
}

namespace {

// The one JSON object of a command that failed, and its message on err.
int fail_json(const CliRequest& request, const char* command, int status, const std::string& text,
              std::vector<CliMessage> messages, ResultWriter& out, std::FILE* err) {
    std::fprintf(err, "%s\n", text.c_str());
    if (request.json) {
        CommandResult r;
        r.command = command;
        r.exit = status;
        messages.push_back({NoticeKind::Error, text});
        print_result_json(out, result_json(r, messages));
    }
    return status;
}

// A cell of the table: control bytes escaped, long texts cut.
std::string cell(const std::string& s, size_t max = 60) { return cut_shown(escape_control(s), max); }

}  // namespace

int run_history(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    std::string since;
    std::vector<CliMessage> messages;
    if (!request.since.empty() && !parse_since(request.since, &since))
        return fail_json(request, "history", EXIT_USAGE,
                         "zeprad history: --since takes a date as YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC)", messages,
                         out, err);

    CliStore cs;
    std::vector<std::string> notes;
    std::string error;
    if (cs.open(request, false, &notes, &error) != EXIT_DONE)
        return fail_json(request, "history", EXIT_USAGE, error, messages, out, err);
    for (const std::string& w : notes) {
        if (!request.quiet) std::fprintf(err, "%s\n", w.c_str());
        messages.push_back({w.rfind("Warning", 0) == 0 ? NoticeKind::Warning : NoticeKind::Status, w});
    }
    std::vector<RunRecord> shown;
    if (!cs.missing()) {
        RunFilter f;
        f.since = since;
        f.fleet = request.fleet;
        f.unit = request.unit;
        // A port is also known by its by-id name and its file name ("ttyUSB0", "bench2-4001").
        f.port = request.ports.empty() ? std::string() : request.ports.front();
        if (StoreStatus s = cs.store()->runs(f, &shown); !s.ok())
            return fail_json(request, "history", EXIT_USAGE, sentence(s), messages, out, err);
    }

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
    // a run shown was a fleet's.
    const bool units = std::any_of(shown.begin(), shown.end(), [](const RunRecord& e) { return !e.fleet.empty(); });
    std::vector<std::string> heads = {"time",  "port", "model",  "version", "command",
                                      "diffs", "file", "sha256", "result"};
    if (units) heads.insert(heads.begin() + 5, "unit");
    std::vector<std::vector<std::string>> rows;
    for (const RunRecord& e : shown) {
        std::string result = e.result;
        if (!e.reason.empty()) result += ": " + e.reason;
        const std::string sha = !e.sentSha256.empty() ? e.sentSha256 : e.readBackSha256;
        std::vector<std::string> row = {e.time,
                                        cell(e.port),
                                        e.model.empty() ? "-" : cell(e.model),
                                        e.version.empty() ? "-" : cell(e.version),
                                        cell(e.command),
                                        std::to_string(e.differences),
                                        e.file.empty() ? "-" : cell(e.file),
                                        sha.empty() ? "-" : sha.substr(0, 12),
                                        cell(result, 200)};
        if (units) row.insert(row.begin() + 5, e.fleet.empty() ? "-" : cell(e.fleet + "/" + e.unit));
        rows.push_back(std::move(row));
    }
    std::vector<size_t> width(heads.size());
    for (size_t c = 0; c < width.size(); ++c) {
        width[c] = heads[c].size();
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c)
            line += c + 1 == cells.size() ? cells[c] : pad(cells[c], width[c]) + "  ";
        out.line(line);
    };
    print_row(heads);
    for (const auto& row : rows) print_row(row);
    return checked_exit(out, EXIT_DONE, err);
}

// ------------------------------------------------------------ store

namespace {

// What the three store actions share: the one JSON object or the text on
// out, a failure's message on err (and in the object).
struct StoreReply {
    const CliRequest& request;
    ResultWriter& out;
    std::FILE* err;
    std::vector<CliMessage> messages;

    int fail(int status, const std::string& text) {
        return fail_json(request, "store", status, text, messages, out, err);
    }
    int print(CommandResult& r, const std::string& text) {
        r.command = "store";
        r.extra["action"] = request.storeAction;
        if (request.json)
            print_result_json(out, result_json(r, messages));
        else
            out.put(text);
        return checked_exit(out, EXIT_DONE, err);
    }
};

std::string counts_text(const StoreCounts& c) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "kind: %s\nschema version: %d (this program: %d)\nfleets: %lld\nplan versions: %lld\nunits: "
                  "%lld\nruns: %lld\nimages: %lld (%lld bytes)\nsize: %lld bytes\n",
                  c.kind == StoreKind::Sqlite ? "sqlite" : "postgresql", c.schemaVersion, STORE_SCHEMA_VERSION,
                  static_cast<long long>(c.fleets), static_cast<long long>(c.planVersions),
                  static_cast<long long>(c.units), static_cast<long long>(c.runs), static_cast<long long>(c.images),
                  static_cast<long long>(c.imageBytes), static_cast<long long>(c.sizeBytes));
    return std::string(buf);
}

json counts_json(const StoreCounts& c) {
    return json{{"kind", c.kind == StoreKind::Sqlite ? "sqlite" : "postgresql"},
                {"schema_version", c.schemaVersion},
                {"program_schema_version", STORE_SCHEMA_VERSION},
                {"fleets", c.fleets},
                {"plan_versions", c.planVersions},
                {"units", c.units},
                {"runs", c.runs},
                {"images", c.images},
                {"image_bytes", c.imageBytes},
                {"size_bytes", c.sizeBytes}};
}

// The store of the command (--store or the settings file's), neither made
// nor migrated unless create, named in r; nullptr after the failure's reply.
std::unique_ptr<Store> open_command_store(StoreReply& reply, bool create, CommandResult& r, int* status) {
    std::string url, why;
    if (!store_url_for(reply.request, &url, &why)) {
        *status = reply.fail(EXIT_USAGE, "Error, " + why + ".");
        return nullptr;
    }
    StoreStatus s;
    StoreOpenOptions o = command_store_options();
    o.migrate = false;
    o.create = create;
    auto store = Store::open(url, o, &s);
    if (!store)
        *status = reply.fail(EXIT_USAGE, sentence(s));
    else
        r.extra["store"] = store->shown_url();
    return store;
}

}  // namespace

int store_migrate(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    auto store = open_command_store(reply, true, r, &status);
    if (!store) return status;
    int from = 0;
    if (StoreStatus s = store->migrate(&from); !s.ok()) return reply.fail(EXIT_USAGE, sentence(s));
    r.extra["from_version"] = from;
    r.extra["schema_version"] = STORE_SCHEMA_VERSION;
    return reply.print(r, from == STORE_SCHEMA_VERSION
                              ? "The store " + store->shown_url() + " is at schema version " +
                                    std::to_string(STORE_SCHEMA_VERSION) + " already.\n"
                              : "The store " + store->shown_url() + " went from schema version " +
                                    std::to_string(from) + " to " + std::to_string(STORE_SCHEMA_VERSION) + ".\n");
}

namespace {

// The records of this station's journal for the request's store.
std::vector<JournalEntry> journal_of(const CliRequest& request, std::vector<std::string>* damaged) {
    std::string url, why;
    if (!store_url_for(request, &url, &why)) return {};
    return RunJournal(RunJournal::folder_for(url)).entries(damaged);
}

// What waits in the journal, as store check and store flush tell it.
std::string waiting_text(const std::vector<JournalEntry>& waiting) {
    if (waiting.empty()) return "No run of this station waits for the store.\n";
    std::string oldest = waiting.front().run.time;
    for (const JournalEntry& e : waiting) oldest = std::min(oldest, e.run.time);
    std::string text = std::to_string(waiting.size()) + (waiting.size() == 1 ? " run" : " runs") + " of this station " +
                       (waiting.size() == 1 ? "waits" : "wait") + " for the store since " +
                       journal_since(oldest, utc_time_now()) + ".\n";
    for (const JournalEntry& e : waiting) {
        text += "  " + e.run.time + "  " + escape_control(e.run.command) + "  " + escape_control(e.run.port);
        if (!e.run.unit.empty()) text += "  " + escape_control(e.run.fleet + "/" + e.run.unit);
        text += "  " + escape_control(e.run.result);
        if (!e.reason.empty()) text += "  (" + escape_control(e.reason) + ")";
        text += "\n";
    }
    return text;
}

json waiting_json(const std::vector<JournalEntry>& waiting, const std::vector<std::string>& damaged) {
    json list = json::array();
    for (const JournalEntry& e : waiting) {
        json j = run_json(e.run);
        j["uuid"] = e.run.uuid;
        j["waits_because"] = e.reason;
        list.push_back(std::move(j));
    }
    json d = json::array();
    for (const std::string& f : damaged) d.push_back(shown_name(f));
    return json{{"runs", waiting.size()}, {"entries", std::move(list)}, {"damaged", std::move(d)}};
}

}  // namespace

int store_check(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    auto store = open_command_store(reply, false, r, &status);
    if (!store) return status;
    StoreCounts c;
    if (StoreStatus s = store->counts(&c); !s.ok()) return reply.fail(EXIT_USAGE, sentence(s));
    r.extra["check"] = counts_json(c);
    std::vector<std::string> damaged;
    const std::vector<JournalEntry> waiting = journal_of(request, &damaged);
    r.extra["waiting"] = waiting_json(waiting, damaged);
    std::string text = "store: " + store->shown_url() + "\n" + counts_text(c);
    if (c.schemaVersion < STORE_SCHEMA_VERSION) text += "The store needs zeprad store migrate.\n";
    if (!waiting.empty()) text += waiting_text(waiting) + "zeprad store flush writes them.\n";
    for (const std::string& f : damaged) text += "The journal's file " + shown_name(f) + " is no record: it is kept.\n";
    return reply.print(r, text);
}

int store_flush(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    std::string url, why;
    if (!store_url_for(request, &url, &why)) return reply.fail(EXIT_USAGE, "Error, " + why + ".");
    RunJournal journal(RunJournal::folder_for(url));
    std::vector<std::string> damaged;
    const size_t before = journal.entries(&damaged).size();
    if (before == 0) {
        r.extra["written"] = 0;
        r.extra["waiting"] = waiting_json({}, damaged);
        return reply.print(r, "No run of this station waits for the store.\n");
    }
    StoreOpenOptions o = command_store_options();
    StoreStatus s;
    auto store = Store::open(url, o, &s);
    if (!store)
        return reply.fail(EXIT_FAILED, "Error, " + std::to_string(before) +
                                           (before == 1 ? " run waits" : " runs wait") +
                                           " for the store, which cannot be used: " + s.message + ".");
    r.extra["store"] = store->shown_url();
    int written = 0;
    const std::vector<JournalEntry> still = journal.flush(*store, &written);
    r.extra["written"] = written;
    r.extra["waiting"] = waiting_json(still, damaged);
    std::string text = std::to_string(written) + (written == 1 ? " run" : " runs") + " went into the store " +
                       store->shown_url() + ".\n";
    if (!still.empty()) {
        r.exit = EXIT_FAILED;
        text += waiting_text(still);
        reply.messages.push_back({NoticeKind::Error, "Error, " + std::to_string(still.size()) +
                                                         (still.size() == 1 ? " run still waits" : " runs still wait") +
                                                         " for the store: " + still.front().reason + "."});
    }
    status = reply.print(r, text);
    if (!still.empty()) {
        if (!request.json) std::fprintf(err, "%s\n", reply.messages.back().text.c_str());
        return status == EXIT_DONE ? EXIT_FAILED : status;
    }
    return status;
}

int store_copy(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    StoreStatus s;
    // The store copied from is only read: neither made nor migrated.
    StoreOpenOptions look = command_store_options();
    look.create = false;
    look.migrate = false;
    auto from = Store::open(request.storeFrom, look, &s);
    if (!from) return reply.fail(EXIT_USAGE, "Error, the store to copy from: " + s.message + ".");
    auto to = Store::open(request.storeTo, command_store_options(), &s);
    if (!to) return reply.fail(EXIT_USAGE, "Error, the store to copy into: " + s.message + ".");
    StoreCounts c;
    if (s = copy_store(*from, *to, &c); !s.ok()) return reply.fail(EXIT_USAGE, sentence(s));
    CommandResult r;
    r.extra["from"] = from->shown_url();
    r.extra["to"] = to->shown_url();
    r.extra["copied"] = counts_json(c);
    return reply.print(r, "Copied " + from->shown_url() + " into " + to->shown_url() +
                              ", checked by counts and hashes:\n" + counts_text(c));
}
