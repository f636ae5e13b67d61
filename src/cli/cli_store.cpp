/*
 * Connects a command to the store that keeps its runs. CliStore::open resolves the address, opens
 * the store or, where the caller allows it, falls back to a journal on this station, and builds
 * the recorder that the later calls share. record then hands over one run at a time, and finish
 * retries what still waits and turns the rest into lines for the user. open must come first:
 * without a recorder, record only gives a warning and finish reports nothing.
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

// The store's own words as the command line says them, as they are: a
// message may begin with a file's name, which keeps its case.
std::string store_sentence(const StoreStatus& s) { return "Error, " + s.message + "."; }

// ------------------------------------------------------------ the store of a command

bool store_url_for(const CliRequest& request, std::string* url, std::string* error) {
    // An address given with the request wins before the settings are asked for, so settings that
    // cannot be read do not stop such a command.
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
    // The callback captures nothing and reads the three flags anew at each call, so it stays valid
    // after this function returns and sees a stop that comes while the store is busy.
    o.stopRequested = [] {
        return InterruptStop::flag().load() || StopOnTerm::flag().load() || SignalGuard::stop_now().load();
    };
    return o;
}

// Takes the variable only when the whole text is a decimal number from 0 to 600000: "250" gives
// 250, while "", "250ms" and "-1" give 5000 without a message. A number too large for long is
// clamped by strtol and then fails the range test.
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

// The url must be the one the store was opened with, since the journal's folder is found from it.
// The flush's status is dropped; only the number of runs written is told, and a null notes keeps
// that quiet.
void flush_station_journal(Store& store, const std::string& url, std::vector<std::string>* notes) {
    RunJournal journal(RunJournal::folder_for(url));
    int written = 0;
    (void)journal.flush(store, &written);
    if (written > 0 && notes)
        notes->push_back(std::to_string(written) + (written == 1 ? " run" : " runs") +
                         " that waited in this station's journal went into the store.");
}

// EXIT_DONE covers three states: a store is open; the SQLite file is absent and was not to be
// created (missing_ is set, with no recorder); or only the journal records. The error text is set
// only with EXIT_USAGE. notes must not be null, as it is used here without a test.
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
        *error = store_sentence(s);
        return EXIT_USAGE;
    }
    const std::string old = history_path();
    if (where.kind == StoreKind::Sqlite) {
        shown_ = where.target;
        struct stat st;
        // Only ENOENT counts as missing; other stat failures go on to Store::open, whose status
        // explains them. An old history file also keeps the command going, because the import
        // below needs a store to fill.
        if (!create && ::stat(where.target.c_str(), &st) != 0 && errno == ENOENT && !fio_exists(old)) {
            missing_ = true;
            return EXIT_DONE;
        }
    }
    // Made before the store is opened, because the fallback below records into it when there is no
    // store.
    journal_ = std::make_unique<RunJournal>(RunJournal::folder_for(url));
    StoreStatus s;
    store_ = Store::open(url, command_store_options(), &s);
    if (!store_) {
        // A store that cannot be reached or written (its server gone, the
        // database locked, the disk full, its file on a read-only disk):
        // the run goes on, its record made safe on this station. One that
        // is no store, or newer, refuses.
        const bool existing = where.kind == StoreKind::Sqlite && path_type(where.target) == PathType::Regular;
        // For CannotOpen the kind of store decides. Postgres goes to the journal, and so does a
        // SQLite path that names a regular file; a SQLite path to a folder or to nothing is
        // refused.
        const bool unreachable = s.retryable() || s.code == StoreCode::CannotWrite ||
                                 (s.code == StoreCode::CannotOpen && (where.kind == StoreKind::Postgres || existing));
        if (!journalIfUnreachable || !unreachable) {
            *error = store_sentence(s);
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
        // No recorder exists yet at this point, so none is left with a pointer to the closed
        // store.
        store_.reset();
        return EXIT_USAGE;
    }
    recorder_ = std::make_unique<RunRecorder>(store_.get(), journal_.get());
    // An earlier version's history comes in once.
    if (StoreStatus imported = import_history(*store_, old, notes, run_stamp(request).station); !imported.ok()) {
        *error = store_sentence(imported);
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

// A failed write gives no text here; it stays in the recorder's waiting list until finish tells
// it. The uuid is set in the caller's own run, before the entry copies it, so that recorded can be
// asked about the same run later.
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

// A negative wait means the default from store_retry_ms, while 0 is passed on as 0.
CliStore::Finish CliStore::finish(int maxWaitMs) {
    Finish f;
    if (!recorder_) return f;
    f.lines = unwritten_records(*recorder_, maxWaitMs < 0 ? store_retry_ms() : maxWaitMs, &f.lost);
    return f;
}

// Stored is concluded from the run's absence among those waiting, so ask only about a uuid that
// went through record: an unknown one also gives Stored.
RecordState CliStore::recorded(const std::string& uuid) const {
    if (!recorder_ || uuid.empty()) return RecordState::None;
    for (const RunRecorder::Waiting& w : recorder_->waiting())
        if (w.run.uuid == uuid) return w.journaled ? RecordState::Waiting : RecordState::Lost;
    return RecordState::Stored;
}

// Journaled runs share one closing warning, while each lost run gets its own error line. Two
// journaled runs and one lost give two lines, the error first. lost is only ever set to true, so
// the caller must start it at false.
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
        // Fills a hash only where an image is present and its hash is empty. This works on a copy,
        // as the recorder's entry is const here.
        for (auto [image, sha] :
             {std::pair{&whole.sentImage, &whole.sentSha256}, std::pair{&whole.backupImage, &whole.backupSha256},
              std::pair{&whole.readBackImage, &whole.readBackSha256}})
            if (*image && sha->empty()) *sha = store_sha256(**image);
        // This line may be the last trace of the record. The replace handler matters: with the
        // library's default, text that is not valid UTF-8 would throw instead of being printed.
        lines.push_back("Error, a run's record could not be kept: neither the store nor this station's journal took "
                        "it (" +
                        w.reason +
                        "); the record: " + run_json(whole).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (journaled) lines.push_back("Warning, " + waiting_line(journaled));
    return lines;
}

// The text goes to err with or without --json. messages is taken by value, so adding the error at
// its end leaves the caller's list as it was.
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
