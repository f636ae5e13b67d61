// The memory key storage form through the headless screen: the checks of
// each column with their beeps, the fleet prefix typed ahead for selcall
// keys, the six-character number, row movement and the keys not shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/record.h"
#include "forms/forms.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// F2 does nothing in a form, so unlike a printable key it could not end up as text in a field.
constexpr int ACK = KEY_F2;  // acknowledges a message with a key wait

// F3 empties the field, so the text replaces the old value instead of joining it, and Right leaves
// the field, which triggers its check. After a refusal the cursor stays where it was, and the
// tests type the next value without F3.
void put(Harness& h, const std::string& text) { h.key(KEY_F3).type(text).key(KEY_RIGHT_CODE); }

// Keeps the index and the name of the head in step, both from the same table row. Row 1 gives the
// form four memory keys and row 2 nine, as the tests below show.
void use_control_head(int row) {
    RadioData.controlHead = static_cast<int16_t>(row);
    std::snprintf(RadioData.controlHeadName, sizeof RadioData.controlHeadName, "%s", ControlHeadTable[row].name);
}

// k counts from 1 as on the screen, so key 1 is element 0; it must lie within 1 to 9.
void set_key(int k, const char* type, const char* number, int16_t protect = 0) {
    MemoryKey& key = RadioData.memoryKeys[k - 1];
    // Clearing the whole record first leaves no characters of an older, longer number behind the
    // new terminator.
    key = MemoryKey{};
    std::snprintf(key.type, sizeof key.type, "%s", type);
    std::snprintf(key.number, sizeof key.number, "%s", number);
    key.writeProtected = protect;
}

// One value typed into the number field of key 1 and what should come of it. The acks have to
// match the messages that wait for a key, as the queued keys are read strictly in order.
struct NumberCase {
    const char* name;
    const char* type;
    const char* prefix;
    int groups;
    const char* input;
    const char* retry;  // typed after a refusal; nullptr: accepted; "ESC": abandon
    int acks;
    // A null pointer means more than no particular message: the test then demands that no text
    // with "Error," was ever shown.
    const char* message;
    int beeps;
    // The number in the record once the form has closed: the input, the retry, or the old 99999 if
    // the form was abandoned.
    const char* stored;
};

// A beep and a message are separate signs of refusal. Channel 1234 beeps twice, for its length and
// for its range, with no message; a selcall number of four characters is refused with neither;
// 5G345 against prefix 1234 gives two messages and two beeps.
TEST(MemoryKeys, NumberCheckByKeyType) {
    const NumberCase cases[] = {
        {"channel 10", "C", "", 3, "10", nullptr, 0, nullptr, 0, "10"},
        {"channel 0", "C", "", 3, "0", "2", 0, nullptr, 1, "2"},
        {"channel empty", "C", "", 3, "", "2", 0, nullptr, 1, "2"},
        {"channel above count", "C", "", 3, "11", "2", 0, nullptr, 1, "2"},
        {"channel 1234: too long and above count", "C", "", 3, "1234", "2", 0, nullptr, 2, "2"},
        {"channel with a letter", "C", "", 3, "5A", "5", 0, nullptr, 1, "5"},
        {"group 3", "G", "", 3, "3", nullptr, 0, nullptr, 0, "3"},
        {"group above count", "G", "", 3, "4", "1", 0, nullptr, 1, "1"},
        {"group with no groups", "G", "", 0, "1", "ESC", 0, nullptr, 1, "99999"},
        {"no type, empty number", "", "", 3, "", nullptr, 0, nullptr, 0, ""},
        {"no type, a number", "", "", 3, "5", "", 0, nullptr, 1, ""},
        {"selcall code", "S", "", 3, "12345", nullptr, 0, nullptr, 0, "12345"},
        {"selcall code with status", "S", "", 3, "12345E", nullptr, 0, nullptr, 0, "12345E"},
        {"selcall of 4 characters", "S", "", 3, "1234", "12345", 0, nullptr, 0, "12345"},
        {"selcall illegal tone", "S", "", 3, "12A45", "12345", 1, "Error, Illegal selcall code used", 1, "12345"},
        {"selcall with the prefix", "S", "1234", 3, "123456", nullptr, 0, nullptr, 0, "123456"},
        {"selcall against the prefix", "S", "1234", 3, "523456", "123456", 1,
         "Error, first 4 digits must agree with fleet prefix code, 1234", 1, "123456"},
        {"selcall against the prefix and illegal", "S", "1234", 3, "5G345", "12345", 2,
         "Error, 'G' must be used after the first 'G' code ", 2, "12345"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        use_control_head(1);
        RadioData.channelCount = 10;
        RadioData.groupCount = static_cast<int16_t>(c.groups);
        std::snprintf(RadioData.fleetPrefix, sizeof RadioData.fleetPrefix, "%s", c.prefix);
        set_key(1, c.type, "99999");  // long enough not to be typed ahead
        // The form opens on the type of key 1. Right moves on to its number, and passes because
        // each type in the table is a valid one.
        h.key(KEY_RIGHT_CODE);
        put(h, c.input);
        h.key(ACK, c.acks);
        // Comparing through std::string tests the characters; comparing the two pointers would
        // test only addresses.
        if (c.retry != nullptr && std::string(c.retry) == "ESC") {
            // With no groups there is no group number the field would take, so the form can only
            // be abandoned: one Esc to leave, one to confirm.
            h.key(KEY_ESC_CODE, 2);
        } else {
            // The refused input is already gone from the field, so the retry holds the complete
            // number, fleet prefix included.
            if (c.retry != nullptr) h.type(c.retry).key(KEY_RIGHT_CODE);
            h.key(KEY_F10);
        }
        ASSERT_TRUE(h.call([] { memory_keys_form(); }));
        EXPECT_STREQ(RadioData.memoryKeys[0].number, c.stored);
        EXPECT_EQ(h.beeps(), c.beeps);
        if (c.message != nullptr) {
            EXPECT_TRUE(h.ever_showed(c.message));
            // Only the case with two acknowledgements gets here. Its message field names the
            // second error text, so the prefix error is checked separately.
            if (c.acks == 2) { EXPECT_TRUE(h.ever_showed("Error, first 4 digits must agree")); }
        } else {
            EXPECT_FALSE(h.ever_showed("Error,"));
        }
    }
}

// A small g is accepted and stored as G. X is refused with one beep, and the cursor stays on the
// type so that C can follow.
TEST(MemoryKeys, TypeMustBeChannelGroupSelcallOrEmpty) {
    struct Case {
        const char* input;
        const char* number;  // one that passes with the new type
        const char* stored;
        int beeps;
    };
    const Case cases[] = {
        {"C", "1", "C", 0}, {"g", "1", "G", 0}, {"S", "12345", "S", 0}, {"", "", "", 0}, {"X", "1", "C", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Harness h;
        h.start();
        use_control_head(1);
        // Three groups make number 1 valid for the G case.
        RadioData.groupCount = 3;
        set_key(1, "C", c.number);
        put(h, c.input);
        if (c.beeps) h.type("C").key(KEY_RIGHT_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { memory_keys_form(); }));
        EXPECT_STREQ(RadioData.memoryKeys[0].type, c.stored);
        EXPECT_EQ(h.beeps(), c.beeps);
    }
}

TEST(MemoryKeys, EmptyTypeThenOnlyAnEmptyNumber) {
    Harness h;
    h.start();
    use_control_head(1);
    set_key(1, "C", "1");
    // Clearing the type leaves the old number 1 in place, which no longer suits the key; the steps
    // below then deal with the number field.
    put(h, "");             // type cleared
    put(h, "7");            // refused
    h.key(KEY_RIGHT_CODE);  // the field was emptied: leaving it is accepted
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[0].type, "");
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "");
    EXPECT_EQ(h.beeps(), 1);
}

