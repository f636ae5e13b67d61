// The form engine driven through the headless screen: display of each field
// type, editing with pictures, storing, the hooks and the key source, and
// the view of a tall window following the cursor.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/kit.h"
#include "support/harness.h"

namespace {

// Drives the form engine with scripted keys and checks what comes out of it. A typical test builds
// a form over a window, queues keys in the Harness, then calls form_run, which takes the keys one
// by one until the form is finished (0) or abandoned (-1). Results are read from three places: the
// bound variables, a log written by the hooks, and the screens the headless backend keeps, one for
// each key read. The variables are bound by address, so they must outlive the run, and window,
// fields and hooks must be set up before it. The later fixtures reuse this scheme for hooks and
// for a window taller than its view.
std::string screen_cells(int r, int c, int n) { return kit_screen().row_text(r).substr(c, n); }

// The program's own key bindings (Left / Right move between fields).
void bind_program_keys() {
    // Tab and Shift-Tab are taken out, not just added to, so that moving between fields rests on
    // the four arrows bound below.
    form_unbind_key(KEY_TAB_CODE);
    form_unbind_key(KEY_SHIFT_TAB_CODE);
    form_bind_key(KEY_DOWN_CODE, FORM_NEXT_FIELD);
    form_bind_key(KEY_RIGHT_CODE, FORM_NEXT_FIELD);
    form_bind_key(KEY_UP_CODE, FORM_PREV_FIELD);
    form_bind_key(KEY_LEFT_CODE, FORM_PREV_FIELD);
    // The first letter of each set is also the one shown, so these give Y and N on the screen.
    form_set_yesno_letters("Yy", "Nn");
}

// A full-screen window at (0, 0), so screen places equal window places.
class FormTest : public ::testing::Test {
protected:
    // Constructed as a member, so it is there before SetUp makes the window and is new for each
    // test.
    Harness h;
    int w = -1;
    void SetUp() override {
        w = win_create(25, 80, 0, 1);
        win_show(w, 1, 1);
    }
    int run(Form* f) {
        // The start value is neither 0 nor -1, so a call that ends without assigning cannot pass
        // for a finished or abandoned form.
        int result = -99;
        // The last argument, 1, lets form_run free the form, so a test must not use f after this
        // unless it is checking stale handles.
        h.call([&] { result = form_run(f, w, 1); });
        return result;
    }
    // The screen shown when the n-th key (from 0) was read.
    std::string at_key(size_t n, int r, int c, int len) {
        // Screen n is what the user saw before key n took effect. With "12" and Esc queued, screen
        // 0 shows the untouched field and screen 2 shows both digits.
        const auto& s = h.backend.screens_at_keys();
        // A form that ends early has read fewer keys; the marker turns that into a failed
        // comparison instead of a read past the vector.
        if (n >= s.size()) return "<no such key>";
        return s[n].row_text(r).substr(c, len);
    }
};

// ---------------------------------------------------------------- display

TEST_F(FormTest, ValuesAreShownInTheirFields) {
    int16_t i = 42, neg = -7, yes = 1, no = 0;
    double d[6] = {146.125, 67.0, 0.0, 6.25, 146.0125, 1e300};
    char text[9] = "AB";
    // Bound with input_only 1: the hyphen of "!!!!!-!" comes from the picture, so 12345 is shown
    // as "12345- " with the last cell blank.
    char coded[8] = "12345";   // typed cells only
    // Bound with input_only 0: the hyphen is part of the stored text and fills its own cell of
    // "99-99".
    char dashed[6] = "12-34";  // fixed characters included
    Form* f = form_create(13, 1, nullptr, nullptr);
    form_add_field(f, 0, FIELD_INT16, 0, 0, "Int", 10, 5, nullptr, &i, 0);
    form_add_field(f, 1, FIELD_INT16, 1, 0, "Neg", 10, 5, "9999", &neg, 0);
    form_add_field(f, 2, FIELD_YESNO, 2, 0, "Yes", 10, 1, "!", &yes, 0);
    form_add_field(f, 3, FIELD_YESNO, 3, 0, "No", 10, 1, nullptr, &no, 0);
    // Fields 4 to 9 take rows 4 to 9, so field number and row stay equal and the check below can
    // use one index for both.
    for (int k = 0; k < 6; ++k) form_add_field(f, 4 + k, FIELD_DOUBLE, 4 + k, 0, "D", 10, 9, nullptr, &d[k], 0);
    form_add_field(f, 10, FIELD_TEXT, 10, 0, "Text", 10, 8, "!!!!!!!!", text, 0);
    form_add_field(f, 11, FIELD_TEXT, 11, 0, "Code", 10, 7, "!!!!!-!", coded, 1);
    form_add_field(f, 12, FIELD_TEXT, 12, 0, "Dash", 10, 5, "99-99", dashed, 0);
    form_add_text(f, 0, 13, 20, 24, "kHz");
    // Esc is the only key, so screen 0 holds the values as first drawn, before an edit could
    // reformat them.
    h.key(KEY_ESC_CODE);
    EXPECT_EQ(run(f), -1);

    const std::vector<std::string> expected = {"42   ",     "-7   ",     "Y",         "N",         "146.125  ",
                                               "67       ", "0        ", "6.25     ", "146.0125 ", "1e+300   ",
                                               "AB      ",  "12345- ",   "12-34"};
    // The full width of each field is compared, so missing padding or cells left from something
    // else would show up too.
    const std::vector<int> widths = {5, 5, 1, 1, 9, 9, 9, 9, 9, 9, 8, 7, 5};
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(at_key(0, static_cast<int>(k), 10, widths[k]), expected[k]) << "field " << k;
    EXPECT_EQ(at_key(0, 0, 0, 3), "Int");
    EXPECT_EQ(at_key(0, 13, 20, 3), "kHz");
}

TEST_F(FormTest, TheFieldBeingEditedIsShownInTheCurrentColoursWithTheCursorInIt) {
    // The expectations below give the order of the arguments: label, label of the current field,
    // value, value of the current field. Each is an attribute number whose colour is set by the
    // next four lines.
    form_set_colours(24, 23, 22, 21);
    scr_set_attr(21, 0x70);
    scr_set_attr(22, 0x0F);
    scr_set_attr(23, 0x0E);
    scr_set_attr(24, 0x0B);
    int16_t a = 1, b = 2;
    Form* f = form_create(2, 0, nullptr, nullptr);
    form_add_field(f, 0, FIELD_INT16, 3, 2, "First", 20, 4, nullptr, &a, 0);
    form_add_field(f, 1, FIELD_INT16, 4, 2, "Second", 20, 4, nullptr, &b, 0);
    // Three keys give three screens; the Esc is there so that the state after the second digit is
    // captured as s[2].
    h.type("12").key(KEY_ESC_CODE);
    run(f);
    const auto& s = h.backend.screens_at_keys();
    // Must stop the test on failure, since the lines below index s directly.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].cells[3][2].attr, 0x0E);
    EXPECT_EQ(s[0].cells[3][20].attr, 0x70);
    EXPECT_EQ(s[0].cells[4][2].attr, 0x0B);
    EXPECT_EQ(s[0].cells[4][20].attr, 0x0F);
    EXPECT_TRUE(s[0].cursor_on);
    EXPECT_EQ(s[0].cursor_row, 3);
    EXPECT_EQ(s[0].cursor_col, 20);
    EXPECT_EQ(s[2].cursor_col, 22);  // after two characters
    // The 1 that was in the field is gone: the first digit typed into a fresh field replaces the
    // value.
    EXPECT_EQ(s[2].row_text(3).substr(20, 4), "12  ");
}

// ---------------------------------------------------------------- typing

struct TypeCase {
    const char* name;
    int type;
    // Null means no picture; the field type alone then decides which characters are taken.
    const char* picture;
    // Counted in screen cells, fixed picture characters included; a text variable needs one byte
    // more for its terminator.
    int length;
    // When 1, the picture's fixed characters are shown but left out of the stored text: "12345A"
    // is shown as "12345-A".
    int input_only;
    const char* initial;  // text, or the number as text
    // Only the editing keys. The loop adds Tab to leave the field and F10 to finish.
    std::vector<int> keys;
    const char* stored;  // text, or the number as text
    const char* shown;   // the field's cells after leaving it
};

std::vector<int> text_keys(const char* s) {
    std::vector<int> k;
    // Going through unsigned char keeps characters above 127 positive where plain char is signed.
    for (const char* p = s; *p; ++p) k.push_back(static_cast<unsigned char>(*p));
    return k;
}

// Takes a by value so it can be extended in place; lets a table row join typed text and special
// keys in one expression.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Yes/no values are read as 16-bit numbers like FIELD_INT16, so they come back as "0" or "1".
std::string value_as_text(int type, const void* v) {
    char out[64];
    if (type == FIELD_DOUBLE) {
        double d;
        std::memcpy(&d, v, sizeof d);
        // Seventeen significant digits tell two different doubles apart: 0.30000000000000004 does
        // not print as 0.3, while 146.125 still prints short because %g drops trailing zeros.
        std::snprintf(out, sizeof out, "%.17g", d);
        return out;
    }
    if (type == FIELD_TEXT) return static_cast<const char*>(v);
    int16_t i;
    std::memcpy(&i, v, sizeof i);
    return std::to_string(i);
}

TEST(FormTyping, KeysEditTheFieldAndLeavingStoresIt) {
    // With no editing keys the field is only entered and left. The variable must then keep its
    // exact value: 0.30000000000000004 is shown as 0.3 and must not be read back from those cells.
    const std::vector<int> K = {};
    const int BS = KEY_BACKSPACE_CODE, DEL = KEY_DEL_CODE, INS = KEY_INS_CODE, HOME = KEY_HOME_CODE, END = KEY_END_CODE,
              F3 = KEY_F3, RIGHT = KEY_RIGHT_CODE;
    // A character typed first replaces the whole value, so "10" over 60 gives 10. After Right or
    // End the old value is kept and edited: Right then x turns ABCD into AxCD. Ins alone does not
    // count as such a move, so Ins then x on ABC leaves just x. Numbers out of range are clamped,
    // as 99999 to 32767 and 1e999 to the largest finite double.
    const std::vector<TypeCase> cases = {
        {"typing over a fresh field", FIELD_INT16, nullptr, 3, 0, "60", text_keys("10"), "10", "10 "},
        {"leaving untouched", FIELD_INT16, nullptr, 3, 0, "60", K, "60", "60 "},
        {"negative", FIELD_INT16, nullptr, 4, 0, "0", text_keys("-5"), "-5", "-5  "},
        {"clamped to 16 bits", FIELD_INT16, nullptr, 6, 0, "0", text_keys("99999"), "32767", "32767 "},
        {"clamped below", FIELD_INT16, nullptr, 6, 0, "0", text_keys("-70000"), "-32768", "-32768"},
        {"digits only with 9", FIELD_INT16, "999", 3, 0, "0", text_keys("1a-2"), "12", "12 "},
        {"letters refused without picture", FIELD_INT16, nullptr, 3, 0, "5", text_keys("x7"), "7", "7  "},
        {"full field takes no more", FIELD_INT16, "99", 2, 0, "0", text_keys("123"), "12", "12"},
        {"emptied number is 0", FIELD_INT16, nullptr, 3, 0, "77", {F3}, "0", "0  "},
        {"backspace", FIELD_INT16, nullptr, 4, 0, "0", text_keys("123") + std::vector<int>{BS} + text_keys("4"), "124",
         "124 "},
        {"del at the cursor", FIELD_INT16, nullptr, 4, 0, "0", text_keys("123") + std::vector<int>{HOME, DEL}, "23",
         "23  "},
        {"end then append", FIELD_INT16, nullptr, 4, 0, "12", std::vector<int>{END} + text_keys("3"), "123", "123 "},
        {"overwrite in place", FIELD_TEXT, nullptr, 4, 0, "ABCD", std::vector<int>{RIGHT} + text_keys("x"), "AxCD",
         "AxCD"},
        {"insert mode", FIELD_TEXT, nullptr, 4, 0, "AC", std::vector<int>{RIGHT, INS} + text_keys("B"), "ABC", "ABC "},
        {"insert drops the last cell", FIELD_TEXT, nullptr, 3, 0, "ABC", std::vector<int>{INS} + text_keys("x"), "x",
         "x  "},
        {"F3 clears, then typing", FIELD_TEXT, nullptr, 4, 0, "ABCD", std::vector<int>{RIGHT, F3} + text_keys("z"), "z",
         "z   "},
        {"! upper-cases", FIELD_TEXT, "!!!!!!!!", 8, 0, "", text_keys("enhanced"), "ENHANCED", "ENHANCED"},
        {"X takes anything", FIELD_TEXT, "XXX", 3, 0, "", text_keys("a-b"), "a-b", "a-b"},
        {"trailing blanks dropped", FIELD_TEXT, nullptr, 6, 0, "", text_keys("ab  "), "ab", "ab    "},
        {"leading blanks kept", FIELD_TEXT, "!!!!!!!", 7, 0, "", text_keys("   ccir"), "   CCIR", "   CCIR"},
        {"fixed characters skipped", FIELD_TEXT, "99-99", 5, 0, "", text_keys("1234"), "12-34", "12-34"},
        {"input only keeps typed cells", FIELD_TEXT, "!!!!!-!", 7, 1, "", text_keys("12345a"), "12345A", "12345-A"},
        {"input only, status left out", FIELD_TEXT, "!!!!!-!", 7, 1, "", text_keys("98765"), "98765", "98765- "},
        {"input only backspace over the fixed cell", FIELD_TEXT, "!!!!!-!", 7, 1, "",
         text_keys("123456") + std::vector<int>{BS, BS} + text_keys("9"), "12349", "12349- "},
        {"double", FIELD_DOUBLE, nullptr, 9, 0, "0", text_keys("146.125"), "146.125", "146.125  "},
        {"typed digits stay as typed", FIELD_DOUBLE, nullptr, 9, 0, "0", text_keys("146.12500"), "146.125",
         "146.12500"},
        {"leading zeros stay as typed", FIELD_INT16, nullptr, 3, 0, "0", text_keys("007"), "7", "007"},
        {"double exponent", FIELD_DOUBLE, nullptr, 9, 0, "0", text_keys("1.5e2"), "150", "1.5e2    "},
        {"double emptied", FIELD_DOUBLE, nullptr, 9, 0, "12.5", {F3}, "0", "0        "},
        {"double not a number", FIELD_DOUBLE, nullptr, 9, 0, "12.5", text_keys("-"), "0", "0        "},
        {"double letters refused", FIELD_DOUBLE, nullptr, 9, 0, "1", text_keys("6x.25"), "6.25", "6.25     "},
        {"double too large stays finite", FIELD_DOUBLE, nullptr, 9, 0, "1", text_keys("1e999"),
         "1.7976931348623157e+308", "1.8e+308 "},
        {"untouched double keeps its exact value", FIELD_DOUBLE, nullptr, 9, 0, "0.30000000000000004", K,
         "0.30000000000000004", "0.3      "},
        {"yes", FIELD_YESNO, "!", 1, 0, "0", text_keys("y"), "1", "Y"},
        {"no", FIELD_YESNO, "!", 1, 0, "1", text_keys("n"), "0", "N"},
        {"other letter is no", FIELD_YESNO, nullptr, 1, 0, "1", text_keys("x"), "0", "N"},
        {"blank is no", FIELD_YESNO, "!", 1, 0, "1", text_keys(" "), "0", "N"},
        {"any other character is no", FIELD_YESNO, "!", 1, 0, "1", text_keys("?"), "0", "N"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Harness per case keeps keys that one case left unread out of the next.
        Harness h;
        bind_program_keys();
        // These two calls must follow bind_program_keys, which takes Tab away and makes Right
        // leave the field; the cases with RIGHT need it to move the cursor within the field.
        form_bind_key(KEY_TAB_CODE, FORM_NEXT_FIELD);  // Right edits here; Tab moves
        form_unbind_key(KEY_RIGHT_CODE);
        int w = win_create(3, 40, 0, 1);
        win_show(w, 1, 1);
        // Zero-filled and larger than the longest field in the table (8 cells plus terminator), so
        // both the initial text and the stored result fit.
        char text[32] = {};
        int16_t i16 = 0;
        double d = 0;
        void* var = nullptr;
        if (c.type == FIELD_TEXT) {
            std::strcpy(text, c.initial);
            var = text;
        } else if (c.type == FIELD_DOUBLE) {
            d = std::strtod(c.initial, nullptr);
            var = &d;
        } else {
            i16 = static_cast<int16_t>(std::atoi(c.initial));
            var = &i16;
        }
        // A second field gives Tab somewhere to go; leaving the first field is what stores and
        // redraws it.
        int16_t other = 0;
        Form* f = form_create(2, 0, nullptr, nullptr);
        // A refused field would make the rest of the case meaningless, so this ends the whole
        // test, not just the case.
        ASSERT_EQ(form_add_field(f, 0, c.type, 0, 0, "F", 5, c.length, c.picture, var, c.input_only), 1);
        form_add_field(f, 1, FIELD_INT16, 1, 0, "G", 5, 3, nullptr, &other, 0);
        // Example for input only: typing 123456 puts 6 behind the hyphen. The first Backspace
        // removes the 6, the second passes over the hyphen and removes the 5, and a 9 then gives
        // 12349.
        for (int k : c.keys) h.key(k);
        h.key(KEY_TAB_CODE).key(KEY_F10);
        int result = -99;
        h.call([&] { result = form_run(f, w, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value_as_text(c.type, var), c.stored);
        // Read from the live screen after the run, so it shows the field as redrawn on leaving.
        // Valid typed digits stay as typed (146.12500), but an emptied number is rewritten as 0.
        EXPECT_EQ(screen_cells(0, 5, c.length), c.shown);
    }
}

TEST(FormTyping, YesNoLettersFollowTheSetsGiven) {
    struct Case {
        // Null leaves the letter sets alone, so those cases depend on the kit's own letters being
        // in force when the case starts.
        const char* yes;
        const char* no;
        int key;
        int16_t stored;
        char shown;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, 'T', 1, 'Y'},  // the kit's own sets
        {nullptr, nullptr, '1', 1, 'Y'}, {nullptr, nullptr, 'f', 0, 'N'}, {"Yy", "Nn", 'T', 0, 'N'},
        {"Yy", "Nn", 'y', 1, 'Y'},       {"Jj", "Nn", 'j', 1, 'J'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + (c.yes ? c.yes : "default"));
        Harness h;
        if (c.yes) form_set_yesno_letters(c.yes, c.no);
        int w = win_create(2, 20, 0, 1);
        win_show(w, 1, 1);
        // Starts as the opposite of the expected result, so a key that had no effect would be
        // caught.
        int16_t v = c.stored ? 0 : 1;
        Form* f = form_create(1, 0, nullptr, nullptr);
        form_add_field(f, 0, FIELD_YESNO, 0, 0, "Q", 3, 1, nullptr, &v, 0);
        // Enter in a form of one field finishes it, so no F10 is needed.
        h.key(c.key).key(KEY_ENTER_CODE);
        int result = -99;
        h.call([&] { result = form_run(f, w, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(v, c.stored);
        // The letter shown comes from the set, not from the key: T shows as Y under the default
        // sets, and j shows as J under "Jj".
        EXPECT_EQ(static_cast<char>(kit_screen().cells[0][3].ch), c.shown);
    }
}

// ---------------------------------------------------------------- hooks

// Three number fields on rows 0..2; the program's keys.
class HookTest : public FormTest {
protected:
    // Variable k belongs to field k on row k. The starting values differ from one another, so a
    // value put back into the wrong field would be noticed.
    int16_t v[4] = {10, 20, 30, 40};
    std::vector<std::string> log;
    Form* f = nullptr;
    void SetUp() override {
        FormTest::SetUp();
        bind_program_keys();
    }
    // n may be at most 4, the size of v. The fields hold pointers into v, so the fixture must live
    // until the run is over.
    Form* make(FieldHook check = nullptr, FieldHook help = nullptr, int n = 4) {
        f = form_create(n, 0, std::move(check), std::move(help));
        for (int k = 0; k < n; ++k) form_add_field(f, k, FIELD_INT16, k, 0, "Field", 10, 4, nullptr, &v[k], 0);
        return f;
    }
    // Builds an entry hook that logs first and refuses afterwards, so a field that is skipped
    // still appears in the log. The default of -1 matches no field and refuses none.
    FieldHook logging_entry(int refuse = -1) {
        return [this, refuse](Form*, int field) {
            log.push_back("enter " + std::to_string(field));
            return field == refuse ? 0 : 1;
        };
    }
};

TEST_F(HookTest, ARefusedValueIsPutBackAndTheCursorStays) {
    // The hook reads v itself: the typed value is stored before the check is called, and a 0 from
    // the hook puts the earlier value back.
    make([this](Form*, int field) {
        log.push_back("check " + std::to_string(field) + "=" + std::to_string(v[field]));
        return v[field] == 5 ? 0 : 1;
    });
    form_set_entry_hook(f, logging_entry());
    h.type("5").key(KEY_DOWN_CODE);  // refused: 10 again, still in field 0
    h.type("7").key(KEY_DOWN_CODE);  // typed over the restored 10
    h.key(KEY_ESC_CODE);
    int result = run(f);
    EXPECT_EQ(result, -1);
    // There is no second "enter 0": a refusal keeps the cursor in the field without entering it
    // again.
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "check 0=5", "check 0=7", "enter 1"}));
    // Key 2 is the 7, the first key read after the refused Down.
    EXPECT_EQ(at_key(2, 0, 10, 4), "10  ");  // shown again from the variable
    EXPECT_EQ(at_key(4, 0, 10, 4), "7   ");
    EXPECT_EQ(v[0], 10);  // abandoned: put back
}

TEST_F(HookTest, ACheckHookMayMoveTheCurrentFieldBeforeTheStep) {
    // Like a table form's row movement: Down from field 0 lands on field 2.
    make([](Form* form, int field) {
        // The step starts from the field the hook chose: 0 is changed to 1, then Down goes on to
        // 2. Field 1 is passed without its entry hook being called.
        if (field == 0) form_set_current(form, 1);
        return 1;
    });
    form_set_entry_hook(f, logging_entry());
    h.key(KEY_DOWN_CODE).type("9").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "enter 2"}));
    EXPECT_EQ(v[2], 9);
}

