// The printed report of a configuration.
#pragma once

#include <string>

#include "config/record.h"
#include "platform/clock.h"

class Notifier;
class Printer;

// The whole report of r as it goes to the printer, CR LF line ends
// included, dated today (clock_now) or on the day given.
std::string report_text(const RadioRecord& r);
std::string report_text(const RadioRecord& r, const CalendarDate& day);

// "dd/mm/yyyy" into date (11 characters with the NUL): today, or the day given.
void report_date(char date[11]);
void report_date(const CalendarDate& day, char date[11]);

// 1 when the printer reports ready (PC printer status exactly 0x90), else 0.
int printer_ready(Printer& printer);
// Initialise the printer port, then wait up to three seconds for the
// printer to become ready; 1 when it is ready, else 0.
int printer_wake(Printer& printer);

enum class PrintOutcome {
    Printed,
    NothingToPrint,  // no radio model: nothing is sent
    NotReady,        // the printer did not become ready, or could not be opened
    Failed,          // the printer stopped taking the report
};

// Print r's report on the printer, with the progress notices and the
// messages of a missing model, a printer that is not ready and a printer
// that fails while printing.
PrintOutcome print_report(const RadioRecord& r, Printer& printer, Notifier& notifier);
// The same for a text of its own (a fleet's report), CR LF line ends
// included: the printer checked and woken first, with the same messages.
PrintOutcome print_text(const std::string& text, Printer& printer, Notifier& notifier);

// The message shown when the printer stops taking the report.
extern const char* const PRINT_FAILED_MESSAGE;
