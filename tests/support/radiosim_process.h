// zeprad-radiosim as a child process: the first line it prints is the device
// it serves (a new pseudo-terminal unless told otherwise). Every wait on it
// has a time limit; the process is ended (SIGTERM, then SIGKILL if it does
// not go) at the latest when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class RadiosimProcess {
public:
    RadiosimProcess() = default;
    // Starts `tool` with `options` (see zeprad-radiosim --help); `path` is
    // the device it serves, empty when it did not start.
    RadiosimProcess(const std::string& tool, const std::vector<std::string>& options);
    ~RadiosimProcess() { stop(); }
    RadiosimProcess(const RadiosimProcess&) = delete;
    RadiosimProcess& operator=(const RadiosimProcess&) = delete;

    // Starts `tool` with `options`; true when it printed a whole first line
    // (into *line, without its newline) within 10 seconds.
    bool start(const std::string& tool, const std::vector<std::string>& options, std::string* line);
    // The exit status once it has ended (within the time given; 128 + the
    // signal's number when a signal ended it), or -1.
    int wait_exit(int64_t within_ms);
    // Ends it (SIGTERM, then SIGKILL after 10 seconds); its exit status.
    int stop();

    std::string path;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
};