TEST_F(HookTest, ARefusingCheckHookCannotMoveTheCursor) {
    make([](Form* form, int field) {
        // The hook asks for field 3 each time, but a move counts only when the check accepts; here
        // field 0 is refused and the request is dropped.
        form_set_current(form, 3);
        return field == 0 ? 0 : 1;
    });
    h.type("1").key(KEY_DOWN_CODE).type("2").key(KEY_F10);
    // F10 leaves field 0 with 2: refused again, so finishing waits.
    h.key(KEY_ESC_CODE);
    EXPECT_EQ(run(f), -1);
    const auto& s = h.backend.screens_at_keys();
    ASSERT_GE(s.size(), 3u);
    // Key 2 is the second digit, read after the refused Down, so the cursor must still be on row
    // 0.
    EXPECT_EQ(s[2].cursor_row, 0);
}

TEST_F(HookTest, EntryHookRefusingSkipsOnInTheSameDirection) {
    make();
    form_set_entry_hook(f, logging_entry(1));
    // Down tries 1 and lands on 2; the first Up tries 1 again and lands on 0; the second Up wraps
    // from 0 to 3.
    h.key(KEY_DOWN_CODE).key(KEY_UP_CODE).key(KEY_UP_CODE).key(KEY_ESC_CODE);
    run(f);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "enter 1", "enter 2", "enter 1", "enter 0", "enter 3"}));
}

