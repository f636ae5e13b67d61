// The history of every radio the command line has read, programmed or
// verified: one JSON object per line, appended to
// $XDG_STATE_HOME/zeprad/history.jsonl (~/.local/state/zeprad/history.jsonl
// when XDG_STATE_HOME is not set). Each line is written with a single
// write() on a file opened with O_APPEND, so lines of runs that end at the
// same time (several radios, several programs) never mix. A damaged line is
// skipped with a warning when the history is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/notifier.h"
#include "cli/result.h"

struct CliRequest;

struct HistoryEntry {
    std::string time;     // UTC, "2026-12-24T20:41:07Z"
    std::string port;     // as given
    std::string byId;     // its /dev/serial/by-id name, or empty
    std::string model;    // as the radio told it, or empty
    std::string version;  // its software version, or empty
    std::string command;  // "read", "program", "verify"
    std::string file;     // the configuration's file name, or empty
    std::string sha256;   // of the configuration's bytes (the file), or empty
    std::string result;   // "read", "verified", "differs", "failed", "stopped"
    std::string reason;   // for a failure: the first error message
    int differences = 0;  // fields the read-back did not give back
    double seconds = 0;
};

// Where the history is kept (from the environment).
std::string history_path();

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
// The SHA-256 of a file's contents; empty when it cannot be read.
std::string file_sha256(const std::string& path);

// The /dev/serial/by-id name of the device on path (path itself when it is
// one), or empty.
std::string by_id_name(const std::string& path);

// "now" as the history writes it.
std::string history_time_now();

// The outcome of a command in the history's words: "read", "verified",
// "differs", "failed", or "stopped" when stopped is set.
std::string outcome_word(const CommandResult& result, bool stopped);
// The first error message of a run, or empty.
std::string first_error(const std::vector<CliMessage>& messages);

// The entry of one radio's run. file: the configuration (the input of
// program and verify, the output of a read).
HistoryEntry history_entry(const CommandResult& result, const std::vector<CliMessage>& messages,
                           const std::string& file, bool stopped);

nlohmann::ordered_json history_json(const HistoryEntry& entry);

// Append one line; false with *error when it could not be written whole
// (the folder is made when missing).
bool history_append(const std::string& path, const HistoryEntry& entry, std::string* error);

struct HistoryRead {
    std::vector<HistoryEntry> entries;
    std::vector<std::string> warnings;  // one per damaged line
    bool missing = false;               // there is no history yet
    std::string error;                  // it exists but cannot be read
};
HistoryRead read_history(const std::string& path);

// --since DATE: "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS]" or with a blank for
// the T, UTC; into the history's form (for comparing). False when it is none
// of these.
bool parse_since(const std::string& text, std::string* since);

// zeprad history [--port P] [--since DATE] [--json]: the table on standard
// output (or the JSON object), warnings on err. The exit status.
class ResultWriter;
int run_history(const CliRequest& request, ResultWriter& out, std::FILE* err);
