// The frame every editing form shares: key line, key source, Esc question,
// field entry, refusals, row movement, ruled frames and the table layout.
#include "forms/frame.h"

#include <string>

#include "config/field_rules.h"
#include "forms/commands.h"
#include "forms/file_dialog.h"
#include "ui_services/message.h"

namespace {

// Row 0 (77 characters) and row 1 (71 characters) of the key line; the
// message window shows them on its two rows. Code page 437: 24..27 are the
// four arrows, 18 the up-down arrow.
constexpr char KEY_LINE[] = " F1 Help,  F3 clear field,  F5 print data,  F7 save data,  F10 entry complete"
                            " ENTER data,       \x18 \x19 \x1a \x1b cursor,          \x12 page,        ESC to abort";
// sizeof also counts the terminator, so 77 + 71 must give 148; an edit that changes the total
// stops the build.
static_assert(sizeof KEY_LINE - 1 == 148, "the key line fills two message rows");

constexpr const char* ABORT_QUESTION = "Aborting can cause data loss. Press ESC to abort or cont with any OTHER key";

// Where char is signed, '\xDA' is negative; the cast through unsigned char gives the cell code 218
// instead.
int cell(char c) { return static_cast<unsigned char>(c); }

}  // namespace

const char* form_key_line() { return KEY_LINE; }

void show_form_key_line() { show_message(0, "%s", KEY_LINE); }

// The window stays open after the form has run, so the caller closes it with win_close.
int open_form_window(int rows, int cols, int row, int col, const char* title) {
    const int w = win_create(rows, cols, 17, 1);
    win_place(w, row, col);
    win_set_border(w, 18, BORDER_SINGLE);
    win_set_title(w, 19, title);
    win_activate(w);
    show_form_key_line();
    return w;
}

// F5 and F7 are served here and never reach the form, which gets a cursor-left instead. lastKey
// still holds F5 or F7 then, so the row_move of the field's check does nothing.
int normal_key_source(Form* form) {
    const int key = key_get(form);
    formState.lastKey = key;
    // Read before the report or the file dialogue opens windows of its own, so that the form's
    // window can be made current again afterwards.
    const int remembered = win_current(-1);
    if (key != KEY_F5 && key != KEY_F7) return key;

    if (key == KEY_F5)
        print_report();
    else
        file_dialog(2);
    show_form_key_line();
    if (remembered >= 0) win_show(remembered, 1, 1);
    // Leaving towards the previous field runs the field's test on the way
    // and puts the cursor back into the form's editing flow.
    return KEY_LEFT_CODE;
}

// Returns 1 when the form is abandoned and 0 when editing goes on. An untouched form is abandoned
// at once; otherwise a second Esc has to confirm it.
int common_esc_hook(Form* form) {
    win_show(help_window(), 0, 0);
    if (formState.formTouched == 1) {
        show_message(0, "%s", ABORT_QUESTION);
        if (key_read() != KEY_ESC_CODE) {
            show_form_key_line();
            return 0;
        }
    }
    form_abort(form);
    return 1;
}

// Entering field 0 also closes a please-wait window that is still open. Showing the help window
// comes first, and the remembered form window is shown last to be current again.
int field_entry_common(Form*, int field) {
    const int remembered = win_current(-1);
    if (field == 0 && please_wait_open()) please_wait_close(remembered);
    win_show(help_window(), 0, 0);
    if (remembered >= 0) win_show(remembered, 1, 1);
    return 1;
}

// Works for a single key: it puts the normal source back before handing out F3, so the refused
// field is cleared once and the next key comes from the user.
int clear_field_once(Form* form) {
    form_set_key_source(form, normal_key_source);
    return KEY_F3;
}

// The clearing source is only installed here; it acts when the form asks for its next key. Without
// a message the message line is left as it is, so a caller that has written there restores the key
// line itself.
int refuse_field(Form* form, const char* message) {
    form_set_key_source(form, clear_field_once);
    scr_beep();
    if (message != nullptr) {
        show_message(1, "%s", message);
        show_form_key_line();
    }
    return 0;
}

void warn_field(const char* message) {
    scr_beep();
    show_message(1, "%s", message);
    show_form_key_line();
}

// An empty sign stands for a test that only beeps. The key line is not restored here, because the
// caller's refusal does that.
void show_rule_signs(const RuleVerdict& v) {
    for (const std::string& sign : v.signs) {
        scr_beep();
        if (!sign.empty()) show_message(1, "%s", sign.c_str());
    }
}

