// A file only this user may read, made with its folders where missing (the
// store's file: runs name stations and ports), and what a path names.
#pragma once

#include <cstdint>
#include <string>

enum class PathType { Missing, Regular, Folder, Other };

// What path names (Missing also when it cannot be looked at).
PathType path_type(const std::string& path);
// The file at path may only be read here, and its folder takes no new
// files either: a read-only mount, or a file and folder this user may only
// read.
bool may_only_read(const std::string& path);
// The size of the file at path; false when there is none.
bool file_size(const std::string& path, int64_t* bytes);

struct MadeFile {
    int error = 0;     // 0: made, or there already; else the errno value
    std::string part;  // the folder that could not be made; empty: the file itself
};
// Make path's folders (private) and the file (empty, private) where missing.
MadeFile make_private_file(const std::string& path);

// Make the folder path (as the user's files are); 0, or the errno value.
int make_folder(const std::string& path);
