// The form engine.
#include "screen/kit_internal.h"

struct Form {};
namespace kit { void forms_reset() {} }
int key_get(Form*) { return kit::read_key_with(nullptr); }
Form* form_create(int, int, FieldHook, FieldHook) { return new Form; }
int form_add_field(Form*, int, int, int, int, const char*, int, int, const char*, void*, int) { return 1; }
int form_add_text(Form*, int, int, int, int, const char*) { return 1; }
void form_set_key_source(Form*, KeySource) {}
void form_set_entry_hook(Form*, FieldHook) {}
void form_set_esc_hook(Form*, FormHook) {}
void form_set_finish_hook(Form*, FormHook) {}
void form_set_current(Form*, int) {}
int form_current(const Form*) { return 0; }
int form_field_count(const Form*) { return 0; }
void form_fields_from_variables(Form*) {}
int form_run(Form* f, int, int free_after) { if (free_after) delete f; return -1; }
void form_abort(Form*) {}
void form_free(Form* f) { delete f; }
void form_set_colours(int a, int b, int c, int d) { auto& s = kit::state(); s.label_slot=a; s.label_current_slot=b; s.data_slot=c; s.data_current_slot=d; }
void form_bind_key(int key, FormAction action) { kit::state().bindings[key] = action; }
void form_unbind_key(int key) { kit::state().bindings.erase(key); }
void form_set_yesno_letters(const char* y, const char* n) { if (y) kit::state().yes_letters = y; if (n) kit::state().no_letters = n; }
