// The save key F7 inside a form: the file dialogue takes its keys, and once
// the file is saved under a new name the next key goes to the form. The
// form goes on one field back (the save hands it Left, so that the field's
// test runs on the way), so a Right after the save stands on the field it
// was pressed in. With a name that exists, the dialogue's overwrite question
// reads one key: that key is the answer, not a key for the form.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/working.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

void use_v460(int channels) {
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "V460");
    find_model("V460");
    RadioData.synthStepKHz = 6.25;
    RadioData.channelCount = static_cast<int16_t>(channels);
}

struct SaveCase {
    const char* what;
    bool exists;              // the name is that of a file there already
    std::vector<int> answer;  // the keys that answer the overwrite question
    bool saved;               // the file holds the configuration afterwards
};

TEST(SaveKey, TheFirstKeyAfterTheSaveReachesTheForm) {
    const SaveCase cases[] = {
        {"a new name", false, {}, true},
        {"a name that exists, overwritten", true, {'y'}, true},
        {"a name that exists, kept (then Esc leaves the dialogue)", true, {'n', KEY_ESC_CODE}, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start();
        use_v460(2);
        if (c.exists) h.write_file("CH.DAT", "old");
        std::vector<int> keys;
        for (int i = 0; i < 3; ++i) keys.push_back(KEY_RIGHT_CODE);  // to channel 1's Tx tone
        keys.push_back(KEY_F7);
        for (char ch : std::string("CH.DAT")) keys.push_back(static_cast<unsigned char>(ch));
        keys.push_back(KEY_ENTER_CODE);
        keys.insert(keys.end(), c.answer.begin(), c.answer.end());
        keys.push_back(KEY_RIGHT_CODE);  // the first key after the save: back onto the Tx tone
        for (char ch : std::string("118.8")) keys.push_back(static_cast<unsigned char>(ch));
        keys.push_back(KEY_F10);
        h.backend.push_keys(keys);
        ASSERT_TRUE(h.call([] { channel_data_form(); }));
        EXPECT_EQ(RadioData.ctcssTxHz[0], 118.8) << h.screen();
        EXPECT_EQ(RadioData.ctcssRxHz[0], 0.0) << h.screen();
        EXPECT_EQ(h.backend.keys_left(), 0u);
        EXPECT_EQ(h.file_exists("CH.DAT") && h.read_file("CH.DAT").size() == DATA_FILE_SIZE, c.saved);
    }
}

}  // namespace
