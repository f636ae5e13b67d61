// The settings file: $XDG_CONFIG_HOME/zeprad/config.toml, or
// ~/.config/zeprad/config.toml when XDG_CONFIG_HOME is unset, empty or a
// relative path (which the XDG rule makes invalid). It is a regular file of
// at most TEXT_INPUT_LIMIT bytes (platform/text_input.h), optional, and may
// hold the keys com1, com2, printer, port and store (read by the layer
// above, which knows what it means), station and operator (the names the
// command line's runs are recorded with), each a text, and remote_ports, a
// list of the serial lines on other machines that `zeprad ports` lists and
// probes:
//
//     com1 = "/dev/ttyUSB0"
//     printer = "cups:office"
//     station = "bench-2"
//     remote_ports = ["rfc2217://bench2:4001", "rfc2217://bench2:4002"]
//
// A value given on the command line wins over the file's.
#pragma once

#include <string>
#include <vector>

#include "platform/options.h"

enum class SettingOrigin { Default, File, CommandLine };

struct Setting {
    std::string value;
    SettingOrigin origin = SettingOrigin::Default;
    int line = 0;  // the file's line, for a value from the file
};

struct Settings {
    std::string path;         // the settings file looked for
    bool file_found = false;  // it exists and was read
    Setting com1, com2, printer, port, store;
    // The names of this station and of who works at it, for the records of
    // runs (the command line's --station and --operator win); the file's
    // only, as the program's options have none.
    Setting station, operatorName;
    std::vector<Setting> remotePorts;  // remote_ports, each from the file
};

// The settings file's path from the environment (XDG_CONFIG_HOME, HOME);
// empty when neither is set.
std::string settings_file_path();

// Reads the settings file at path into settings (path and file_found too);
// a missing file is no error and changes nothing. On a file that cannot be
// read or parsed, a value that is not a non-empty text, or an unknown key:
// false, with error "PATH:LINE: what is wrong" (LINE where known).
bool read_settings_file(const std::string& path, Settings& settings, std::string* error);

// The longest station and operator names, in bytes (the file's and the
// command line's alike).
inline constexpr size_t STATION_NAME_LIMIT = 64;
inline constexpr size_t OPERATOR_NAME_LIMIT = 64;

// Which settings the command line gave.
struct GivenOnCommandLine {
    bool com1 = false, com2 = false, printer = false, port = false, store = false;
};
// The settings in force: those of defaults, then the file's values at path,
// then the values in options of the settings that the command line gave.
// Fills options and settings with the result. False, with error, when the
// file is bad (as read_settings_file); options are then left as they were.
bool settings_in_force(const std::string& path, const ProgramOptions& defaults, const GivenOnCommandLine& given,
                       ProgramOptions& options, Settings& settings, std::string* error);

// A setting's value as it may be shown (a value may hold a secret, which
// the layer that knows the setting masks): key is the setting's name.
using ShownSetting = std::string (*)(const char* key, const std::string& value);
// The text of --show-settings: the file looked for, then one line per
// setting with its value (as shown gives it, never as it is) and where it
// came from (station and operator only when the file sets them).
std::string describe_settings(const Settings& settings, ShownSetting shown);
