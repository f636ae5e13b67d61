// Bar menus with pull-downs, pick menus and scrolling pick lists. Each is
// drawn in temporary windows that the call creates and closes; the window
// that was current before is current again afterwards.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "screen/kit_internal.h"

// Runs choices as blocking loops: each pass draws the current state into windows, waits in
// key_read, then moves the selection or returns on Enter or Esc. The box width is worked out from
// the texts first, then make_box builds a window holding every item and shows part of it through
// the view, so scrolling only moves the window's first_row. A TempWindows object in each call owns
// those windows, which also covers an exception thrown out of key_read. Pick lists outlive the
// calls: they sit in one shared registry, and callers hold plain pointers that are looked up there
// before use.
struct PickList {
    std::deque<std::string> items;  // a deque: the texts never move
};

namespace kit {

namespace {

// The registry owns every list from list_create until list_free or lists_reset. It is a
// function-local static, so it is built on first use.
std::vector<std::unique_ptr<PickList>>& lists() {
    static std::vector<std::unique_ptr<PickList>> all;
    return all;
}

// Compares addresses only and never dereferences `list`, so null or a pointer no longer in the
// registry gives nullptr.
PickList* known_list(PickList* list) {
    for (const auto& p : lists())
        if (p.get() == list) return list;
    return nullptr;
}

// Temporary windows of one menu call, closed however the call ends; the
// window that was current before is made current again.
class TempWindows {
public:
    TempWindows() : previous_(state().current) {}
    // The windows go first and the current window is set last, because showing a box has made that
    // box current in the meantime.
    ~TempWindows() {
        for (int w : windows_) win_close(w);
        set_current(previous_);
    }
    TempWindows(const TempWindows&) = delete;
    TempWindows& operator=(const TempWindows&) = delete;