TEST_F(HookTest, EntryHookRefusingEveryFieldDoesNotLoopForever) {
    make();
    // With no field willing to be entered, the search for the next one has to give up after a
    // while and go back to reading keys, or the Esc would not be reached.
    form_set_entry_hook(f, [](Form*, int) { return 0; });
    h.key(KEY_DOWN_CODE).key(KEY_ESC_CODE);
    EXPECT_EQ(run(f), -1);
}

TEST_F(HookTest, EntryHookMayMoveTheCursor) {
    make();
    form_set_entry_hook(f, [this](Form* form, int field) {
        log.push_back("enter " + std::to_string(field));
        // The hook for field 1 sends the cursor on to 3. The log shows that field 3's own entry
        // hook is not called for this, which also keeps two such hooks from chasing each other.
        if (field == 1) form_set_current(form, 3);
        return 1;
    });
    h.type("8").key(KEY_DOWN_CODE);  // from 0 to 1, sent on to 3
    h.type("8").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(v[0], 8);
    EXPECT_EQ(v[3], 8);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "enter 1"}));
}

TEST_F(HookTest, FormStartsAtTheFieldSetBeforeTheRun) {
    make();
    form_set_entry_hook(f, logging_entry());
    // Must come before the run: the form starts in field 2, and the log shows that field 0 is not
    // entered on the way.
    form_set_current(f, 2);
    h.type("1").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 2"}));
}