TEST(MemoryKeys, FleetPrefixIsTypedAheadForShortSelcallNumbers) {
    Harness h;
    h.start();
    use_control_head(1);
    std::snprintf(RadioData.fleetPrefix, sizeof RadioData.fleetPrefix, "1234");
    // The stored number is too short for a selcall code, so entering the field replaces it with
    // the prefix. The 56 typed next completes 1234 to 123456, and nothing of the old 1 remains.
    set_key(1, "S", "1");
    h.key(KEY_RIGHT_CODE);  // entering the number types 1234 and stops behind it
    h.type("56").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "123456");
    EXPECT_EQ(h.beeps(), 0);
}

TEST(MemoryKeys, PrefixAloneIsClearedSilently) {
    Harness h;
    h.start();
    use_control_head(1);
    std::snprintf(RadioData.fleetPrefix, sizeof RadioData.fleetPrefix, "1234");
    set_key(1, "S", "");
    h.key(KEY_RIGHT_CODE);  // types 1234
    // The prefix is typed ahead only on entering the field, not again after this refusal, which is
    // why the next line types all six digits.
    h.key(KEY_RIGHT_CODE);  // four characters: refused without a beep, field emptied
    h.type("123457").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "123457");
    EXPECT_EQ(h.beeps(), 0);
    EXPECT_FALSE(h.ever_showed("Error,"));
}

TEST(MemoryKeys, NumberNeverHoldsMoreThanSixCharacters) {
    Harness h;
    h.start();
    use_control_head(1);
    // set_key resets the write protection to 0, so the marker value below has to be set after this
    // call.
    set_key(1, "S", "99999");
    // Bytes behind the terminator of the number must stay as they were.
    RadioData.memoryKeys[0].writeProtected = 1;
    h.key(KEY_RIGHT_CODE);
    h.key(KEY_F3).type("1234567").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    // Six characters fill number[0] to number[5], so number[6] must still hold the terminator. The
    // seventh character typed is dropped, and the protection flag set above must have survived.
    const MemoryKey& key = RadioData.memoryKeys[0];
    EXPECT_EQ(key.number[6], '\0');
    EXPECT_STREQ(key.number, "123456");
    EXPECT_EQ(key.writeProtected, 1);
}

