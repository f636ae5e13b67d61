// Where the program keeps its files, by the system's rules: on Linux the XDG
// folders, on Windows %APPDATA%\zeprad (the settings) and %LOCALAPPDATA%\zeprad
// (the store and the history). settings_file_path() is in settings.h.
#pragma once

#include <string>

// Why there is no settings file to look for when settings_file_path() is
// empty: "neither XDG_CONFIG_HOME nor HOME is set".
const char* settings_path_unset_reason();

// What --show-settings adds about the state folder: nothing on Linux (the
// README tells the XDG folders); on Windows the folder of the store and
// the history, "State folder: C:\Users\ann\AppData\Local\zeprad (...)\n".
std::string state_folder_note();

// The path of file `name` in the program's state folder.
std::string state_file_path(const char* name);

// This machine's name, for the records of runs; empty when it has none.
std::string host_name();
