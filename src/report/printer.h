// The printer the report goes to: a parallel or USB printer driven by the
// Linux printer drivers, any other character device, or a plain file to
// which each report is appended.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The PC printer status byte of a printer that is selected, not busy and
// shows no error. Only this exact value counts as ready.
constexpr int PRINTER_READY_STATUS = 0x90;

class Printer {
public:
    virtual ~Printer() = default;
    // The printer's status as the PC printer status byte, or -1 when no
    // status can be read (no such device, no permission, ...).
    virtual int status() = 0;
    // Initialise the printer port: a reset where the driver offers one.
    virtual void initialise() = 0;
    // The title of the next report, for a target that names its jobs (a
    // print spooler); others ignore it.
    virtual void set_job_title(const std::string& title) { (void)title; }
    // Open the printer for one report; false when it cannot be opened.
    virtual bool open() = 0;
    // Send all of data; false when the printer stops taking it.
    virtual bool write(const char* data, size_t size) = 0;
    // Close after a report; false when closing reports a failure (the
    // last bytes may not have reached the target).
    virtual bool close() = 0;
    // Why the last open, write or close failed, in a person's words
    // ("No space left on device"); empty when it did not, or is not known.
    virtual std::string failure() const { return std::string(); }
};

// The printer a target names: a path to a printer device, any other
// character device, or a file (created when missing, never under /dev) to
// which each report is appended.
std::unique_ptr<Printer> make_printer(const std::string& target);

// Why target cannot take a report now, in a person's words ("the folder
// /srv/labels does not exist", "the destination is stopped"); empty when it
// can. Nothing is made or sent: of a file still to be made, its folder is
// checked; a FIFO is not opened (its reader would see the end of the data).
std::string printer_target_problem(const std::string& target);

// The PC printer status byte for the status register of a parallel port as
// the lp driver reports it (bit 7 not busy, bit 6 acknowledge line, bit 5
// paper out, bit 4 selected, bit 3 error line, high when there is no error).
int pc_status_from_parallel(int reg);
// The PC printer status byte for the port status of a USB printer as the
// usblp driver reports it (bit 5 paper empty, bit 4 selected, bit 3 no
// error; USB printers have no busy or acknowledge line).
int pc_status_from_usb(int port_status);
