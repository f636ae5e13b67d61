// The form engine: fields bound to variables, edited in place in a window,
// with hooks on entry, on leaving a field, on F1, Esc and F10, and a
// replaceable key source.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen/kit_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FieldDef {
    bool defined = false;
    int type = 0;
    int row = 0;
    int col = 0;
    std::string label;
    int data_col = 0;
    int length = 0;
    std::string picture;
    void* variable = nullptr;
    bool input_only = false;
    std::vector<int> inputs;  // the cells of the field that take input
    // What the field shows: the text typed into it, or the variable's own
    // text when the variable was set otherwise; `shown` is the variable
    // as it was when `text` was made.
    std::string text;
    Bytes shown;
};

struct TextDef {
    bool defined = false;
    int row = 0;
    int col = 0;
    int slot = 0;
    std::string text;
};

// Largest field the editor takes; the program's widest is about ten.
constexpr int MAX_FIELD_LENGTH = 255;
constexpr int MAX_FIELDS = 10000;

}  // namespace

struct Form {
    std::vector<FieldDef> fields;
    std::vector<TextDef> texts;
    FieldHook check;
    FieldHook help;
    FieldHook entry;
    FormHook esc;
    FormHook finish;
    KeySource source;
    int current = 0;
    bool running = false;
    bool aborted = false;
    bool free_pending = false;
    int window = -1;

    std::vector<Bytes> start_values;  // every variable when form_run started
    // The field being edited.
    int editing = -1;
    Bytes entry_value;      // its variable when it was entered
    std::string buf;        // its cells as shown
    std::string entry_buf;  // the cells as they were when it was entered
    int cursor = 0;         // index into the field's input cells
    bool insert = false;
    bool fresh = true;  // nothing typed or moved since the field was entered
};

