// The working radio configuration, its fixed tables and its defaults.
//
// RadioRecord holds the six blocks of a configuration as plain C++ members.
// Every member starts at zero, whatever way a record is made: no record, and
// no image or digest made of one, holds what that memory held before.
// Their byte image (the data file, the read-back comparison) is described
// once, field by field, in layout.h; nothing depends on how the compiler lays
// the members out in memory.
#pragma once

#include <cstddef>
#include <string>
#include <cstdint>

constexpr int MAX_CHANNELS = 100;   // channels ever used
constexpr int CHANNEL_SLOTS = 150;  // channel array size in the record
constexpr int MAX_GROUPS = 16;
constexpr int GROUP_SLOTS = 16;  // member slots of a group
constexpr int MEMORY_KEY_SLOTS = 9;

struct MemoryKey {
    char type[2]{};    // "C" channel, "G" group, "S" selcall code
    char number[7]{};  // channel / group number or selcall code as text
    int16_t writeProtected{};
};

struct RadioRecord {
    // ---- block 1: radio specifications and channel table (8137 bytes)
    char modelName[7]{};
    double synthStepKHz{};
    int16_t txTimerSec{};
    int16_t specFlag{};
    int16_t channelCount{};
    char radioVersion[16]{};
    double rxFreqMHz[CHANNEL_SLOTS]{};
    double txFreqMHz[CHANNEL_SLOTS]{};
    double ctcssRxHz[CHANNEL_SLOTS]{};
    double ctcssTxHz[CHANNEL_SLOTS]{};
    char txPower[CHANNEL_SLOTS][2]{};
    char displayCode[CHANNEL_SLOTS][4]{};
    uint8_t reservedChannelArea[2400]{};

    // ---- block 2: scan and voting groups (772 bytes)
    int16_t groupCount{};
    int16_t channelAccess{};
    char groupType[MAX_GROUPS][2]{};
    int16_t groupMembers[MAX_GROUPS][GROUP_SLOTS]{};
    int16_t groupVote[MAX_GROUPS]{};
    char groupDisplay[MAX_GROUPS][4]{};
    int16_t groupDefaultTx[MAX_GROUPS]{};
    int16_t groupLidMs[MAX_GROUPS]{};
    int16_t groupHldSec[MAX_GROUPS]{};
    int16_t groupPolSec[MAX_GROUPS]{};

    // ---- block 3: reserved (302 bytes); only file load and save touch it
    uint8_t reservedBlock[302]{};

    // ---- block 4: memory keys (99 bytes)
    MemoryKey memoryKeys[MEMORY_KEY_SLOTS]{};

    // ---- block 5: control head, selcall setup, identity, parameters (173 bytes)
    char controlHeadName[14]{};
    int16_t controlHead{};
    int16_t aniEnabled{};
    int16_t aniSuppressSec{};
    char aniPosition[6]{};
    int16_t alertDurationSec{};
    int16_t reservedWord{};
    int16_t extAlertDelaySec{};
    int16_t extAlertDurationSec{};
    int16_t autoQuiet{};
    int16_t quietDelaySec{};
    int16_t maxStatusDigit{};
    char toneSetName[8]{};
    int16_t toneSet{};
    int16_t tonePeriodMs{};
    int16_t tonePeriod{};
    char leadInTone[2]{};
    int16_t leadInDelayMs{};
    char groupFormatName[9]{};
    int16_t groupFormat{};
    int16_t deferHoldSec{};
    int16_t groupDisplayHoldSec{};
    char remoteReset[10]{};
    char rxdecodeCode[6]{};
    char aniCode[8]{};
    char txcallCode[8]{};
    char reservedCode[6]{};
    char emergencyCode[8]{};
    char auxcallCode[8]{};
    char autoAckCode[8]{};
    char fleetPrefix[6]{};
    int16_t groupPrioChannel[MAX_GROUPS]{};

    // ---- block 6: radio options and selcall switches, yes/no (160 bytes)
    int16_t memKeyEnabled{};
    int16_t selcallActive{};
    int16_t txInhibitInvalidCtcss{};
    int16_t monKeyEnabled{};
    int16_t bcdChannelSelect{};
    int16_t statEnabled{};
    int16_t statusPolarityPositive{};
    int16_t userScanGroup1{};
    int16_t toneBlanking{};
    int16_t deferCall{};
    int16_t groupCalls{};
    int16_t lastNumberRedial{};
    int16_t extAlertBeeps{};
    int16_t emergencyNotPriority{};
    int16_t autoAckEnabled{};
    int16_t auxcallEnabled{};
    int16_t controlHeadFitted{};
    int16_t sendKeyEnabled{};
    int16_t hookswitchCtcssMonitor{};
    int16_t monitorCtcssAndSelcall{};
    int16_t auxKeyEmergency{};
    int16_t selcallMute{};
    int16_t reservedFlags[2]{};
    int16_t txInhibitOnBusy{};
    uint8_t reservedOptions[110]{};
};

// ---------------------------------------------------------------- tables
struct ModelRow {
    const char* name;
    double bandMinMHz;
    double bandMaxMHz;
    double normalMinMHz;
    double normalMaxMHz;
    double step1KHz;
    double step2KHz;
};
constexpr int MODEL_COUNT = 3;
extern const ModelRow ModelTable[MODEL_COUNT];

struct ControlHeadRow {
    const char* name;
    int16_t memoryKeyCount;
};
constexpr int CONTROL_HEAD_COUNT = 3;
extern const ControlHeadRow ControlHeadTable[CONTROL_HEAD_COUNT];

// Selcall tables shared by the defaults and the pick lists.
constexpr int TONE_SET_COUNT = 8;
extern const char ToneSetTable[TONE_SET_COUNT][8];
constexpr int TONE_PERIOD_COUNT = 7;
extern const int16_t TonePeriodTable[TONE_PERIOD_COUNT];
constexpr int GROUP_FORMAT_COUNT = 2;
extern const char GroupFormatTable[GROUP_FORMAT_COUNT][9];
constexpr int CTCSS_TONE_COUNT = 39;
extern const int16_t CtcssToneTable[CTCSS_TONE_COUNT];  // tenths of a hertz, 0 = none

// ---------------------------------------------------------------- on a record
// They work on the record given and touch no state of the program (the
// interactive program's working state and its routines: forms/working.h).
void default_record(RadioRecord& r);         // the default configuration into r (its catalogue rows' defaults)
int model_index(const char* name);           // row of ModelTable, -1 when none
const ModelRow* model_row(int index);        // nullptr when index is out of range
int control_head_index(const char* name);    // row of ControlHeadTable, -1 when none
int memory_key_count(const RadioRecord& r);  // of r's control head (0 if out of range)
// The software level of the radio the record was read from or programmed
// into ('1'..'3'; anything else: not known), the first character of its version.
inline char software_level(const RadioRecord& r) { return r.radioVersion[0]; }

// Length of a text held in a fixed field of the record, never reading past
// the field (a damaged file or radio may leave a text without its NUL).
template <size_t N>
size_t text_length(const char (&text)[N]) {
    size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return n;
}

// The text held in a fixed field, up to its NUL or the field's end.
template <size_t N>
std::string fixed_text(const char (&text)[N]) {
    return std::string(text, text_length(text));
}

// The two-digit text of n (0..99 "00".."99", 100 and up empty) into out[3].
void two_digit_text(int n, char out[3]);
