/*
 * Holds the fixed tables of models, control heads and selcall and tone choices, with the lookups
 * over them: a name gives a row index or -1, and an index is range-checked before it reaches a
 * table.
 */
#include "config/record.h"

#include <cstring>

const ModelRow ModelTable[MODEL_COUNT] = {
    {"V410", 65.0, 89.0, 66.0, 88.0, 5.0, 6.25},
    {"V460", 134.0, 176.0, 136.0, 174.0, 5.0, 6.25},
    {"V480", 396.0, 525.0, 400.0, 520.0, 10.0, 12.5},
};

// Leading blanks belong to the name: control_head_index finds "  KEYPAD" but not "KEYPAD".
const ControlHeadRow ControlHeadTable[CONTROL_HEAD_COUNT] = {
    {"STANDARD", 0},
    {"ENHANCED", 4},
    {"  KEYPAD", 9},
};

const char ToneSetTable[TONE_SET_COUNT][8] = {
    "    EEA", " ZVEI-I", "ZVEI-II", "  PZVEI", "   CCIR", "  NATEL", "    EIA", "  DZVEI",
};
const int16_t TonePeriodTable[TONE_PERIOD_COUNT] = {20, 33, 40, 50, 60, 70, 100};
const char GroupFormatTable[GROUP_FORMAT_COUNT][9] = {"  SIGTEC", "INTERNAT"};
const int16_t CtcssToneTable[CTCSS_TONE_COUNT] = {
    670,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035,
    1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1622,
    1679, 1738, 1799, 1862, 1928, 2035, 2107, 2181, 2257, 2336, 2418, 2503, 0,
};

void two_digit_text(int n, char out[3]) {
    if (n >= 0 && n <= 99) {
        out[0] = static_cast<char>('0' + n / 10);
        out[1] = static_cast<char>('0' + n % 10);
        out[2] = '\0';
    } else {
        out[0] = '\0';
    }
}

int model_index(const char* name) {
    for (int i = 0; i < MODEL_COUNT; ++i) {
        // The length includes the table name's NUL, so only the full name matches: "V4100" is not
        // "V410". At most five bytes are compared, which stays inside the seven-byte modelName
        // even when it lacks its NUL.
        if (std::strncmp(name, ModelTable[i].name, std::strlen(ModelTable[i].name) + 1) == 0) return i;
    }
    return -1;
}

const ModelRow* model_row(int index) {
    if (index < 0 || index >= MODEL_COUNT) return nullptr;
    return &ModelTable[index];
}

int control_head_index(const char* name) {
    for (int i = 0; i < CONTROL_HEAD_COUNT; ++i) {
        if (std::strncmp(name, ControlHeadTable[i].name, std::strlen(ControlHeadTable[i].name) + 1) == 0) return i;
    }
    return -1;
}

int memory_key_count(const RadioRecord& r) {
    const int h = r.controlHead;
    // The index comes from the record, which may hold a damaged value, so it is checked before the
    // table is read.
    if (h < 0 || h >= CONTROL_HEAD_COUNT) return 0;
    return ControlHeadTable[h].memoryKeyCount;
}