namespace kit {

namespace {

std::vector<std::unique_ptr<Form>>& forms() {
    static std::vector<std::unique_ptr<Form>> all;
    return all;
}

bool known(const Form* f) {
    if (f == nullptr) return false;
    for (const auto& p : forms())
        if (p.get() == f) return true;
    return false;
}

void destroy(Form* f) {
    auto& all = forms();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->get() == f) {
            all.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------- values

size_t value_size(const FieldDef& fd) {
    switch (fd.type) {
    case FIELD_TEXT: return static_cast<size_t>(fd.length) + 1;
    case FIELD_DOUBLE: return sizeof(double);
    default: return sizeof(int16_t);
    }
}

Bytes read_value(const FieldDef& fd) {
    Bytes b(value_size(fd));
    std::memcpy(b.data(), fd.variable, b.size());
    return b;
}

void write_value(const FieldDef& fd, const Bytes& b) {
    if (b.size() == value_size(fd)) std::memcpy(fd.variable, b.data(), b.size());
}

bool is_input_cell(const FieldDef& fd, int i) {
    if (i >= static_cast<int>(fd.picture.size())) return true;
    char p = fd.picture[static_cast<size_t>(i)];
    return p == '9' || p == '!' || p == 'X';
}

int16_t get_int16(const FieldDef& fd) {
    int16_t v;
    std::memcpy(&v, fd.variable, sizeof v);
    return v;
}

void set_int16(const FieldDef& fd, int16_t v) { std::memcpy(fd.variable, &v, sizeof v); }

// The shortest "%g" text of v that fits `width` cells.
std::string double_text(double v, int width) {
    char out[64];
    for (int precision = 15; precision >= 1; --precision) {
        int n = std::snprintf(out, sizeof out, "%.*g", precision, v);
        if (n > 0 && n <= width) return std::string(out, static_cast<size_t>(n));
    }
    return std::string(static_cast<size_t>(width), '*');  // does not fit at all
}

// The text of the variable as the field's input cells hold it.
std::string value_text(const FieldDef& fd) {
    switch (fd.type) {
    case FIELD_TEXT: {
        const char* s = static_cast<const char*>(fd.variable);
        size_t n = 0;
        while (n < static_cast<size_t>(fd.length) && s[n] != '\0') ++n;
        return std::string(s, n);
    }
    case FIELD_INT16: return std::to_string(get_int16(fd));
    case FIELD_DOUBLE: {
        double v;
        std::memcpy(&v, fd.variable, sizeof v);
        return double_text(v, static_cast<int>(fd.inputs.size()));
    }
    case FIELD_YESNO: {
        const State& st = state();
        const std::string& letters = get_int16(fd) == 1 ? st.yes_letters : st.no_letters;
        if (!letters.empty()) return std::string(1, letters[0]);
        return get_int16(fd) == 1 ? "Y" : "N";
    }
    default: return {};
    }
}

// The field's cells for its variable: fixed picture characters in place,
// the value in the input cells.
std::string cells_for(const FieldDef& fd) {
    std::string cells(static_cast<size_t>(fd.length), ' ');
    for (int i = 0; i < fd.length; ++i)
        if (!is_input_cell(fd, i)) cells[static_cast<size_t>(i)] = fd.picture[static_cast<size_t>(i)];
    std::string v = value_text(fd);
    if (fd.type == FIELD_TEXT && !fd.input_only) {
        // The text holds the fixed characters too: cell i shows character i.
        for (int i : fd.inputs)
            if (static_cast<size_t>(i) < v.size()) cells[static_cast<size_t>(i)] = v[static_cast<size_t>(i)];
    } else {
        size_t k = 0;
        for (int i : fd.inputs) {
            if (k >= v.size()) break;
            cells[static_cast<size_t>(i)] = v[k++];
        }
    }
    return cells;
}

std::string input_chars(const FieldDef& fd, const std::string& cells) {
    std::string s;
    for (int i : fd.inputs) s.push_back(cells[static_cast<size_t>(i)]);
    return s;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Parse the edited cells into the variable.
void store(const FieldDef& fd, const std::string& cells) {
    switch (fd.type) {
    case FIELD_TEXT: {
        std::string s = fd.input_only ? input_chars(fd, cells) : cells;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        char* dst = static_cast<char*>(fd.variable);
        std::memset(dst, 0, static_cast<size_t>(fd.length) + 1);
        std::memcpy(dst, s.data(), std::min(s.size(), static_cast<size_t>(fd.length)));
        break;
    }
    case FIELD_INT16: {
        std::string s = trimmed(input_chars(fd, cells));
        long v = std::strtol(s.c_str(), nullptr, 10);
        set_int16(fd, static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX)));
        break;
    }
    case FIELD_DOUBLE: {
        std::string s = trimmed(input_chars(fd, cells));
        char* end = nullptr;
        double v = std::strtod(s.c_str(), &end);
        if (end == s.c_str() || std::isnan(v)) v = 0.0;
        if (std::isinf(v)) v = v > 0 ? DBL_MAX : -DBL_MAX;
        std::memcpy(fd.variable, &v, sizeof v);
        break;
    }
    case FIELD_YESNO: {
        std::string s = trimmed(input_chars(fd, cells));
        bool yes = !s.empty() && state().yes_letters.find(s[0]) != std::string::npos;
        set_int16(fd, yes ? 1 : 0);
        break;
    }
    default: break;
    }
}

// Whether typed cells read as exactly the value stored from them, so that
// the field may go on showing them as typed ("146.12500" for 146.125).
// Otherwise the field shows the variable's own text (a clamped or invalid
// number, a yes/no letter).
bool reads_as_stored(const FieldDef& fd, const std::string& cells) {
    if (fd.type == FIELD_TEXT) return true;
    if (fd.type != FIELD_INT16 && fd.type != FIELD_DOUBLE) return false;
    std::string s = trimmed(input_chars(fd, cells));
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (fd.type == FIELD_INT16) {
        long v = std::strtol(s.c_str(), &end, 10);
        return *end == '\0' && errno == 0 && v >= INT16_MIN && v <= INT16_MAX;
    }
    double v = std::strtod(s.c_str(), &end);
    return *end == '\0' && std::isfinite(v);
}

// The character a cell takes for key `ch`, or -1 when the cell refuses it.
int accept_char(const FieldDef& fd, int cell, int ch) {
    char pic = cell < static_cast<int>(fd.picture.size()) ? fd.picture[static_cast<size_t>(cell)] : 'X';
    if (pic == '9') return ch >= '0' && ch <= '9' ? ch : -1;
    if (pic == '!' && ch < 0x80) ch = std::toupper(ch);
    switch (fd.type) {
    case FIELD_INT16:
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == ' ') return ch;
        return -1;
    case FIELD_DOUBLE:
        if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == ' ' || ch == '.' || ch == 'e' || ch == 'E')
            return ch;
        return -1;
    default: return ch;  // text, and yes/no: any character other than a yes letter is no
    }
}

