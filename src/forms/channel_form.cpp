// CHANNEL DATA: one row per channel with its receive and transmit frequency,
// receive and transmit CTCSS tone, transmit power and display code, tested
// against the selected model's channel steps and normal band.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "screen/kit.h"
#include "shell/message.h"
#include "forms/working.h"

namespace {

constexpr int COLUMNS = 6;  // fields per channel row
constexpr int VISIBLE_ROWS = 13;
constexpr char DISPLAY_CHARACTERS[] = "0123456789AbchE_";

enum ChannelColumn : int { RX_FREQ = 0, TX_FREQ, RX_TONE, TX_TONE, POWER, DISPLAY };

// What the prefill replays into a transmit field.
char prefillText[32];

// x + 0.5 truncated. 64 bits, so that any value the 9-character field can
// hold (up to 999999999 MHz, in Hz) is tested without overflow.
int64_t nearest_whole(double x) { return static_cast<int64_t>(x + 0.5); }

bool display_character(char c) {
    return c != '\0' && std::strchr(DISPLAY_CHARACTERS, c) != nullptr;
}

// The display code of channel i, at most its three characters.
bool same_code(const char* a, const char* b) {
    return std::strncmp(a, b, sizeof RadioData.displayCode[0]) == 0;
}

bool display_code_exists(int i, const char* code) {
    for (int j = 0; j < i && j < CHANNEL_SLOTS; ++j)
        if (same_code(RadioData.displayCode[j], code)) return true;
    return false;
}

int check_frequency(Form* form, double v) {
    if (v == 0.0) return 1;
    // A negative or non-numeric frequency is no channel of any radio.
    if (!std::isfinite(v) || v < 0.0 || v > 1.0e9) return refuse_field(form);
    const ModelRow* row = selected_model_row();
    if (row == nullptr) return 1;  // the menu opens this form only with a model

    const int64_t h = nearest_whole(v * 1000.0 * 1000.0);
    const int64_t s1 = nearest_whole(row->step1KHz * 1000.0);
    if (s1 <= 0 || h % s1 != 0) {
        const int64_t s2 = nearest_whole(row->step2KHz * 1000.0);
        if (s2 <= 0 || h % s2 != 0) {
            char message[80];
            std::snprintf(message, sizeof message, "Error, Frequency not divisible by %g or %g kHz.",
                          row->step1KHz, row->step2KHz);
            return refuse_field(form, message);
        }
    }
    if (v < row->normalMinMHz)
        warn_field("Warning, Frequency below normal band.");
    else if (v > row->normalMaxMHz)
        warn_field("Warning, Frequency above normal band.");
    return 1;
}

bool tone_known(double t) {
    if (!std::isfinite(t) || t < 0.0 || t > 10000.0) return false;
    const int64_t tenths = nearest_whole(t * 10.0);
    for (int16_t entry : CtcssToneTable)
        if (entry == tenths) return true;
    return false;
}

int channel_check(Form* form, int field) {
    if (replay.replayActive == 1) return 1;
    formState.formTouched = 1;
    const int i = field / COLUMNS;
    if (i < 0 || i >= CHANNEL_SLOTS) return 1;
    switch (field % COLUMNS) {
    case RX_FREQ:
        if (check_frequency(form, RadioData.rxFreqMHz[i]) == 0) return 0;
        break;
    case TX_FREQ:
        if (check_frequency(form, RadioData.txFreqMHz[i]) == 0) return 0;
        break;
    case RX_TONE:
        if (!tone_known(RadioData.ctcssRxHz[i])) return refuse_field(form);
        break;
    case TX_TONE:
        if (!tone_known(RadioData.ctcssTxHz[i])) return refuse_field(form);
        break;
    case POWER: {
        const char p = RadioData.txPower[i][0];
        if (p != 'H' && p != 'L' && p != 'M' && p != 'X') return refuse_field(form);
        break;
    }
    case DISPLAY: {
        const char* code = RadioData.displayCode[i];
        if (!display_character(code[0]) || !display_character(code[1]))
            return refuse_field(form);
        if (display_code_exists(i, code)) warn_field("Warning, This display code exists already.");
        break;
    }
    default:
        break;
    }
    form_set_key_source(form, normal_key_source);
    row_move(form, i, COLUMNS);
    return 1;
}

int channel_entry(Form* form, int field) {
    if (replay.replayActive == 1) return 1;
    field_entry_common(form, field);
    const int i = field / COLUMNS;
    if (i < 0 || i >= CHANNEL_SLOTS) return 1;
    const int k = field % COLUMNS;
    // A prefill comes back to this field with Left; the Up or Down that
    // brought the cursor here must not move it a row further on the way.
    const auto prefill = [&](const char* format, double value) {
        std::snprintf(prefillText, sizeof prefillText, format, value);
        formState.lastKey = 0;
        start_replay(form, prefillText);
    };
    if (k == TX_FREQ && RadioData.txFreqMHz[i] == 0.0 && RadioData.rxFreqMHz[i] != 0.0) {
        prefill("%.5f\r<", RadioData.rxFreqMHz[i]);
    } else if (k == TX_TONE && RadioData.ctcssTxHz[i] == 0.0 && RadioData.ctcssRxHz[i] != 0.0) {
        prefill("%.1f\r<", RadioData.ctcssRxHz[i]);
    }
    return 1;
}

int channel_help(Form* form, int field) {
    switch (field % COLUMNS) {
    case RX_FREQ:
    case TX_FREQ:
        if (const ModelRow* row = selected_model_row()) {
            char steps[40];
            std::snprintf(steps, sizeof steps, "%g or %g kHz.", row->step2KHz, row->step1KHz);
            show_help("%s radio:  min: %g MHz  max: %g MHz   in steps of %s", RadioData.modelName,
                      row->bandMinMHz, row->bandMaxMHz, steps);
        }
        break;
    case RX_TONE:
    case TX_TONE:
        ctcss_tone_list(form);
        break;
    case POWER:
        power_levels_help();
        break;
    case DISPLAY:
        show_help("Enter display characters: 0..9, A, b, c, h, E, or _ (space) ");
        break;
    default:
        break;
    }
    return 1;
}

}  // namespace

