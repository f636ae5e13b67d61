// The whole-configuration test run before a radio is programmed. The rules
// tie sections together (channels, groups, memory keys, selcall); the first
// broken one is reported and nothing is changed.
//
// The configuration may come from a damaged file, so every count is checked
// before it bounds a loop and every text is read only within its field.
#include "config/validate.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "config/field_rules.h"
#include "config/record.h"
#include "screen/kit.h"
#include "shell/message.h"

namespace {

// Whole hertz of a value in MHz (x 1e6) or kHz (x 1e3): add 0.5 and cut the
// fraction. A value that does not fit a signed 32-bit number (only a damaged
// record holds one) gives false.
bool whole_hertz(double value, double scale, int32_t& out) {
    double v = value * scale + 0.5;
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return false;
    out = static_cast<int32_t>(v);  // truncation towards zero
    return true;
}

// Is the frequency a whole multiple of either step (both in whole hertz)?
bool on_raster(double freqMHz, int32_t s1, int32_t s2) {
    int32_t f;
    if (!whole_hertz(freqMHz, 1000.0 * 1000.0, f)) return false;
    bool ok1 = s1 != 0 && f % s1 == 0;
    bool ok2 = s2 != 0 && f % s2 == 0;
    return ok1 || ok2;
}

// The number text of a memory key read as a decimal number up to its first
// non-digit, never past the end of the field; an empty text reads as 0.
long number_value(const char (&text)[7]) {
    long v = 0;
    for (size_t i = 0; i < sizeof text && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// Does the code begin with the whole fleet prefix (both bounded by their fields)?
bool has_prefix(const char (&code)[7], const char (&prefix)[6]) {
    size_t n = strnlen(prefix, sizeof prefix);
    for (size_t i = 0; i < n; ++i)
        if (code[i] != prefix[i]) return false;
    return true;
}

int fail(const char* fmt, int value) {
    scr_beep();
    show_message(1, fmt, value);
    return 0;
}

}  // namespace

int validate_all_data() {
    show_message(0, "Validating all data...");

    const RadioRecord& r = RadioData;
    const int channels = r.channelCount;
    const int groups = r.groupCount;

    // Counts outside what the forms allow arrive only from a damaged file;
    // they would make the loops below read past the tables.
    if (channels < 1 || channels > MAX_CHANNELS)
        return fail("Error, Invalid number of channels %d.", channels);
    if (groups < 0 || groups > MAX_GROUPS) return fail("Error, Invalid number of groups %d.", groups);

    // Channels: Rx then Tx of each, against the selected model's two steps.
    const ModelRow* model = selected_model_row();
    for (int c = 1; c <= channels; ++c) {
        const double freqs[2] = {r.rxFreqMHz[c - 1], r.txFreqMHz[c - 1]};
        const char* messages[2] = {
            "Error, Rx frequency of channel %d not divisible by %g or %g kHz.",
            "Error, Tx frequency of channel %d not divisible by %g or %g kHz.",
        };
        const char* unprogrammable[2] = {
            "Error, Rx frequency of channel %d cannot be programmed into the radio.",
            "Error, Tx frequency of channel %d cannot be programmed into the radio.",
        };
        for (int k = 0; k < 2; ++k) {
            if (freqs[k] == 0.0) continue;
            if (!frequency_programmable(freqs[k])) return fail(unprogrammable[k], c);
            if (!model) {
                scr_beep();
                show_message(1, "Error, Radio model has not been selected.");
                return 0;
            }
            int32_t s1 = 0, s2 = 0;
            whole_hertz(model->step1KHz, 1000.0, s1);
            whole_hertz(model->step2KHz, 1000.0, s2);
            if (!on_raster(freqs[k], s1, s2)) {
                scr_beep();
                show_message(1, messages[k], c, model->step1KHz, model->step2KHz);
                return 0;
            }
        }
    }

    if (groups > 0) {
        // Every group's members first, then every group's default Tx channel.
        for (int g = 1; g <= groups; ++g)
            for (int s = 0; s < GROUP_SLOTS; ++s)
                if (r.groupMembers[g - 1][s] > channels)
                    return fail("Error, Group %d has an invalid member.", g);
        for (int g = 1; g <= groups; ++g) {
            bool found = false;
            for (int s = 0; s < GROUP_SLOTS; ++s)
                if (r.groupDefaultTx[g - 1] == r.groupMembers[g - 1][s]) found = true;
            if (!found) return fail("Error, Invalid default Tx channel in Group %d.", g);
        }
    }

    // Memory keys of the fitted control head only.
    const int keys = memory_key_count();
    for (int k = 1; k <= keys && k <= MEMORY_KEY_SLOTS; ++k) {
        const MemoryKey& key = r.memoryKeys[k - 1];
        switch (key.type[0]) {
        case 'C':
            if (number_value(key.number) > channels)
                return fail("Error, Invalid channel number specified in memory key %d", k);
            break;
        case 'G':
            if (number_value(key.number) > groups)
                return fail("Error, Invalid group number specified in memory key %d", k);
            break;
        case 'S':
            if (r.selcallActive == 0)
                return fail("Error, Selcall not active but memory %d stores selcall code", k);
            if (!has_prefix(key.number, r.fleetPrefix))
                return fail("Error, memory %d stores selcall code with invalid prefix code", k);
            break;
        default:
            break;
        }
    }
    return 1;
}
