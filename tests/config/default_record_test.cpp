// The default configuration, byte for byte: what default_record makes of a
// record of zero bytes and of one full of other bytes (which shows what it
// leaves alone).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/layout.h"
#include "config/record.h"

namespace {

std::string golden_image(const char* name) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
    std::ifstream in(path);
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
        const std::string want = golden_image(c.golden);
        ASSERT_EQ(want.size(), DATA_FILE_SIZE);
        RadioRecord r;
        std::memset(&r, c.fill, sizeof r);
        default_record(r);
        const auto image = encode_record(r);
        const std::string got(image.begin(), image.end());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    }
}

}  // namespace
