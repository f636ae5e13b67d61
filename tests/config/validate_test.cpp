// The whole-configuration validation: each rule, its message with the values
// filled in, and the order in which the rules are tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "config/validate.h"
#include "forms/commands.h"
#include "message_waits.h"
#include "platform/notify.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// A V460 (steps 5 and 6.25 kHz) with four channels and a control head with
// four memory keys; everything in it passes.
void v460(RadioRecord& r) {
    // The helper overwrites only the fields a V460 needs and leaves the rest as Harness::start
    // left them, so each case adds its own fault on top of a configuration that passes.
    std::strcpy(r.modelName, "V460");
    // This line writes the global cfg as well as the record passed in, so the helper suits the
    // working record. The ValidateRecord test below sets the same fields by hand on a record of
    // its own and leaves cfg alone.
    cfg.selectedModel = 1;
    r.synthStepKHz = 6.25;
    // Four channels put the limit between index 3 and index 4: a member or key naming 4 is still
    // in range, and 5 is the first one refused.
    r.channelCount = 4;
    // The index decides how many memory keys are tested. The cases below show none for 0, four for
    // 1 and nine for 2, whatever the name beside it says.
    r.controlHead = 1;
    std::strcpy(r.controlHeadName, "ENHANCED");
}

// The V480 cases call this after v460, so the channel count and control head are set already and
// only the model changes. The other order would put the V460 name back.
void model(RadioRecord& r, const char* name) {
    std::strcpy(r.modelName, name);
    find_model(name);
}

// Groups are numbered from 1 here and in the messages, while the arrays start at 0. For example
// group(r, 2, {4}, 4) writes 4 and then zeros to groupMembers[1], and 4 to groupDefaultTx[1].
void group(RadioRecord& r, int g, std::vector<int> members, int defaultTx) {
    // The loop writes all the slots, not just those with a member, so nothing of an earlier member
    // list stays behind. Zero marks an empty slot, and members beyond GROUP_SLOTS are dropped.
    for (int s = 0; s < GROUP_SLOTS; ++s)
        r.groupMembers[g - 1][s] = s < static_cast<int>(members.size()) ? static_cast<int16_t>(members[s]) : 0;
    r.groupDefaultTx[g - 1] = static_cast<int16_t>(defaultTx);
}

void memory_key(RadioRecord& r, int k, const char* type, const char* number) {
    std::strcpy(r.memoryKeys[k - 1].type, type);
    // The number is cleared first because the copy below brings no terminator: a shorter number
    // ends at these zeros.
    std::memset(r.memoryKeys[k - 1].number, 0, sizeof r.memoryKeys[k - 1].number);
    // At most seven bytes are copied. "0000009" uses all seven, which is how a case gets digits
    // with no NUL among them.
    std::memcpy(r.memoryKeys[k - 1].number, number, std::min(std::strlen(number), size_t{7}));
}

// The message is compared as a whole, so its punctuation counts: the memory key messages end
// without a full stop, the channel, group and count messages with one.
struct Case {
    const char* what;
    std::function<void(RadioRecord&)> setup;
    const char* message;  // nullptr: passes
};

}  // namespace

