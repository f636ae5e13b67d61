/*
 * Turns a binary image into lines of hex digits and back, so that tests can compare it with a
 * readable file and rewrite that file on request.
 */
#include "support/golden_hex.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

std::string read_hex_golden(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line, bytes;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

bool update_hex_golden(const std::filesystem::path& path, const std::string& image) {
    const char* update = std::getenv("ZEPRAD_UPDATE_GOLDEN");
    if (!update || std::string(update) != "1") return false;
    std::string text, line;
    std::ifstream in(path);
    // Read before the stream below truncates the file; the kept comments all end up above the hex.
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '#') text += line + "\n";
    for (size_t i = 0; i < image.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(image[i]));
        text += hex;
        // 40 bytes give a line of 32 and a line of 8; 32 bytes give one line with no blank one
        // after it.
        if (i % 32 == 31 || i + 1 == image.size()) text += "\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    return true;
}