void channel_data_form() {
    int n = RadioData.channelCount;
    if (n > MAX_CHANNELS) n = MAX_CHANNELS;
    if (n < 1) return;  // nothing to edit (the specifications form keeps 1..100)

    const TableWindows t = table_form_windows(0, 0, 80, n, VISIBLE_ROWS, "< CHANNEL DATA >");
    win_puts_attr(t.heading, 2, 4, 20,
                  "          Rx freq      Tx freq     CTCSS     CTCSS    Tx    Disp");
    win_puts_attr(t.heading, 3, 4, 20,
                  "channel    [MHz]        [MHz]     Rx [Hz]   Tx [Hz]  Power  code");
    show_form_key_line();
    if (n > 9) please_wait();

    // The channel number labels live as long as the form.
    std::vector<std::array<char, 4>> labels(static_cast<size_t>(n));
    Form* form = form_create(COLUMNS * n, 0, channel_check, channel_help);
    for (int i = 0; i < n; ++i) {
        std::snprintf(labels[i].data(), labels[i].size(), "%d", i + 1);
        const int f = COLUMNS * i;
        form_add_field(form, f + RX_FREQ, FIELD_DOUBLE, i, 6, labels[i].data(), 13, 9, nullptr,
                       &RadioData.rxFreqMHz[i], 0);
        form_add_field(form, f + TX_FREQ, FIELD_DOUBLE, i, 26, "", 26, 9, nullptr,
                       &RadioData.txFreqMHz[i], 0);
        form_add_field(form, f + RX_TONE, FIELD_DOUBLE, i, 39, "", 39, 5, nullptr,
                       &RadioData.ctcssRxHz[i], 0);
        form_add_field(form, f + TX_TONE, FIELD_DOUBLE, i, 49, "", 49, 5, nullptr,
                       &RadioData.ctcssTxHz[i], 0);
        form_add_field(form, f + POWER, FIELD_TEXT, i, 58, "", 58, 1, "!", RadioData.txPower[i], 0);
        form_add_field(form, f + DISPLAY, FIELD_TEXT, i, 64, "", 64, 2, "XX",
                       RadioData.displayCode[i], 0);
    }
    run_form_common(form, t.list, channel_entry);
    please_wait_close(-1);  // in case the form ended before its first field
    table_form_close(t);
}
