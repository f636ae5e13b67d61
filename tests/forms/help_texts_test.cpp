// The F1 help of every field of the options, memory key, group and selcall
// forms, read off the help window word for word: each field shows its own
// text (typos of the program's texts included), placed as show_help places
// it (a one-row text centred, a longer one row by row at the left edge).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/working.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "support/form_helpers.h"
#include "support/harness.h"

namespace {

// The two rows of the help window (screen rows 19 and 20, inside the border)
// that a help text should give: a text of at most 78 characters without a
// line break of its own stands on row 0 at column 38 minus half its length
// (0 at least); a longer one is written from the left edge, each CR or LF
// starting a new row and a row longer than 78 characters running on into the
// next.
std::vector<std::string> help_rows(const std::string& text) {
    // The rows are built as plain cell text, without calling show_help. "Reserved for future use"
    // has 23 characters, so half is 11 and the row starts with 38 - 11 = 27 blanks; the second row
    // stays blank.
    std::vector<std::string> rows;
    if (text.size() <= 78 && text.find_first_of("\r\n") == std::string::npos) {
        // half is unsigned, so 38 - half would wrap round to a huge count once half passed 38. The
        // condition below gives no blanks instead for texts of 76 to 78 characters.
        const size_t half = text.size() / 2;
        rows.push_back(std::string(half < 38 ? 38 - half : 0, ' ') + text);
    } else {
        std::string row;
        for (char c : text) {
            // A break ends the current row even if that row is empty, and is not stored itself. A
            // break right after a 78th character would add a blank row, since the full row has
            // been pushed by then.
            if (c == '\r' || c == '\n') {
                rows.push_back(row);
                row.clear();
                continue;
            }
            row += c;
            // Texts may count on this cut. The help for the memory key type reaches "store" at 72
            // characters and adds 6 blanks, which makes 78, so "selcall code" starts the second
            // row at the left edge.
            if (row.size() == 78) {
                rows.push_back(row);
                row.clear();
            }
        }
        // Skipping an empty remainder keeps a text that ends on a full row or on a break from
        // gaining a blank row.
        if (!row.empty()) rows.push_back(row);
    }
    // The caller reads rows 0 and 1 without a size check, so there must be exactly two: a missing
    // one is added empty, a third would be dropped. Padding to 78 makes the blanks behind the text
    // part of the comparison.
    rows.resize(2);
    for (std::string& r : rows) r.resize(78, ' ');
    return rows;
}

// One value for each form function that run_form can start. PrintTo shows the position as a
// number, from 0 for Options to 7 for Parameters, so the order decides how a failing case reads.
enum class Form { Options, Memory, GroupOptions, GroupMembership, GroupParameters, SelcallSetup, Identity, Parameters };

// One field of one form, with the settings that its help text may depend on. full_configuration
// applies groupType, keyType and emergency before the form opens; field and help are used by the
// test body.
struct HelpCase {
    Form form;
    int field;              // fields passed with Right before F1
    const char* groupType;  // the type of group 1 ("A", "P" or "B")
    // Decides what the number column asks for: "C" gives a channel number up to 10, "G" a group
    // number up to 2, "S" a selcall number.
    const char* keyType;    // the type of every memory key
    // Selects between two texts for field 4 of the identity form: 0 gives the priority code text,
    // 1 the emergency code text.
    int16_t emergency;      // emergencyNotPriority
    const char* help;
};
// GoogleTest finds this function through the namespace of HelpCase, so it must stay in the same
// namespace. Without it a failing case would be printed as raw bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << "form " << static_cast<int>(c.form) << ", field " << c.field << ": \"" << c.help << "\"";
}

// The form takes its keys from the harness, so they must be queued, up to the ones that leave the
// form, before this is called.
void run_form(Form f) {
    switch (f) {
    case Form::Options: radio_options_form(); break;
    case Form::Memory: memory_keys_form(); break;
    case Form::GroupOptions: group_options_form(); break;
    case Form::GroupMembership: group_membership_form(); break;
    case Form::GroupParameters: group_parameters_form(); break;
    case Form::SelcallSetup: selcall_setup_form(); break;
    case Form::Identity: selcall_identity_form(); break;
    case Form::Parameters: selcall_parameters_form(); break;
    }
}

