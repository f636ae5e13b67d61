// The file dialogue's look at a folder: the regular files whose names match
// a typed pattern ("*.dat", "radios/v4*"), by the system's own matching.
#pragma once

#include <string>
#include <vector>

// The folder and the name pattern of a typed pattern ("." when it names none).
struct SplitPattern {
    std::string dir;
    std::string base;
};
SplitPattern split_pattern(const std::string& pattern);

// The names of the regular, not hidden files of dir that match base
// ("*.*": every one), sorted.
std::vector<std::string> matching_files(const std::string& dir, const std::string& base);

// Whether name is a regular file.
bool is_regular_file(const char* name);
