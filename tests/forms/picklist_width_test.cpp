// The pick lists opened by F1 in the real forms: each box is wide enough for
// its title, which stands in the top border between the corners, and the
// box covers no heading in part.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

void use_v460(int channels) {
    std::snprintf(RadioData.modelName, sizeof RadioData.modelName, "V460");
    find_model("V460");
    RadioData.synthStepKHz = 6.25;
    RadioData.channelCount = static_cast<int16_t>(channels);
}

bool is_line(uint8_t ch, bool dbl) { return ch == (dbl ? 0xCD : 0xC4); }

// The title on the screen: in a top border, between its corners, with a
// stretch of line on each side; the box's sides below the corners.
::testing::AssertionResult title_in_border(const Screen& s, const std::string& title, bool dbl) {
    const uint8_t top_left = dbl ? 0xC9 : 0xDA, top_right = dbl ? 0xBB : 0xBF;
    const uint8_t side = dbl ? 0xBA : 0xB3;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        const size_t at = s.row_text(r).find(title);
        if (at == std::string::npos) continue;
        int left = static_cast<int>(at) - 1;
        int right = static_cast<int>(at + title.size());
        if (left < 0 || right >= SCREEN_COLS || !is_line(s.cells[r][left].ch, dbl) ||
            !is_line(s.cells[r][right].ch, dbl))
            return ::testing::AssertionFailure() << "no border line beside the title on row " << r;
        while (left > 0 && is_line(s.cells[r][left].ch, dbl)) --left;
        while (right < SCREEN_COLS - 1 && is_line(s.cells[r][right].ch, dbl)) ++right;
        if (s.cells[r][left].ch != top_left || s.cells[r][right].ch != top_right)
            return ::testing::AssertionFailure() << "the title's border has no corners on row " << r;
        if (r + 1 >= SCREEN_ROWS || s.cells[r + 1][left].ch != side || s.cells[r + 1][right].ch != side)
            return ::testing::AssertionFailure() << "no sides under the corners of row " << r;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "title not shown";
}

struct ListCase {
    const char* title;
    bool dbl;                     // double border
    std::function<void()> setup;  // before the form
    std::vector<int> to_field;    // keys to the field
    std::function<void()> form;
    std::vector<std::pair<int, std::string>> headings;  // screen row, text shown whole
};

}  // namespace

TEST(PickListBox, WideEnoughForItsTitle) {
    const ListCase cases[] = {
        {"< CTCSS TONE >",
         true,
         [] { use_v460(2); },
         {KEY_RIGHT_CODE, KEY_RIGHT_CODE},
         [] { channel_data_form(); },
         {{2, "CTCSS     CTCSS    Tx"}, {3, "Rx [Hz]   Tx [Hz]  Power"}}},
        {"< CTCSS TONE >",
         true,
         [] { use_v460(2); },
         {KEY_RIGHT_CODE, KEY_RIGHT_CODE, KEY_RIGHT_CODE},
         [] { channel_data_form(); },
         {{3, "Power"}}},
        {"< CONTROL HEAD >",
         false,
         [] { use_v460(2); },
         {KEY_DOWN_CODE, KEY_DOWN_CODE},
         [] { radio_specifications_form(); },
         {}},
        {"< TONE SET >", false, [] {}, {}, [] { selcall_parameters_form(); }, {}},
        {"< PERIOD >", false, [] {}, {KEY_ENTER_CODE}, [] { selcall_parameters_form(); }, {}},
        {"< GRP FMT >",
         false,
         [] {},
         {KEY_ENTER_CODE, KEY_ENTER_CODE, KEY_ENTER_CODE, KEY_ENTER_CODE},
         [] { selcall_parameters_form(); },
         {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        h.start();
        c.setup();
        h.backend.push_keys(c.to_field);
        h.key(KEY_F1);
        const size_t in_list = next_key(h);
        h.key(KEY_ESC_CODE);                    // leaves the list
        h.key(KEY_ESC_CODE).key(KEY_ESC_CODE);  // and the form (with its question)
        ASSERT_TRUE(h.call(c.form));
        const Screen& s = screen_at(h, in_list);
        EXPECT_TRUE(title_in_border(s, c.title, c.dbl)) << s.text();
        for (const auto& [row, text] : c.headings)
            EXPECT_NE(s.row_text(row).find(text), std::string::npos) << "row " << row << "\n" << s.text();
    }
}