TEST_F(HookTest, NextAndPreviousWrapAround) {
    make();
    form_set_entry_hook(f, logging_entry());
    // The path is 0, up to 3 by wrapping, down to 0 by wrapping, Enter to 1, Right to 2, and Left
    // back to 1. Enter only moves on here because the form has more than one field.
    h.key(KEY_UP_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE).key(KEY_RIGHT_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ESC_CODE);
    run(f);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "enter 3", "enter 0", "enter 1", "enter 2", "enter 1"}));
}

TEST_F(HookTest, FinishHookRefusingSendsTheCursorToItsField) {
    int finishes = 0;
    make();
    form_set_entry_hook(f, logging_entry());
    form_set_finish_hook(f, [&](Form* form) {
        // Refuses the first F10 only. Returning 0 keeps the form running, and the field set just
        // before it becomes the current one and is entered normally.
        if (++finishes == 1) {
            form_set_current(form, 2);
            return 0;
        }
        return 1;
    });
    h.type("1").key(KEY_F10).type("3").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(finishes, 2);
    // Field 0 had been stored before the finish hook refused, and that refusal does not undo it.
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "enter 2"}));
}

TEST_F(HookTest, FinishingWaitsForTheCurrentFieldToBeAccepted) {
    int finishes = 0;
    // 500 fits the four cells but fails the check, so the finish hook must not be asked; the field
    // goes back to 10 and the 50 is typed over it.
    make([this](Form*, int field) { return v[field] < 100 ? 1 : 0; });
    form_set_finish_hook(f, [&](Form*) {
        ++finishes;
        return 1;
    });
    h.type("500").key(KEY_F10);  // refused: no finish
    h.type("50").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(v[0], 50);
}

