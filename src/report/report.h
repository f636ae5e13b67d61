// The printed report of the whole configuration.
#pragma once

#include <string>

// Print the working configuration on the printer (program_options().printer),
// with the progress notices and the messages of a missing model, a printer
// that is not ready and a printer that fails while printing.
void print_report();

// 1 when the printer reports ready (PC printer status exactly 0x90), else 0.
int printer_ready();
// Initialise the printer port, then wait up to three seconds for the
// printer to become ready; 1 when it is ready, else 0.
int printer_wake();
// Today's date as "dd/mm/yyyy" into date (11 characters with the NUL).
void report_date(char date[11]);

// The whole report as it goes to the printer, CR LF line ends included.
// Reads RadioData; writes only cfg.scratchText.
std::string report_text();

// The message shown when the printer stops taking the report.
extern const char* const PRINT_FAILED_MESSAGE;
