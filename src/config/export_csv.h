// The channel table as CSV (RFC 4180) and as CHIRP CSV.
//
// The reader is a small one of our own: it must give the line on which each
// record starts (records may span lines inside quotes) for the refusal
// messages, which the C CSV library Debian carries (libcsv) does not report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/export_text.h"
#include "config/record.h"

constexpr const char* CSV_HEADER = "channel,rx_mhz,tx_mhz,ctcss_rx_hz,ctcss_tx_hz,power,display";
constexpr const char* CHIRP_HEADER =
    "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
    "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE";

struct CsvRecord {
    int line = 0;  // line of the input on which the record starts (from 1)
    std::vector<std::string> fields;
    // Where each field starts: its line and its column (bytes from 1).
    std::vector<int> fieldLines, fieldColumns;
};
struct CsvText {
    std::vector<CsvRecord> records;
    std::string error;  // empty when the whole text was read
    int errorLine = 0;
};
// RFC 4180: fields separated by commas, records by CRLF or LF, a field in
// double quotes may hold commas, line breaks and doubled quotes.
CsvText read_csv(std::string_view text);
// One field, quoted only when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view value);

std::string export_channels_csv(const RadioRecord& r);
std::string export_chirp_csv(const RadioRecord& r);

// The channel table (and channel count) of base (or of the default
// configuration of options.model) replaced by the rows of a CSV or CHIRP CSV.
ImportResult import_channels(std::string_view text, bool chirp, const std::string& inputName, const RadioRecord* base,
                             RadioRecord& out, const ImportOptions& options);
