// zeprad-radiosim as a child process serving on a new pseudo-terminal: the
// device path is the first line it prints; the process is ended (SIGTERM,
// then waited for) when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct RadiosimProcess {
    // Starts `tool` with `options` (see zeprad-radiosim --help). `path` stays
    // empty when the simulator did not start or printed no device.
    RadiosimProcess(const std::string& tool, const std::vector<std::string>& options);
    ~RadiosimProcess();
    RadiosimProcess(const RadiosimProcess&) = delete;
    RadiosimProcess& operator=(const RadiosimProcess&) = delete;

    pid_t pid = -1;
    std::string path;
};
