// The journal's folder on the station's file system: made with its parents
// (private), its file names listed, a file taken out, and the folder's own
// entries made durable. One file per system (journal_folder_posix.cpp,
// journal_folder_windows.cpp).
#pragma once

#include <string>
#include <vector>

// Make path and the folders above it where missing (only this user may
// enter those made); false with *why when it cannot be made or is no folder.
bool journal_make_folders(const std::string& path, std::string* why);
// The names of the regular files in folder (none when it cannot be read).
std::vector<std::string> journal_file_names(const std::string& folder);
// Take the file name out of folder (nothing when it is not there).
void journal_remove_file(const std::string& folder, const std::string& name);
// Make what was taken out of folder durable (its entries flushed).
void journal_sync_folder(const std::string& folder);