TEST_F(HookTest, EscHookAbortingPutsEveryVariableBack) {
    make();
    form_set_esc_hook(f, [](Form* form) {
        // Aborting wins over the return value: the run ends with -1, and fields 0 and 1, already
        // accepted by their Downs, are put back along with the field being edited.
        form_abort(form);
        return 1;
    });
    h.type("1").key(KEY_DOWN_CODE).type("2").key(KEY_DOWN_CODE).type("3").key(KEY_ESC_CODE);
    EXPECT_EQ(run(f), -1);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
    EXPECT_EQ(v[2], 30);
    EXPECT_EQ(v[3], 40);
}

TEST_F(HookTest, EscHookReturningZeroGoesOn) {
    int escs = 0;
    make();
    form_set_esc_hook(f, [&](Form*) {
        ++escs;
        // Returning 0 without aborting makes Esc harmless: the 1 typed before it is still in the
        // field and is stored by the Down that follows.
        return 0;
    });
    h.type("1").key(KEY_ESC_CODE).key(KEY_DOWN_CODE).type("2").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(escs, 1);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
}

TEST_F(HookTest, EscWithoutAHookAbandons) {
    make();
    // Down has already stored the 1, so this checks that abandoning reaches back to the values
    // from the start of the run, not just to the current field.
    h.type("1").key(KEY_DOWN_CODE).key(KEY_ESC_CODE);
    EXPECT_EQ(run(f), -1);
    EXPECT_EQ(v[0], 10);
}

TEST_F(HookTest, AbortFromACheckHookEndsTheRunAsAbandoned) {
    make([this](Form* form, int field) {
        // form_abort only marks the form and returns, so the log line below is still written. The
        // run ends after the hook, although it returns 1, and the queued 3 is not used.
        if (field == 1) form_abort(form);
        log.push_back("check " + std::to_string(field));
        return 1;
    });
    h.type("1").key(KEY_DOWN_CODE).type("2").key(KEY_DOWN_CODE).type("3");
    EXPECT_EQ(run(f), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"check 0", "check 1"}));
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 20);
}

TEST_F(HookTest, HelpHookGetsTheCurrentField) {
    // The help hook is the fourth argument of form_create; passing null for the check leaves
    // values accepted without one.
    make(nullptr, [this](Form*, int field) {
        log.push_back("help " + std::to_string(field));
        return 1;
    });
    h.key(KEY_DOWN_CODE).key(KEY_F1).key(KEY_ESC_CODE);
    run(f);
    EXPECT_EQ(log, (std::vector<std::string>{"help 1"}));
}

TEST_F(HookTest, HelpHookMovingTheCursorLeavesTheFieldAndEntersTheOther) {
    make(
        [this](Form*, int field) {
            log.push_back("check " + std::to_string(field));
            return 1;
        },
        [](Form* form, int) {
            // A move from the help hook is treated like leaving by a key: field 0 is stored and
            // checked first, then field 2 is entered.
            form_set_current(form, 2);
            return 1;
        });
    form_set_entry_hook(f, logging_entry());
    h.type("5").key(KEY_F1).type("6").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"enter 0", "check 0", "enter 2", "check 2"}));
    EXPECT_EQ(v[0], 5);
    EXPECT_EQ(v[2], 6);
}

