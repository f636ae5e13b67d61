// The first key typed into a field that clears on its first key is never
// lost: whatever came before (a fresh entry, a refusal, a message, a help
// text, a pick list left with Esc, the save key, the Esc question), the
// field ends up holding exactly what was typed. The file name field of the
// file dialogue is checked the same way after each of its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/files.h"
#include "forms/file_dialog.h"
#include "config/layout.h"
#include "config/message_waits.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/working.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// Sets up the model and channel count that the channel data cases need. Called from a case's
// setup, so it runs after the harness has started and before the form reads RadioData.
void use_v460(int channels) {
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "V460");
    find_model("V460");
    RadioData.synthStepKHz = 6.25;
    RadioData.channelCount = static_cast<int16_t>(channels);
}

// Builds a key sequence by chaining: k adds one key code, repeated if asked, and t adds a text
// character by character. Both return the script itself, so a whole sequence can be written as one
// expression.
struct Script {
    std::vector<int> keys;
    Script& k(int key, int times = 1) {
        for (int i = 0; i < times; ++i) keys.push_back(key);
        return *this;
    }
    Script& t(const std::string& text) {
        // Going through unsigned char keeps characters above 127 positive; as plain char they
        // could turn into negative key codes.
        for (unsigned char c : text) keys.push_back(c);
        return *this;
    }
};

// One run of a form: setup prepares RadioData, keys are queued, form is run until it returns, and
// only then does holds look at the record.
struct FormCase {
    const char* what;
    std::function<void()> setup;
    Script keys;  // ends with the form finished
    std::function<void()> form;
    std::function<bool()> holds;  // the typed value arrived whole
};

}  // namespace

TEST(FirstKey, IntoAFormFieldAfterEverythingThatCanComeBefore) {
    const auto selcall = [] { selcall_parameters_form(); };
    // 520 shows both faults: a lost first key would leave 20, and a field not cleared would mix
    // the old digits with the new.
    const auto lead_in_520 = [] { return RadioData.leadInDelayMs == 520; };
    // The lead in delay is field 3 counting from 0, so three Enters reach it. The Up case goes on
    // to field 5 and comes back two, the Left case goes to field 4 and comes back one. In the
    // refusal cases 13 is the value turned down, and 520 follows with no key in between to clear
    // the field.
    const FormCase cases[] = {
        {"a field entered with Enter", [] {}, Script{}.k(KEY_ENTER_CODE, 3).t("520").k(KEY_F10), selcall, lead_in_520},
        {"a field entered with Up (two fields a row)", [] {},
         Script{}.k(KEY_ENTER_CODE, 5).k(KEY_UP_CODE).t("520").k(KEY_F10), selcall, lead_in_520},
        {"a field entered with Left", [] {}, Script{}.k(KEY_ENTER_CODE, 4).k(KEY_LEFT_CODE).t("520").k(KEY_F10),
         selcall, lead_in_520},
        {"a refused value", [] {}, Script{}.k(KEY_ENTER_CODE, 3).t("13").k(KEY_ENTER_CODE).t("520").k(KEY_F10), selcall,
         lead_in_520},
        {"a refused value, twice", [] {},
         Script{}.k(KEY_ENTER_CODE, 3).t("13").k(KEY_ENTER_CODE).t("7").k(KEY_ENTER_CODE).t("520").k(KEY_F10), selcall,
         lead_in_520},
        {"a help text", [] {}, Script{}.k(KEY_ENTER_CODE, 3).k(KEY_F1).t("520").k(KEY_F10), selcall, lead_in_520},
        {"the save key (back on the field before)", [] {},
         Script{}.k(KEY_ENTER_CODE, 4).k(KEY_F7).k(KEY_F3).t("f7.dat").k(KEY_ENTER_CODE).t("520").k(KEY_F10), selcall,
         lead_in_520},
        {"the Esc question, gone on with a key", [] {},
         Script{}.k(KEY_ENTER_CODE, 3).k(KEY_ESC_CODE).k('x').t("520").k(KEY_F10), selcall, lead_in_520},
        {"a pick list left with Esc", [] {}, Script{}.k(KEY_ENTER_CODE).k(KEY_F1).k(KEY_ESC_CODE).t("50").k(KEY_F10),
         selcall, [] { return RadioData.tonePeriodMs == 50; }},
        {"a pick list choice replayed, then back", [] {},
         Script{}.k(KEY_ENTER_CODE).k(KEY_F1).k(KEY_DOWN_CODE).k(KEY_ENTER_CODE).k(KEY_LEFT_CODE).t("70").k(KEY_F10),
         selcall, [] { return RadioData.tonePeriodMs == 70; }},
        {"a text field whose first key is a blank", [] {}, Script{}.t("    EIA").k(KEY_F10), selcall,
         [] { return std::strcmp(RadioData.toneSetName, "    EIA") == 0; }},
        {"a CTCSS tone list left with Esc", [] { use_v460(2); },
         Script{}.k(KEY_RIGHT_CODE, 2).k(KEY_F1).k(KEY_ESC_CODE).t("100.0").k(KEY_F10), [] { channel_data_form(); },
         [] { return RadioData.ctcssRxHz[0] == 100.0; }},
        {"a channel field entered", [] { use_v460(2); }, Script{}.k(KEY_RIGHT_CODE, 3).t("118.8").k(KEY_F10),
         [] { channel_data_form(); }, [] { return RadioData.ctcssTxHz[0] == 118.8; }},
        {"a transmit frequency filled in from the receive one",
         [] {
             use_v460(2);
             // The receive and typed transmit frequencies differ in one digit, 146.0125 against
             // 147.0125, so a filled-in value that survived the typing cannot pass for the typed
             // one.
             RadioData.rxFreqMHz[0] = 146.0125;
             RadioData.txFreqMHz[0] = 0.0;
         },
         Script{}.k(KEY_RIGHT_CODE).t("147.0125").k(KEY_F10), [] { channel_data_form(); },
         [] { return RadioData.txFreqMHz[0] == 147.0125; }},
        {"a transmit tone filled in from the receive one",
         [] {
             use_v460(2);
             // The transmit tone starts at zero with a receive tone of 100.0 to fill in from; the
             // typed 118.8 has to replace it whole.
             RadioData.ctcssRxHz[0] = 100.0;
             RadioData.ctcssTxHz[0] = 0.0;
         },
         Script{}.k(KEY_RIGHT_CODE, 3).t("118.8").k(KEY_F10), [] { channel_data_form(); },
         [] { return RadioData.ctcssTxHz[0] == 118.8; }},
        {"a yes/no field", [] { RadioData.emergencyNotPriority = 0; }, Script{}.k(KEY_DOWN_CODE, 2).t("Y").k(KEY_F10),
         [] { selcall_setup_form(); }, [] { return RadioData.emergencyNotPriority == 1; }},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start();
        // Setup has to follow start and come before the form runs, since the form works on the
        // record as it finds it.
        c.setup();
        h.backend.push_keys(c.keys.keys);
        ASSERT_TRUE(h.call(c.form));
        EXPECT_TRUE(c.holds()) << h.screen();
        // A form that ended before its F10 would leave keys in the queue, even if the value
        // happened to be right.
        EXPECT_EQ(h.backend.keys_left(), 0u);
    }
}

