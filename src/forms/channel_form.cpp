// CHANNEL DATA: one row per channel with its receive and transmit frequency,
// receive and transmit CTCSS tone, transmit power and display code, tested
// against the selected model's channel steps and normal band.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/catalogue.h"
#include "config/field_rules.h"
#include "config/record.h"
#include "forms/forms.h"
#include "forms/frame.h"
#include "forms/picklists.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "forms/working.h"

namespace {

constexpr int COLUMNS = 6;  // fields per channel row
constexpr int VISIBLE_ROWS = 13;

enum ChannelColumn : int { RX_FREQ = 0, TX_FREQ, RX_TONE, TX_TONE, POWER, DISPLAY };

// What the prefill replays into a transmit field.
char prefillText[32];

// Apply a field rule's verdict: refuse (with its message, if any) or warn.
int apply(Form* form, const RuleVerdict& v) {
    if (v.refused()) return refuse_field(form, v.message.empty() ? nullptr : v.message.c_str());
    if (v.outcome == RuleOutcome::Warn) warn_field(v.message.c_str());
    return 1;
}

// A value the field takes is kept as the radio will hold it: the tone test
// takes 67.04 as 67.0 (its tenths), and the radio's command carries one
// decimal, so 67.0 is what is stored and shown.
void hold_as_radio(double& value, const char* name) {
    if (const CatalogueField* f = find_field(Section::Channel, name)) value = wire_held_value(f->wire, value);
}

int channel_check(Form* form, int field) {
    if (replay.replayActive == 1) return 1;
    formState.formTouched = 1;
    const int i = field / COLUMNS;
    if (i < 0 || i >= CHANNEL_SLOTS) return 1;
    switch (field % COLUMNS) {
    case RX_FREQ:
        if (apply(form, channel_frequency_rule(RadioData.rxFreqMHz[i], selected_model_row())) == 0) return 0;
        hold_as_radio(RadioData.rxFreqMHz[i], "rx_mhz");
        break;
    case TX_FREQ:
        if (apply(form, channel_frequency_rule(RadioData.txFreqMHz[i], selected_model_row())) == 0) return 0;
        hold_as_radio(RadioData.txFreqMHz[i], "tx_mhz");
        break;
    case RX_TONE:
        if (apply(form, ctcss_tone_rule(RadioData.ctcssRxHz[i])) == 0) return 0;
        hold_as_radio(RadioData.ctcssRxHz[i], "ctcss_rx_hz");
        break;
    case TX_TONE:
        if (apply(form, ctcss_tone_rule(RadioData.ctcssTxHz[i])) == 0) return 0;
        hold_as_radio(RadioData.ctcssTxHz[i], "ctcss_tx_hz");
        break;
    case POWER:
        if (apply(form, tx_power_rule(RadioData.txPower[i][0])) == 0) return 0;
        break;
    case DISPLAY:
        if (apply(form, display_code_rule(RadioData.displayCode[i], sizeof RadioData.displayCode[i])) == 0) return 0;
        apply(form, display_code_duplicate_rule(RadioData, i));
        break;
    default: break;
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
            show_help("%s radio:  min: %g MHz  max: %g MHz   in steps of %s", RadioData.modelName, row->bandMinMHz,
                      row->bandMaxMHz, steps);
        }
        break;
    case RX_TONE:
    case TX_TONE: ctcss_tone_list(form); break;
    case POWER: power_levels_help(); break;
    case DISPLAY: show_help("Enter display characters: 0..9, A, b, c, h, E, or _ (space) "); break;
    default: break;
    }
    return 1;
}

}  // namespace

void channel_data_form() {
    int n = RadioData.channelCount;
    if (n > MAX_CHANNELS) n = MAX_CHANNELS;
    if (n < 1) return;  // nothing to edit (the specifications form keeps 1..100)

    const TableWindows t = table_form_windows(0, 0, 80, n, VISIBLE_ROWS, "< CHANNEL DATA >");
    win_puts_attr(t.heading, 2, 4, 20, "          Rx freq      Tx freq     CTCSS     CTCSS    Tx    Disp");
    win_puts_attr(t.heading, 3, 4, 20, "channel    [MHz]        [MHz]     Rx [Hz]   Tx [Hz]  Power  code");
    show_form_key_line();
    if (n > 9) please_wait();

    // The channel number labels live as long as the form.
    std::vector<std::array<char, 4>> labels(static_cast<size_t>(n));
    Form* form = form_create(COLUMNS * n, 0, channel_check, channel_help);
    for (int i = 0; i < n; ++i) {
        std::snprintf(labels[i].data(), labels[i].size(), "%d", i + 1);
        const int f = COLUMNS * i;
        form_add_field(form, f + RX_FREQ, FIELD_DOUBLE, i, 6, labels[i].data(), 13, 9, nullptr, &RadioData.rxFreqMHz[i],
                       0);
        form_add_field(form, f + TX_FREQ, FIELD_DOUBLE, i, 26, "", 26, 9, nullptr, &RadioData.txFreqMHz[i], 0);
        form_add_field(form, f + RX_TONE, FIELD_DOUBLE, i, 39, "", 39, 5, nullptr, &RadioData.ctcssRxHz[i], 0);
        form_add_field(form, f + TX_TONE, FIELD_DOUBLE, i, 49, "", 49, 5, nullptr, &RadioData.ctcssTxHz[i], 0);
        form_add_field(form, f + POWER, FIELD_TEXT, i, 58, "", 58, 1, "!", RadioData.txPower[i], 0);
        form_add_field(form, f + DISPLAY, FIELD_TEXT, i, 64, "", 64, 2, "XX", RadioData.displayCode[i], 0);
    }
    run_form_common(form, t.list, channel_entry);
    please_wait_close(-1);  // in case the form ended before its first field
    table_form_close(t);
}
