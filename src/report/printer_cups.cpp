/*
 * Sends reports to a CUPS server as jobs and asks whether a queue can take one. A report lives in
 * memory between open() and close(): write() only gathers bytes, and close() creates the job,
 * sends them and drops the connection, so a report abandoned earlier leaves no job behind.
 * status() makes and closes a connection of its own, so it does not disturb an open report.
 */
#include "report/printer_cups.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <utility>

#include "platform/clock.h"

namespace {

constexpr const char* TARGET_PREFIX = "cups";
constexpr int CONNECT_MS = 2000;           // a server that does not answer the connection
constexpr double REPLY_SECONDS = 5.0;      // a server that takes a request and goes quiet
constexpr int64_t UNREACHABLE_MS = 10000;  // not asked again during this long

// Ends a wait on a silent server at its time-out instead of waiting again.
int give_up(http_t*, void*) { return 0; }

// The caller owns the connection and must close it with httpClose; null means that none was made.
http_t* connect_to_server() {
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, CONNECT_MS, nullptr);
    if (http) httpSetTimeout(http, REPLY_SECONDS, give_up, nullptr);
    return http;
}

// The name is percent-encoded, so a space in it becomes %20.
std::string printer_uri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    return uri;
}

// The server as libcups finds it, with its port.
std::string server_name() { return std::string(cupsServer()) + ":" + std::to_string(ippPort()); }

std::string cups_error() {
    const char* text = cupsLastErrorString();
    return text ? text : "unknown error";
}

}  // namespace

// rfind from position 0 matches only at the start: "cups:lab" passes, "cupslab" does not.
bool is_cups_target(const std::string& target) {
    return target == TARGET_PREFIX || target.rfind(std::string(TARGET_PREFIX) + ":", 0) == 0;
}

// The 5 is the length of "cups:", so "cups:lab" gives "lab", while "cups:" gives an empty name
// like "cups".
std::string cups_queue_of(const std::string& target) {
    if (!is_cups_target(target) || target.size() <= 5) return {};
    return target.substr(5);
}

CupsPrinter::CupsPrinter(std::string queue) : queue_(std::move(queue)) {}

CupsPrinter::~CupsPrinter() { disconnect(); }

void CupsPrinter::set_queue(const std::string& queue) {
    // Another queue ends the pause, so the next status() asks the server at once.
    if (queue != queue_) unreachable_until_ms_ = 0;
    queue_ = queue;
}

void CupsPrinter::set_job_title(const std::string& title) { title_ = title; }

void CupsPrinter::disconnect() {
    if (http_) httpClose(static_cast<http_t*>(http_));
    http_ = nullptr;
    opened_ = false;
}

int CupsPrinter::status() {
    const std::string where = server_name();
    // The pause holds only for the server that failed: after a failure at 50000 ms it is not asked
    // before 60000, but a changed server name is tried immediately.
    if (where == unreachable_server_ && monotonic_ms() < unreachable_until_ms_) return -1;
    http_t* http = connect_to_server();
    if (!http) {
        last_error_ = "the print server cannot be reached";
        unreachable_server_ = where;
        unreachable_until_ms_ = monotonic_ms() + UNREACHABLE_MS;
        return -1;
    }
    std::string name = queue_;
    if (name.empty()) {
        const char* def = cupsGetDefault2(http);
        name = def ? def : "";
    }
    if (name.empty()) {
        last_error_ = "no default destination";
        httpClose(http);
        return 0x08;
    }
    static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(sizeof wanted / sizeof wanted[0]), nullptr, wanted);
    // cupsDoRequest frees the request, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(http, request, "/");
    int result = 0x08;
    // IPP success codes run up to IPP_STATUS_OK_CONFLICTING; anything above is an error.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        last_error_ = cups_error();
        // An error the server itself reports, such as an unknown queue, comes with a response and
        // starts no pause.
        if (!response && httpError(http) != 0) {
            unreachable_server_ = where;
            unreachable_until_ms_ = monotonic_ms() + UNREACHABLE_MS;
        }
    } else {
        ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
        ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        // A missing attribute counts against the printer: no state means stopped, no accepting
        // flag means refusing.
        const bool stopped = !state || ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
        const bool takes_jobs = accepting && ippGetBoolean(accepting, 0);
        if (stopped)
            last_error_ = "the destination is stopped";
        else if (!takes_jobs)
            last_error_ = "the destination does not accept jobs";
        else
            result = PRINTER_READY_STATUS;
    }
    ippDelete(response);
    httpClose(http);
    return result;
}

// Needs the open connection to look up the default, so close() calls it before disconnect().
std::string CupsPrinter::destination() {
    if (!queue_.empty()) return queue_;
    const char* def = cupsGetDefault2(static_cast<http_t*>(http_));
    return def ? def : "";
}

bool CupsPrinter::open() {
    disconnect();
    // Drops what an unclosed report left; title_ stays, as it may be set before open().
    data_.clear();
    http_t* http = connect_to_server();
    if (!http) {
        last_error_ = "the print server cannot be reached";
        return false;
    }
    http_ = http;
    opened_ = true;
    return true;
}

bool CupsPrinter::write(const char* data, size_t size) {
    if (!opened_) return false;
    data_.append(data, size);
    return true;
}

bool CupsPrinter::close() {
    if (!opened_) return false;
    http_t* http = static_cast<http_t*>(http_);
    const std::string name = destination();
    const std::string title = title_.empty() ? CUPS_DEFAULT_JOB_TITLE : title_;
    // A title serves one report, even one that fails.
    title_.clear();
    bool ok = false;
    if (name.empty()) {
        last_error_ = "no default destination";
    } else if (int job = cupsCreateJob(http, name.c_str(), title.c_str(), 0, nullptr); job <= 0) {
        last_error_ = cups_error();
    } else if (cupsStartDocument(http, name.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) != HTTP_STATUS_CONTINUE) {
        last_error_ = cups_error();
        // The job already exists without its document, so it is cancelled rather than left in the
        // queue.
        cupsCancelJob2(http, name.c_str(), job, 0);
    } else {
        const bool sent = cupsWriteRequestData(http, data_.data(), data_.size()) == HTTP_STATUS_CONTINUE;
        // Finishing is done even after a failed write, since it ends the request and reads the
        // server's answer.
        const bool finished = cupsFinishDocument(http, name.c_str()) == IPP_STATUS_OK;
        ok = sent && finished;
        if (!ok) {
            // Read before cancelling, because that request replaces the last error of libcups.
            last_error_ = cups_error();
            cupsCancelJob2(http, name.c_str(), job, 0);
        }
    }
    data_.clear();
    disconnect();
    return ok;
}