// ---------------------------------------------------------------- drawing

bool enterable(const Form* f, int i) {
    return i >= 0 && i < static_cast<int>(f->fields.size()) && f->fields[static_cast<size_t>(i)].defined;
}

void draw_label(const Form* f, const FieldDef& fd, bool current) {
    if (fd.label.empty()) return;
    const State& st = state();
    win_puts_attr(f->window, fd.row, fd.col, current ? st.label_current_slot : st.label_slot, fd.label.c_str());
}

void draw_cells(const Form* f, const FieldDef& fd, const std::string& cells, bool current) {
    const State& st = state();
    put_text(f->window, fd.row, fd.data_col, slot_attr(current ? st.data_current_slot : st.data_slot), cells.data(),
             cells.size());
}

bool changed_behind(const FieldDef& fd) {
    return fd.shown.size() != value_size(fd) || std::memcmp(fd.shown.data(), fd.variable, fd.shown.size()) != 0;
}

// Show the variable's own text when it was set other than through the field.
void sync_text(FieldDef& fd) {
    if (!changed_behind(fd)) return;
    fd.text = cells_for(fd);
    fd.shown = read_value(fd);
}

// Draw a field that is not being edited.
void draw_field(Form* f, int i) {
    FieldDef& fd = f->fields[static_cast<size_t>(i)];
    sync_text(fd);
    draw_label(f, fd, false);
    draw_cells(f, fd, fd.text, false);
}

void draw_editing(Form* f) {
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    draw_label(f, fd, true);
    draw_cells(f, fd, f->buf, true);
}

// Redraw every other field whose variable changed behind the editor's back
// (a hook may set any variable).
void refresh_fields(Form* f) {
    for (size_t i = 0; i < f->fields.size(); ++i) {
        FieldDef& fd = f->fields[i];
        if (!fd.defined || static_cast<int>(i) == f->editing) continue;
        if (changed_behind(fd)) draw_field(f, static_cast<int>(i));
    }
}

// Scroll the window's view as little as needed to show the field.
void follow(const Form* f, const FieldDef& fd) {
    Window* w = window(f->window);
    if (w == nullptr) return;
    if (fd.row < w->first_row) w->first_row = fd.row;
    if (fd.row >= w->first_row + w->view_rows) w->first_row = fd.row - w->view_rows + 1;
    const int right = fd.data_col + std::max(fd.length, 1) - 1;
    if (right >= w->first_col + w->view_cols) w->first_col = right - w->view_cols + 1;
    if (fd.data_col < w->first_col) w->first_col = fd.data_col;
    w->first_row = std::clamp(w->first_row, 0, w->rows - w->view_rows);
    w->first_col = std::clamp(w->first_col, 0, w->cols - w->view_cols);
}

// ---------------------------------------------------------------- editing

int wrap(const Form* f, int i) {
    const int n = static_cast<int>(f->fields.size());
    if (n == 0) return 0;
    return ((i % n) + n) % n;
}

void begin_edit(Form* f, int i) {
    FieldDef& fd = f->fields[static_cast<size_t>(i)];
    sync_text(fd);
    f->editing = i;
    f->current = i;
    f->entry_value = read_value(fd);
    f->buf = fd.text;
    f->entry_buf = f->buf;
    f->cursor = 0;
    f->insert = false;
    f->fresh = true;
    follow(f, fd);
    draw_editing(f);
}