// A V460 with 10 channels, the keypad head (9 memory keys), two groups of
// two members, selcall on with every code given.
void full_configuration(const HelpCase& c) {
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void. The names
    // are copied into the record first and then looked up; the two leading blanks are part of the
    // control head name.
    std::strcpy(RadioData.modelName, "V460");
    ASSERT_TRUE(find_model("V460"));
    std::strcpy(RadioData.controlHeadName, "  KEYPAD");
    ASSERT_TRUE(find_control_head(RadioData.controlHeadName));
    // The two counts appear in the expected texts, as in "Enter channel number 1..10" and "Enter
    // group number 1..2". Changing them here means changing those cases too.
    RadioData.channelCount = 10;
    RadioData.groupCount = 2;
    for (int g = 0; g < 2; ++g) {
        // Channels 1 and 2 lie within the 10 channels, and two members are the least that the
        // membership help text asks for.
        RadioData.groupMembers[g][0] = 1;
        RadioData.groupMembers[g][1] = 2;
    }
    // Only group 1 gets the type of the case. The parameters form starts on that group, so its
    // type decides which texts say that a field is irrelevant.
    std::strcpy(RadioData.groupType[0], c.groupType);
    cfg.groupMembersSpecified = 1;
    for (MemoryKey& k : RadioData.memoryKeys) {
        std::strcpy(k.type, c.keyType);
        // The number has to suit the type, because Right checks a field before leaving it. A
        // selcall key needs five digits, while 1 is valid both as a channel and as a group.
        std::strcpy(k.number, c.keyType[0] == 'S' ? "12345" : "1");
    }
    RadioData.selcallActive = 1;
    RadioData.aniEnabled = 1;
    RadioData.emergencyNotPriority = c.emergency;
    // The identity cases pass over these codes with Right on the way to later fields, so each must
    // be one that the form accepts; a refused code would hold the cursor back and the wrong help
    // would show.
    std::strcpy(RadioData.rxdecodeCode, "12345");
    std::strcpy(RadioData.aniCode, "12346");
    std::strcpy(RadioData.txcallCode, "12347");
    std::strcpy(RadioData.emergencyCode, "12348");
    std::strcpy(RadioData.auxcallCode, "12349");
}

// The fixture is empty because every case builds its own Harness; it exists only to carry the
// HelpCase parameter.
class FieldHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(FieldHelp, ShowsTheFieldsOwnText) {
    const HelpCase& c = GetParam();
    Harness h;
    h.start();
    full_configuration(c);
    // These calls only queue keys; nothing is read until the form runs. For field 0 no Right is
    // queued and F1 comes first.
    h.key(KEY_RIGHT_CODE, c.field).key(KEY_F1);
    // Taken after F1 is queued, this is the index of the key that follows it. The screen is
    // recorded as each key is read, so the one at this index already shows the help.
    const size_t shown = next_key(h);
    h.key(KEY_F2);           // does nothing in a form: the screen with the help
    h.key(KEY_ESC_CODE, 2);  // abandon the form, and confirm
    ASSERT_TRUE(h.call([&] { run_form(c.form); }));
    const Screen& s = screen_at(h, shown);
    const std::vector<std::string> want = help_rows(c.help);
    // All 78 columns inside the border are compared, so a text in the wrong column or remains of
    // an earlier text fail the test as well as a wrong word.
    EXPECT_EQ(cells(s, 19, 1, 78), want[0]);
    EXPECT_EQ(cells(s, 20, 1, 78), want[1]);
    // A beep would mean that a field passed on the way had refused its value.
    EXPECT_EQ(h.beeps(), 0);
}

// Short names for the forms, used only to keep the case table below compact.
constexpr Form O = Form::Options, M = Form::Memory, GO = Form::GroupOptions, GM = Form::GroupMembership,
               GP = Form::GroupParameters, SS = Form::SelcallSetup, SI = Form::Identity, SP = Form::Parameters;