TEST_F(HookTest, EnterEndsAOneFieldForm) {
    make(nullptr, nullptr, 1);
    // The same Enter moves to the next field in a longer form; with one field there is no next one
    // and it finishes.
    h.type("33").key(KEY_ENTER_CODE);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(v[0], 33);
}

TEST_F(HookTest, EnterInARefusedOneFieldFormGoesOn) {
    make([this](Form*, int) { return v[0] == 0 ? 0 : 1; }, nullptr, 1);
    // F3 empties the field, which stores 0 and is refused, so the first Enter does not finish. The
    // 4 then passes the check.
    h.key(KEY_F3).key(KEY_ENTER_CODE).type("4").key(KEY_ENTER_CODE);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(v[0], 4);
}

TEST_F(HookTest, AHookSetsVariablesOfOtherFieldsAndTheyAreShown) {
    make([this](Form*, int field) {
        // Field 3 is neither current nor being left, so its new value appears only if the form
        // redraws the other fields from their variables after a hook.
        if (field == 0) v[3] = 99;
        return 1;
    });
    h.key(KEY_DOWN_CODE).key(KEY_ESC_CODE);
    run(f);
    EXPECT_EQ(at_key(1, 3, 10, 4), "99  ");
}

// A replay: F3, then the text, then Right; puts the normal source back.
KeySource replay(const std::string& text, std::vector<std::string>* log) {
    // Position and start flag are held by shared pointer because the lambda captures by copy and
    // is not mutable; copies of the key source then share one position.
    auto pos = std::make_shared<size_t>(0);
    auto started = std::make_shared<bool>(false);
    return [=](Form* form) -> int {
        if (!*started) {
            *started = true;
            return KEY_F3;
        }
        if (*pos < text.size()) return static_cast<unsigned char>(text[(*pos)++]);
        log->push_back("replay done");
        // Replaces the very function that is running, so the captures must not be touched after
        // this; only a constant is returned.
        form_set_key_source(form, [](Form* fm) { return key_get(fm); });
        return KEY_RIGHT_CODE;
    };
}

TEST_F(HookTest, KeysFromAReplacedKeySourceAreTakenLikeTypedOnes) {
    make([this](Form*, int field) {
        log.push_back("check " + std::to_string(field) + "=" + std::to_string(v[field]));
        return 1;
    });
    form_set_entry_hook(f, [this](Form* form, int field) {
        // Set on entering field 1, so the replay supplies the keys from there on while the queued
        // 7 and F10 wait.
        if (field == 1) form_set_key_source(form, replay("42", &log));
        return 1;
    });
    h.key(KEY_DOWN_CODE).type("7").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(v[1], 42);
    EXPECT_EQ(v[2], 7);  // the script's keys go on after the replay
    // "replay done" comes before "check 1=42" because the closing Right is first handed out by the
    // source and only then acted on.
    EXPECT_EQ(log, (std::vector<std::string>{"check 0=10", "replay done", "check 1=42", "check 2=7"}));
}

TEST_F(HookTest, AKeySourceEndingTheReplayWithLeftComesBack) {
    // The prefill pattern: clear, type, Enter (next), then Left (previous).
    make();
    form_set_entry_hook(f, [this](Form* form, int field) {
        // The test on 20 stops a second replay: when Left comes back to field 1 its value is 55.
        // Without it each return would start the keys again.
        if (field == 1 && v[1] == 20) {
            auto keys =
                std::make_shared<std::vector<int>>(std::vector<int>{KEY_F3, '5', '5', KEY_ENTER_CODE, KEY_LEFT_CODE});
            form_set_key_source(form, [keys](Form* fm) {
                // k is copied out before the erase and before the source is replaced, so the
                // return does not depend on the captured keys. Handing out the last key, Left,
                // puts the normal source back, since a null source means reading keys as usual.
                int k = keys->front();
                keys->erase(keys->begin());
                if (keys->empty()) form_set_key_source(fm, nullptr);
                return k;
            });
        }
        return 1;
    });
    h.key(KEY_DOWN_CODE).type("6").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    // Coming back makes the field fresh again, so the 6 replaces 55 instead of being added to it.
    EXPECT_EQ(v[1], 6);  // back in field 1, typed over 55
    EXPECT_EQ(v[2], 30);
}

TEST_F(HookTest, KeysRunningOutInsideTheFormPropagate) {
    make();
    h.type("1");
    Form* form = f;
    // Called without h.call so that the exception reaches the test. The form is freed even when
    // the run ends by a throw, because the last argument is 1.
    EXPECT_THROW(form_run(form, w, 1), KeysExhausted);
    // The form was freed: the handle is no longer known.
    EXPECT_EQ(form_field_count(form), 0);
    EXPECT_EQ(form_run(form, w, 1), -1);
}

TEST_F(HookTest, ProgramExitFromAHookPropagates) {
    // The return type is spelled out because the body has no return statement; scr_exit leaves by
    // throwing.
    make(nullptr, [](Form*, int) -> int { scr_exit(0); });
    h.key(KEY_F1);
    // The last argument is 0 here, so the form stays with the caller and is freed below, even
    // though the run ended by an exception.
    EXPECT_THROW(form_run(f, w, 0), ProgramExit);
    form_free(f);
}