// The file name field starts from the last name, longer than the one typed:
// a lost first key shows as a name without its first letter, a field not
// cleared as the old name's tail.
TEST(FirstKey, IntoTheFileNameAfterEachMessageOfTheDialogue) {
    struct Case {
        const char* what;
        // Passed to file_dialog: 1 loads, 2 saves.
        int mode;
        Script before;  // up to the prompt asking again
    };
    // The key that leaves a message must not end up in the name, hence the letter, Enter, Esc and
    // arrow variants. The listing cases have no such key: the first letter of the next name comes
    // straight after the listing and must still count.
    const Case cases[] = {
        {"the dialogue opened", 1, Script{}},
        {"a name not found, the message left with a letter", 1, Script{}.k(KEY_F3).t("a.dat").k(KEY_ENTER_CODE).k('x')},
        {"a name not found, the message left with Enter", 1,
         Script{}.k(KEY_F3).t("a.dat").k(KEY_ENTER_CODE).k(KEY_ENTER_CODE)},
        {"a name not found, the message left with Esc", 1,
         Script{}.k(KEY_F3).t("a.dat").k(KEY_ENTER_CODE).k(KEY_ESC_CODE)},
        {"a name not found, the message left with an arrow", 1,
         Script{}.k(KEY_F3).t("a.dat").k(KEY_ENTER_CODE).k(KEY_DOWN_CODE)},
        {"a pattern matching nothing", 1, Script{}.k(KEY_F3).t("*.zz").k(KEY_ENTER_CODE).k('x')},
        {"a directory listing", 1, Script{}.k(KEY_F3).t("*.dat").k(KEY_ENTER_CODE)},
        {"a save listing", 2, Script{}.k(KEY_F3).t("*.dat").k(KEY_ENTER_CODE)},
        {"an overwrite refused", 2, Script{}.k(KEY_F3).t("old.dat").k(KEY_ENTER_CODE).k('n')},
        {"an illegal name", 2, Script{}.k(KEY_F3).t("a b").k(KEY_ENTER_CODE).k('x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start();
        // Gives the listings something to show and the overwrite case a file to ask about.
        h.write_file("old.dat", "old");
        std::snprintf(filename_buffer(), 46, "%s", "zzzzzzzzzzzz.old");  // 45 characters and a NUL
        h.backend.push_keys(c.before.keys);
        // No F3 here, unlike in the scripts before it: the c of ch50.dat must itself clear the
        // field and stay as its first letter.
        h.type("ch50.dat").key(KEY_ENTER_CODE);
        // Loading fails because ch50.dat does not exist, so x leaves the message and Esc the
        // prompt. A save ends the dialogue by itself, and these two keys would be left over.
        if (c.mode == 1) h.key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(c.mode); }));
        if (c.mode == 1) {
            const auto waits = message_waits(h);
            ASSERT_FALSE(waits.empty());
            // Only the last message counts, as the script before may have raised its own. It
            // quotes the name the dialogue looked for, so a missing letter would show here.
            EXPECT_EQ(waits.back().text, "Error, ch50.dat does not exist in current directory.");
        } else {
            EXPECT_EQ(result, 1);
            // For a save the proof is on disk: a full-sized data file under exactly the typed
            // name.
            EXPECT_EQ(h.read_file("ch50.dat").size(), DATA_FILE_SIZE);
        }
        // Checked in both modes, so the field's own buffer must hold the name with no tail of the
        // old one.
        EXPECT_STREQ(filename_buffer(), "ch50.dat");
        EXPECT_EQ(h.backend.keys_left(), 0u);
    }
}
