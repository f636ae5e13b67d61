// The configuration record: defaults, lookups and the byte image.
#include <gtest/gtest.h>

#include <cstring>

#include "config/layout.h"
#include "config/record.h"
#include "forms/working.h"

namespace {

// Gives each test freshly reset globals: clear_new and the find functions write to the shared
// RadioData and cfg, so without this a test's result would depend on which one ran before it.
class Record : public ::testing::Test {
protected:
    void SetUp() override {
        // clear_new by itself keeps reservedBlock and groupMembersSpecified as they were, so it
        // cannot undo everything an earlier test did; the full reset has to come first.
        config_reset_state();
        clear_new();
    }
};

TEST_F(Record, DefaultsAfterClearNew) {
    EXPECT_STREQ(RadioData.modelName, "");
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_EQ(RadioData.channelCount, 1);
    EXPECT_EQ(RadioData.txTimerSec, 60);
    EXPECT_EQ(RadioData.groupCount, 0);
    EXPECT_STREQ(RadioData.controlHeadName, "STANDARD");
    EXPECT_STREQ(RadioData.autoAckCode, "BEEP");
    EXPECT_STREQ(RadioData.remoteReset, "IGNORE");
    EXPECT_STREQ(RadioData.txPower[0], "H");
    EXPECT_STREQ(RadioData.displayCode[0], "01");
    EXPECT_STREQ(RadioData.displayCode[98], "99");
    // The labels have two digits, so they wrap at a hundred: index 98 holds "99", index 99 holds
    // "00", and index 100 is left empty.
    EXPECT_STREQ(RadioData.displayCode[99], "00");
    EXPECT_STREQ(RadioData.displayCode[100], "");
    EXPECT_STREQ(RadioData.txPower[100], "");
    EXPECT_STREQ(RadioData.groupDisplay[15], "16");
    // The leading blanks belong to the stored text, and EXPECT_STREQ compares them too.
    EXPECT_STREQ(RadioData.toneSetName, "   CCIR");
    EXPECT_EQ(RadioData.tonePeriodMs, 20);
    EXPECT_STREQ(RadioData.groupFormatName, "  SIGTEC");
    EXPECT_EQ(RadioData.specFlag, 1);
}

TEST_F(Record, ClearNewKeepsBlockThreeAndMembershipFlag) {
    // Marks two things that must survive next to two that must be cleared, so a clear_new that
    // does too little fails here as surely as one that does too much.
    RadioData.reservedBlock[10] = 0xAB;
    cfg.groupMembersSpecified = 1;
    std::strcpy(RadioData.modelName, "V480");
    cfg.selectedModel = 2;
    clear_new();
    EXPECT_EQ(RadioData.reservedBlock[10], 0xAB);
    EXPECT_EQ(cfg.groupMembersSpecified, 1);
    EXPECT_EQ(cfg.selectedModel, -1);
    EXPECT_STREQ(RadioData.modelName, "");
}

TEST_F(Record, ImageOfTheDefaults) {
    auto image = encode_record(RadioData);
    EXPECT_EQ(image.size(), 9643u);
    EXPECT_EQ(image[9485], 0);  // selcallActive
    EXPECT_EQ(image[9486], 0);
    // Block 4 starts at byte 9211. The key's type takes two bytes with its terminator, which puts
    // the number at 9213.
    EXPECT_EQ(image[9211], 'C');  // first memory key type and number
    EXPECT_EQ(image[9212], 0);
    EXPECT_EQ(image[9213], '1');
    EXPECT_EQ(image[9214], 0);
    EXPECT_EQ(image[15], 60);  // txTimerSec, little-endian
    EXPECT_EQ(image[16], 0);
}

// One expected place in the layout. The offset counts from the start of the block, not of the
// file, so reservedBlock stands at 0 of block 3.
struct Offset {
    const char* field;
    int block;
    size_t offset;
    size_t width;
};

class LayoutOffsets : public ::testing::TestWithParam<Offset> {};

TEST_P(LayoutOffsets, FieldStandsWhereTheFileFormatPutsIt) {
    const Offset& o = GetParam();
    int block = 0;
    const LayoutField* f = find_layout_field(o.field, &block);
    ASSERT_NE(f, nullptr) << o.field;
    EXPECT_EQ(block, o.block);
    EXPECT_EQ(f->offset, o.offset);
    // The width runs from the field's first byte to the end of its last element, with whatever
    // lies between repeated elements. The memory keys are 11 bytes apart, so for nine of them
    // writeProtected spans 8 * 11 + 2 = 90 bytes.
    EXPECT_EQ(f->end() - f->offset, o.width);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LayoutOffsets,
    ::testing::Values(Offset{"modelName", 1, 0, 7}, Offset{"synthStepKHz", 1, 7, 8}, Offset{"channelCount", 1, 19, 2},
                      Offset{"rxFreqMHz", 1, 37, 1200}, Offset{"displayCode", 1, 5137, 600},
                      Offset{"reservedChannelArea", 1, 5737, 2400}, Offset{"groupMembers", 2, 36, 512},
                      Offset{"groupPolSec", 2, 740, 32}, Offset{"reservedBlock", 3, 0, 302},
                      Offset{"memoryKeys.writeProtected", 4, 9, 90}, Offset{"groupFormat", 5, 67, 2},
                      Offset{"fleetPrefix", 5, 135, 6}, Offset{"groupPrioChannel", 5, 141, 32},
                      Offset{"txInhibitOnBusy", 6, 48, 2}, Offset{"reservedOptions", 6, 50, 110}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so
        // memoryKeys.writeProtected becomes memoryKeys_writeProtected.
        std::string n = info.param.field;
        for (auto& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

TEST_F(Record, EveryByteSurvivesEncodeAndDecode) {
    // A record whose every byte differs: decoding its image and encoding again
    // gives the same image.
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    // The factor 7 is odd, so the values repeat only after 256 bytes: byte 0 is 3, byte 1 is 10,
    // and byte 256 is 3 again.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    RadioRecord r{};
    decode_record(r, image.data());
    EXPECT_EQ(encode_record(r), image);
    // and a field lands in its member
    EXPECT_EQ(static_cast<uint8_t>(r.memoryKeys[1].type[0]), image[9211 + 11]);
    // controlHead lies 14 bytes into block 5, which starts at 9310, low byte first. Here the bytes
    // are 0xF7 and 0xFE, which make -265 as a signed 16-bit value.
    int16_t v = static_cast<int16_t>(image[9310 + 14] | (image[9310 + 15] << 8));
    EXPECT_EQ(r.controlHead, v);
}

TEST_F(Record, FindModelIsExactAndCaseSensitive) {
    EXPECT_TRUE(find_model("V460"));
    EXPECT_EQ(cfg.selectedModel, 1);
    EXPECT_FALSE(find_model("v460"));
    EXPECT_FALSE(find_model("V46"));
    // The two failed lookups must leave the selection from the earlier match in place.
    EXPECT_EQ(cfg.selectedModel, 1);
    // Fills all seven bytes of a model name and leaves no room for a terminator.
    char unterminated[7] = {'V', '4', '1', '0', 'X', 'Y', 'Z'};
    EXPECT_FALSE(find_model(unterminated));
}

TEST_F(Record, FindControlHeadNeedsTheLeadingBlanks) {
    EXPECT_FALSE(find_control_head("KEYPAD"));
    EXPECT_TRUE(find_control_head("  KEYPAD"));
    // A match also stores the head's index in the record, so the lookup is more than a query.
    EXPECT_EQ(RadioData.controlHead, 2);
}

}  // namespace