// Moves one field less than a whole row, so that one further step in the same direction lands in
// the same column. With 24 fields in rows of 8, Down on field 18 gives 18 + 7 = 25, wrapped to 1,
// and the next step reaches field 2. Keys other than Up and Down, and single-column forms, leave
// the cursor alone.
void row_move(Form* form, int, int columns) {
    const int n = form_field_count(form);
    if (n <= 0 || columns <= 1) return;
    int c = form_current(form);
    if (formState.lastKey == KEY_UP_CODE) {
        c = c - columns + 1;
        if (c < 0) c += n;
    } else if (formState.lastKey == KEY_DOWN_CODE) {
        c = c + columns - 1;
        if (c > n - 1) c -= n;
    } else {
        return;
    }
    form_set_current(form, c);
}

// All four coordinates are inclusive. A 0 leaves out a side, but the corner cells are written even
// when their entry is 0. In a frame one row high, top and bottom share that row, so a bottom of 0
// keeps the top line intact and makes a plain rule.
void draw_frame(int w, int top, int left, int bottom, int right, int slot, const char chars[8]) {
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    win_putc_attr(w, top, left, slot, cell(chars[0]));
    if (chars[1] != 0)
        for (int x = 0; x < width - 2; ++x) win_putc_attr(w, top, left + 1 + x, slot, cell(chars[1]));
    win_putc_attr(w, top, right, slot, cell(chars[2]));
    win_putc_attr(w, bottom, right, slot, cell(chars[4]));
    win_putc_attr(w, bottom, left, slot, cell(chars[6]));
    if (chars[5] != 0)
        for (int x = 0; x < width - 2; ++x) win_putc_attr(w, bottom, left + 1 + x, slot, cell(chars[5]));
    // Covers the rows strictly between the corners: a height of 5 gives j = 0..2, and a height of
    // 2 or less gives none.
    for (int j = 0; j <= height - 3; ++j) {
        if (chars[3] != 0) win_putc_attr(w, top + 1 + j, right, slot, cell(chars[3]));
        if (chars[7] != 0) win_putc_attr(w, top + 1 + j, left, slot, cell(chars[7]));
    }
}

// The two windows look like one box: the heading has no bottom line, the list no top line, and the
// corners where they meet are vertical bars.
TableWindows table_form_windows(int row, int col, int width, int rows, int visible, const char* title) {
    static constexpr char HEADING_FRAME[8] = {'\xDA', '\xC4', '\xBF', '\xB3', '\xB3', 0, '\xB3', '\xB3'};
    static constexpr char HEADING_RULE[8] = {0, '\xC4', 0, 0, 0, 0, 0, 0};
    static constexpr char LIST_FRAME[8] = {'\xB3', 0, '\xB3', '\xB3', '\xD9', '\xC4', '\xC0', '\xB3'};
    TableWindows t{};

    t.heading = win_create(5, width, 17, 1);
    win_set_view(t.heading, 5, width, 0, 0);
    win_place(t.heading, row, col);
    draw_frame(t.heading, 0, 0, 4, width - 1, 18, HEADING_FRAME);
    if (width >= 80)
        draw_frame(t.heading, 4, 5, 4, 75, 18, HEADING_RULE);
    else
        draw_frame(t.heading, 4, 3, 4, 56, 18, HEADING_RULE);
    // Written after the frame because the title lies on its top line, which would otherwise
    // overwrite it.
    win_puts_attr(t.heading, 0, 3, 19, title);

    // The extra row holds the bottom edge. With 16 rows and 13 visible, the window has 17 rows and
    // a view of 13; with 4 rows the view shrinks to 5.
    const int list_rows = rows + 1;
    t.list = win_create(list_rows, width, 17, 1);
    win_set_view(t.list, visible < list_rows ? visible : list_rows, width, 0, 0);
    win_place(t.list, row + 5, col);
    draw_frame(t.list, 0, 0, rows, width - 1, 18, LIST_FRAME);

    win_show(t.heading, 1, 0);
    win_show(t.list, 1, 1);
    return t;
}

void table_form_close(const TableWindows& w) {
    win_close(w.heading);
    win_current(w.list);
    win_close(w.list);
}

int run_form_common(Form* form, int w) { return run_form_common(form, w, field_entry_common); }

// The form is freed by form_run, so all hooks are set before it and only the result is used after
// it.
int run_form_common(Form* form, int w, FieldHook entry) {
    form_fields_from_variables(form);
    form_set_key_source(form, normal_key_source);
    form_set_esc_hook(form, common_esc_hook);
    // An empty entry hook falls back to the common one.
    form_set_entry_hook(form, entry ? std::move(entry) : FieldHook(field_entry_common));
    const int result = form_run(form, w, 1);
    hide_message();
    return result;
}
