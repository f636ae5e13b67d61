// The screen kit: windows, bar and pull-down menus, pick lists and
// data-entry forms over a virtual 80 x 25 text screen.
//
// Everything here draws into the in-memory Screen (screen.h); a Backend
// (backend.h) shows that screen on a terminal or keeps it for a test, and
// supplies the keys. No view ever touches the terminal itself.
//
// Conventions: window handles are 0 or more, a negative handle is an error.
// Operations that do not return a handle return 1 on success and 0 on
// failure (an unknown handle, a place outside the window, ...).
// Attribute slots 0..255 hold PC attribute bytes (background in bits 4-6,
// foreground in bits 0-3); the program loads its colours into slots 17..24.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- key codes
// A plain key is its character (code page 437). Extended keys:
enum : int {
    KEY_BACKSPACE_CODE = 8,
    KEY_TAB_CODE = 9,
    KEY_ENTER_CODE = 13,
    KEY_ESC_CODE = 27,
    KEY_F1 = 0x8000,
    KEY_F2 = 0x8100,
    KEY_F3 = 0x8200,
    KEY_F4 = 0x8300,
    KEY_F5 = 0x8400,
    KEY_F6 = 0x8500,
    KEY_F7 = 0x8600,
    KEY_F8 = 0x8700,
    KEY_F9 = 0x8800,
    KEY_F10 = 0x8900,
    KEY_HOME_CODE = 0x8A00,
    KEY_LEFT_CODE = 0x8B00,
    KEY_PGUP_CODE = 0x8C00,
    KEY_UP_CODE = 0x8D00,
    KEY_DOWN_CODE = 0x8E00,
    KEY_PGDN_CODE = 0x8F00,
    KEY_END_CODE = 0x9A00,
    KEY_RIGHT_CODE = 0x9B00,
    KEY_DEL_CODE = 0x9C00,
    KEY_INS_CODE = 0x9D00,
    KEY_SHIFT_TAB_CODE = 0x9E00,
};

// Border kinds for win_set_border.
enum : int { BORDER_NONE = 0, BORDER_SINGLE = 1, BORDER_DOUBLE = 2 };

// ---------------------------------------------------------------- screen
int scr_is_colour();                   // 1 on a colour display
int scr_set_attr(int slot, int attr);  // load a PC attribute byte into a slot
int scr_get_attr(int slot);            // the byte a slot holds (0 if unset)
void scr_beep();                       // sound the bell
void scr_update();                     // show the screen as it stands (long work in progress)
[[noreturn]] void scr_exit(int code);  // put the screen back and end the program
                                       // (throws ProgramExit; main() returns the code)
struct ProgramExit {
    int code;
};

// ---------------------------------------------------------------- keys
int key_read();  // wait for one key (redraws the screen first)
struct Form;
int key_get(Form* form);  // wait for one key on behalf of a running form

