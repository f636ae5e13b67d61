// The demo radio's configuration, written in the program's own TOML and
// built in, gives the record it has always given, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "support/golden_hex.h"

namespace {

std::filesystem::path golden_path() {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / "demo_config_image.txt";
}

TEST(DemoConfiguration, IsTheRecordItHasAlwaysBeen) {
    const std::string want = read_hex_golden(golden_path());
    ASSERT_EQ(want.size(), DATA_FILE_SIZE);
    RadioRecord r;
    std::memset(static_cast<void*>(&r), 0x5A, sizeof r);  // nothing of what was there before stays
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

// The file is the program's own TOML: taken without a word, and what the
// export writes of it, its comment lines aside.
TEST(DemoConfiguration, IsTheProgramsOwnToml) {
    RadioRecord r{};
    const ImportResult result = import_record(DEMO_CONFIG_TOML, Format::Toml, "demo_config.toml", nullptr, r);
    for (const auto& i : result.refusals) ADD_FAILURE() << i.text();
    EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
    auto without_comments = [](const std::string& text) {
        std::string out, line;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            line = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line[0] != '#') out += line + "\n";
        }
        return out;
    };
    EXPECT_EQ(without_comments(DEMO_CONFIG_TOML), without_comments(export_record(r, Format::Toml)));
}

}  // namespace
