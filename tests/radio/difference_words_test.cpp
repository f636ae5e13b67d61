// Every field the read-back comparison can name is told in the users' terms:
// a radio that holds every byte otherwise gives a difference for every
// compared field, and each one comes out with a label and both values.
#include <gtest/gtest.h>

#include <set>

#include "config/layout.h"
#include "program_fixture.h"
#include "radio/plan.h"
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

// The comparison reaches every field a command carries: a radio that holds
// every byte otherwise (far enough off for the times' tolerance) differs in
// every one of them, a list row told by its name's field.
TEST(DifferenceWords, EveryFieldACommandCarriesIsCompared) {
    RadioRecord sent = large_record();
    for (int16_t* on : {&sent.selcallActive, &sent.aniEnabled, &sent.extAlertBeeps, &sent.autoQuiet, &sent.deferCall,
                        &sent.groupCalls, &sent.autoAckEnabled})
        *on = 1;
    auto image = encode_record(sent);
    for (uint8_t& b : image) b ^= 0x41;
    RadioRecord held{};
    decode_record(held, image.data());

    std::set<std::string> compared;
    for (const FieldDifference& d : compare_readback(sent, held, '3'))
        if (d.field) compared.insert(std::string(section_name(d.field->section)) + "." + d.field->name);
    for (const FieldCarrier& c : field_carriers()) {
        if (c.query < 0) continue;
        const std::string name = c.field->name;
        if (name.size() > 6 && name.substr(name.size() - 6) == "_index") continue;  // told by its name's field
        const std::string key = std::string(section_name(c.field->section)) + "." + name;
        EXPECT_TRUE(compared.count(key)) << key << " is carried by a command but not compared";
    }
}

}  // namespace