// The cases with two faults fix the order of the rules: Rx before Tx within a channel, channel by
// channel, then the members of the groups, then their default Tx, then the memory keys. Only the
// first fault found is reported.
TEST(Validate, RulesAndMessagesInOrder) {
    const Case cases[] = {
        {"defaults pass", [](RadioRecord&) {}, nullptr},
        {"a V460 with nothing set passes", [](RadioRecord& r) { v460(r); }, nullptr},

        // Channels.
        {"146.0125 MHz is on the 6.25 kHz raster",
         [](RadioRecord& r) {
             v460(r);
             // 146012.5 kHz is 23362 steps of 6.25 kHz but 29202.5 steps of 5 kHz, so it passes by
             // the second step alone.
             r.rxFreqMHz[0] = 146.0125;
         },
         nullptr},
        {"146.015 MHz is on the 5 kHz raster",
         [](RadioRecord& r) {
             v460(r);
             // 146015 kHz is 29203 steps of 5 kHz but 23362.4 steps of 6.25 kHz, the opposite of
             // the case before.
             r.txFreqMHz[0] = 146.015;
         },
         nullptr},
        {"146.012 MHz is on neither",
         [](RadioRecord& r) {
             v460(r);
             // 146012 kHz is 29202.4 steps of 5 kHz and 23361.92 steps of 6.25 kHz, so neither
             // step divides it.
             r.rxFreqMHz[0] = 146.012;
         },
         "Error, Rx frequency of channel 1 not divisible by 5 or 6.25 kHz."},
        {"binary rounding noise below 146.0125",
         [](RadioRecord& r) {
             v460(r);
             double f = 146.0125;
             // Near 146 neighbouring doubles lie about 2.8e-14 apart, so fifty of them move the
             // value by roughly 1.4e-12 MHz. A raster test on the exact remainder would refuse
             // this, so the rule has to tolerate rounding.
             for (int i = 0; i < 50; ++i) f = std::nextafter(f, 0.0);
             r.rxFreqMHz[0] = f;
         },
         nullptr},
        {"binary rounding noise above 146.0125",
         [](RadioRecord& r) {
             v460(r);
             double f = 146.0125;
             // The same distance upwards: a test that tolerated only values just below a step, or
             // just above it, would fail one of these two cases.
             for (int i = 0; i < 50; ++i) f = std::nextafter(f, 1000.0);
             r.txFreqMHz[2] = f;
         },
         nullptr},
        {"Tx only, on channel 3",
         [](RadioRecord& r) {
             v460(r);
             r.txFreqMHz[2] = 146.013;
         },
         "Error, Tx frequency of channel 3 not divisible by 5 or 6.25 kHz."},
        {"Rx before Tx of the same channel",
         [](RadioRecord& r) {
             v460(r);
             // Both frequencies of channel 2 are off the raster, yet one message is expected, and
             // it names the Rx.
             r.rxFreqMHz[1] = 146.013;
             r.txFreqMHz[1] = 146.013;
         },
         "Error, Rx frequency of channel 2 not divisible by 5 or 6.25 kHz."},
        {"Tx of channel 1 before Rx of channel 2",
         [](RadioRecord& r) {
             v460(r);
             // If all Rx frequencies were tested before the Tx ones, channel 2 would be named here
             // instead of channel 1.
             r.txFreqMHz[0] = 146.013;
             r.rxFreqMHz[1] = 146.013;
         },
         "Error, Tx frequency of channel 1 not divisible by 5 or 6.25 kHz."},
        {"V480 steps 10 and 12.5",
         [](RadioRecord& r) {
             v460(r);
             model(r, "V480");
             // 450005 kHz is 90001 steps of 5 kHz, so a V460 would accept it. For the V480 it is
             // 45000.5 steps of 10 kHz and 36000.4 of 12.5 kHz.
             r.rxFreqMHz[3] = 450.005;
         },
         "Error, Rx frequency of channel 4 not divisible by 10 or 12.5 kHz."},
        {"V480 on 12.5 kHz",
         [](RadioRecord& r) {
             v460(r);
             model(r, "V480");
             // 450012.5 kHz is 36001 steps of 12.5 kHz but not a whole number of 10 kHz steps.
             r.rxFreqMHz[3] = 450.0125;
         },
         nullptr},
        {"channels past the count are not tested",
         [](RadioRecord& r) {
             v460(r);
             // Index 4 is channel 5, the first one past the count of four. Both this value and the
             // one below would be refused in a channel that is in use.
             r.rxFreqMHz[4] = 146.013;
             r.txFreqMHz[99] = 1.0;
         },
         nullptr},
        {"a frequency but no model", [](RadioRecord& r) { r.rxFreqMHz[0] = 146.0125; },
         "Error, Radio model has not been selected."},
        {"a frequency too large for whole hertz",
         [](RadioRecord& r) {
             v460(r);
             // This is 1e18 Hz, far above 2^53, where a double can no longer tell one hertz from
             // the next. The limit's message is expected, not the raster's.
             r.rxFreqMHz[0] = 1e12;
         },
         "Error, Rx frequency of channel 1 cannot be programmed into the radio."},
        {"a NaN frequency",
         [](RadioRecord& r) {
             v460(r);
             // A NaN compares false with any limit, so a test that asks only whether the value is
             // too small or too large would let it through.
             r.txFreqMHz[0] = std::nan("");
         },
         "Error, Tx frequency of channel 1 cannot be programmed into the radio."},
        {"nine integer digits are more than the commands carry",
         [](RadioRecord& r) {
             v460(r);
             r.txFreqMHz[0] = 999999999.0;
         },
         "Error, Tx frequency of channel 1 cannot be programmed into the radio."},
        {"1000 MHz is one digit too many, even on the raster",
         [](RadioRecord& r) {
             v460(r);
             // 1000 MHz is exactly 200000 steps of 5 kHz, so only the upper limit can refuse it;
             // the limit itself is already out of range.
             r.rxFreqMHz[1] = 1000.0;
         },
         "Error, Rx frequency of channel 2 cannot be programmed into the radio."},
        {"below 10 MHz",
         [](RadioRecord& r) {
             v460(r);
             // 9995 kHz is 1999 steps of 5 kHz, which leaves the lower limit as the only reason
             // for the refusal.
             r.rxFreqMHz[2] = 9.995;
         },
         "Error, Rx frequency of channel 3 cannot be programmed into the radio."},
        {"a negative frequency",
         [](RadioRecord& r) {
             v460(r);
             // 146125 kHz is 29225 steps of 5 kHz, so without its sign this value would pass.
             r.txFreqMHz[2] = -146.125;
         },
         "Error, Tx frequency of channel 3 cannot be programmed into the radio."},
        {"the limit is tested before the raster of the same value",
         [](RadioRecord& r) {
             v460(r);
             // 1234567 kHz breaks both rules, being too large and off both steps, so the message
             // shows which is tried first.
             r.rxFreqMHz[0] = 1234.567;
         },
         "Error, Rx frequency of channel 1 cannot be programmed into the radio."},
        {"10 and 999.99 MHz are carried (outside the band is no error here)",
         [](RadioRecord& r) {
             v460(r);
             // The V480 is used because both values fit its 10 kHz step: 10 MHz is 1000 steps and
             // 999.99 MHz is 99999. The lower limit itself is therefore accepted.
             model(r, "V480");
             r.rxFreqMHz[0] = 10.0;
             r.txFreqMHz[0] = 999.99;
         },
         nullptr},

        // Groups.
        {"groups within the channels pass",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 2;
             group(r, 1, {1, 2}, 2);
             group(r, 2, {4}, 4);
         },
         nullptr},
        {"a member past the channel count",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 2;
             group(r, 1, {1, 2}, 1);
             // Group 1 is sound and member 5 is one past the four channels, so the message must
             // carry the number of the second group.
             group(r, 2, {3, 5}, 3);
         },
         "Error, Group 2 has an invalid member."},
        {"members of every group before any default Tx",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 2;
             // Group 1 has a default Tx that is not a member, and group 2 has a member out of
             // range. Testing group by group would report group 1 first.
             group(r, 1, {1, 2}, 3);
             group(r, 2, {9}, 9);
         },
         "Error, Group 2 has an invalid member."},
        {"default Tx not among the members",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 3;
             group(r, 1, {1, 2}, 1);
             // With the row full, a search for the default Tx that stopped only at a zero would
             // run past the end. Channel 3 itself is valid, so just the default 4 is at fault.
             for (int s = 0; s < GROUP_SLOTS; ++s) r.groupMembers[1][s] = 3;  // no empty slot
             r.groupDefaultTx[1] = 4;
         },
         "Error, Invalid default Tx channel in Group 2."},
        {"groups past the group count are not tested",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 1;
             group(r, 1, {1}, 1);
             group(r, 2, {99}, 50);
         },
         nullptr},
        {"no groups: members not tested",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 0;
             group(r, 1, {99}, 50);
         },
         nullptr},
        {"a channel fault wins over a group fault",
         [](RadioRecord& r) {
             v460(r);
             r.rxFreqMHz[2] = 146.013;
             r.groupCount = 1;
             group(r, 1, {9}, 9);
         },
         "Error, Rx frequency of channel 3 not divisible by 5 or 6.25 kHz."},

        // Memory keys.
        {"keys within range pass",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 1;
             group(r, 1, {1}, 1);
             memory_key(r, 1, "C", "4");
             memory_key(r, 2, "G", "1");
             // An empty number passes for a channel key, and on the next line a type other than C,
             // G or S is not tested, although 999 is far out of range.
             memory_key(r, 3, "C", "");
             memory_key(r, 4, "X", "999");
         },
         nullptr},
        {"channel key past the channel count",
         [](RadioRecord& r) {
             v460(r);
             memory_key(r, 2, "C", "5");
         },
         "Error, Invalid channel number specified in memory key 2"},
        {"channel number read up to the first non-digit",
         [](RadioRecord& r) {
             v460(r);
             // The digits before the x give 4, which is the last channel. Skipping the x and
             // reading on would give 49 and a refusal.
             memory_key(r, 1, "C", "4x9");
         },
         nullptr},
        {"channel number text without a NUL",
         [](RadioRecord& r) {
             v460(r);
             // The leading zeros fill the seven bytes and the value read is 9, past the four
             // channels. The reader has to stop by length because no NUL ends the digits.
             memory_key(r, 1, "C", "0000009");
         },
         "Error, Invalid channel number specified in memory key 1"},
        {"group key past the group count",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 1;
             group(r, 1, {1}, 1);
             memory_key(r, 3, "G", "2");
         },
         "Error, Invalid group number specified in memory key 3"},
        {"selcall key while selcall is off",
         [](RadioRecord& r) {
             v460(r);
             memory_key(r, 1, "S", "12345");
         },
         "Error, Selcall not active but memory 1 stores selcall code"},
        {"selcall key with the fleet prefix",
         [](RadioRecord& r) {
             v460(r);
             r.selcallActive = 1;
             std::strcpy(r.fleetPrefix, "123");
             memory_key(r, 1, "S", "12345");
         },
         nullptr},
        {"selcall key with another prefix",
         [](RadioRecord& r) {
             v460(r);
             r.selcallActive = 1;
             std::strcpy(r.fleetPrefix, "124");
             memory_key(r, 4, "S", "12345");
         },
         "Error, memory 4 stores selcall code with invalid prefix code"},
        {"selcall code shorter than the prefix",
         [](RadioRecord& r) {
             v460(r);
             r.selcallActive = 1;
             std::strcpy(r.fleetPrefix, "1234");
             // The code agrees with the prefix as far as it goes, so a comparison limited to the
             // shorter text would wrongly accept it.
             memory_key(r, 1, "S", "12");
         },
         "Error, memory 1 stores selcall code with invalid prefix code"},
        {"empty prefix passes every selcall key",
         [](RadioRecord& r) {
             v460(r);
             r.selcallActive = 1;
             memory_key(r, 1, "S", "98765");
         },
         nullptr},
        {"prefix without a NUL is read within its field",
         [](RadioRecord& r) {
             v460(r);
             r.selcallActive = 1;
             // memcpy writes six characters and no terminator. The prefix read must be exactly
             // 123456, which the stored code 1234567 begins with.
             std::memcpy(r.fleetPrefix, "123456", 6);
             memory_key(r, 1, "S", "1234567");
         },
         nullptr},
        {"keys past the control head's count are not tested",
         [](RadioRecord& r) {
             v460(r);
             // Both keys hold a fault, a channel past the count here and a selcall code with
             // selcall off below, but an ENHANCED head has only four keys.
             memory_key(r, 5, "C", "99");
             memory_key(r, 9, "S", "1");
         },
         nullptr},
        {"a keypad head tests all nine",
         [](RadioRecord& r) {
             v460(r);
             // Only the index changes while the name still says ENHANCED, so a fault found in key
             // 9 shows that the index sets the number of keys.
             r.controlHead = 2;
             memory_key(r, 9, "C", "99");
         },
         "Error, Invalid channel number specified in memory key 9"},
        {"a standard head tests none",
         [](RadioRecord& r) {
             v460(r);
             r.controlHead = 0;
             memory_key(r, 1, "C", "99");
         },
         nullptr},
        {"a control head index from a damaged file tests none",
         [](RadioRecord& r) {
             v460(r);
             // An index outside the known heads has to give zero keys instead of being used to
             // look up a count.
             r.controlHead = 300;
             memory_key(r, 1, "C", "99");
         },
         nullptr},
        {"group fault wins over a key fault",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 1;
             group(r, 1, {1}, 2);
             memory_key(r, 1, "C", "99");
         },
         "Error, Invalid default Tx channel in Group 1."},

        // Counts that only a damaged file holds.
        {"channel count 0",
         [](RadioRecord& r) {
             v460(r);
             // A count that cannot be used is reported with its own value, so the message prints 0
             // here and -1 in the last case, sign included.
             r.channelCount = 0;
         },
         "Error, Invalid number of channels 0."},
        {"channel count 150",
         [](RadioRecord& r) {
             v460(r);
             r.channelCount = 150;
         },
         "Error, Invalid number of channels 150."},
        {"group count 17",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = 17;
         },
         "Error, Invalid number of groups 17."},
        {"group count -1",
         [](RadioRecord& r) {
             v460(r);
             r.groupCount = -1;
         },
         "Error, Invalid number of groups -1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness per case keeps the global record, the queued keys and the beep count of
        // one case out of the next.
        Harness h;
        h.start();
        // The setup runs after start because it edits the record that start leaves behind; the
        // first case edits nothing and expects that record to pass.
        c.setup(RadioData);
        const auto before = encode_record(RadioData);
        // An error waits for a key, so the key is queued before the call. A passing case gets
        // none, since it should show nothing that waits.
        if (c.message) h.key('x');
        // Starting at -1 keeps a result that was not assigned apart from both expected values, 0
        // for a refusal and 1 for a pass.
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = validate_all_data(); }));
        EXPECT_EQ(result, c.message ? 0 : 1);
        if (c.message) {
            EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{c.message, 1}}));
        } else {
            // The status line shown at the start does not wait, so it does not appear in this list
            // even though validation shows it.
            EXPECT_TRUE(message_waits(h).empty());
            EXPECT_EQ(h.beeps(), 0);
        }
        EXPECT_TRUE(encode_record(RadioData) == before) << "validation changed the data";
    }
}

