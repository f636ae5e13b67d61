/*
 * Builds the settings and state paths from the environment and asks Windows for the DNS host name.
 * Text passes through the UTF-8 conversions of wide_text.h.
 */
#include <windows.h>

#include "platform/options.h"
#include "platform/settings.h"
#include "platform/system_paths.h"
#include "platform/wide_text.h"

const char* const DEFAULT_COM1 = "COM1";
const char* const DEFAULT_COM2 = "COM2";
const char* const DEFAULT_PRINTER = "spool";

std::string settings_file_path() {
    const std::string appdata = environment_value("APPDATA");
    if (appdata.empty()) return {};
    return appdata + "\\zeprad\\config.toml";
}

const char* settings_path_unset_reason() { return "APPDATA is not set"; }

std::string state_folder_note() {
    // An empty name gives the folder itself with a closing backslash, which is taken off for
    // display.
    std::string folder = state_file_path("");
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // Appended: GCC 12 warns of a false overlap in "literal" + string.
    std::string note = "State folder: ";
    note += folder;
    note += " (the default store and the history)\n";
    return note;
}

std::string state_file_path(const char* name) {
    std::string local = environment_value("LOCALAPPDATA");
    // Without LOCALAPPDATA the path becomes relative to the current folder, as in .\zeprad\x.
    if (local.empty()) local.push_back('.');  // (assigning "." draws a false GCC 12 warning)
    return local + "\\zeprad\\" + name;
}

std::string host_name() {
    wchar_t name[256];
    // Going in, n is the room in characters; on success it is the length without the closing zero.
    DWORD n = 255;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return std::string();
    return narrow(std::wstring_view(name, n));
}
