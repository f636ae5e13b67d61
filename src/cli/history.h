// The record of every radio the command line has read, programmed,
// verified or planned: one run each in the store (store/store.h), written
// at the radio's end, never inside the line's timing. `zeprad history`
// shows them.
//
// A history.jsonl that an earlier version kept in the state folder
// ($XDG_STATE_HOME/zeprad/history.jsonl) is taken into the store once, on
// first use, and left beside it renamed history.jsonl.imported.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/notifier.h"
#include "cli/result.h"
#include "store/journal.h"
#include "store/store.h"

struct CliRequest;
class ResultWriter;

// The store of one command: opened before the first radio, so that a store
// that cannot be used refuses the command before anything is sent.
class CliStore {
public:
    // Open the store in force (--store, the settings file's store, the
    // default). create: make it when missing (a command that records);
    // without, a missing store is no error (missing() tells). EXIT_DONE, or
    // EXIT_USAGE with *error ("Error, ..."). *notes: what the import of an
    // earlier history said (warnings of damaged lines, the import itself),
    // and the records of this station's journal that went into the store.
    // journalIfUnreachable: a store that cannot be reached (its server
    // gone, the database locked) is no refusal: the runs go into this
    // station's journal, with one warning in *notes.
    int open(const CliRequest& request, bool create, std::vector<std::string>* notes, std::string* error,
             bool journalIfUnreachable = false);
    Store* store() { return store_.get(); }
    bool missing() const { return missing_; }
    // The store as it may be shown (a password masked).
    const std::string& shown() const { return shown_; }

    // Record one radio's run (its uuid made when empty): into this
    // station's journal, then into the store. Empty when written or safe
    // in the journal; otherwise the error to give, with the record whole
    // (the command then ends with EXIT_FAILED).
    std::string record(RunRecord& run);
    // At the command's end: the records that wait are tried again, with
    // back-off, for up to maxWaitMs (store_retry_ms() when negative).
    struct Finish {
        std::vector<std::string> lines;  // what to tell: the records that wait, any record lost whole
        bool lost = false;               // a record reached neither the store nor the journal
    };
    Finish finish(int maxWaitMs = -1);
    // Where the run's record went: the store, the journal, neither; None
    // when the run has no record.
    RecordState recorded(const std::string& uuid) const;
    // The recorder of the runs (with the journal; none when the store is missing).
    RunRecorder* recorder() { return recorder_.get(); }
    RunJournal* journal() { return journal_.get(); }

private:
    std::unique_ptr<Store> store_;
    std::unique_ptr<RunJournal> journal_;
    std::unique_ptr<RunRecorder> recorder_;
    std::string shown_;
    bool missing_ = false;
};

// The records of recorder that still wait after they were tried again, with
// back-off, for up to maxWaitMs: the line of those safe in the journal, and
// one error each for a record that is not, with its reason and the record
// itself, so that none is lost without a word. *lost: there was such a one.
std::vector<std::string> unwritten_records(RunRecorder& recorder, int maxWaitMs, bool* lost = nullptr);

// How long a command tries the records that wait again before it ends (ms):
// 5000, or ZEPRAD_STORE_RETRY_MS (0..600000).
int store_retry_ms();

// The records of this station's journal for the store at url are written
// into store; *notes gets a line when some went in.
void flush_station_journal(Store& store, const std::string& url, std::vector<std::string>* notes);

// The line that says how many records wait in this station's journal
// ("2 runs wait in this station's journal: they go to the store when it
// answers."); empty for none.
std::string waiting_line(size_t n);

// A store's error as the command line says it: "Error, " and the store's
// own words as they are (a message may begin with a file's name, which keeps
// its case), and a full stop.
std::string store_sentence(const StoreStatus& s);

// A command that writes its own output (history, store) fails: text on err
// and, with --json, the one JSON object on out. The status given.
int fail_json(const CliRequest& request, const char* command, int status, const std::string& text,
              std::vector<CliMessage> messages, ResultWriter& out, std::FILE* err);

