// The title of a report's job, for the print spoolers (CUPS, Windows').
#include "report/printer_cups.h"

const char* const CUPS_DEFAULT_JOB_TITLE = "ZEPRAD report";

std::string report_job_title(const char* file_name) {
    std::string name = file_name ? file_name : "";
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) return CUPS_DEFAULT_JOB_TITLE;
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.find_first_of("*?") != std::string::npos) return CUPS_DEFAULT_JOB_TITLE;
    return name;
}