TEST(FormCalls, BadArgumentsAreRefused) {
    Harness h;
    int16_t v = 0;
    Form* f = form_create(2, 1, nullptr, nullptr);
    // The form has slots 0 and 1, so 2 is the first number past the end. The calls that follow
    // each break one rule: negative slot, unknown type, zero length, null variable.
    EXPECT_EQ(form_add_field(f, 2, FIELD_INT16, 0, 0, "", 0, 3, nullptr, &v, 0), 0);
    EXPECT_EQ(form_add_field(f, -1, FIELD_INT16, 0, 0, "", 0, 3, nullptr, &v, 0), 0);
    EXPECT_EQ(form_add_field(f, 0, 5, 0, 0, "", 0, 3, nullptr, &v, 0), 0);
    EXPECT_EQ(form_add_field(f, 0, FIELD_INT16, 0, 0, "", 0, 0, nullptr, &v, 0), 0);
    EXPECT_EQ(form_add_field(f, 0, FIELD_INT16, 0, 0, "", 0, 3, nullptr, nullptr, 0), 0);
    // Only one text slot was asked for, so slot 1 is already out of range.
    EXPECT_EQ(form_add_text(f, 1, 0, 0, 24, "x"), 0);
    EXPECT_EQ(form_add_field(nullptr, 0, FIELD_INT16, 0, 0, "", 0, 3, nullptr, &v, 0), 0);
    // The 0 keeps the form alive after the failed run, so that the first form_free below has
    // something to free.
    EXPECT_EQ(form_run(f, 999, 0), -1);  // no such window
    EXPECT_EQ(form_current(nullptr), -1);
    EXPECT_EQ(form_create(-1, 0, nullptr, nullptr), nullptr);
    form_free(f);
    form_free(f);  // twice: ignored
    // Calls on a freed handle must do nothing, and the run below reports -1.
    form_abort(f);
    EXPECT_EQ(form_run(f, 0, 1), -1);
}

TEST_F(FormTest, FieldsNeverAddedAreSkipped) {
    int16_t a = 1, c = 3;
    Form* f = form_create(3, 0, nullptr, nullptr);
    form_add_field(f, 0, FIELD_INT16, 0, 0, "A", 5, 3, nullptr, &a, 0);
    form_add_field(f, 2, FIELD_INT16, 2, 0, "C", 5, 3, nullptr, &c, 0);
    // Slot 1 was counted in form_create but never filled, so Down goes straight from 0 to 2 and
    // the 9 lands in c.
    h.key(KEY_DOWN_CODE).type("9").key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(c, 9);
}

TEST_F(FormTest, AFormWithoutFieldsStillFinishesOrIsAbandoned) {
    Form* f = form_create(0, 1, nullptr, nullptr);
    form_add_text(f, 0, 2, 2, 24, "nothing to edit");
    // With no field to act on, the moves, the letter and F1 must be passed over without effect
    // until F10 ends the form with 0.
    h.key(KEY_DOWN_CODE).key(KEY_PGDN_CODE).key(KEY_UP_CODE).type("x").key(KEY_F1).key(KEY_F10);
    EXPECT_EQ(run(f), 0);
    EXPECT_EQ(screen_cells(2, 2, 15), "nothing to edit");
    Form* g = form_create(2, 0, nullptr, nullptr);  // fields never added
    // Both slots are empty, so looking for the next field must end without finding one, or Esc
    // would not be read.
    h.key(KEY_DOWN_CODE).key(KEY_ESC_CODE);
    EXPECT_EQ(run(g), -1);
}

// ---------------------------------------------------------------- tall windows

// A list window of 101 rows with 13 visible, one field per row, like a
// table form of 100 channels.
class TallFormTest : public ::testing::Test {
protected:
    Harness h;
    int w = -1;
    // Sized once and not grown afterwards, since the fields hold pointers to its elements.
    std::vector<int16_t> v = std::vector<int16_t>(100);
    Form* f = nullptr;
    void SetUp() override {
        bind_program_keys();
        w = win_create(101, 80, 0, 1);
        // Thirteen rows are visible and the window is placed at screen row 5, so the view covers
        // screen rows 5 to 17. The tests below count on those two edges.
        win_set_view(w, 13, 80, 0, 0);
        win_place(w, 5, 0);
        win_show(w, 1, 1);
        f = form_create(100, 0, nullptr, nullptr);
        for (int i = 0; i < 100; ++i) {
            v[static_cast<size_t>(i)] = static_cast<int16_t>(i);
            char label[8];
            // Labels count from 1 while fields and values count from 0: field 99 has the label
            // "100" and the value 99.
            std::snprintf(label, sizeof label, "%3d", i + 1);
            form_add_field(f, i, FIELD_INT16, i, 0, label, 10, 4, nullptr, &v[static_cast<size_t>(i)], 0);
        }
    }
    // This is a screen row, not a window row. at() throws if the form read fewer keys than
    // expected.
    int cursor_row(size_t key) { return h.backend.screens_at_keys().at(key).cursor_row; }
    // Screen row 5 is the top of the view, so the label there tells how far the window has
    // scrolled.
    std::string first_label(size_t key) { return h.backend.screens_at_keys().at(key).row_text(5).substr(0, 3); }
};