TEST(MemoryKeys, FourKeysShowFourRowsAndLeaveTheOthersAlone) {
    Harness h;
    h.start();
    use_control_head(1);
    RadioData.channelCount = 10;
    RadioData.groupCount = 2;
    // Keys 5 to 9 get values that the steps below never type for them, so a change made by the
    // form would show in the final loop.
    for (int k = 5; k <= 9; ++k) set_key(k, "G", "2", 1);
    h.key(KEY_UP_CODE);                          // key 1 type -> key 4 type (wraps within the four keys)
    put(h, "G");                                 // -> key 4 number
    h.key(KEY_F3).type("1").key(KEY_DOWN_CODE);  // -> key 1 number (wraps)
    h.key(KEY_F3).type("7").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[3].type, "G");
    EXPECT_STREQ(RadioData.memoryKeys[3].number, "1");
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "7");
    for (int k = 5; k <= 9; ++k) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(RadioData.memoryKeys[k - 1].type, "G");
        EXPECT_STREQ(RadioData.memoryKeys[k - 1].number, "2");
        EXPECT_EQ(RadioData.memoryKeys[k - 1].writeProtected, 1);
    }
    // The list window stands at screen row 6, column 10: key k's label at
    // column 16 of row 5 + k, the list's bottom edge right under key 4.
    const Screen& first = h.backend.screens_at_keys().at(0);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(first.row_text(5 + k).substr(16, 1), std::to_string(k));
    // These bytes are the lower left corner and two pieces of horizontal line in the DOS character
    // set. A fifth key would need row 10, where the border stands, and row 11 must be blank.
    EXPECT_EQ(first.row_text(10).substr(10, 3), "\xC0\xC4\xC4");
    EXPECT_EQ(first.row_text(11).substr(10, 60), std::string(60, ' '));
    EXPECT_TRUE(h.ever_showed("< MEMORY KEY STORAGE >"));
    EXPECT_TRUE(h.ever_showed("   Memory   Type      Number         Write protected"));
}

TEST(MemoryKeys, NineKeysWrapBetweenFirstAndLastKey) {
    Harness h;
    h.start();
    use_control_head(2);
    RadioData.channelCount = 10;
    // Up and Down stay in their column while they wrap, so the steps go round the ends twice, once
    // in the number column and once in the protection column.
    h.key(KEY_UP_CODE);                          // key 1 type -> key 9 type
    h.key(KEY_RIGHT_CODE);                       // key 9 number
    h.key(KEY_F3).type("3").key(KEY_DOWN_CODE);  // -> key 1 number
    h.key(KEY_F3).type("4").key(KEY_RIGHT_CODE);
    h.key(KEY_F3).type("Y").key(KEY_UP_CODE);  // key 1 protect -> key 9 protect
    h.key(KEY_F3).type("Y").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[8].number, "3");
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "4");
    EXPECT_EQ(RadioData.memoryKeys[0].writeProtected, 1);
    EXPECT_EQ(RadioData.memoryKeys[8].writeProtected, 1);
    // The keys between the two ends were never visited and must keep their flag at 0.
    for (int k = 2; k <= 8; ++k) EXPECT_EQ(RadioData.memoryKeys[k - 1].writeProtected, 0);
}

TEST(MemoryKeys, HelpByColumnAndType) {
    struct Case {
        const char* type;
        const char* number;
        int column;
        const char* help;
    };
    // The column is the number of times Right is pressed from the type field. Two of the texts are
    // cut where the first help row ends, since the rest stands on the second row.
    const Case cases[] = {
        {"C", "1", 0, "Enter 'G' to store group no., 'C' to store channel no.  or  'S' to store"},
        {"G", "1", 1, "Enter group number 1..3"},
        {"C", "1", 1, "Enter channel number 1..10"},
        {"S", "12345", 1, "Enter the 5 digit selcall number with or without a status digit"},
        {"C", "1", 2, "Enter 'Y' to prevent user from overwriting the memory content, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help);
        Harness h;
        h.start();
        use_control_head(1);
        RadioData.channelCount = 10;
        RadioData.groupCount = 3;
        // The number has to be valid for its type, because the case for column 2 leaves the number
        // field on its way.
        set_key(1, c.type, c.number);
        h.key(KEY_RIGHT_CODE, c.column).key(KEY_F1).key(KEY_F10);
        ASSERT_TRUE(h.call([] { memory_keys_form(); }));
        EXPECT_TRUE(h.ever_showed(c.help));
    }
}

TEST(MemoryKeys, AbandonPutsTheKeysBack) {
    Harness h;
    h.start();
    use_control_head(1);
    RadioData.channelCount = 10;
    RadioData.groupCount = 2;
    set_key(1, "C", "1");
    put(h, "G");
    put(h, "0");  // refused
    h.type("1").key(KEY_RIGHT_CODE);
    // By now the new type and number have both passed their checks, so abandoning must undo
    // accepted fields too, not just the one being edited.
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { memory_keys_form(); }));
    EXPECT_STREQ(RadioData.memoryKeys[0].type, "C");
    EXPECT_STREQ(RadioData.memoryKeys[0].number, "1");
}

}  // namespace