// Copy the hook first: the hook may replace itself on the form.
int call_field_hook(Form* f, const FieldHook& hook, int field) {
    FieldHook h = hook;
    return h ? h(f, field) : 1;
}

int call_form_hook(Form* f, const FormHook& hook) {
    FormHook h = hook;
    return h ? h(f) : 1;
}

// Enter field t, running the entry hook; a hook that refuses sends the
// cursor on in direction dir.
void enter_field(Form* f, int t, int dir) {
    const int n = static_cast<int>(f->fields.size());
    f->editing = -1;
    for (int tries = 0; tries < n; ++tries) {
        f->current = t;
        if (!enterable(f, t)) {
            t = wrap(f, t + dir);
            continue;
        }
        int ok = call_field_hook(f, f->entry, t);
        if (f->aborted) return;
        if (f->current != t && enterable(f, f->current)) {
            t = f->current;  // the hook sent the cursor elsewhere
            break;
        }
        if (ok != 0) break;
        t = wrap(f, t + dir);
    }
    if (!enterable(f, t)) {
        for (t = 0; t < n && !enterable(f, t); ++t) {}
        if (t == n) {
            f->current = 0;
            return;  // nothing to edit
        }
    }
    begin_edit(f, t);
}

// Store the field being edited and run the check hook. True when the value
// is accepted (the field is then drawn as left); refused, the variable gets
// back its value of the field's entry and editing goes on.
bool leave_field(Form* f) {
    if (f->editing < 0) return true;
    const int i = f->editing;
    FieldDef& fd = f->fields[static_cast<size_t>(i)];
    // Cells left as they were entered keep the variable's exact bytes (a
    // double shown in few digits, a text with trailing blanks).
    if (f->buf != f->entry_buf) {
        store(fd, f->buf);
        fd.text = reads_as_stored(fd, f->buf) ? f->buf : cells_for(fd);
        fd.shown = read_value(fd);
    }
    int ok = call_field_hook(f, f->check, i);
    if (f->aborted) return false;
    if (ok == 0) {
        write_value(fd, f->entry_value);
        f->current = i;
        f->buf = f->entry_buf;
        fd.text = f->entry_buf;
        fd.shown = f->entry_value;
        f->cursor = 0;
        f->fresh = true;
        draw_editing(f);
        return false;
    }
    f->editing = -1;
    draw_field(f, i);
    if (!enterable(f, f->current)) f->current = i;
    return true;
}

// Next (+1) or previous (-1) field, stepping from the current field as the
// check hook left it.
void step(Form* f, int dir) {
    if (!leave_field(f)) return;
    enter_field(f, wrap(f, f->current + dir), dir);
}

// A hook chose field t: leave the current one and go there.
void hook_move(Form* f, int t) {
    const int from = f->editing;
    if (!enterable(f, t) || t == from) {
        f->current = from >= 0 ? from : f->current;
        return;
    }
    if (!leave_field(f)) return;
    enter_field(f, t, t < from ? -1 : 1);
}

void page(Form* f, int dir) {
    const Window* w = window(f->window);
    if (f->editing < 0 || w == nullptr) return;
    const FieldDef& cur = f->fields[static_cast<size_t>(f->editing)];
    const int target_row = cur.row + dir * w->view_rows;
    int best = -1;
    long best_score = 0;
    for (size_t i = 0; i < f->fields.size(); ++i) {
        const FieldDef& fd = f->fields[i];
        if (!fd.defined) continue;
        if (dir > 0 ? fd.row <= cur.row : fd.row >= cur.row) continue;
        long score = static_cast<long>(std::abs(fd.row - target_row)) * 100000L + std::abs(fd.data_col - cur.data_col);
        if (best < 0 || score < best_score) {
            best = static_cast<int>(i);
            best_score = score;
        }
    }
    if (best < 0) return;
    if (!leave_field(f)) return;
    enter_field(f, best, dir);
}