TEST_F(TallFormTest, TheViewFollowsTheCursorDownAndBack) {
    // Thirty keys in all. Up to key 14, key n is read in field n; from there key 14 + k is read in
    // field 14 - k, so key 28 finds field 0 and the last Up wraps to field 99, seen at key 29.
    h.key(KEY_DOWN_CODE, 14).key(KEY_UP_CODE, 14).key(KEY_UP_CODE).key(KEY_ESC_CODE);
    int result = -99;
    h.call([&] { result = form_run(f, w, 1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(first_label(0), "  1");
    EXPECT_EQ(cursor_row(12), 17);  // field 12 on the last visible row
    EXPECT_EQ(first_label(12), "  1");
    // Field 12 still fits at row 5 + 12 = 17. Field 13 would be row 18, so the view moves down by
    // one, and the cursor stays on row 17.
    EXPECT_EQ(first_label(13), "  2");  // field 13: scrolled by one row
    EXPECT_EQ(cursor_row(13), 17);
    EXPECT_EQ(first_label(14), "  3");
    EXPECT_EQ(cursor_row(27), 5);  // back at field 1... then field 0
    EXPECT_EQ(first_label(28), "  1");
    // Field 99 ends up on the last visible row, so the top row holds field 99 - 12 = 87, labelled
    // 88.
    EXPECT_EQ(first_label(29), " 88");  // Up from the first wraps to the last
    EXPECT_EQ(cursor_row(29), 17);
    EXPECT_EQ(h.backend.screens_at_keys().at(29).row_text(17).substr(0, 14), "100       99  ");
}

TEST_F(TallFormTest, PageKeysMoveByTheVisibleRows) {
    // The first PgDn goes from field 0 to 13, where the 7 is typed. Keys 2 to 21 are the twenty
    // further PgDn, far more than needed to reach field 99, so key 22 sees the cursor held there;
    // PgUp then goes to 99 - 13 = 86, labelled 87.
    h.key(KEY_PGDN_CODE).type("7").key(KEY_PGDN_CODE, 20).key(KEY_PGUP_CODE).key(KEY_F10);
    int result = -99;
    h.call([&] { result = form_run(f, w, 1); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(v[13], 7);
    const auto& s = h.backend.screens_at_keys();
    EXPECT_EQ(s.at(1).row_text(s.at(1).cursor_row).substr(0, 3), " 14");
    EXPECT_EQ(s.at(22).row_text(s.at(22).cursor_row).substr(0, 3), "100");  // clamped at the end
    EXPECT_EQ(s.at(23).row_text(s.at(23).cursor_row).substr(0, 3), " 87");
}

}  // namespace

namespace {

// Any stream of keys, with hooks refusing and moving at random, leaves every
// variable well formed and ends the form cleanly.
TEST(FormRobustness, RandomKeysLeaveTheVariablesWellFormed) {
    // Characters and editing, moving, help and finishing keys are mixed with codes such as -1,
    // which the form has to survive as well.
    const std::vector<int> keys = {'a',
                                   'Z',
                                   '0',
                                   '9',
                                   '-',
                                   '.',
                                   'e',
                                   ' ',
                                   'y',
                                   'n',
                                   0xB3,
                                   0x01,
                                   KEY_BACKSPACE_CODE,
                                   KEY_TAB_CODE,
                                   KEY_ENTER_CODE,
                                   KEY_F1,
                                   KEY_F3,
                                   KEY_F10,
                                   KEY_HOME_CODE,
                                   KEY_END_CODE,
                                   KEY_LEFT_CODE,
                                   KEY_RIGHT_CODE,
                                   KEY_UP_CODE,
                                   KEY_DOWN_CODE,
                                   KEY_PGUP_CODE,
                                   KEY_PGDN_CODE,
                                   KEY_DEL_CODE,
                                   KEY_INS_CODE,
                                   KEY_SHIFT_TAB_CODE,
                                   KEY_F9,
                                   0x7FFF,
                                   -1};
    // A fixed seed makes a failure repeatable. It is not reset between rounds, so each round goes
    // on from where the last one stopped.
    unsigned seed = 12345;
    // Shared by the key script and the hooks, so one more or one fewer draw in a hook changes the
    // later rounds. n must not be 0. The unsigned arithmetic may wrap, and the low 16 bits are
    // dropped before the remainder is taken.
    auto rnd = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Harness h;
        int w = win_create(30, 60, 0, 1);
        // The view is 7 by 30 in a window of 30 by 60, and the fields reach row 29 and column 58,
        // so it has to scroll in both directions.
        win_set_view(w, 7, 30, 0, 0);
        win_show(w, 1, 1);
        struct Vars {
            int16_t i = 5;
            // The two text arrays below have exactly one byte more than their fields have cells: 8
            // + 1 for t and 7 + 1 for code.
            double d = 1.5;
            char t[9] = "ABC";
            char code[8] = "12";
            int16_t yn = 1;
            // Placed after the other members so that a write running on past them changes it.
            char guard[4] = "XYZ";
        } v;
        // Six slots are made but only 0 to 4 are filled, so rnd(6) in the hooks sometimes asks for
        // an empty one.
        Form* f = form_create(
            6, 1,
            [&](Form* form, int) {
                if (rnd(4) == 0) form_set_current(form, static_cast<int>(rnd(6)));
                return rnd(3) == 0 ? 0 : 1;
            },
            [&](Form* form, int) {
                form_set_current(form, static_cast<int>(rnd(6)));
                return 1;
            });
        form_add_field(f, 0, FIELD_INT16, 0, 0, "I", 10, 4, "9999", &v.i, 0);
        form_add_field(f, 1, FIELD_DOUBLE, 3, 0, "D", 10, 9, nullptr, &v.d, 0);
        form_add_field(f, 2, FIELD_TEXT, 9, 0, "T", 40, 8, "!X9-!X9!", v.t, 0);
        form_add_field(f, 3, FIELD_TEXT, 15, 0, "C", 10, 7, "!!!!!-!", v.code, 1);
        form_add_field(f, 4, FIELD_YESNO, 29, 50, "Y", 58, 1, "!", &v.yn, 0);
        form_add_text(f, 0, 29, 0, 24, "end");
        form_set_entry_hook(f, [&](Form* form, int) {
            if (rnd(5) == 0) form_set_current(form, static_cast<int>(rnd(6)));
            return rnd(4) == 0 ? 0 : 1;
        });
        form_set_finish_hook(f, [&](Form*) { return rnd(2) == 0 ? 1 : 0; });
        // The return value is always 0, so Esc ends the run only when the hook aborts, about one
        // time in two.
        form_set_esc_hook(f, [&](Form* form) {
            if (rnd(2) == 0) form_abort(form);
            return 0;
        });
        // The 300 keys are drawn before the run starts, so what the hooks draw does not change
        // this round's own script.
        for (int k = 0; k < 300; ++k) h.key(keys[rnd(static_cast<unsigned>(keys.size()))]);
        // With an abort on about every second Esc, forty in a row make it very unlikely that the
        // form is still running at the end.
        h.key(KEY_ESC_CODE, 40);
        // Running out of keys is a permitted end, because the hooks may refuse long enough; the
        // checks below must hold after it as well.
        try {
            form_run(f, w, 1);
        } catch (const KeysExhausted&) {}
        // A terminator must lie inside the array, whether the run was finished, abandoned or cut
        // short.
        EXPECT_NE(std::memchr(v.t, 0, sizeof v.t), nullptr);
        EXPECT_NE(std::memchr(v.code, 0, sizeof v.code), nullptr);
        EXPECT_STREQ(v.guard, "XYZ");
        EXPECT_TRUE(v.yn == 0 || v.yn == 1);
    }
}

}  // namespace
