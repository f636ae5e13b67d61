// The default configuration, byte for byte: what default_record makes of a
// record of zero bytes and of one full of other bytes (which shows what it
// leaves alone).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/layout.h"
#include "config/record.h"

namespace {

std::filesystem::path golden_path(const char* name) {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

// With ZEPRAD_UPDATE_GOLDEN=1 the image is written to its golden file (its
// comment lines kept) instead of compared: for a change that means to
// change the default configuration, such as a new field.
bool update_golden(const char* name, const std::string& image) {
    const char* update = std::getenv("ZEPRAD_UPDATE_GOLDEN");
    if (!update || std::string(update) != "1") return false;
    std::string text, line;
    std::ifstream in(golden_path(name));
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '#') text += line + "\n";
    for (size_t i = 0; i < image.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(image[i]));
        text += hex;
        if (i % 32 == 31 || i + 1 == image.size()) text += "\n";
    }
    std::ofstream(golden_path(name), std::ios::binary) << text;
    return true;
}

std::string golden_image(const char* name) {
    std::ifstream in(golden_path(name));
    std::string line, bytes;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

TEST(DefaultRecord, IsTheConfigurationItHasAlwaysBeen) {
    const struct {
        const char* golden;
        int fill;
    } cases[] = {
        {"default_record_zero.txt", 0x00},
        {"default_record_filled.txt", 0x5A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        RadioRecord r;
        std::memset(&r, c.fill, sizeof r);
        default_record(r);
        const auto image = encode_record(r);
        const std::string got(image.begin(), image.end());
        if (update_golden(c.golden, got)) continue;
        const std::string want = golden_image(c.golden);
        ASSERT_EQ(want.size(), DATA_FILE_SIZE);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    }
}

}  // namespace
