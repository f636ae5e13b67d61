// The selcall code test and the three selcall forms through the headless
// screen: reason codes and messages, the identity form's empty-code rules
// and fleet prefix, the parameters form's lists, ranges and row movement,
// and the flags the checks set, which an abandon puts back with the fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/selcall_code.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Must be queued right where the message is expected. A message with a key wait takes the next key
// in the queue, so without this one it would swallow a key meant for the form.
constexpr int ACK = KEY_F2;  // acknowledges a message with a key wait

// Queues keys only; they are read later, when h.call runs the form. F3 clears the field first so
// that the text replaces the old value instead of joining it, and Right leaves the field, which
// runs its test.
void put(Harness& h, const std::string& text) { h.key(KEY_F3).type(text).key(KEY_RIGHT_CODE); }

// N is deduced from the array, so a plain pointer does not compile here. The buffer is zeroed
// first, which leaves no remains of a longer old text behind the terminator, and snprintf cuts the
// text at N - 1 characters. The text must not point into the field itself, as it would be wiped
// before it is copied.
template <size_t N>
void set_text(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::snprintf(field, N, "%s", text);
}

// ---------------------------------------------------------------- code test

TEST(SelcallCode, ReasonCodesAndMessages) {
    // A null message means that the code is judged silently: no beep and no key wait. That holds
    // for accepted codes and also for the two length results, which differ from the other refusals
    // in this.
    struct Case {
        const char* code;
        int result;
        const char* message;  // shown with a beep and a key wait
    };
    // Five tones come first, with an optional sixth character as status. "12345E" passes, while in
    // "12345X" the five tones are good and X is refused as status. In "1234S" the S stands fifth,
    // so it counts as a tone and gives BAD_TONE. After the first G only more G tones may follow:
    // "12GGG" passes, "12G3G" does not. Length comes before content: "123456G" is too long,
    // whatever its letters.
    const Case cases[] = {
        {"12345", SELCALL_CODE_OK, nullptr},
        {"12345E", SELCALL_CODE_OK, nullptr},
        {"09876S", SELCALL_CODE_OK, nullptr},
        {"12GGG", SELCALL_CODE_OK, nullptr},
        {"0GGGGP", SELCALL_CODE_OK, nullptr},
        {"", SELCALL_CODE_TOO_SHORT, nullptr},
        {"1234", SELCALL_CODE_TOO_SHORT, nullptr},
        {"1234567", SELCALL_CODE_TOO_LONG, nullptr},
        {"12345X", SELCALL_CODE_BAD_STATUS, "Error, Illegal status code entered"},
        {"123456G", SELCALL_CODE_TOO_LONG, nullptr},
        {"12A45", SELCALL_CODE_BAD_TONE, "Error, Illegal selcall code used"},
        {"1234S", SELCALL_CODE_BAD_TONE, "Error, Illegal selcall code used"},
        {"G2345", SELCALL_CODE_BAD_FIRST, "Error, First digit must be in range of 0..9"},
        {"A2345", SELCALL_CODE_BAD_FIRST, "Error, First digit must be in range of 0..9"},
        {"12G3G", SELCALL_CODE_G_NOT_LAST, "Error, 'G' must be used after the first 'G' code "},
        {"1GGG5", SELCALL_CODE_G_NOT_LAST, "Error, 'G' must be used after the first 'G' code "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Harness h;
        h.start();
        // The key goes into the queue before the call, because the code test reads it while it
        // runs. Silent cases get none, otherwise the check for leftover keys at the end would
        // fail.
        if (c.message != nullptr) h.key(ACK);
        int result = 0;
        // The lambda takes result by reference, so the reason code outlives the call. The
        // assertion comes first because result is still 0 if the call did not complete.
        ASSERT_TRUE(h.call([&] { result = selcall_code_test(c.code); }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(h.beeps(), c.message != nullptr ? 1 : 0);
        if (c.message != nullptr) { EXPECT_TRUE(h.ever_showed(c.message)); }
        EXPECT_EQ(h.backend.keys_left(), 0u);  // exactly one key wait per message
    }
}

// ---------------------------------------------------------------- identity

// Field order: 0 fleet prefix, 1 RXDECODE, 2 ANI, 3 TXCALL, 4 emergency or
// priority, 5 AUXCALL, 6 AUTO ACK.
void identity_defaults() {
    // These values let the cursor walk over the fields without a refusal, so that n presses of
    // Right from the start reach field n. A new default has to pass its field's test, or the tests
    // that aim at later fields get stuck on the way.
    RadioRecord& r = RadioData;
    r.selcallActive = 1;
    // With no prefix nothing is typed ahead in empty code fields, so the input of a case is the
    // whole content of its field.
    set_text(r.fleetPrefix, "");
    set_text(r.rxdecodeCode, "12345");
    set_text(r.aniCode, "");
    // ANI and TXCALL may stay empty only while their switches are off: this one for ANI,
    // sendKeyEnabled for TXCALL.
    r.aniEnabled = 0;
    set_text(r.txcallCode, "");
    r.sendKeyEnabled = 0;
    set_text(r.emergencyCode, "23456");
    // Makes field 4 the emergency code, which refuses to be empty; hence the valid code 23456
    // above. With 0 it is the priority code, and an empty one becomes 10000.
    r.emergencyNotPriority = 1;
    set_text(r.auxcallCode, "");
    set_text(r.autoAckCode, "BEEP");
}

// A retry is typed after the input was refused, and stored is the value expected after that. Two
// beeps mean that the code test complained with its own message before the form refused the field.
struct IdentityCase {
    const char* name;
    int field;
    int sendKey;
    int emergency;  // emergencyNotPriority
    int aniEnabled;
    const char* input;
    const char* retry;  // nullptr: accepted
    int beeps;
    const char* stored;
};

// Uses the same numbers as the count of Right presses that leads to the field; AUTO ACK, number 6,
// falls to the default. The pointer leads into RadioData itself, so it shows the value at the time
// of reading and is asked for after the form has ended.
const char* identity_value(int field) {
    const RadioRecord& r = RadioData;
    switch (field) {
    case 0: return r.fleetPrefix;
    case 1: return r.rxdecodeCode;
    case 2: return r.aniCode;
    case 3: return r.txcallCode;
    case 4: return r.emergencyCode;
    case 5: return r.auxcallCode;
    default: return r.autoAckCode;
    }
}

TEST(SelcallIdentity, FieldRules) {
    // The pairs with an empty input show the switches at work: ANI passes empty with its switch
    // off and is refused with it on, and TXCALL does the same with the [SEND] key. A valid status
    // passes: "345678" is the code 34567 with status 8.
    const IdentityCase cases[] = {
        {"fleet prefix of digits and X", 0, 0, 1, 0, "12X4", nullptr, 0, "12X4"},
        {"fleet prefix with a letter", 0, 0, 1, 0, "12A", "", 1, ""},
        {"RXDECODE empty refused", 1, 0, 1, 0, "", "54321", 1, "54321"},
        {"ANI empty with ANI off", 2, 0, 1, 0, "", nullptr, 0, ""},
        {"ANI empty with ANI on", 2, 0, 1, 1, "", "11111", 1, "11111"},
        {"TXCALL empty without [SEND]", 3, 0, 1, 0, "", nullptr, 0, ""},
        {"TXCALL empty with [SEND]", 3, 1, 1, 0, "", "34567", 1, "34567"},
        {"TXCALL with status", 3, 1, 1, 0, "345678", nullptr, 0, "345678"},
        {"TXCALL illegal status: code test and refusal beep", 3, 0, 1, 0, "34567X", "34567", 2, "34567"},
        {"priority code empty becomes 10000", 4, 0, 0, 0, "", nullptr, 0, "10000"},
        {"emergency code empty refused", 4, 0, 1, 0, "", "45678", 1, "45678"},
        {"AUTO ACK BEEP", 6, 0, 1, 0, "BEEP", nullptr, 0, "BEEP"},
        {"AUTO ACK code", 6, 0, 1, 0, "12345", nullptr, 0, "12345"},
        {"AUTO ACK empty", 6, 0, 1, 0, "", nullptr, 0, ""},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        identity_defaults();
        // The switches that forbid an empty ANI or TXCALL are on only in cases that test that very
        // field. Turned on in a case for a later field, they would stop the cursor halfway, since
        // the defaults leave both codes empty.
        RadioData.sendKeyEnabled = static_cast<int16_t>(c.sendKey);
        RadioData.emergencyNotPriority = static_cast<int16_t>(c.emergency);
        RadioData.aniEnabled = static_cast<int16_t>(c.aniEnabled);
        if (c.field == 2 && c.aniEnabled) set_text(RadioData.aniCode, "");
        // The form starts in field 0, so the field number is also the number of steps. For the
        // fleet prefix that is no step at all.
        h.key(KEY_RIGHT_CODE, c.field);
        put(h, c.input);
        // For "34567X" the code test beeps, shows its message and reads this key; then the form
        // beeps for the refusal. The key has to stand before the retry, or the message would take
        // the retry's first digit.
        if (c.beeps == 2) h.key(ACK);
        // No F3 is needed here: a refusal leaves the cursor in the same field with the field
        // emptied.
        if (c.retry != nullptr) h.type(c.retry).key(KEY_RIGHT_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        EXPECT_STREQ(identity_value(c.field), c.stored);
        EXPECT_EQ(h.beeps(), c.beeps);
    }
}

// After a refused code the form key line stands on the message line again,
// also when the code test's message (shown with a key wait) took its place.
TEST(SelcallIdentity, KeyLineIsBackAfterARefusedCode) {
    struct Case {
        const char* name;
        int field;
        const char* input;
        const char* message;  // shown by the code test, nullptr: none
    };
    // The last two inputs are refused without a message, so they show the plain refusal, where
    // nothing covered the key line. The first three have the message in between, and the key line
    // must be put back.
    const Case cases[] = {
        {"RXDECODE illegal tone", 1, "12A45", "Error, Illegal selcall code used"},
        {"TXCALL illegal status", 3, "34567X", "Error, Illegal status code entered"},
        {"emergency code with a letter first", 4, "A2345", "Error, First digit must be in range of 0..9"},
        {"AUXCALL too short", 5, "123", nullptr},
        {"fleet prefix with a letter", 0, "12A", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        identity_defaults();
        h.key(KEY_RIGHT_CODE, c.field);
        put(h, c.input);
        // Has to come before the two Esc keys. The message would otherwise read the first Esc, and
        // the form would see one Esc instead of two.
        if (c.message != nullptr) h.key(ACK);
        h.key(KEY_ESC_CODE, 2);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        if (c.message != nullptr) { EXPECT_TRUE(h.ever_showed(c.message)); }
        // The first Esc is read with the refused field emptied.
        const auto& screens = h.backend.screens_at_keys();
        // Guards the index below: with fewer than two screens the unsigned subtraction would wrap
        // round to a huge number.
        ASSERT_GE(screens.size(), 2u);
        // A screen is kept for each key read. The last one belongs to the second Esc, when the
        // abandon question is up already, so the one before it shows the form after the refusal.
        // With 9 screens that is index 7.
        const Screen& refused = screens[screens.size() - 2];
        EXPECT_NE(refused.text().find(" F1 Help,  F3 clear field,  F5 print data"), std::string::npos);
    }
}

TEST(SelcallIdentity, AuxcallAndAutoAckChecksSetTheirFlags) {
    struct Case {
        const char* name;
        int field;
        const char* input;
        int16_t auxBefore, ackBefore;
        int16_t auxAfter, ackAfter;
    };
    // The expected values also show that a check leaves the other flag alone: an emptied AUXCALL
    // turns 1, 1 into 0, 1, and an emptied AUTO ACK turns 0, 1 into 0, 0.
    const Case cases[] = {
        {"valid AUXCALL enables it", 5, "34567", 0, 1, 1, 1}, {"empty AUXCALL disables it", 5, "", 1, 1, 0, 1},
        {"BEEP enables auto ack", 6, "BEEP", 0, 0, 0, 1},     {"a code enables auto ack", 6, "12345", 0, 0, 0, 1},
        {"empty auto ack disables it", 6, "", 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        identity_defaults();
        // Code and flag have to agree at the start. On the way to AUTO ACK the cursor leaves
        // AUXCALL, whose check sets the flag from the code: an empty one gives 0, so a mismatch
        // would change auxcallEnabled before the field under test is reached.
        set_text(RadioData.auxcallCode, c.auxBefore ? "98765" : "");
        RadioData.auxcallEnabled = c.auxBefore;
        RadioData.autoAckEnabled = c.ackBefore;
        h.key(KEY_RIGHT_CODE, c.field);
        put(h, c.input);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        EXPECT_EQ(RadioData.auxcallEnabled, c.auxAfter);
        EXPECT_EQ(RadioData.autoAckEnabled, c.ackAfter);
        EXPECT_EQ(h.beeps(), 0);
    }
}

// The flags are set as soon as a field is left, long before the form ends. Putting back the codes
// alone would leave a flag that contradicts its code. The first block abandons after an accepted
// code, the second after a refused one.
TEST(SelcallIdentity, AbandonRestoresCodesAndTheFlagsTheChecksSet) {
    {
        Harness h;
        h.start();
        identity_defaults();
        // Agrees with the empty AUXCALL of the defaults. The accepted 34567 turns it to 1 on
        // leaving the field, so the 0 expected at the end comes from the restore.
        RadioData.auxcallEnabled = 0;
        h.key(KEY_RIGHT_CODE, 5);
        put(h, "34567");
        h.key(KEY_ESC_CODE, 2);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        EXPECT_TRUE(h.ever_showed("Aborting can cause data loss."));
        EXPECT_STREQ(RadioData.auxcallCode, "");
        EXPECT_EQ(RadioData.auxcallEnabled, 0);
    }
    {
        Harness h;
        h.start();
        identity_defaults();
        RadioData.autoAckEnabled = 1;
        h.key(KEY_RIGHT_CODE, 6);
        put(h, "12A45");
        // Answers the code test's message about the A in "12A45". The two Esc keys after it then
        // reach the form: one to ask for the abandon, one to confirm it.
        h.key(ACK);
        h.key(KEY_ESC_CODE, 2);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        EXPECT_TRUE(h.ever_showed("Error, Illegal selcall code used"));
        // One beep from the code test and one from the form's refusal.
        EXPECT_EQ(h.beeps(), 2);
        EXPECT_STREQ(RadioData.autoAckCode, "BEEP");
        EXPECT_EQ(RadioData.autoAckEnabled, 1);
    }
}

TEST(SelcallIdentity, FleetPrefixIsTypedIntoAnEmptyCodeField) {
    Harness h;
    h.start();
    identity_defaults();
    RadioRecord& r = RadioData;
    set_text(r.fleetPrefix, "12");
    // An empty RXDECODE is refused when it is left, not when it is entered. By the time Right is
    // pressed the prefix 12 and the typed 345 have made it 12345.
    set_text(r.rxdecodeCode, "");
    // The cursor passes through ANI and stops in TXCALL. Left empty, such a field would get the
    // prefix typed in, and a lone "12" is too short for a code.
    set_text(r.aniCode, "11111");
    set_text(r.txcallCode, "22222");
    set_text(r.auxcallCode, "33333");
    h.key(KEY_RIGHT_CODE);  // RXDECODE: 12 typed, the cursor behind it
    // Typed without F3, which would clear the prefix along with the rest of the field.
    h.type("345").key(KEY_RIGHT_CODE);
    h.key(KEY_RIGHT_CODE);  // ANI holds a code: nothing typed ahead
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
    EXPECT_STREQ(r.rxdecodeCode, "12345");
    EXPECT_STREQ(r.aniCode, "11111");
    EXPECT_EQ(h.beeps(), 0);
}

TEST(SelcallIdentity, EmergencyOrPriorityLabelAndHelp) {
    struct Case {
        int16_t emergency;
        const char* label;
        const char* help;
    };
    const Case cases[] = {
        {1, "Emergency code", "Enter a five tone SELCALL emergency code, status is optional"},
        {0, "Priority code", "Enter a five tone SELCALL priority code, status is optional"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Harness h;
        h.start();
        identity_defaults();
        // The same field 4 serves both kinds of code, and this flag picks its label and its help
        // text. The stored 23456 is valid for either.
        RadioData.emergencyNotPriority = c.emergency;
        // The help needs no key of its own to close, so F10 can follow F1 directly and ends the
        // form.
        h.key(KEY_RIGHT_CODE, 4).key(KEY_F1).key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_identity_form(); }));
        EXPECT_TRUE(h.ever_showed(c.label));
        EXPECT_TRUE(h.ever_showed(c.help));
        EXPECT_TRUE(h.ever_showed("< SELCALL IDENTITY >"));
    }
}

// ---------------------------------------------------------------- parameters

// Fields: 0 tone set, 1 tone period, 2 lead in tone, 3 lead in delay,
// 4 group format, 5 max status digit, 6 tone blanking, 7 remote reset,
// 8 alert duration, 9 ext alert duration, 10 ext alert delay, 11 ext alert
// beeps, 12 ANI position, 13 ANI suppress, 14 defer call, 15 defer hold,
// 16 group call, 17 group display hold. The defaults pass every check.

TEST(SelcallParameters, PickListChoicesAreReplayedAndAccepted) {
    struct Case {
        int field;
        int downs;         // from the first item
        const char* name;  // stored name, or the period as text
        int16_t index;
    };
    // Names are stored with their leading spaces: tone sets fill 7 characters, as in "   CCIR",
    // and group formats fill 8, as in "  SIGTEC". The comparison is exact, so the spaces have to
    // stay. For the period, four steps are not tested; six steps down give 100 ms and index 6.
    const Case cases[] = {
        {0, 0, "    EEA", 0}, {0, 4, "   CCIR", 4},  {0, 7, "  DZVEI", 7},  {1, 1, "33", 1},
        {1, 6, "100", 6},     {4, 1, "INTERNAT", 1}, {4, 0, "  SIGTEC", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        RadioRecord& r = RadioData;
        // Index 3 is expected by no tone set or period case, so a right index at the end must have
        // been written by the form.
        r.toneSet = 3;
        r.tonePeriod = 3;
        r.groupFormat = 1;
        // The list opens on its first item, whatever the field holds, so the number of Down
        // presses equals the index of the choice. Enter replays the chosen name into the field as
        // if it were typed, and the field's own test then sets the index.
        h.key(KEY_RIGHT_CODE, c.field).key(KEY_F1).key(KEY_DOWN_CODE, c.downs).key(KEY_ENTER_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
        EXPECT_EQ(h.beeps(), 0);
        // Name and index are two stored values for one choice and must change together. The period
        // is kept as a number of milliseconds, hence the conversion to text.
        switch (c.field) {
        case 0:
            EXPECT_STREQ(r.toneSetName, c.name);
            EXPECT_EQ(r.toneSet, c.index);
            break;
        case 1:
            EXPECT_EQ(std::to_string(r.tonePeriodMs), c.name);
            EXPECT_EQ(r.tonePeriod, c.index);
            break;
        default:
            EXPECT_STREQ(r.groupFormatName, c.name);
            EXPECT_EQ(r.groupFormat, c.index);
            break;
        }
    }
}

// Gives a value as text, so that one table can hold names and numbers alike. Names keep their
// leading spaces.
std::string parameter_value(int field) {
    const RadioRecord& r = RadioData;
    switch (field) {
    case 0: return r.toneSetName;
    case 1: return std::to_string(r.tonePeriodMs);
    case 2: return r.leadInTone;
    case 3: return std::to_string(r.leadInDelayMs);
    case 4: return r.groupFormatName;
    case 5: return std::to_string(r.maxStatusDigit);
    case 8: return std::to_string(r.alertDurationSec);
    case 9: return std::to_string(r.extAlertDurationSec);
    case 10: return std::to_string(r.extAlertDelaySec);
    case 12: return r.aniPosition;
    case 13: return std::to_string(r.aniSuppressSec);
    case 15: return std::to_string(r.deferHoldSec);
    case 17: return std::to_string(r.groupDisplayHoldSec);
    }
    // Fields 6, 7, 11, 14 and 16 end here and give an empty text. A case for one of them in the
    // table below needs its own branch first, or it is compared with nothing.
    return {};
}

TEST(SelcallParameters, TypedValuesAndRanges) {
    struct Case {
        int field;
        const char* input;
        const char* retry;  // nullptr: accepted
        const char* stored;
    };
    // The limits are tested on both sides: 650 passes and 651 is refused. The lead in delay has a
    // step as well: 2540 passes, 2550 is beyond the end, and 30 lies in the range but is no
    // multiple of 20. A name without its leading spaces is refused, so "CCIR" needs the retry "
    // CCIR".
    const Case cases[] = {
        {0, "CCIR", "   CCIR", "   CCIR"},
        {0, " ZVEI-I", nullptr, " ZVEI-I"},
        {1, "25", "33", "33"},
        {1, "70", nullptr, "70"},
        {2, "G", "F", "F"},
        {2, "", nullptr, ""},
        {3, "2540", nullptr, "2540"},
        {3, "2550", "0", "0"},
        {3, "30", "40", "40"},
        {4, "SIGTEC", "INTERNAT", "INTERNAT"},
        {5, "0", "1", "1"},
        {8, "650", nullptr, "650"},
        {8, "651", "0", "0"},
        {9, "999", "1", "1"},
        {10, "700", "650", "650"},
        {12, "LQR", "LTR", "LTR"},
        {13, "651", "0", "0"},
        {15, "651", "650", "650"},
        {17, "651", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.input);
        Harness h;
        h.start();
        h.key(KEY_RIGHT_CODE, c.field);
        put(h, c.input);
        if (c.retry != nullptr) h.type(c.retry).key(KEY_RIGHT_CODE);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
        EXPECT_EQ(parameter_value(c.field), c.stored);
        EXPECT_EQ(h.beeps(), c.retry != nullptr ? 1 : 0);
        // A refusal in this form is a beep and an emptied field, with no message to acknowledge.
        // That is why no ACK is queued in this test.
        EXPECT_FALSE(h.ever_showed("Error,"));
    }
}

TEST(SelcallParameters, TypedNamesSetTheirIndexes) {
    Harness h;
    h.start();
    RadioRecord& r = RadioData;
    // All three start at 0 while 2, 4 and 1 are expected, so an index that the form did not write
    // shows up.
    r.toneSet = 0;
    r.tonePeriod = 0;
    r.groupFormat = 0;
    put(h, "ZVEI-II");
    put(h, "60");
    // The two entries before have moved the cursor to field 2, and two more steps bring it to the
    // group format, field 4.
    h.key(KEY_RIGHT_CODE, 2);
    put(h, "INTERNAT");
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
    EXPECT_EQ(r.toneSet, 2);
    EXPECT_EQ(r.tonePeriod, 4);
    EXPECT_EQ(r.groupFormat, 1);
}

TEST(SelcallParameters, AniPositionDecidesAniEnabled) {
    struct Case {
        const char* before;
        int16_t enabledBefore;
        const char* input;
        int16_t enabledAfter;
    };
    // The flag follows the position when the field is left, even if the text did not change: in
    // the last case an empty position stays empty and still turns a flag of 1 into 0.
    const Case cases[] = {
        {"L", 1, "", 0},
        {"", 0, "LR", 1},
        {"", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Harness h;
        h.start();
        set_text(RadioData.aniPosition, c.before);
        RadioData.aniEnabled = c.enabledBefore;
        h.key(KEY_DOWN_CODE, 6);  // two fields a step: 0, 2, ..., 12
        put(h, c.input);
        h.key(KEY_F10);
        ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
        EXPECT_STREQ(RadioData.aniPosition, c.input);
        EXPECT_EQ(RadioData.aniEnabled, c.enabledAfter);
    }
}

TEST(SelcallParameters, UpAndDownMoveWithinTheColumn) {
    Harness h;
    h.start();
    // Even field numbers stand in the left column and odd ones in the right, so Up and Down change
    // the number by 2 and wrap within the column. The walk is 0, 16, 0, then Right to 1, then 17,
    // 15.
    RadioRecord& r = RadioData;
    h.key(KEY_UP_CODE);                          // Tone set -> Group call (left column, last row)
    h.key(KEY_F3).type("N").key(KEY_DOWN_CODE);  // -> Tone set (wraps)
    h.key(KEY_RIGHT_CODE);                       // Tone period
    h.key(KEY_UP_CODE);                          // -> Grp disp hld time
    h.key(KEY_F3).type("45").key(KEY_UP_CODE);   // -> Defer hold time
    h.key(KEY_F3).type("200").key(KEY_RIGHT_CODE);
    h.key(KEY_F10);
    ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
    // These two values were left with Down and Up, not with Right, which shows that the vertical
    // keys store and test a field as well.
    EXPECT_EQ(r.groupCalls, 0);
    EXPECT_EQ(r.groupDisplayHoldSec, 45);
    EXPECT_EQ(r.deferHoldSec, 200);
    EXPECT_EQ(h.beeps(), 0);
}

TEST(SelcallParameters, AbandonRestoresNamesAndTheirIndexes) {
    Harness h;
    h.start();
    RadioRecord& r = RadioData;
    // The values expected at the end are the start values, so they are pinned here. The list
    // choice must differ from them, and EEA with index 0 does.
    ASSERT_STREQ(r.toneSetName, "   CCIR");
    ASSERT_EQ(r.toneSet, 4);
    h.key(KEY_F1).key(KEY_ENTER_CODE);  // "    EEA"
    h.key(KEY_ESC_CODE, 2);
    ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
    EXPECT_STREQ(r.toneSetName, "   CCIR");
    EXPECT_EQ(r.toneSet, 4);
}

TEST(SelcallParameters, LayoutAndHelp) {
    Harness h;
    h.start();
    // Three steps lead to the lead in delay, whose help names the same limits that the typed
    // values are tested against.
    h.key(KEY_RIGHT_CODE, 3).key(KEY_F1).key(KEY_F10);
    ASSERT_TRUE(h.call([] { selcall_parameters_form(); }));
    EXPECT_TRUE(h.ever_showed("< SELCALL PARAMETERS >"));
    EXPECT_TRUE(h.ever_showed("Grp disp hld time"));
    EXPECT_TRUE(h.ever_showed("Enter a delay of 0..2540 ms, in steps of 20 ms"));
}

// ---------------------------------------------------------------- setup

TEST(SelcallSetup, SwitchesAndHelp) {
    Harness h;
    h.start();
    RadioRecord& r = RadioData;
    // Both switches start opposite to the value expected at the end, so a key that misses its
    // field makes the test fail.
    r.sendKeyEnabled = 1;
    r.selcallMute = 0;
    put(h, "N");
    h.key(KEY_UP_CODE, 2);  // back to the first field, then to the last (wraps)
    h.key(KEY_F1);
    // F10 is pressed while the cursor is still in the field, so this also shows that finishing
    // stores the text just typed.
    h.key(KEY_F3).type("Y").key(KEY_F10);
    ASSERT_TRUE(h.call([] { selcall_setup_form(); }));
    EXPECT_EQ(r.sendKeyEnabled, 0);
    EXPECT_EQ(r.selcallMute, 1);
    EXPECT_TRUE(h.ever_showed("< SELCALL SETUP >"));
    EXPECT_TRUE(h.ever_showed("[AUX] key initiates emergy/prior fn"));
    EXPECT_TRUE(h.ever_showed("This feature is in radio software V3.07 and latter only"));
}

}  // namespace
