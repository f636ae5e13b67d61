// Help texts and pick lists behind F1, and the key replay that types a
// chosen value into its field.
#include "forms/picklists.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/record.h"
#include "forms/frame.h"
#include "ui_services/message.h"
#include "forms/working.h"

namespace {

// What a replay types must outlive the list that chose it.
char ctcssReplayText[8];
char periodReplayText[8];
// The name a short list replays: a copy, since the field being retyped may
// be the very variable the name was stored in.
char nameReplayText[16];

void replay_name(Form* form, const char* name) {
    std::snprintf(nameReplayText, sizeof nameReplayText, "%s", name);
    start_replay(form, nameReplayText);
}

void end_replay(Form* form) {
    replay.replayText = nullptr;
    replay.replayActive = 0;
    replay.replayStart = 1;
    form_set_key_source(form, normal_key_source);
}

// Copy a NUL-terminated text into a fixed array, always terminated.
void set_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

std::vector<MenuItem> short_list_items(const std::vector<std::string>& names) {
    std::vector<MenuItem> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(MenuItem{" " + name + " ", ""});
    return items;
}

// The pattern of the four short lists: prompt, pick, key line again.
// Returns the item chosen (from 1) or 0 on Esc.
int run_short_list(int row, int col, const char* title, const char* prompt, const std::vector<std::string>& names) {
    show_message(0, "%s", prompt);
    const int choice = menu_pick(row, col, 22, 21, 19, 18, title, short_list_items(names), 1);
    show_form_key_line();
    if (choice < 1 || choice > static_cast<int>(names.size())) return 0;
    return choice;
}

// A short list of names: the one picked goes into the name field (size
// bytes) and its row (from 0) into index, and is replayed into the form's
// field. Returns 0 on Esc.
int pick_name(Form* form, int row, int col, const char* title, const char* prompt,
              const std::vector<std::string>& names, char* name, size_t size, int16_t& index) {
    const int n = run_short_list(row, col, title, prompt, names);
    if (n == 0) return 0;
    set_text(name, size, names[static_cast<size_t>(n - 1)].c_str());
    index = static_cast<int16_t>(n - 1);
    replay_name(form, name);
    return 1;
}

constexpr const char* PERIOD_PROMPT = "Select the tone period with \x12 cursor, then [ENTER] ";

}  // namespace

void show_help(const char* fmt, ...) {
    const int remembered = win_current(-1);
    const int w = help_window();
    win_clear(w);

    char text[160] = {};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);

    const int n = static_cast<int>(std::strlen(text));
    // A text with a line break of its own is written row by row, however
    // short; a one-row text is centred, a text of the full 78 columns
    // starting in the first one.
    const bool breaks = std::strpbrk(text, "\r\n") != nullptr;
    if (n <= 78 && !breaks) {
        const int col = 38 - n / 2;
        win_puts_at(w, 0, col < 0 ? 0 : col, text);
    } else {
        // Long texts carry their own line breaks; a CR starts the next row
        // as an LF does.
        for (char& c : text)
            if (c == '\r') c = '\n';
        win_wrap(w, 1);
        win_puts(w, text);
        win_wrap(w, 0);
    }
    win_show(w, 1, 0);
    if (remembered >= 0) win_show(remembered, 1, 1);
}

void start_replay(Form* form, const char* text) {
    replay.replayText = text;
    replay.replayStart = 1;
    replay.replayActive = 0;
    form_set_key_source(form, key_replay);
}

int key_replay(Form* form) {
    if (replay.replayStart == 1) {
        replay.replayStart = 0;
        replay.replayActive = 1;
        return KEY_F3;
    }
    const char* p = replay.replayText;
    const char c = p != nullptr ? *p : '\0';
    switch (c) {
    case '<': end_replay(form); return KEY_LEFT_CODE;
    case '*': end_replay(form); return KEY_INS_CODE;
    case '\0': end_replay(form); return KEY_RIGHT_CODE;
    default: replay.replayText = p + 1; return static_cast<unsigned char>(c);
    }
}

constexpr int CTCSS_LIST_COL = 62;

int ctcss_tone_list(Form* form) {
    PickList* list = list_create();
    for (int i = 0; i < CTCSS_TONE_COUNT; ++i) {
        const int v = CtcssToneTable[i];
        char item[16];
        if (v >= 1000)
            std::snprintf(item, sizeof item, "  %d.%d  ", v / 10, v % 10);
        else
            std::snprintf(item, sizeof item, "   %02d.%d  ", v / 10, v % 10);
        list_append(list, item);
    }
    show_message(0, " \x1a \x1b cursor,  \x12 page,   [ENTER] to select,    [ESC] to exit");
    // The box, wide enough for its title, stands right of the channel
    // form's "Power" heading (columns 57 to 61), which it would cut.
    const char* chosen = list_pick(list, 3, CTCSS_LIST_COL, 17, 22, 21, 19, "< CTCSS TONE >", 18);
    bool picked = false;
    if (chosen != nullptr) {
        size_t n = 0;
        for (const char* c = chosen; *c != '\0' && n + 1 < sizeof ctcssReplayText; ++c)
            if (*c != ' ') ctcssReplayText[n++] = *c;
        ctcssReplayText[n] = '\0';
        picked = true;
    }
    list_free(list);
    show_form_key_line();
    if (!picked) return 0;
    start_replay(form, ctcssReplayText);
    return 1;
}

void power_levels_help() {
    show_help("                           Power levels:  H, M, L, X \r High power: H;   Medium "
              "power: M;   Low power: L;   disable transmitter: X ");
}

int control_head_list(Form* form) {
    std::vector<std::string> names;
    for (const auto& row : ControlHeadTable) names.emplace_back(row.name);
    return pick_name(form, 4, 59, "< CONTROL HEAD >", "Select the control head type with \x12 cursor, then [ENTER] ",
                     names, RadioData.controlHeadName, sizeof RadioData.controlHeadName, RadioData.controlHead);
}

int tone_set_list(Form* form) {
    std::vector<std::string> names;
    for (const auto& name : ToneSetTable) names.emplace_back(name);
    return pick_name(form, 3, 27, "< TONE SET >", "Select the tone set with \x12 cursor, then [ENTER] ", names,
                     RadioData.toneSetName, sizeof RadioData.toneSetName, RadioData.toneSet);
}

int tone_period_list(Form* form) {
    std::vector<std::string> names;
    for (int16_t ms : TonePeriodTable) names.push_back(std::to_string(ms));
    const int n = run_short_list(3, 57, "< PERIOD >", PERIOD_PROMPT, names);
    if (n == 0) return 0;
    RadioData.tonePeriodMs = TonePeriodTable[n - 1];
    RadioData.tonePeriod = static_cast<int16_t>(n - 1);
    std::snprintf(periodReplayText, sizeof periodReplayText, "%d", RadioData.tonePeriodMs);
    start_replay(form, periodReplayText);
    return 1;
}

int group_format_list(Form* form) {
    std::vector<std::string> names;
    for (const auto& name : GroupFormatTable) names.emplace_back(name);
    return pick_name(form, 5, 27, "< GRP FMT >", PERIOD_PROMPT, names, RadioData.groupFormatName,
                     sizeof RadioData.groupFormatName, RadioData.groupFormat);
}

void start_fleet_prefix_replay(Form* form) {
    const RadioRecord& r = RadioData;
    std::snprintf(cfg.scratchText, sizeof cfg.scratchText, "%.*s*", static_cast<int>(text_length(r.fleetPrefix)),
                  r.fleetPrefix);
    start_replay(form, cfg.scratchText);
}