// The values stand in the order of HelpCase: form, field, group type, key type, emergency, text.
// Where a text depends on a setting the field is listed once for each wording, as with group
// parameter fields 2, 5 and 7. Parameters fields 0, 1 and 4 have no case here, since F1 opens a
// pick list there.
INSTANTIATE_TEST_SUITE_P(
    EveryField, FieldHelp,
    ::testing::Values(
        HelpCase{O, 0, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable hookswitch CTCSS monitor"},
        HelpCase{O, 1, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable [MON] button of front panel"},
        HelpCase{O, 2, "A", "C", 0, "Enter 'Y' to inhibit or 'N' to allow Tx on invalid CTCSS"},
        HelpCase{O, 3, "A", "C", 0,
                 "Enter 'Y' to inhibit or 'N' to allow Tx if channel is busy.\rThis feature is in radio software "
                 "V3.07 and latter only"},
        HelpCase{O, 4, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable BCD channel selection"},
        HelpCase{O, 5, "A", "C", 0, "Enter 'Y' if a VORN control head will be used"},
        HelpCase{O, 6, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable [STAT] function button"},
        HelpCase{O, 7, "A", "C", 0, "Enter 'Y' for positive and 'N' for negative polarity"},
        HelpCase{O, 8, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable [MEM] button of front panel"},
        HelpCase{O, 9, "A", "C", 0,
                 "  Enter 'Y' to turn off the monitor fcn after the time out delay given.\n  Enter 'N' for no auto "
                 "quiet."},
        HelpCase{O, 10, "A", "C", 0, "Enter quiet delay, 2..650 seconds"},
        HelpCase{M, 0, "A", "C", 0,
                 "Enter 'G' to store group no., 'C' to store channel no.  or  'S' to store      selcall code"},
        HelpCase{M, 1, "A", "C", 0, "Enter channel number 1..10"},
        HelpCase{M, 1, "A", "G", 0, "Enter group number 1..2"},
        HelpCase{M, 1, "A", "S", 0, "Enter the 5 digit selcall number with or without a status digit"},
        HelpCase{M, 2, "A", "C", 0,
                 "Enter 'Y' to prevent user from overwriting the memory content, \notherwise enter 'N'"},
        HelpCase{GO, 0, "A", "C", 0,
                 "    Enter 'Y' to allow selection of individual channel and groups,\n    Enter 'N' to allow selection "
                 "of groups only"},
        HelpCase{GO, 1, "A", "C", 0,
                 "           Enter 'Y' to make group 1 user programmable\n           or    'N' to make group 1 NOT "
                 "user programmable"},
        HelpCase{
            GM, 0, "A", "C", 0,
            "Enter a channel number between 1 and 10,  Each group must has atleast 2 members, with a maximum of 16 "
            "members"},
        HelpCase{
            GP, 0, "A", "C", 0,
            "Enter 'A' or 'B' for voting system type to be used by this group,Enter 'S' for group scan and 'P' for "
            "group scan with priority"},
        HelpCase{GP, 1, "A", "C", 0, "For voting only, enter 1 to sample once or 2 to sample twice per vote"},
        HelpCase{GP, 2, "A", "C", 0, "This field is irrelevant for group type A, B or S"},
        HelpCase{GP, 2, "P", "C", 0, "Enter the priority channel to scan"},
        HelpCase{GP, 3, "A", "C", 0, "Enter display characters: 0..9, A, b, c, h, E, or _(space)"},
        HelpCase{GP, 4, "A", "C", 0, "Enter the default Tx channel. It MUST be a member of this group"},
        HelpCase{GP, 5, "A", "C", 0, "Enter the Lead In Delay 0 or between 20 and 990 ms, in steps of 10 ms"},
        HelpCase{GP, 5, "B", "C", 0, "This field is irrelevant for group type B, P or S"},
        HelpCase{GP, 6, "A", "C", 0, "Enter the Hold time between 0 and 25 sec, in steps of 1 sec"},
        HelpCase{GP, 7, "A", "C", 0, "This field is irrelevant for group type A, P or S"},
        HelpCase{GP, 7, "B", "C", 0, "Enter the Polling Interval between 10 and 990 sec, in step of 10 sec"},
        HelpCase{SS, 0, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable [SEND] button of front panel"},
        HelpCase{SS, 1, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable ANI selcall code"},
        HelpCase{SS, 2, "A", "C", 0, "Enter 'Y' to enable emergency function, or 'N' to enable priority call"},
        HelpCase{SS, 3, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable [AUX] key to initiate emergency\nfunction"},
        HelpCase{SS, 4, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable last number redial"},
        HelpCase{SS, 5, "A", "C", 0,
                 "            Enter 'Y' to monitor all RF activity\n            Enter 'N' to only monitor with correct "
                 "CTCSS tone"},
        HelpCase{SS, 6, "A", "C", 0,
                 "Enter 'Y' to enable or 'N' to disable SELCALL mute.\rThis feature is in radio software V3.07 and "
                 "latter only"},
        HelpCase{SI, 0, "A", "C", 0, "Enter the fleet prefix code, up to 4 digits can be entered"},
        HelpCase{SI, 1, "A", "C", 0, "Enter a five tone SELCALL RXDECODE code"},
        HelpCase{SI, 2, "A", "C", 0, "Enter a five tone SELCALL ANI code, status code is optional"},
        HelpCase{SI, 3, "A", "C", 0, "Enter a five tone SELCALL TXCALL code, status is optional"},
        HelpCase{SI, 4, "A", "C", 0, "Enter a five tone SELCALL priority code, status is optional"},
        HelpCase{SI, 4, "A", "C", 1, "Enter a five tone SELCALL emergency code, status is optional"},
        HelpCase{SI, 5, "A", "C", 0, "Enter a five tone SELCALL AUXCALL code, status is optional"},
        HelpCase{SI, 6, "A", "C", 0, "Enter 'BEEP' or a five tone SELCALL aknowledge code, status is optional"},
        HelpCase{SP, 2, "A", "C", 0, "Enter any lead in tone 0..9 or 'A'..'F' or 'X' for no tone"},
        HelpCase{SP, 3, "A", "C", 0, "Enter a delay of 0..2540 ms, in steps of 20 ms"},
        HelpCase{SP, 5, "A", "C", 0, "Enter a value of 1..9 for maximum status digit"},
        HelpCase{SP, 6, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable tone blanking"},
        HelpCase{SP, 7, "A", "C", 0, "Reserved for future use"},
        HelpCase{SP, 8, "A", "C", 0,
                 "Enter a value of 1..650 seconds to specify alert duration,\rOR enter '0' to cause the alert to sound "
                 "until call is answered."},
        HelpCase{SP, 9, "A", "C", 0,
                 "Enter a value of 1..650 seconds to specify ext alert duration,\nOR enter '0' to turn ext alert OFF."},
        HelpCase{SP, 10, "A", "C", 0, "Enter a value of 0..650 seconds"},
        HelpCase{SP, 11, "A", "C", 0, "Enter 'Y' for a beeping external alert or 'N' for a continuous ext alert."},
        HelpCase{SP, 12, "A", "C", 0,
                 "Enter 'L' for leading edge of PTT press, 'T' for trailing edge of PTT\npress and 'R' for randomly "
                 "throughout transmission"},
        HelpCase{SP, 13, "A", "C", 0, "Enter a value of 0..650 seconds"},
        HelpCase{SP, 14, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable defer call"},
        HelpCase{SP, 15, "A", "C", 0,
                 "Enter a value of 1..650 seconds to specify the defer call hold time,\rOR enter '0' to hold the defer "
                 "call indefinitely."},
        HelpCase{SP, 16, "A", "C", 0, "Enter 'Y' to enable or 'N' to disable group call"},
        HelpCase{SP, 17, "A", "C", 0,
                 "Enter a value of 1..650 seconds to specify the group disp hold time,\rOR enter '0' to hold the group "
                 "display indefinitely."}));

}  // namespace
