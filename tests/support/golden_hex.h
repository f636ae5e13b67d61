// Golden images kept as text: lines of hex bytes (32 a line), with comment
// lines starting with '#'.
#pragma once

#include <filesystem>
#include <string>

// The bytes of a golden file; empty when it cannot be read.
std::string read_hex_golden(const std::filesystem::path& path);

// With ZEPRAD_UPDATE_GOLDEN=1 writes image to the golden file (its comment
// lines kept) and returns true, for a change that means to change the
// image; otherwise returns false and writes nothing.
bool update_hex_golden(const std::filesystem::path& path, const std::string& image);
