// A configuration as text and back: TOML for people, JSON for programs (the
// same shape), and the channel table alone as CSV or CHIRP CSV (export_csv.h).
// Every field comes from the field catalogue; what its tables do not show
// (entries beyond the counts, reserved bytes, bytes after a text's NUL, values
// that break their field's rule) travels in one final raw section, present
// only where the bytes differ from what the tables give, so that a data file
// comes back byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/catalogue.h"
#include "config/record.h"

enum class Format { Toml, Json, Csv, ChirpCsv };

// One refusal: where, which field, what value, which rule.
struct ImportIssue {
    std::string input;  // the input's name as the user gave it
    int line = 0;       // 0: not known
    int column = 0;     // 0: not known
    std::string field;  // "channel 12 tx_mhz", "radio model"; empty for the input as a whole
    std::string value;  // the value as given; empty when there is none
    std::string rule;   // what the value breaks
    // "plan.csv:14: channel 12 tx_mhz 151.003: not a multiple of the 6.25 kHz step"
    std::string text() const;
};

struct ImportOptions {
    bool skipRefused = false;  // CSV, CHIRP CSV: import the rows that pass, the others become warnings
    std::string model;         // CSV, CHIRP CSV without a base: the model of the new configuration
};

struct ImportResult {
    bool readable = true;               // false: the input could not be parsed at all (exit 2)
    std::vector<ImportIssue> refusals;  // every value that breaks a rule (exit 1); nothing is written
    std::vector<std::string> warnings;
    int blocks = 6;  // data file blocks the configuration holds (1, 2, 3 or 6)
    bool ok() const { return readable && refusals.empty(); }
};

// The number of blocks a data file of `size` bytes holds by the version table
// (1, 2, 3 or 6), 0 when it is too short to load.
int data_file_blocks(size_t size);
// The data file image of the first `blocks` blocks (the whole 9643 bytes for 6).
std::vector<uint8_t> data_file_image(const RadioRecord& r, int blocks = 6);
// A configuration from the bytes of a data file, as a load gives it: the
// blocks the file lacks hold the defaults, block 3 zero bytes. False when the
// file is too short or its blocks 4 to 6 come up short.
bool record_from_data_file(std::span<const uint8_t> bytes, RadioRecord& out, int& blocks);

// A field's value as the JSON export writes it (a text in UTF-8).
nlohmann::ordered_json field_value_json(const FieldValue& v);

// The record as text. `blocks` limits the export to what a shorter file holds.
std::string export_record(const RadioRecord& r, Format format, int blocks = 6);

// A text as a TOML basic string, in quotes: a quote and a backslash escaped,
// every other control byte as \uXXXX; with shortEscapes (the export's
// texts), a line feed, tab and carriage return as \n, \t and \r.
std::string toml_quoted(std::string_view text, bool shortEscapes = true);

// Text back into a configuration. TOML and JSON make a whole configuration;
// CSV and CHIRP CSV replace the channel table (and count) of `base`, or of the
// default configuration with options.model when base is null. `out` is
// written only when the result is ok().
ImportResult import_record(std::string_view text, Format format, const std::string& inputName, const RadioRecord* base,
                           RadioRecord& out, const ImportOptions& options = {});

// The load test of a data file on a configuration made by an import (model,
// step, Tx timer, counts, control head): the field and what it breaks, at
// most one; empty when a load would take it.
std::vector<std::string> load_test_failures(const RadioRecord& r);

// The tests a configuration made by an import must pass before it is
// written: the load test, then the whole-configuration validation that
// programming applies (check_record). Returns why it failed: the load
// test's field and reason, or the broken rule's message ("Error, ...").
// import_record applies both; an export that carries a data file's raw bytes
// (a file saved with a rule broken) comes back with the validation's message
// as a warning, so that the file is given back as it was.
std::vector<std::string> check_imported_configuration(const RadioRecord& r);
// What an import of a data file's export adds to its warning when
// programming refuses the configuration it gives back.
constexpr const char* PROGRAMMING_REFUSES = " (programming refuses this configuration)";