// The store URL in force for a request (--store, then the settings file).
// False with *error when the settings file cannot be read.
bool store_url_for(const CliRequest& request, std::string* url, std::string* error);

// How a command opens its store: every call to the store's server is cut
// short once a stop has come (Ctrl-C or SIGTERM of a run, a fleet's stop),
// so that a silent server never holds a stopped program.
StoreOpenOptions command_store_options();

// Where an earlier version kept its history (from the environment).
std::string history_path();

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// The /dev/serial/by-id name of the device on path (path itself when it is
// one), or empty.
std::string by_id_name(const std::string& path);

// This machine's host name (the station of a run named by no setting).
std::string station_name();

// The longest work order (--work-order TEXT), in bytes.
inline constexpr size_t WORK_ORDER_LIMIT = 200;

// Who runs a command's radios and where, as its records name them.
struct RunStamp {
    std::string station;       // --station, else the settings file's station, else the host name
    std::string operatorName;  // --operator, else the settings file's operator, else empty
    std::string workOrder;     // --work-order, else empty
};
RunStamp run_stamp(const CliRequest& request);
void stamp_run(RunRecord& run, const RunStamp& stamp);
// The advice a failed run gave the user about its radio, or empty.
std::string run_advice(const CommandResult& result);

// The first error message of a run, or empty.
std::string first_error(const std::vector<CliMessage>& messages);

// The run of one radio. file: the configuration (the input of program,
// verify and plan; the output of a read); started: when the run began.
RunRecord run_record(const CommandResult& result, const std::vector<CliMessage>& messages, const std::string& file,
                     bool stopped, const std::string& started);

// A run as `history --json` lists it.
nlohmann::ordered_json run_json(const RunRecord& run);

// The seconds of a run as shown: rounded to milliseconds, 0 for what is no
// duration (negative, not a number), at most a year.
double shown_seconds(double seconds);

// The runs of an earlier version's history.jsonl, one per whole line; a
// damaged line is skipped with a warning.
struct HistoryRead {
    std::vector<RunRecord> runs;
    std::vector<std::string> warnings;
    bool missing = false;  // there is no such file
    std::string error;     // it exists but cannot be read
};
HistoryRead read_history(const std::string& path);

// Take the history.jsonl at path into store (one transaction), then rename
// it path.imported. Nothing to do when there is none. *notes: what to tell.
// station: this station's name, which the runs are given.
StoreStatus import_history(Store& store, const std::string& path, std::vector<std::string>* notes,
                           const std::string& station);

// --since DATE: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" or with a blank for
// the T, UTC; into the runs' form (for comparing). False when it is none
// of these.
bool parse_since(const std::string& text, std::string* since);

// The store that history and history --run read (never made when missing):
// -1 to go on, its notes told on err (unless --quiet) and kept in messages;
// otherwise the exit status, the failure told (with --json, on out).
int open_history_store(const CliRequest& request, CliStore& cs, std::vector<CliMessage>& messages, ResultWriter& out,
                       std::FILE* err);

// zeprad history [--port P] [--since DATE] [--fleet F] [--unit U] [--json]:
// the table on standard output (or the JSON object), warnings on err. The
// exit status.
int run_history(const CliRequest& request, ResultWriter& out, std::FILE* err);
// zeprad history --run ID [--json]: that run whole (its images, what
// differs, the advice); an id the store does not hold is status 2.
int show_run(const CliRequest& request, ResultWriter& out, std::FILE* err);

// zeprad store migrate | check | copy --from URL --to URL | flush, one
// handler each.
int store_migrate(const CliRequest& request, ResultWriter& out, std::FILE* err);
int store_check(const CliRequest& request, ResultWriter& out, std::FILE* err);
int store_copy(const CliRequest& request, ResultWriter& out, std::FILE* err);
int store_flush(const CliRequest& request, ResultWriter& out, std::FILE* err);
// zeprad store image SHA256 -o FILE [--format toml|json] [--force]: the kept
// image as a data file (its bytes, checked against the hash), or as text.
int store_image(const CliRequest& request, ResultWriter& out, std::FILE* err);