void clear_cells(Form* f) {
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    for (int i : fd.inputs) f->buf[static_cast<size_t>(i)] = ' ';
}

void delete_at(Form* f, int k) {
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    const int n = static_cast<int>(fd.inputs.size());
    if (k < 0 || k >= n) return;
    for (int j = k; j + 1 < n; ++j)
        f->buf[static_cast<size_t>(fd.inputs[static_cast<size_t>(j)])] =
            f->buf[static_cast<size_t>(fd.inputs[static_cast<size_t>(j) + 1])];
    f->buf[static_cast<size_t>(fd.inputs.back())] = ' ';
}

void type_char(Form* f, int ch) {
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    const int n = static_cast<int>(fd.inputs.size());
    if (f->cursor >= n) return;  // the field is full
    const int cell = fd.inputs[static_cast<size_t>(f->cursor)];
    int c = accept_char(fd, cell, ch);
    if (c < 0) return;
    if (f->fresh) clear_cells(f);  // typing over a freshly entered field
    f->fresh = false;
    if (f->insert) {
        for (int j = n - 1; j > f->cursor; --j)
            f->buf[static_cast<size_t>(fd.inputs[static_cast<size_t>(j)])] =
                f->buf[static_cast<size_t>(fd.inputs[static_cast<size_t>(j) - 1])];
    }
    f->buf[static_cast<size_t>(cell)] = static_cast<char>(c);
    ++f->cursor;
}

// An editing key; false when the key means nothing here.
bool edit_key(Form* f, int key) {
    if (f->editing < 0) return false;
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    const int n = static_cast<int>(fd.inputs.size());
    switch (key) {
    case KEY_BACKSPACE_CODE:
        if (f->cursor > 0) {
            --f->cursor;
            delete_at(f, f->cursor);
        }
        break;
    case KEY_DEL_CODE: delete_at(f, f->cursor); break;
    case KEY_INS_CODE: f->insert = !f->insert; return true;
    case KEY_HOME_CODE: f->cursor = 0; break;
    case KEY_END_CODE: {
        int k = n;
        while (k > 0 && f->buf[static_cast<size_t>(fd.inputs[static_cast<size_t>(k) - 1])] == ' ') --k;
        f->cursor = k;
        break;
    }
    case KEY_LEFT_CODE:
        if (f->cursor > 0) --f->cursor;
        break;
    case KEY_RIGHT_CODE:
        if (f->cursor < n) ++f->cursor;
        break;
    default:
        if (key >= 0x20 && key <= 0xFF) {
            type_char(f, key);  // a refused character changes nothing
            return true;
        }
        return false;
    }
    f->fresh = false;
    return true;
}

CursorPlace cursor_place(const Form* f) {
    CursorPlace p;
    p.window = f->window;
    if (f->editing < 0) return p;
    const FieldDef& fd = f->fields[static_cast<size_t>(f->editing)];
    p.row = fd.row;
    if (fd.inputs.empty()) {
        p.col = fd.data_col;
    } else if (f->cursor < static_cast<int>(fd.inputs.size())) {
        p.col = fd.data_col + fd.inputs[static_cast<size_t>(f->cursor)];
    } else {
        p.col = fd.data_col + std::min(fd.inputs.back() + 1, fd.length - 1);
    }
    return p;
}

int next_key(Form* f) {
    KeySource source = f->source;  // a hook may replace it while it runs
    return source ? source(f) : key_get(f);
}

void restore_all(Form* f) {
    f->editing = -1;
    for (size_t i = 0; i < f->fields.size(); ++i) {
        FieldDef& fd = f->fields[i];
        if (!fd.defined) continue;
        write_value(fd, f->start_values[i]);
        fd.shown.clear();  // shows the variable's own text again
        draw_field(f, static_cast<int>(i));
    }
}

