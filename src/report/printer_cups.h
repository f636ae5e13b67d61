// Printing through the CUPS print spooler: the printer targets "cups" (the
// default destination of this user) and "cups:NAME" (the queue NAME). The
// server is the one libcups finds (CUPS_SERVER, client.conf, the local
// socket). Each report goes as one text/plain job.
#pragma once

#include <cstdint>
#include <string>

#include "report/printer.h"

// True for "cups" and "cups:NAME".
bool is_cups_target(const std::string& target);
// The queue of a CUPS target: NAME of "cups:NAME", empty for "cups".
std::string cups_queue_of(const std::string& target);

// The title of a job when no other is given.
extern const char* const CUPS_DEFAULT_JOB_TITLE;
// The title of a report's job: the configuration's file name (blanks
// around it dropped), or CUPS_DEFAULT_JOB_TITLE when there is none or it is
// a directory pattern.
std::string report_job_title(const char* file_name);

class CupsPrinter : public Printer {
public:
    // queue empty: the default destination.
    explicit CupsPrinter(std::string queue = "");

    void set_queue(const std::string& queue);

    // PRINTER_READY_STATUS when the destination exists, is not stopped and
    // accepts jobs; 0x08 (error) when it is stopped, refuses jobs, or does
    // not exist; -1 when the server cannot be reached. A server that cannot
    // be reached is not asked again for a few seconds, so that the wake-up
    // wait does not add a connection time-out per try.
    int status() override;
    void initialise() override {}
    void set_job_title(const std::string& title) override;
    // Connects to the server; false when it cannot be reached.
    bool open() override;
    // Collects the report; the job is sent by close().
    bool write(const char* data, size_t size) override;
    // Creates the job and sends the report as its one document; false when
    // the job cannot be created or the document not sent.
    bool close() override;
    ~CupsPrinter() override;

    CupsPrinter(const CupsPrinter&) = delete;
    CupsPrinter& operator=(const CupsPrinter&) = delete;

    // The last failure as the server or libcups told it (for diagnostics).
    const std::string& last_error() const { return last_error_; }
    std::string failure() const override { return last_error_; }

private:
    void disconnect();
    std::string destination();  // the queue, or the default destination; empty when none

    std::string queue_;
    std::string title_;
    std::string data_;
    std::string last_error_;
    void* http_ = nullptr;            // http_t* of the open report
    std::string unreachable_server_;  // the server found unreachable, until the time below
    int64_t unreachable_until_ms_ = 0;
    bool opened_ = false;
};