    int create(int rows, int cols, int slot) {
        int w = win_create(rows, cols, slot, 0);
        if (w >= 0) windows_.push_back(w);
        return w;
    }
    // The handle is taken out of the list before closing, so the destructor does not close the
    // same number again. A handle that this object did not create is ignored.
    void close(int w) {
        auto it = std::find(windows_.begin(), windows_.end(), w);
        if (it != windows_.end()) {
            windows_.erase(it);
            win_close(w);
        }
    }

private:
    int previous_;
    std::vector<int> windows_;
};

// std::toupper is defined only for unsigned char values and EOF, so extended keys such as 0x8D00
// must not reach it. Bytes from 0x80 up are compared as they are, without case folding.
int to_upper(int ch) { return ch >= 0 && ch < 0x80 ? std::toupper(ch) : ch; }

// The item after `from` (wrapping) whose first non-blank character is the
// key, either case; `from` when there is none.
template <class Texts>
int jump(const Texts& texts, int count, int from, int key) {
    // Starts one past `from` and reaches `from` itself last, so pressing the same letter again
    // steps through the matching items. With 3 items and `from` 2 the order is 0, 1, 2.
    for (int k = 1; k <= count; ++k) {
        int i = (from + k) % count;
        const std::string& t = texts(i);
        size_t p = t.find_first_not_of(' ');
        if (p != std::string::npos && to_upper(static_cast<uint8_t>(t[p])) == to_upper(key)) return i;
    }
    return from;
}

// The result is exactly `width` bytes, cut or filled with blanks, so the highlight spans the whole
// row and nothing of an earlier drawing shows through.
std::string padded(const std::string& text, int width) {
    std::string s = text.substr(0, static_cast<size_t>(width));
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

// Left column of a box of `width` inner columns (border outside) so that
// it stays on the screen.
int fit_col(int col, int width) {
    // `col` is the first inner column; the borders stand at col - 1 and col + width. On 80
    // columns, col 75 with width 10 becomes 69: items in 69 to 78, borders at 68 and 79. The lower
    // limit of 1 keeps column 0 for the left border.
    if (col + width + 1 > SCREEN_COLS) col = SCREEN_COLS - width - 1;
    return std::max(col, 1);
}

// A bordered box of items; the item `sel` highlighted.
void draw_items(int w, const std::vector<std::string>& texts, int first, int shown, int width, int sel, int normal_slot,
                int highlight_slot) {
    // `r` is a row of the window's buffer, not of the screen. The callers pass first 0 and the
    // full item count, so the whole buffer is filled and the view picks what is seen.
    for (int r = 0; r < shown; ++r) {
        int i = first + r;
        if (i >= static_cast<int>(texts.size())) break;
        std::string s = padded(texts[static_cast<size_t>(i)], width);
        put_text(w, r, 0, slot_attr(i == sel ? highlight_slot : normal_slot), s.data(), s.size());
    }
}

// Inner width of a pick box: its widest item, and room for the title with
// a stretch of border on each side, so that the title stays between the
// corners.
int box_width(int items_width, const char* title) {
    // The 2 added to the title is one border cell on either side. Items 6 wide under a title of 10
    // give 12. The upper limit of 78 leaves two columns for the borders.
    const int title_width = title != nullptr && title[0] != '\0' ? static_cast<int>(std::strlen(title)) + 2 : 0;
    return std::clamp(std::max(items_width, title_width), 1, SCREEN_COLS - 2);
}

// A blank is left out because jump skips leading blanks and could never match one. The extended
// key codes start at 0x8000, above this range.
bool is_typed_char(int key) { return key > 0x20 && key <= 0xFF && key != KEY_ESC_CODE; }

// The box of a pick menu or list: `total` rows of `width` columns of which
// `shown` are visible, the border's top-left corner at (row, col).
int make_box(TempWindows& tw, int row, int col, int total, int shown, int width, int normal_slot, int border_slot,
             int border, int title_slot, const char* title) {
    // Needs `shown` to be at most SCREEN_ROWS - 2, or the row clamp below would have its upper
    // limit under its lower one. Returns -1 when no window can be created.
    int w = tw.create(total, width, normal_slot);
    if (w < 0) return -1;
    win_set_view(w, shown, width, 0, 0);
    // Turns the border corner into the view's corner, one cell further in, after moving the box up
    // if it would run off the bottom. With 5 rows shown, row 22 is clamped to 18: items on rows 19
    // to 23, bottom border on 24.
    win_place(w, std::clamp(row, 0, SCREEN_ROWS - shown - 2) + 1, fit_col(col + 1, width));
    win_set_border(w, border_slot, border);
    if (title != nullptr && title[0] != '\0') win_set_title(w, title_slot, title);
    win_show(w, 1, 1);
    return w;
}

// Scroll a box's view as little as needed to show item `sel`.
void follow(int w, int sel) {
    // With 5 rows visible from row 0, item 7 sets first_row to 7 - 5 + 1 = 3, which puts it on the
    // last visible row. An item already in view changes nothing.
    Window* win = window(w);
    if (win == nullptr) return;
    if (sel < win->first_row) win->first_row = sel;
    if (sel >= win->first_row + win->view_rows) win->first_row = sel - win->view_rows + 1;
}

}  // namespace

// Destroys the lists themselves, so PickList pointers and texts returned by list_pick are dead
// afterwards.
void lists_reset() { lists().clear(); }

}  // namespace kit

// ---------------------------------------------------------------- menu_bar

int menu_bar(int row, int col, int normal_slot, int highlight_slot, const std::vector<MenuTitle>& bar, int start_bar,
             int start_item) {
    if (bar.empty() || !kit::valid_slot(normal_slot) || !kit::valid_slot(highlight_slot)) return 0;
    const int nbar = static_cast<int>(bar.size());
    int b = std::clamp(start_bar, 0, nbar - 1);
    int item = start_item;
    auto count = [&](int t) { return static_cast<int>(bar[static_cast<size_t>(t)].items.size()); };
    // An empty pull-down needs its own case, since clamping to an upper limit of -1 is undefined.
    auto clamp_item = [&] { item = count(b) == 0 ? 0 : std::clamp(item, 0, count(b) - 1); };
    clamp_item();

    kit::TempWindows tw;
    const int bar_row = std::clamp(row, 0, SCREEN_ROWS - 1);
    int bw = tw.create(1, SCREEN_COLS, normal_slot);
    if (bw < 0) return 0;
    win_place(bw, bar_row, 0);
    win_show(bw, 1, 1);
    std::vector<int> title_col(bar.size());
    {
        int c = col;
        for (int t = 0; t < nbar; ++t) {
            // Titles are laid end to end with no gap, so any spacing has to be part of the title
            // text. From col 2, titles of 6 and 8 characters start at 2 and 8.
            title_col[static_cast<size_t>(t)] = c;
            c += static_cast<int>(bar[static_cast<size_t>(t)].title.size());
        }
    }
    // No title has index -1, so the first pass through the loop always builds the pull-down.
    int pull = -1;
    int pull_bar = -1;
    std::vector<std::string> texts;
    int width = 0;

    while (true) {
        for (int t = 0; t < nbar; ++t) {
            const std::string& title = bar[static_cast<size_t>(t)].title;
            kit::put_text(bw, 0, title_col[static_cast<size_t>(t)],
                          kit::slot_attr(t == b ? highlight_slot : normal_slot), title.data(), title.size());
        }
        // The pull-down is rebuilt only when the title changes; moving within it just redraws.
        // `texts` therefore matches title `b` by the time a key is read.
        if (pull_bar != b) {
            if (pull >= 0) tw.close(pull);
            pull = -1;
            pull_bar = b;
            texts.clear();
            width = 0;
            for (const MenuItem& it : bar[static_cast<size_t>(b)].items) {
                texts.push_back(it.text);
                width = std::max(width, static_cast<int>(it.text.size()));
            }
            if (!texts.empty() && width > 0) {
                width = std::min(width, SCREEN_COLS - 2);
                const int total = static_cast<int>(texts.size());
                // Leaves room for the bar row and both borders, which also stops make_box from
                // moving the box up over the bar. With the bar on row 22 or lower nothing fits and
                // no box is opened, though the keys still work.
                const int shown = std::min(total, SCREEN_ROWS - bar_row - 3);
                if (shown > 0) {
                    pull = kit::make_box(tw, bar_row + 1, title_col[static_cast<size_t>(b)], total, shown, width,
                                         normal_slot, normal_slot, BORDER_SINGLE, 0, nullptr);
                }
            }
        }
        if (pull >= 0) {
            kit::follow(pull, item);
            kit::draw_items(pull, texts, 0, static_cast<int>(texts.size()), width, item, normal_slot, highlight_slot);
        }

        const int key = key_read();
        const int n = count(b);
        if (key == KEY_ESC_CODE) return 0;
        if (key == KEY_ENTER_CODE) {
            // The second title's third item (b 1, item 2) gives 203. On a title without items
            // Enter does nothing and the loop goes on.
            if (n > 0) return (b + 1) * 100 + item + 1;
        } else if (key == KEY_LEFT_CODE || key == KEY_SHIFT_TAB_CODE) {
            // Adding nbar - 1 steps back without a negative remainder: from 0 of 3 titles, (0 + 2)
            // % 3 is 2.
            b = (b + nbar - 1) % nbar;
            item = 0;
        } else if (key == KEY_RIGHT_CODE || key == KEY_TAB_CODE) {
            b = (b + 1) % nbar;
            // The item keys are handled only when there are items, since the wrapping below
            // divides by `n`.
            item = 0;
        } else if (n > 0) {
            if (key == KEY_UP_CODE)
                item = (item + n - 1) % n;
            else if (key == KEY_DOWN_CODE)
                item = (item + 1) % n;
            else if (key == KEY_HOME_CODE)
                item = 0;
            else if (key == KEY_END_CODE)
                item = n - 1;
            else if (kit::is_typed_char(key))
                item =
                    kit::jump([&](int i) -> const std::string& { return texts[static_cast<size_t>(i)]; }, n, item, key);
        }
    }
}

// ---------------------------------------------------------------- menu_pick

int menu_pick(int row, int col, int normal_slot, int highlight_slot, int title_slot, int border_slot, const char* title,
              const std::vector<MenuItem>& items, int start) {
    if (!kit::valid_slot(normal_slot) || !kit::valid_slot(highlight_slot) || !kit::valid_slot(title_slot) ||
        !kit::valid_slot(border_slot))
        return 0;
    std::vector<std::string> texts;
    int width = 0;
    for (const MenuItem& it : items) {
        if (it.text.empty()) break;
        texts.push_back(it.text);
        width = std::max(width, static_cast<int>(it.text.size()));
    }
    const int n = static_cast<int>(texts.size());
    // Besides having nothing to choose, `n` of 0 would break the clamp of `sel` and the remainders
    // in the loop.
    if (n == 0) return 0;
    width = kit::box_width(width, title);
    const int shown = std::clamp(n, 1, SCREEN_ROWS - 2);
    // `start` counts from 1 and `sel` from 0; a start of 0 or less selects the first item, one
    // past the end the last.
    int sel = std::clamp(start - 1, 0, n - 1);

    kit::TempWindows tw;
    int w = kit::make_box(tw, row, col, n, shown, width, normal_slot, border_slot, BORDER_SINGLE, title_slot, title);
    if (w < 0) return 0;

    while (true) {
        kit::follow(w, sel);
        kit::draw_items(w, texts, 0, n, width, sel, normal_slot, highlight_slot);
        const int key = key_read();
        if (key == KEY_ESC_CODE) return 0;
        if (key == KEY_ENTER_CODE) return sel + 1;
        if (key == KEY_UP_CODE)
            sel = (sel + n - 1) % n;
        else if (key == KEY_DOWN_CODE)
            sel = (sel + 1) % n;
        else if (key == KEY_HOME_CODE)
            sel = 0;
        else if (key == KEY_END_CODE)
            sel = n - 1;
        else if (kit::is_typed_char(key))
            sel = kit::jump([&](int i) -> const std::string& { return texts[static_cast<size_t>(i)]; }, n, sel, key);
    }
}

// ---------------------------------------------------------------- lists

PickList* list_create() {
    auto list = std::make_unique<PickList>();
    // The plain pointer is taken before the move, which leaves `list` empty.
    PickList* raw = list.get();
    kit::lists().push_back(std::move(list));
    return raw;
}

int list_append(PickList* list, const char* text) {
    if (kit::known_list(list) == nullptr || text == nullptr) return 0;
    list->items.emplace_back(text);
    return 1;
}

// A pointer not in the registry, null included, is ignored. Freeing also ends the life of texts
// that list_pick returned from this list.
void list_free(PickList* list) {
    auto& all = kit::lists();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->get() == list) {
            all.erase(it);
            return;
        }
    }
}

