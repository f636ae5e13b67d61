// Every field the read-back comparison can name is told in the users' terms:
// a radio that holds every byte otherwise gives a difference for every
// compared field, and each one comes out with a label and both values.
#include <gtest/gtest.h>

#include <set>

#include "config/layout.h"
#include "program_fixture.h"
#include "radio/verify.h"

namespace {

using namespace program_test;

TEST(DifferenceWords, EveryComparedFieldHasALabelAndBothValues) {
    RadioRecord sent = large_record();
    // Every comparison that depends on a switch is made.
    sent.selcallActive = 1;
    sent.aniEnabled = 1;
    sent.extAlertBeeps = 1;
    sent.autoQuiet = 1;
    sent.deferCall = 1;
    sent.groupCalls = 1;
    sent.autoAckEnabled = 1;
    auto image = encode_record(sent);
    for (uint8_t& b : image) b ^= 0x01;
    RadioRecord held{};
    decode_record(held, image.data());

    const std::vector<FieldDifference> diffs = compare_readback(sent, held, '3');
    ASSERT_GT(diffs.size(), 60u);
    const std::vector<FieldChange> changes = difference_changes(sent, held, diffs);
    std::set<std::string> keys;
    for (const FieldChange& c : changes) {
        EXPECT_NE(c.a, "?") << c.key << ": a compared field the catalogue does not show";
        EXPECT_FALSE(c.label.empty()) << c.key;
        EXPECT_NE(c.a, c.b) << c.key;
        EXPECT_TRUE(keys.insert(c.key).second) << c.key << " listed twice";
    }
    // One field shown through another (a tone set's number through its name) is told once.
    EXPECT_LE(changes.size(), diffs.size());
}

}  // namespace
