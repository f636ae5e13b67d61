// Output files of the command line (a data file, a report): written whole
// through the data file save's safe routine (temporary file, flush, rename),
// never over an existing file unless --force was given.
#pragma once

#include <string>
#include <string_view>

enum class OutputStatus {
    Written,
    Exists,  // the file exists and --force was not given: untouched
    Failed,  // nothing was written; an old file is as it was
};

struct OutputResult {
    OutputStatus status = OutputStatus::Failed;
    std::string message;  // for Exists and Failed: what to tell the user
};

// Before a long run: whether the output could be written at the end. Exists
// when it is there and force is false; Failed when its folder is missing or
// not writable, or the name is a folder or a device.
OutputResult check_output(const std::string& path, bool force);

struct FileFaults;

// Write bytes to path (replacing an existing file only with force); faults
// are injected by tests.
OutputResult write_output(const std::string& path, std::string_view bytes, bool force,
                          const FileFaults* faults = nullptr);
