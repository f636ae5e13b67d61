// The demo radio's configuration, written in the program's own TOML and
// built in, gives the record it has always given, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"

namespace {

std::string golden_image() {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / "demo_config_image.txt";
    std::ifstream in(path);
    std::string line, bytes;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

TEST(DemoConfiguration, IsTheRecordItHasAlwaysBeen) {
    const std::string want = golden_image();
    ASSERT_EQ(want.size(), DATA_FILE_SIZE);
    RadioRecord r;
    std::memset(&r, 0x5A, sizeof r);  // nothing of what was there before stays
    demo_record(r);
    const auto image = encode_record(r);
    const std::string got(image.begin(), image.end());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    // Everything the record holds beyond the data file too.
    RadioRecord again{};
    int blocks = 0;
    ASSERT_TRUE(record_from_data_file(std::span(image.data(), image.size()), again, blocks));
    EXPECT_EQ(std::memcmp(&again, &r, sizeof r), 0);
}

}  // namespace
