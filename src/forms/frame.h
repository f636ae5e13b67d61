// What every editing form shares: the key line, the key source, the Esc
// question, field entry, refusing a value, row movement in tables, ruled
// frames and the table-form layout.
#pragma once

#include <cstdint>

#include "screen/kit.h"

// Process-wide form state.
struct FormState {
    int16_t formTouched;   // 1 once a field-check hook has tested a value
    int lastKey;           // the key the normal key source handed out last
    int16_t modelChanged;  // the model changed; "Synth. freq" not yet refilled
};
extern FormState formState;

// The 148-character key line that every form shows on the message line.
const char* form_key_line();
void show_form_key_line();  // show_message(0, key line)

// Hooks every form uses.
int normal_key_source(Form* form);
int common_esc_hook(Form* form);
int field_entry_common(Form* form, int field);
int clear_field_once(Form* form);
// Refuse a value: installs clear_field_once and beeps; with a message, shows
// it with a key wait and then the key line again. Returns 0 for the hook.
int refuse_field(Form* form, const char* message = nullptr);
// Warning that accepts: beep, message with a key wait, key line again.
void warn_field(const char* message);
// The signs of a rule whose failed tests each signal on their own: a beep
// each, and its message with a key wait where it has one.
struct RuleVerdict;
void show_rule_signs(const RuleVerdict& v);
void row_move(Form* form, int row, int columns);

// A ruled frame: corners and sides in the order top-left, top, top-right,
// right side, bottom-right, bottom, bottom-left, left side (0: none / blank).
void draw_frame(int w, int top, int left, int bottom, int right, int slot, const char chars[8]);

// The table form's two windows. Creates and shows the heading window (5 rows
// by width, frames, title at (0,3) in slot 19) and the list window (rows + 1
// rows, view of `visible` rows, framed), the list window current.
struct TableWindows {
    int heading;
    int list;
};
TableWindows table_form_windows(int row, int col, int width, int rows, int visible, const char* title);
void table_form_close(const TableWindows& w);

// A simple form's window: rows x cols at (row, col) in slot 17, with a
// single border (slot 18) and its title (slot 19), shown and current, and
// the key line on the message line. Returns the window.
int open_form_window(int rows, int cols, int row, int col, const char* title);

// Run a simple form's usual frame: the window from open_form_window; this runs `form` in `w` (freed afterwards)
// with the common hooks set (normal key source, common Esc hook, and
// field_entry_common or the given entry hook, which should call
// field_entry_common first) and hides the message window afterwards.
// Returns form_run's result (negative: abandoned).
int run_form_common(Form* form, int w);
int run_form_common(Form* form, int w, FieldHook entry);