// Ends a run however it ends (finished, abandoned, or by an exception from
// a hook or the keyboard) and frees the form when asked.
struct RunGuard {
    Form* form;
    bool free_after;
    ~RunGuard() {
        form->running = false;
        form->editing = -1;
        if (free_after || form->free_pending) destroy(form);
    }
};

int run(Form* f) {
    const int n = static_cast<int>(f->fields.size());
    f->start_values.assign(f->fields.size(), Bytes{});
    for (size_t i = 0; i < f->fields.size(); ++i) {
        FieldDef& fd = f->fields[i];
        if (!fd.defined) continue;
        f->start_values[i] = read_value(fd);
        fd.shown.clear();  // every field starts from its variable
    }

    for (const TextDef& t : f->texts)
        if (t.defined) win_puts_attr(f->window, t.row, t.col, t.slot, t.text.c_str());
    for (int i = 0; i < n; ++i)
        if (f->fields[static_cast<size_t>(i)].defined) draw_field(f, i);

    if (n > 0) enter_field(f, f->current >= 0 && f->current < n ? f->current : 0, 1);

    const std::map<int, FormAction>& bindings = state().bindings;
    while (true) {
        if (f->aborted) {
            restore_all(f);
            return -1;
        }
        refresh_fields(f);
        if (f->editing >= 0) draw_editing(f);
        const int key = next_key(f);
        if (f->aborted) continue;

        if (key == KEY_ESC_CODE) {
            if (!f->esc) {
                f->aborted = true;
                continue;
            }
            call_form_hook(f, f->esc);
            if (!f->aborted && f->current != f->editing) hook_move(f, f->current);
            continue;
        }
        if (key == KEY_F1) {
            if (f->editing >= 0) {
                call_field_hook(f, f->help, f->editing);
                if (!f->aborted && f->current != f->editing) hook_move(f, f->current);
            }
            continue;
        }
        FormAction action{};
        bool bound = false;
        if (key == KEY_ENTER_CODE) {
            action = FORM_NEXT_FIELD;
            bound = true;
            if (n == 1) {
                if (leave_field(f)) return 0;
                continue;
            }
        } else if (auto it = bindings.find(key); it != bindings.end()) {
            action = it->second;
            bound = true;
        }
        if (bound) {
            switch (action) {
            case FORM_NEXT_FIELD: step(f, 1); break;
            case FORM_PREV_FIELD: step(f, -1); break;
            case FORM_CLEAR_FIELD:
                if (f->editing >= 0) {
                    clear_cells(f);
                    f->cursor = 0;
                    f->fresh = false;
                }
                break;
            case FORM_FINISH: {
                if (!leave_field(f)) break;
                const int left = f->current;
                int ok = call_form_hook(f, f->finish);
                if (f->aborted) break;
                if (ok != 0) return 0;
                // Refused: go on where the hook left the cursor.
                if (f->current != left && enterable(f, f->current)) {
                    enter_field(f, f->current, 1);
                } else if (enterable(f, left)) {
                    begin_edit(f, left);
                }
                break;
            }
            }
            continue;
        }
        if (key == KEY_PGDN_CODE || key == KEY_PGUP_CODE) {
            page(f, key == KEY_PGDN_CODE ? 1 : -1);
            continue;
        }
        edit_key(f, key);  // anything else unknown is ignored
    }
}

}  // namespace

void forms_reset() { forms().clear(); }

}  // namespace kit

using kit::known;

int key_get(Form* form) {
    if (known(form) && form->running) {
        kit::CursorPlace place = kit::cursor_place(form);
        if (form->editing >= 0) return kit::read_key_with(&place);
        return kit::read_key_with(nullptr);
    }
    return kit::read_key_with(nullptr);
}

Form* form_create(int field_count, int text_count, FieldHook check, FieldHook help) {
    if (field_count < 0 || text_count < 0 || field_count > MAX_FIELDS || text_count > MAX_FIELDS) return nullptr;
    auto f = std::make_unique<Form>();
    f->fields.resize(static_cast<size_t>(field_count));
    f->texts.resize(static_cast<size_t>(text_count));
    f->check = std::move(check);
    f->help = std::move(help);
    Form* raw = f.get();
    kit::forms().push_back(std::move(f));
    return raw;
}

