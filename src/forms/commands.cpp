/*
 * Binds the report, printer and validation routines to the program's shared state: each wrapper
 * passes RadioData, the printer from printer_now() or the screen notifier to an overload of its
 * own name.
 */
#include "forms/commands.h"

#include <memory>
#include <string>

#include "config/validate.h"
#include "forms/file_dialog.h"
#include "forms/working.h"
#include "platform/options.h"
#include "report/printer.h"
#include "report/printer_cups.h"
#include "report/report.h"
#include "ui_services/screen_notifier.h"

namespace {

struct PrinterSlot {
    Printer* installed = nullptr;  // a test's printer
    std::unique_ptr<Printer> made;
    std::string madeFor;  // the target `made` was made from
};
PrinterSlot printers;

}  // namespace

Printer& printer_now() {
    if (printers.installed) return *printers.installed;
    const std::string& target = program_options().printer;
    // A changed target destroys the old printer, so don't keep a returned reference across calls.
    if (!printers.made || printers.madeFor != target) {
        printers.made = make_printer(target);
        printers.madeFor = target;
    }
    return *printers.made;
}

// The pointer is only borrowed: the caller must keep the printer alive until it is replaced or
// cleared.
void set_printer(Printer* printer) { printers.installed = printer; }

void print_report() {
    Printer& printer = printer_now();
    // The title uses the file dialogue's last entered name, set before printing starts.
    printer.set_job_title(report_job_title(filename_buffer()));
    print_report(RadioData, printer, screen_notifier());
}

int printer_ready() { return printer_ready(printer_now()); }

int printer_wake() { return printer_wake(printer_now()); }

int validate_all_data() { return validate_all_data(RadioData, screen_notifier()) ? 1 : 0; }