// ---------------------------------------------------------------- windows
// A window is a buffer of rows x columns cells filled in its slot. Its view
// (the part shown) is view_rows x view_cols starting at (first_row,
// first_col) of the buffer; it stands on the screen with the view's top-left
// at (row, col), the border (if any) drawn one cell outside the view.
// Windows are shown in z-order: a window comes on top when it appears
// (win_show / win_activate of a hidden window); showing a shown window again
// or making it current keeps its place. Windows are created hidden. A title
// wider than the window stands out over the ends of the top border.
int win_create(int rows, int cols, int slot, int make_current);  // -> handle
int win_set_view(int w, int view_rows, int view_cols, int first_row, int first_col);
int win_place(int w, int row, int col);
int win_set_border(int w, int slot, int border);
int win_set_title(int w, int slot, const char* text);  // centred in the top border
int win_show(int w, int show, int make_current);       // show = 0 hides
int win_activate(int w);                               // show and make current
int win_current(int w);                                // make w current and return the previous current (-1: only ask)
int win_close(int w);
int win_clear(int w);                                        // fill with blanks in the window's slot, cursor home
int win_cursor(int w, int on);                               // show the text cursor at the window's cursor place
int win_wrap(int w, int on);                                 // puts/printf at the cursor wrap at the right edge
int win_goto(int w, int row, int col);                       // move the window's cursor
int win_puts_at(int w, int row, int col, const char* text);  // window's slot
int win_puts_attr(int w, int row, int col, int slot, const char* text);
int win_putc_at(int w, int row, int col, int ch);
int win_putc_attr(int w, int row, int col, int slot, int ch);
int win_printf_at(int w, int row, int col, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// At the cursor: CR or LF starts a new line (CR LF counts as one); past the
// last row the window's contents scroll up one row. Without wrap, text past
// the right edge is dropped up to the next line break.
int win_puts(int w, const char* text);
int win_printf(int w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------- menus
struct MenuItem {
    std::string text;
    std::string description;
};
struct MenuTitle {
    std::string title;
    std::vector<MenuItem> items;
};
// Bar menu on screen row `row` from column `col`; each title opens a
// pull-down of its items. Left/Right change title, Up/Down move (wrap),
// a letter jumps to the next item whose first non-blank character is that
// letter (either case), Enter chooses. Starts on bar `start_bar`, item
// `start_item` (both from 0). Result (bar + 1) * 100 + item + 1; 0 on Esc.
int menu_bar(int row, int col, int normal_slot, int highlight_slot, const std::vector<MenuTitle>& bar, int start_bar,
             int start_item);
// Pull-down pick list in a bordered box whose top-left border corner is at
// (row, col), as wide as its widest item or its title with a stretch of
// border on either side, whichever is wider. `start` is the item highlighted first (from 1). Result the item
// chosen (from 1), 0 on Esc. An item with an empty text ends the list.
int menu_pick(int row, int col, int normal_slot, int highlight_slot, int title_slot, int border_slot, const char* title,
              const std::vector<MenuItem>& items, int start);

// ---------------------------------------------------------------- lists
struct PickList;
PickList* list_create();
int list_append(PickList* list, const char* text);
void list_free(PickList* list);
// Scrolling pick list in a box (border in border_slot, as wide as for
// menu_pick) whose top-left border corner is at (row, col), `rows_shown` items visible. Up/Down move, PgUp/PgDn
// page, Home/End, a letter jumps, Enter chooses. Returns the chosen text, or
// nullptr on Esc. The text stays valid until list_free.
const char* list_pick(PickList* list, int row, int col, int rows_shown, int normal_slot, int highlight_slot,
                      int title_slot, const char* title, int border_slot);

// ---------------------------------------------------------------- forms
// Field types.
enum : int {
    FIELD_INT16 = 1,   // int16_t variable
    FIELD_DOUBLE = 7,  // double variable
    FIELD_TEXT = 11,   // char array of at least length + 1 bytes, NUL-terminated
    FIELD_YESNO = 14,  // int16_t variable: 1 yes, 0 no
};

// Hooks. All get the running form; hooks may change the current field with
// form_set_current and replace the key source with form_set_key_source.
using KeySource = std::function<int(Form*)>;       // the next key for the editor
using FieldHook = std::function<int(Form*, int)>;  // entry / check / help: form, field
using FormHook = std::function<int(Form*)>;        // Esc / finish

// A form of `field_count` fields and `text_count` fixed texts. The check
// hook runs whenever the cursor leaves a field (1 accepts, 0 refuses: the
// variable gets back the value it had when the field was entered and the
// cursor stays); the help hook runs on F1.
Form* form_create(int field_count, int text_count, FieldHook check, FieldHook help);
// `label` at (row, col) of the form's window, the data at (row, data_col),
// `length` characters wide. `picture` may be null or empty: 9 a digit, ! any
// character upper-cased, X any character, anything else a fixed character
// shown in place. `input_only` (text fields): the variable keeps only the
// characters typed at the picture's input positions.
int form_add_field(Form* form, int index, int type, int row, int col, const char* label, int data_col, int length,
                   const char* picture, void* variable, int input_only);
int form_add_text(Form* form, int index, int row, int col, int slot, const char* text);
void form_set_key_source(Form* form, KeySource source);
void form_set_entry_hook(Form* form, FieldHook hook);
void form_set_esc_hook(Form* form, FormHook hook);
void form_set_finish_hook(Form* form, FormHook hook);
void form_set_current(Form* form, int field);
int form_current(const Form* form);
int form_field_count(const Form* form);
// Every field starts from its variable's current value (the editor always
// does this; the call is kept so that the form routines read as specified).
void form_fields_from_variables(Form* form);
// The editor: a field entered shows its text with the cursor on its first
// input cell, in overwrite mode (Ins toggles insert). The first character
// typed into a freshly entered field clears it first. Leaving a field (any
// move, F10, Enter) parses its cells into the variable (cells left as they
// were entered keep the variable's bytes untouched) and runs the check hook;
// the next or previous field is counted from the current field as the hook
// left it. The entry hook returning 0 sends the cursor on in the same
// direction. F10 checks the current field first, then asks the finish hook.
// PgUp / PgDn move by the rows visible in the window's view; the view
// follows the cursor. A field goes on showing the text typed into it
// ("146.12500") while its variable holds what was stored from it; a variable
// set otherwise (by a hook) is shown with its own text. Exceptions from hooks
// and key reads leave form_run (freeing the form when asked).
// Run the form in window `w`: 0 when finished (F10 and the finish hook
// allowed it, or Enter in a one-field form), negative when abandoned (every
// variable of the form is then put back as it was when form_run started).
// With `free_after` 1 the form is freed before returning.
int form_run(Form* form, int w, int free_after);
void form_abort(Form* form);  // from a hook: end the run as abandoned
void form_free(Form* form);

// Form colours and form keys (the program sets them at start-up).
void form_set_colours(int label_slot, int label_current_slot, int data_slot, int data_current_slot);
enum FormAction : int {
    FORM_NEXT_FIELD = 1,
    FORM_PREV_FIELD,
    FORM_FINISH,
    FORM_CLEAR_FIELD,
};
void form_bind_key(int key, FormAction action);  // add a key for an action
void form_unbind_key(int key);                   // the key no longer does an action
void form_set_yesno_letters(const char* yes_letters, const char* no_letters);

// Reset the kit to the state of a fresh program: no windows, no forms, the
// default slots, key bindings and yes/no letters. Tests call it between cases.
void kit_reset();
