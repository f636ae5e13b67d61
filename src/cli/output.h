// Output files of the command line (a data file, a report): written whole
// through the data file save's safe routine (temporary file, flush, rename),
// never over an existing file unless --force was given.
#pragma once

#include <cstdio>
#include <memory>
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

// Two names for one file (a link, another spelling of the path); for a name
// that does not exist yet, the same text.
bool same_file(const std::string& a, const std::string& b);

// Before a long run: whether the output could be written at the end. Exists
// when it is there and force is false; Failed when its folder is missing or
// not writable, or the name is a folder or a device.
OutputResult check_output(const std::string& path, bool force);

struct FileFaults;
class AtomicFile;

// Write bytes to path (replacing an existing file only with force); faults
// are injected by tests.
OutputResult write_output(const std::string& path, std::string_view bytes, bool force,
                          const FileFaults* faults = nullptr);

// The file of --log (a transcript of the serial line), under the rules of
// every output: a file is refused when it exists without --force, is
// written beside its name as the run goes and put in place whole when the
// run ends (or not at all). A FIFO, a pipe or a device (/dev/null,
// /dev/stderr) is written as it goes; one that nobody reads is refused at
// once instead of holding up the run.
class LogOutput {
public:
    LogOutput();
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Written: stream() takes the transcript; else the message of the refusal.
    OutputResult open(const std::string& path, bool force, const FileFaults* faults = nullptr);
    std::FILE* stream() const { return stream_; }
    // Put the transcript in place. Failed: the warning to give (the log is
    // not kept; an old file stays as it was).
    OutputResult finish();

private:
    std::string path_;
    std::unique_ptr<AtomicFile> file_;
    std::FILE* stream_ = nullptr;
    bool direct_ = false;  // a FIFO, pipe or device: nothing to put in place
};

// The one writer of results on standard output (a table, a report, an
// export, the JSON object): every write is checked, and the first failure
// is kept so that the command ends with EXIT_USAGE and says why on standard
// error, instead of a silent success with its result lost.
class ResultWriter {
public:
    explicit ResultWriter(std::FILE* out) : out_(out) {}
    // The text as it is; false once any write to the stream failed.
    bool put(std::string_view text);
    bool line(std::string_view text);  // and a line end
    // Every byte so far handed to the system; false after any failure.
    bool flush();
    bool failed() const { return failed_; }
    // What to tell on standard error after a failure.
    std::string message() const;
    bool told() const { return told_; }
    void mark_told() { told_ = true; }

private:
    std::FILE* out_;
    bool failed_ = false;
    bool told_ = false;
    int error_ = 0;
};

// The status of a command whose results went through `out`: status as it
// is when every byte was written, else EXIT_USAGE after the message on err.
int checked_exit(ResultWriter& out, int status, std::FILE* err);
