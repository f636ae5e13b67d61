/*
 * Combines defaults, a TOML settings file and the command line into the settings in force, and
 * prints them with their origins. The KEYS table drives all of it: each row ties a key's name to
 * its place in Settings and, where there is one, to the program option it sets. settings_in_force
 * fills in the defaults, lets read_settings_file replace them, then puts command-line values on
 * top and copies the rest into the options. describe_settings afterwards reads the finished
 * Settings.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <toml++/toml.h>

#include "platform/system_paths.h"
#include "platform/text_escape.h"
#include "platform/text_input.h"

namespace {

// One row of the table, held as pointers to members so that the same loops serve every key.
struct Key {
    const char* name;
    Setting Settings::*setting;
    // The program's option the key sets, and whether the command line gave
    // it; none for a key only the command line's records read.
    std::string ProgramOptions::*option = nullptr;
    // Read without its own check wherever option is set, so a row must give both or neither.
    bool GivenOnCommandLine::*given = nullptr;
    size_t maxLength = 0;  // bytes; 0: no limit but the file's
};

// The keys of the file, in the order --show-settings lists them.
constexpr Key KEYS[] = {
    {"com1", &Settings::com1, &ProgramOptions::com1, &GivenOnCommandLine::com1},
    {"com2", &Settings::com2, &ProgramOptions::com2, &GivenOnCommandLine::com2},
    {"printer", &Settings::printer, &ProgramOptions::printer, &GivenOnCommandLine::printer},
    {"port", &Settings::port, &ProgramOptions::port, &GivenOnCommandLine::port},
    {"store", &Settings::store, &ProgramOptions::store, &GivenOnCommandLine::store},
    {"station", &Settings::station, nullptr, nullptr, STATION_NAME_LIMIT},
    {"operator", &Settings::operatorName, nullptr, nullptr, OPERATOR_NAME_LIMIT},
};

// The keys a file may hold, for the message of an unknown one.
std::string known_keys() {
    // remote_ports holds a list, not a single text, so it has no row in KEYS and is added by hand.
    std::string names;
    for (const Key& k : KEYS) names += std::string(k.name) + ", ";
    return names + "remote_ports";
}

const Key* find_key(std::string_view name) {
    for (const Key& k : KEYS)
        if (name == k.name) return &k;
    return nullptr;
}

std::string located(const std::string& path, int line, const std::string& what) {
    if (line > 0) return path + ":" + std::to_string(line) + ": " + what;
    return path + ": " + what;
}

}  // namespace

// Sets path and file_found at once, but changes the other settings only when the whole file is
// accepted. An empty path or a missing file is success with file_found false. error may be null;
// the result then tells only that it failed.
bool read_settings_file(const std::string& path, Settings& settings, std::string* error) {
    settings.path = path;
    settings.file_found = false;
    if (path.empty()) return true;
    const TextInput text = read_text_input(path);
    switch (text.status) {
    case TextInputStatus::Read: break;           // an empty file reads nothing, which is no failure
    case TextInputStatus::Missing: return true;  // no file: nothing to read
    case TextInputStatus::NotRegular:
        if (error) *error = located(path, 0, "not a regular file");
        return false;
    case TextInputStatus::TooLarge:
        if (error) *error = located(path, 0, text.reason());
        return false;
    case TextInputStatus::Failed:
        if (error) *error = located(path, 0, "cannot be read: " + text.reason());
        return false;
    }
    toml::table table;
    try {
        table = toml::parse(text.text, std::string_view(path));
    } catch (const toml::parse_error& e) {
        if (error) *error = located(path, static_cast<int>(e.source().begin.line), std::string(e.description()));
        return false;
    }
    // Works on a copy, so a bad key late in the file does not leave the earlier ones applied.
    Settings read = settings;
    for (auto&& [name, node] : table) {
        const int line = static_cast<int>(node.source().begin.line);
        if (name.str() == "remote_ports") {
            const auto* list = node.as_array();
            // The file's list replaces whatever was there; an empty list is accepted and leaves
            // none.
            read.remotePorts.clear();
            // list doubles as the failure mark: it is null from the start when the value is no
            // array, and is set to null at the first element that is not a non-empty string. One
            // check after the loop reports both cases.
            for (size_t i = 0; list && i < list->size(); ++i) {
                const auto* value = (*list)[i].as_string();
                if (!value || value->get().empty()) {
                    list = nullptr;
                    break;
                }
                const int at = static_cast<int>((*list)[i].source().begin.line);
                // Each port keeps the line of its own element, as a list may span several lines;
                // without one it takes the line of the key's value.
                read.remotePorts.push_back({value->get(), SettingOrigin::File, at > 0 ? at : line});
            }
            if (!list) {
                if (error) *error = located(path, line, "remote_ports must be a list of non-empty texts in quotes");
                return false;
            }
            continue;
        }
        const Key* key = find_key(name.str());
        if (!key) {
            if (error)
                *error = located(path, static_cast<int>(name.source().begin.line),
                                 "unknown setting '" + std::string(name.str()) + "' (known: " + known_keys() + ")");
            return false;
        }
        const auto* value = node.as_string();
        // The value must be a TOML string: com1 = 1 is refused just as com1 = "" is.
        if (!value || value->get().empty()) {
            if (error) *error = located(path, line, std::string(key->name) + " must be a non-empty text in quotes");
            return false;
        }
        // The size counts bytes, so a UTF-8 name with accented letters reaches the limit with
        // fewer characters. A name of exactly the limit passes.
        if (key->maxLength && value->get().size() > key->maxLength) {
            if (error)
                *error =
                    located(path, line,
                            std::string(key->name) + " is longer than " + std::to_string(key->maxLength) + " bytes");
            return false;
        }
        Setting& s = read.*(key->setting);
        s.value = value->get();
        s.origin = SettingOrigin::File;
        s.line = line;
    }
    settings = std::move(read);
    settings.file_found = true;
    return true;
}

// Expects options as already parsed from the command line, with given marking which of them were
// typed. When the file is refused it returns before options is touched.
bool settings_in_force(const std::string& path, const ProgramOptions& defaults, const GivenOnCommandLine& given,
                       ProgramOptions& options, Settings& settings, std::string* error) {
    settings = Settings{};
    // The defaults go in before the file is read, so a key the file does not name keeps its
    // default value and origin.
    for (const Key& k : KEYS)
        if (k.option) (settings.*(k.setting)).value = defaults.*(k.option);
    if (!read_settings_file(path, settings, error)) return false;
    for (const Key& k : KEYS) {
        if (!k.option) continue;
        Setting& s = settings.*(k.setting);
        // The command line wins over the file: its value moves from options into settings, and the
        // line number from the file is cleared because it no longer applies.
        if (given.*(k.given)) {
            s.value = options.*(k.option);
            s.origin = SettingOrigin::CommandLine;
            s.line = 0;
        } else {
            // The other direction: an option that was not typed takes the file's value, or the
            // default when the file has none.
            options.*(k.option) = s.value;
        }
    }
    return true;
}

std::string describe_settings(const Settings& settings, ShownSetting shown) {
    std::string out = "Settings file: ";
    if (settings.path.empty())
        out += std::string("none (") + settings_path_unset_reason() + ")\n";
    else
        out += settings.path + (settings.file_found ? "\n" : " (not found)\n");
    for (const Key& k : KEYS) {
        const Setting& s = settings.*(k.setting);
        // Keys without an option have no default to show, so they are listed only when the file
        // set them.
        if (!k.option && s.origin == SettingOrigin::Default) continue;
        std::string from;
        switch (s.origin) {
        case SettingOrigin::Default: from = "default"; break;
        case SettingOrigin::File: from = "settings file, line " + std::to_string(s.line); break;
        case SettingOrigin::CommandLine: from = "command line"; break;
        }
        char line[512];
        // A name from the file for the records: its control bytes escaped.
        const std::string value = s.value.empty() ? s.value
                                  : k.option      ? shown(k.name, s.value)
                                                  : escape_control(s.value);
        // The name is padded to 8 columns and the value to 30; longer ones push the rest of the
        // row to the right.
        std::snprintf(line, sizeof line, "%-8s %-30s (%s)\n", k.name, value.empty() ? "(none)" : value.c_str(),
                      from.c_str());
        out += line;
    }
    // Ports come only from the file, so their origin is fixed in the format, and each gets a row
    // of its own.
    for (const Setting& s : settings.remotePorts) {
        char line[512];
        const std::string value = shown("remote_ports", s.value);
        std::snprintf(line, sizeof line, "%-8s %-30s (settings file, line %d)\n", "remote_ports", value.c_str(),
                      s.line);
        out += line;
    }
    out += state_folder_note();
    return out;
}