const char* list_pick(PickList* list, int row, int col, int rows_shown, int normal_slot, int highlight_slot,
                      int title_slot, const char* title, int border_slot) {
    if (kit::known_list(list) == nullptr || list->items.empty()) return nullptr;
    if (!kit::valid_slot(normal_slot) || !kit::valid_slot(highlight_slot) || !kit::valid_slot(title_slot) ||
        !kit::valid_slot(border_slot))
        return nullptr;
    const int n = static_cast<int>(list->items.size());
    int width = 0;
    std::vector<std::string> texts(list->items.begin(), list->items.end());
    for (const std::string& t : texts) width = std::max(width, static_cast<int>(t.size()));
    width = kit::box_width(width, title);
    // A rows_shown of 0 or less still shows one row, and a short list gets a box no taller than
    // its items.
    const int shown = std::clamp(std::min(rows_shown, n), 1, SCREEN_ROWS - 2);
    int sel = 0;
    int first = 0;

    kit::TempWindows tw;
    int w = kit::make_box(tw, row, col, n, shown, width, normal_slot, border_slot, BORDER_DOUBLE, title_slot, title);
    if (w < 0) return nullptr;

    while (true) {
        // `first` is kept here rather than left to follow, because paging moves it together with
        // `sel`. These two lines bring the view back to the selection after any other move.
        if (sel < first) first = sel;
        if (sel >= first + shown) first = sel - shown + 1;
        kit::window(w)->first_row = first;
        kit::draw_items(w, texts, 0, n, width, sel, normal_slot, highlight_slot);
        const int key = key_read();
        if (key == KEY_ESC_CODE) return nullptr;
        // Points into the list's own string, not into the local copy `texts`, which is gone once
        // the call returns.
        if (key == KEY_ENTER_CODE) return list->items[static_cast<size_t>(sel)].c_str();
        if (key == KEY_UP_CODE)
            sel = (sel + n - 1) % n;
        else if (key == KEY_DOWN_CODE)
            sel = (sel + 1) % n;
        else if (key == KEY_PGUP_CODE) {
            // Selection and view move by the same amount, so the highlight keeps its row in the
            // box until an end is reached. With 20 items, 5 shown, first 3 and sel 4, PgDn gives
            // sel 9 and first 8; `first` stops at 15.
            sel = std::max(sel - shown, 0);
            first = std::max(first - shown, 0);
        } else if (key == KEY_PGDN_CODE) {
            sel = std::min(sel + shown, n - 1);
            first = std::min(first + shown, std::max(n - shown, 0));
        } else if (key == KEY_HOME_CODE)
            sel = 0;
        else if (key == KEY_END_CODE)
            sel = n - 1;
        else if (kit::is_typed_char(key))
            sel = kit::jump([&](int i) -> const std::string& { return texts[static_cast<size_t>(i)]; }, n, sel, key);
    }
}
