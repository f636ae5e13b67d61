// End to end through the program's own load and save: a data file of random
// bytes (all that a load accepts: a model, its step, a timer, the counts and a
// control head) is loaded, exported, imported and saved again, and the saved
// file equals the first one byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "config/export_text.h"
#include "config/files.h"
#include "config/layout.h"
#include "config/record.h"
#include "support/harness.h"

namespace {

void put16(std::string& file, size_t at, int v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string random_loadable_file(unsigned seed) {
    std::mt19937 rng(seed);
    std::string file(DATA_FILE_SIZE, '\0');
    for (char& ch : file) ch = static_cast<char>(rng() & 0xFF);
    const char* models[] = {"V410", "V460", "V480"};
    const double steps[] = {6.25, 5.0, 12.5};
    const int m = static_cast<int>(seed % 3);
    std::memcpy(&file[0], models[m], 5);
    uint64_t bits;
    std::memcpy(&bits, &steps[m], 8);
    for (int i = 0; i < 8; ++i) file[7 + i] = static_cast<char>(bits >> (8 * i));
    put16(file, 15, 10 * static_cast<int>(rng() % 100));  // txTimerSec
    put16(file, 19, 1 + static_cast<int>(rng() % 100));   // channelCount
    put16(file, 8137, static_cast<int>(rng() % 17));      // groupCount
    const char* heads[] = {"STANDARD", "ENHANCED", "  KEYPAD"};
    const int head = static_cast<int>(rng() % 3);
    std::memcpy(&file[9310], heads[head], 9);  // name, NUL, then random bytes
    put16(file, 9324, head);
    return file;
}

class RandomFiles : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomFiles, LoadExportImportSaveGivesBackTheFile) {
    const std::string file = random_loadable_file(GetParam());
    for (Format format : {Format::Toml, Format::Json}) {
        SCOPED_TRACE(format == Format::Toml ? "TOML" : "JSON");
        Harness h;
        h.start();
        h.write_file("in.dat", file);
        std::string exported;
        ImportResult result;
        ASSERT_TRUE(h.call([&] {
            RadioRecord loaded{};
            default_record(loaded);
            ASSERT_TRUE(load_data_file("in.dat", loaded).ok());
            exported = export_record(loaded, format);
            RadioRecord back{};
            result = import_record(exported, format, "in.toml", nullptr, back);
            if (result.ok()) { ASSERT_TRUE(save_data_file("out.dat", back).ok()); }
        }));
        for (const auto& r : result.refusals) ADD_FAILURE() << r.text();
        ASSERT_TRUE(result.ok());
        EXPECT_NE(exported.find("raw"), std::string::npos);  // random reserved bytes need it
        EXPECT_EQ(h.read_file("out.dat"), file);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomFiles, ::testing::Values(1u, 2u, 3u, 4711u, 90210u, 65535u));

}  // namespace