// The core's validation on a record of its own (not the working one): the
// broken rule and the channel, group or key it names, and the notices in
// order: the status line first, then the rule's message as an error that
// beeps and waits.
TEST(ValidateRecord, ReturnsTheRuleAndTheIndexAndTellsTheNotifier) {
    // The setup can be a plain function pointer because these lambdas capture nothing. The index
    // is a channel, group or key number counted from 1, the offending value for a count rule, and
    // 0 when all is well.
    struct Case {
        const char* what;
        void (*setup)(RadioRecord&);
        ValidationRule rule;
        int index;
        const char* message;
    };
    const Case cases[] = {
        {"all well", [](RadioRecord&) {}, ValidationRule::None, 0, nullptr},
        {"Tx of channel 2", [](RadioRecord& r) { r.txFreqMHz[1] = 146.012; }, ValidationRule::TxStep, 2,
         "Error, Tx frequency of channel 2 not divisible by 5 or 6.25 kHz."},
        {"Rx of channel 4", [](RadioRecord& r) { r.rxFreqMHz[3] = 146.012; }, ValidationRule::RxStep, 4,
         "Error, Rx frequency of channel 4 not divisible by 5 or 6.25 kHz."},
        {"no model",
         [](RadioRecord& r) {
             r.modelName[0] = '\0';
             // The frequency makes the model necessary: the rule is reported with the channel that
             // needed a raster, here channel 3.
             r.rxFreqMHz[2] = 146.0125;
         },
         ValidationRule::NoModel, 3, "Error, Radio model has not been selected."},
        {"member of group 2",
         [](RadioRecord& r) {
             r.groupCount = 2;
             group(r, 1, {1}, 1);
             group(r, 2, {5}, 5);
         },
         ValidationRule::GroupMember, 2, "Error, Group 2 has an invalid member."},
        {"default Tx of group 1",
         [](RadioRecord& r) {
             r.groupCount = 1;
             group(r, 1, {1, 2}, 3);
         },
         ValidationRule::GroupDefaultTx, 1, "Error, Invalid default Tx channel in Group 1."},
        {"key 3 channel", [](RadioRecord& r) { memory_key(r, 3, "C", "5"); }, ValidationRule::KeyChannel, 3,
         "Error, Invalid channel number specified in memory key 3"},
        {"key 2 group", [](RadioRecord& r) { memory_key(r, 2, "G", "1"); }, ValidationRule::KeyGroup, 2,
         "Error, Invalid group number specified in memory key 2"},
        {"key 4 selcall off", [](RadioRecord& r) { memory_key(r, 4, "S", "12345"); },
         ValidationRule::KeySelcallInactive, 4, "Error, Selcall not active but memory 4 stores selcall code"},
        {"key 1 prefix",
         [](RadioRecord& r) {
             r.selcallActive = 1;
             std::strcpy(r.fleetPrefix, "9");
             memory_key(r, 1, "S", "12345");
         },
         ValidationRule::KeySelcallPrefix, 1, "Error, memory 1 stores selcall code with invalid prefix code"},
        {"channel count", [](RadioRecord& r) { r.channelCount = 101; }, ValidationRule::ChannelCount, 101,
         "Error, Invalid number of channels 101."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate record shows that the core's functions work from their argument and not from
        // the global RadioData.
        RadioRecord r{};
        default_record(r);
        std::strcpy(r.modelName, "V460");
        r.synthStepKHz = 6.25;
        r.channelCount = 4;
        r.controlHead = 1;
        std::strcpy(r.controlHeadName, "ENHANCED");
        c.setup(r);
        // The result is taken straight from the check first; the call with a notifier below has to
        // agree with it for the same record.
        const ValidationResult res = check_record(r);
        EXPECT_EQ(res.rule, c.rule);
        EXPECT_EQ(res.index, c.index);
        EXPECT_EQ(res.message, c.message ? c.message : "");

        RecordingNotifier notes;
        EXPECT_EQ(validate_all_data(r, notes), c.message == nullptr);
        // This and the size check further down are assertions, not expectations, because the lines
        // after them index into the notices.
        ASSERT_GE(notes.notices.size(), 1u);
        EXPECT_EQ(notes.notices[0].text, "Validating all data...");
        EXPECT_FALSE(notes.notices[0].wait);
        if (c.message) {
            ASSERT_EQ(notes.notices.size(), 2u);
            EXPECT_EQ(notes.notices[1].kind, NoticeKind::Error);
            EXPECT_EQ(notes.notices[1].text, c.message);
            EXPECT_TRUE(notes.notices[1].wait);
            EXPECT_TRUE(notes.notices[1].beep);
        } else {
            EXPECT_EQ(notes.notices.size(), 1u);
        }
    }
}
