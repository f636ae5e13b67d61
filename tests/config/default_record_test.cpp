// The default configuration, byte for byte: what default_record makes of a
// record of zero bytes and of one full of other bytes (which shows what it
// leaves alone).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/layout.h"
#include "config/record.h"
#include "support/golden_hex.h"

namespace {

std::filesystem::path golden_path(const char* name) {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / name;
}

// With ZEPRAD_UPDATE_GOLDEN=1 the image is written to its golden file
// instead of compared: for a change that means to change the default
// configuration, such as a new field.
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
        std::memset(static_cast<void*>(&r), c.fill, sizeof r);
        default_record(r);
        const auto image = encode_record(r);
        const std::string got(image.begin(), image.end());
        if (update_hex_golden(golden_path(c.golden), got)) continue;
        const std::string want = read_hex_golden(golden_path(c.golden));
        ASSERT_EQ(want.size(), DATA_FILE_SIZE);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    }
}

}  // namespace
