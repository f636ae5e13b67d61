/*
 * Builds the settings and state paths from the environment anew at each call, and asks the system
 * for the machine's name. No folder is made or checked here.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/options.h"
#include "platform/settings.h"
#include "platform/system_paths.h"

const char* const DEFAULT_COM1 = "/dev/ttyS0";
const char* const DEFAULT_COM2 = "/dev/ttyS1";
const char* const DEFAULT_PRINTER = "/dev/lp0";

std::string settings_file_path() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rule says.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/zeprad/config.toml";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/zeprad/config.toml";
    return {};
}

const char* settings_path_unset_reason() { return "neither XDG_CONFIG_HOME nor HOME is set"; }

std::string state_folder_note() { return std::string(); }

std::string state_file_path(const char* name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return std::string(state) + "/zeprad/" + name;
    const char* home = std::getenv("HOME");
    // With HOME=/home/ann, name "x" gives /home/ann/.local/state/zeprad/x; without HOME the path
    // starts at the current folder.
    return std::string(home && *home ? home : ".") + "/.local/state/zeprad/" + name;
}

std::string host_name() {
    char host[256] = {};
    // The last byte is held back and stays zero, so a name that fills the rest is still
    // terminated.
    if (::gethostname(host, sizeof host - 1) != 0) return std::string();
    return host;
}