int form_add_field(Form* form, int index, int type, int row, int col, const char* label, int data_col, int length,
                   const char* picture, void* variable, int input_only) {
    if (!known(form) || form->running) return 0;
    if (index < 0 || index >= static_cast<int>(form->fields.size())) return 0;
    if (type != FIELD_INT16 && type != FIELD_DOUBLE && type != FIELD_TEXT && type != FIELD_YESNO) return 0;
    if (length <= 0 || length > MAX_FIELD_LENGTH || variable == nullptr) return 0;
    FieldDef fd;
    fd.defined = true;
    fd.type = type;
    fd.row = row;
    fd.col = col;
    fd.label = label != nullptr ? label : "";
    fd.data_col = data_col;
    fd.length = length;
    fd.picture = picture != nullptr ? picture : "";
    if (fd.picture.size() > static_cast<size_t>(length)) fd.picture.resize(static_cast<size_t>(length));
    fd.variable = variable;
    fd.input_only = input_only != 0 && type == FIELD_TEXT;
    for (int i = 0; i < length; ++i)
        if (kit::is_input_cell(fd, i)) fd.inputs.push_back(i);
    form->fields[static_cast<size_t>(index)] = std::move(fd);
    return 1;
}

int form_add_text(Form* form, int index, int row, int col, int slot, const char* text) {
    if (!known(form) || index < 0 || index >= static_cast<int>(form->texts.size())) return 0;
    if (!kit::valid_slot(slot)) return 0;
    TextDef& t = form->texts[static_cast<size_t>(index)];
    t.defined = true;
    t.row = row;
    t.col = col;
    t.slot = slot;
    t.text = text != nullptr ? text : "";
    return 1;
}

void form_set_key_source(Form* form, KeySource source) {
    if (known(form)) form->source = std::move(source);
}

void form_set_entry_hook(Form* form, FieldHook hook) {
    if (known(form)) form->entry = std::move(hook);
}

void form_set_esc_hook(Form* form, FormHook hook) {
    if (known(form)) form->esc = std::move(hook);
}

void form_set_finish_hook(Form* form, FormHook hook) {
    if (known(form)) form->finish = std::move(hook);
}

void form_set_current(Form* form, int field) {
    if (known(form) && field >= 0 && field < static_cast<int>(form->fields.size())) form->current = field;
}

int form_current(const Form* form) { return known(form) ? form->current : -1; }

int form_field_count(const Form* form) { return known(form) ? static_cast<int>(form->fields.size()) : 0; }

void form_fields_from_variables(Form*) {}

int form_run(Form* form, int w, int free_after) {
    if (!known(form) || form->running) return -1;
    kit::RunGuard guard{form, free_after != 0};
    if (kit::window(w) == nullptr) return -1;
    form->running = true;
    form->aborted = false;
    form->window = w;
    form->editing = -1;
    return kit::run(form);
}

void form_abort(Form* form) {
    if (known(form) && form->running) form->aborted = true;
}

void form_free(Form* form) {
    if (!known(form)) return;
    if (form->running) {
        form->free_pending = true;  // freed when its run ends
        return;
    }
    kit::destroy(form);
}

void form_set_colours(int label_slot, int label_current_slot, int data_slot, int data_current_slot) {
    kit::State& st = kit::state();
    st.label_slot = label_slot;
    st.label_current_slot = label_current_slot;
    st.data_slot = data_slot;
    st.data_current_slot = data_current_slot;
}

void form_bind_key(int key, FormAction action) { kit::state().bindings[key] = action; }

void form_unbind_key(int key) { kit::state().bindings.erase(key); }

void form_set_yesno_letters(const char* yes_letters, const char* no_letters) {
    kit::State& st = kit::state();
    if (yes_letters != nullptr) st.yes_letters = yes_letters;
    if (no_letters != nullptr) st.no_letters = no_letters;
}
