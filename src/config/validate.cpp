// The whole-configuration test run before a radio is programmed. The rules
// tie sections together (channels, groups, memory keys, selcall); the first
// broken one is reported and nothing is changed.
//
// The configuration may come from a damaged file, so every count is checked
// before it bounds a loop and every text is read only within its field.
#include "config/validate.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "config/field_rules.h"
#include "platform/notify.h"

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
    for (size_t i = 0; i < sizeof text && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    return v;
}

// Does the code begin with the whole fleet prefix (both bounded by their fields)?
bool has_prefix(const char (&code)[7], const char (&prefix)[6]) {
    size_t n = strnlen(prefix, sizeof prefix);
    for (size_t i = 0; i < n; ++i)
        if (code[i] != prefix[i]) return false;
    return true;
}

ValidationResult broken(ValidationRule rule, int index, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
ValidationResult broken(ValidationRule rule, int index, const char* fmt, ...) {
    ValidationResult res;
    res.rule = rule;
    res.index = index;
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    res.message = text;
    return res;
}

}  // namespace

ValidationResult check_record(const RadioRecord& r) {
    const int channels = r.channelCount;
    const int groups = r.groupCount;

    // Counts outside what the forms allow arrive only from a damaged file;
    // they would make the loops below read past the tables.
    if (channels < 1 || channels > MAX_CHANNELS)
        return broken(ValidationRule::ChannelCount, channels, "Error, Invalid number of channels %d.", channels);
    if (groups < 0 || groups > MAX_GROUPS)
        return broken(ValidationRule::GroupCount, groups, "Error, Invalid number of groups %d.", groups);

    // Channels: Rx then Tx of each, against the model's two steps.
    const ModelRow* model = model_row(model_index(r.modelName));
    for (int c = 1; c <= channels; ++c) {
        const double freqs[2] = {r.rxFreqMHz[c - 1], r.txFreqMHz[c - 1]};
        for (int k = 0; k < 2; ++k) {
            if (freqs[k] == 0.0) continue;
            if (!frequency_programmable(freqs[k])) {
                if (k == 0)
                    return broken(ValidationRule::RxUnprogrammable, c,
                                  "Error, Rx frequency of channel %d cannot be programmed into the radio.", c);
                return broken(ValidationRule::TxUnprogrammable, c,
                              "Error, Tx frequency of channel %d cannot be programmed into the radio.", c);
            }
            if (!model) return broken(ValidationRule::NoModel, c, "Error, Radio model has not been selected.");
            int32_t s1 = 0, s2 = 0;
            whole_hertz(model->step1KHz, 1000.0, s1);
            whole_hertz(model->step2KHz, 1000.0, s2);
            if (on_raster(freqs[k], s1, s2)) continue;
            if (k == 0)
                return broken(ValidationRule::RxStep, c,
                              "Error, Rx frequency of channel %d not divisible by %g or %g kHz.", c, model->step1KHz,
                              model->step2KHz);
            return broken(ValidationRule::TxStep, c, "Error, Tx frequency of channel %d not divisible by %g or %g kHz.",
                          c, model->step1KHz, model->step2KHz);
        }
    }

    if (groups > 0) {
        // Every group's members first, then every group's default Tx channel.
        for (int g = 1; g <= groups; ++g)
            for (int s = 0; s < GROUP_SLOTS; ++s)
                if (r.groupMembers[g - 1][s] > channels)
                    return broken(ValidationRule::GroupMember, g, "Error, Group %d has an invalid member.", g);
        for (int g = 1; g <= groups; ++g) {
            bool found = false;
            for (int s = 0; s < GROUP_SLOTS; ++s)
                if (r.groupDefaultTx[g - 1] == r.groupMembers[g - 1][s]) found = true;
            if (!found)
                return broken(ValidationRule::GroupDefaultTx, g, "Error, Invalid default Tx channel in Group %d.", g);
        }
    }

    // Memory keys of the fitted control head only.
    const int keys = memory_key_count(r);
    for (int k = 1; k <= keys && k <= MEMORY_KEY_SLOTS; ++k) {
        const MemoryKey& key = r.memoryKeys[k - 1];
        switch (key.type[0]) {
        case 'C':
            if (number_value(key.number) > channels)
                return broken(ValidationRule::KeyChannel, k, "Error, Invalid channel number specified in memory key %d",
                              k);
            break;
        case 'G':
            if (number_value(key.number) > groups)
                return broken(ValidationRule::KeyGroup, k, "Error, Invalid group number specified in memory key %d", k);
            break;
        case 'S':
            if (r.selcallActive == 0)
                return broken(ValidationRule::KeySelcallInactive, k,
                              "Error, Selcall not active but memory %d stores selcall code", k);
            if (!has_prefix(key.number, r.fleetPrefix))
                return broken(ValidationRule::KeySelcallPrefix, k,
                              "Error, memory %d stores selcall code with invalid prefix code", k);
            break;
        default: break;
        }
    }
    return {};
}

bool validate_all_data(const RadioRecord& r, Notifier& notifier) {
    notifier.status("Validating all data...");
    const ValidationResult res = check_record(r);
    if (res.ok()) return true;
    notifier.error(res.message);
    return false;
}
