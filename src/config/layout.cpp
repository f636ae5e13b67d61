/*
 * Translates a RadioRecord to and from its 9643-byte file image, driven by tables rather than by
 * code for each field. Each table entry pairs a place in a block with a member's offset in the
 * record, and the compile-time checks prove that the entries cover their block exactly. The
 * encode, decode and copy functions walk the same tables, so a field is described once and its two
 * directions cannot drift apart. Numbers are converted to low-byte-first form one at a time, which
 * keeps the file independent of the host's byte order and of the padding in the record. Field
 * offsets count from the start of their block, and the block table adds where each block starts in
 * the image.
 */
#include "config/layout.h"

#include <cstring>

namespace {

// Gives the memory side as a byte offset, so one table serves every record; the loops below add it
// to the record's address.
#define M(field) offsetof(RadioRecord, field)
using K = FieldKind;

// Both strides equal the element size here, so arrays lie packed in the file and in memory alike.
constexpr LayoutField I16(const char* n, size_t off, size_t member, size_t count = 1) {
    return {n, off, K::Int16, 2, count, member, 2, 2};
}
constexpr LayoutField DBL(const char* n, size_t off, size_t member, size_t count = 1) {
    return {n, off, K::Double, 8, count, member, 8, 8};
}
// Here bytes is the width of one element and count the number of elements. displayCode has width
// 4, so its element 3 starts at 5137 + 3 * 4 = 5149.
constexpr LayoutField RAW(const char* n, size_t off, size_t member, size_t bytes, size_t count = 1) {
    return {n, off, K::Bytes, bytes, count, member, bytes, bytes};
}

// The 7-byte name puts the numbers after it at odd offsets (synthStepKHz at 7, rxFreqMHz at 37),
// so file bytes must not be read through a double or int16_t pointer.
constexpr LayoutField block1[] = {
    RAW("modelName", 0, M(modelName), 7),
    DBL("synthStepKHz", 7, M(synthStepKHz)),
    I16("txTimerSec", 15, M(txTimerSec)),
    I16("specFlag", 17, M(specFlag)),
    I16("channelCount", 19, M(channelCount)),
    RAW("radioVersion", 21, M(radioVersion), 16),
    DBL("rxFreqMHz", 37, M(rxFreqMHz), CHANNEL_SLOTS),
    DBL("txFreqMHz", 1237, M(txFreqMHz), CHANNEL_SLOTS),
    DBL("ctcssRxHz", 2437, M(ctcssRxHz), CHANNEL_SLOTS),
    DBL("ctcssTxHz", 3637, M(ctcssTxHz), CHANNEL_SLOTS),
    RAW("txPower", 4837, M(txPower), 2, CHANNEL_SLOTS),
    RAW("displayCode", 5137, M(displayCode), 4, CHANNEL_SLOTS),
    RAW("reservedChannelArea", 5737, M(reservedChannelArea), 2400),
};

// groupMembers is handled as one flat run of 256 two-byte values: 36 + 512 = 548, where groupVote
// starts.
constexpr LayoutField block2[] = {
    I16("groupCount", 0, M(groupCount)),
    I16("channelAccess", 2, M(channelAccess)),
    RAW("groupType", 4, M(groupType), 2, MAX_GROUPS),
    I16("groupMembers", 36, M(groupMembers), MAX_GROUPS* GROUP_SLOTS),
    I16("groupVote", 548, M(groupVote), MAX_GROUPS),
    RAW("groupDisplay", 580, M(groupDisplay), 4, MAX_GROUPS),
    I16("groupDefaultTx", 644, M(groupDefaultTx), MAX_GROUPS),
    I16("groupLidMs", 676, M(groupLidMs), MAX_GROUPS),
    I16("groupHldSec", 708, M(groupHldSec), MAX_GROUPS),
    I16("groupPolSec", 740, M(groupPolSec), MAX_GROUPS),
};

// Carried as plain bytes, so whatever the file held here is written back unchanged.
constexpr LayoutField block3[] = {
    RAW("reservedBlock", 0, M(reservedBlock), 302),
};

// Nine 11-byte records; each record field is a strided field.
constexpr LayoutField block4[] = {
    {"memoryKeys.type", 0, K::Bytes, 2, MEMORY_KEY_SLOTS, M(memoryKeys[0].type), sizeof(MemoryKey), 11},
    {"memoryKeys.number", 2, K::Bytes, 7, MEMORY_KEY_SLOTS, M(memoryKeys[0].number), sizeof(MemoryKey), 11},
    {"memoryKeys.writeProtected", 9, K::Int16, 2, MEMORY_KEY_SLOTS, M(memoryKeys[0].writeProtected), sizeof(MemoryKey),
     11},
};

constexpr LayoutField block5[] = {
    RAW("controlHeadName", 0, M(controlHeadName), 14),
    I16("controlHead", 14, M(controlHead)),
    I16("aniEnabled", 16, M(aniEnabled)),
    I16("aniSuppressSec", 18, M(aniSuppressSec)),
    RAW("aniPosition", 20, M(aniPosition), 6),
    I16("alertDurationSec", 26, M(alertDurationSec)),
    I16("reservedWord", 28, M(reservedWord)),
    I16("extAlertDelaySec", 30, M(extAlertDelaySec)),
    I16("extAlertDurationSec", 32, M(extAlertDurationSec)),
    I16("autoQuiet", 34, M(autoQuiet)),
    I16("quietDelaySec", 36, M(quietDelaySec)),
    I16("maxStatusDigit", 38, M(maxStatusDigit)),
    RAW("toneSetName", 40, M(toneSetName), 8),
    I16("toneSet", 48, M(toneSet)),
    I16("tonePeriodMs", 50, M(tonePeriodMs)),
    I16("tonePeriod", 52, M(tonePeriod)),
    RAW("leadInTone", 54, M(leadInTone), 2),
    I16("leadInDelayMs", 56, M(leadInDelayMs)),
    RAW("groupFormatName", 58, M(groupFormatName), 9),
    I16("groupFormat", 67, M(groupFormat)),
    I16("deferHoldSec", 69, M(deferHoldSec)),
    I16("groupDisplayHoldSec", 71, M(groupDisplayHoldSec)),
    RAW("remoteReset", 73, M(remoteReset), 10),
    RAW("rxdecodeCode", 83, M(rxdecodeCode), 6),
    RAW("aniCode", 89, M(aniCode), 8),
    RAW("txcallCode", 97, M(txcallCode), 8),
    RAW("reservedCode", 105, M(reservedCode), 6),
    RAW("emergencyCode", 111, M(emergencyCode), 8),
    RAW("auxcallCode", 119, M(auxcallCode), 8),
    RAW("autoAckCode", 127, M(autoAckCode), 8),
    RAW("fleetPrefix", 135, M(fleetPrefix), 6),
    I16("groupPrioChannel", 141, M(groupPrioChannel), MAX_GROUPS),
};

constexpr LayoutField block6[] = {
    I16("memKeyEnabled", 0, M(memKeyEnabled)),
    I16("selcallActive", 2, M(selcallActive)),
    I16("txInhibitInvalidCtcss", 4, M(txInhibitInvalidCtcss)),
    I16("monKeyEnabled", 6, M(monKeyEnabled)),
    I16("bcdChannelSelect", 8, M(bcdChannelSelect)),
    I16("statEnabled", 10, M(statEnabled)),
    I16("statusPolarityPositive", 12, M(statusPolarityPositive)),
    I16("userScanGroup1", 14, M(userScanGroup1)),
    I16("toneBlanking", 16, M(toneBlanking)),
    I16("deferCall", 18, M(deferCall)),
    I16("groupCalls", 20, M(groupCalls)),
    I16("lastNumberRedial", 22, M(lastNumberRedial)),
    I16("extAlertBeeps", 24, M(extAlertBeeps)),
    I16("emergencyNotPriority", 26, M(emergencyNotPriority)),
    I16("autoAckEnabled", 28, M(autoAckEnabled)),
    I16("auxcallEnabled", 30, M(auxcallEnabled)),
    I16("controlHeadFitted", 32, M(controlHeadFitted)),
    I16("sendKeyEnabled", 34, M(sendKeyEnabled)),
    I16("hookswitchCtcssMonitor", 36, M(hookswitchCtcssMonitor)),
    I16("monitorCtcssAndSelcall", 38, M(monitorCtcssAndSelcall)),
    I16("auxKeyEmergency", 40, M(auxKeyEmergency)),
    I16("selcallMute", 42, M(selcallMute)),
    I16("reservedFlags", 44, M(reservedFlags), 2),
    I16("txInhibitOnBusy", 48, M(txInhibitOnBusy)),
    RAW("reservedOptions", 50, M(reservedOptions), 110),
};
#undef M

// Every block's fields must follow one another without gap or overlap and
// fill the block exactly; the memory side must stay inside its member.
template <size_t N>
constexpr bool tiles(const LayoutField (&fields)[N], size_t size) {
    // The running end of the fields seen so far. In block 1, modelName covers 0 to 6, so the next
    // entry must start at 7; a gap, an overlap or entries out of order stop the build.
    size_t at = 0;
    for (const auto& f : fields) {
        if (f.offset != at) return false;
        // Rejects interleaved elements, for which one start and one end would not prove that the
        // bytes between are covered.
        if (f.fileStride != f.bytes) return false;
        at = f.end();
    }
    return at == size;
}
// The counterpart of tiles() for interleaved records: it checks that the fields fill one record,
// then that the records fill the block. For block 4 the position runs 0, 2, 9, 11, and 9 * 11 = 99
// bytes. The parameter takes exactly three fields, so a fourth needs a change here too.
constexpr bool records_tile(const LayoutField (&fields)[3], size_t recordSize, size_t count, size_t size) {
    size_t at = 0;
    for (const auto& f : fields) {
        if (f.offset != at || f.fileStride != recordSize || f.count != count) return false;
        at += f.bytes;
    }
    return at == recordSize && recordSize * count == size;
}

static_assert(tiles(block1, BLOCK1_SIZE), "block 1 layout");
static_assert(tiles(block2, BLOCK2_SIZE), "block 2 layout");
static_assert(tiles(block3, BLOCK3_SIZE), "block 3 layout");
static_assert(records_tile(block4, 11, MEMORY_KEY_SLOTS, BLOCK4_SIZE), "block 4 layout");
static_assert(tiles(block5, BLOCK5_SIZE), "block 5 layout");
static_assert(tiles(block6, BLOCK6_SIZE), "block 6 layout");
// Pins the total as a literal, so that a changed block size cannot alter the file format
// unnoticed.
static_assert(DATA_FILE_SIZE == 9643);

// Memory side: each element must fit its C++ member.
static_assert(sizeof(RadioRecord::modelName) == 7 && sizeof(RadioRecord::radioVersion) == 16);
// The checks above see only the file side. A width larger than its member would pass them and make
// the copies run into the next member.
static_assert(sizeof(RadioRecord::reservedBlock) == BLOCK3_SIZE);
static_assert(sizeof(RadioRecord::reservedOptions) == 110);
static_assert(sizeof(RadioRecord::txPower[0]) == 2 && sizeof(RadioRecord::displayCode[0]) == 4);
static_assert(sizeof(MemoryKey::number) == 7);

// Entries must stay in block order, since block_layout() finds block n at index n - 1. Each start
// is the sum of the sizes before it, for example 8137 + 772 = 8909 for block 3.
const std::array<BlockLayout, 6> layouts = {{
    {1, 0, BLOCK1_SIZE, block1},
    {2, BLOCK1_SIZE, BLOCK2_SIZE, block2},
    {3, BLOCK1_SIZE + BLOCK2_SIZE, BLOCK3_SIZE, block3},
    {4, BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE, BLOCK4_SIZE, block4},
    {5, BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE + BLOCK4_SIZE, BLOCK5_SIZE, block5},
    {6, BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE + BLOCK4_SIZE + BLOCK5_SIZE, BLOCK6_SIZE, block6},
}};
static_assert(BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE + BLOCK4_SIZE + BLOCK5_SIZE + BLOCK6_SIZE == DATA_FILE_SIZE);

// Goes through the unsigned type so that the shift brings in no sign bits: -2 becomes 0xFFFE and
// is stored as FE FF.
void put16(uint8_t* p, int16_t v) {
    auto u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
// Copies the bit pattern into an integer, because shifts then give the same byte order on every
// host. 1.0 is stored as six zero bytes, then F0 3F.
void put_double(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
double get_double(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

}  // namespace

const std::array<BlockLayout, 6>& record_layout() { return layouts; }

// Blocks are numbered from 1. Zero or a negative number wraps to a huge index, so at() throws
// std::out_of_range for it just as for 7.
const BlockLayout& block_layout(int number) { return layouts.at(static_cast<size_t>(number - 1)); }

// The out pointer is the start of the block, not of the image, and must have room for the whole
// block.
void encode_block(const RadioRecord& rec, int number, uint8_t* out) {
    const auto* base = reinterpret_cast<const uint8_t*>(&rec);
    for (const auto& f : block_layout(number).fields) {
        for (size_t i = 0; i < f.count; ++i) {
            // Memory and file advance by their own strides. For memoryKeys.number, element 3 is
            // read 3 * sizeof(MemoryKey) past the first and written at 2 + 3 * 11 = 35.
            const uint8_t* src = base + f.member + i * f.memStride;
            uint8_t* dst = out + f.offset + i * f.fileStride;
            switch (f.kind) {
            case FieldKind::Int16: {
                int16_t v;
                std::memcpy(&v, src, 2);
                put16(dst, v);
                break;
            }
            case FieldKind::Double: {
                double v;
                std::memcpy(&v, src, 8);
                put_double(dst, v);
                break;
            }
            case FieldKind::Bytes: std::memcpy(dst, src, f.bytes); break;
            }
        }
    }
}

// Writes only the members listed for this block, which is how load_data_file() keeps the caller's
// values for blocks a short file lacks. Values are not checked here, so test_loaded_data() has to
// run before counts are used as indexes. Text is copied at full width and gets no added
// terminator.
void decode_block(RadioRecord& rec, int number, const uint8_t* in) {
    auto* base = reinterpret_cast<uint8_t*>(&rec);
    for (const auto& f : block_layout(number).fields) {
        for (size_t i = 0; i < f.count; ++i) {
            uint8_t* dst = base + f.member + i * f.memStride;
            const uint8_t* src = in + f.offset + i * f.fileStride;
            switch (f.kind) {
            case FieldKind::Int16: {
                int16_t v = get16(src);
                std::memcpy(dst, &v, 2);
                break;
            }
            case FieldKind::Double: {
                double v = get_double(src);
                std::memcpy(dst, &v, 8);
                break;
            }
            case FieldKind::Bytes: std::memcpy(dst, src, f.bytes); break;
            }
        }
    }
}

// Both sides are in memory form, so the bytes need no conversion and the member offset and stride
// apply to source and target alike.
void copy_block(RadioRecord& to, const RadioRecord& from, int number) {
    const auto* src = reinterpret_cast<const uint8_t*>(&from);
    auto* dst = reinterpret_cast<uint8_t*>(&to);
    for (const auto& f : block_layout(number).fields)
        for (size_t i = 0; i < f.count; ++i)
            std::memcpy(dst + f.member + i * f.memStride, src + f.member + i * f.memStride, f.bytes);
}

// The blocks tile the image, so every zero set at the start is overwritten by a field.
std::array<uint8_t, DATA_FILE_SIZE> encode_record(const RadioRecord& rec) {
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (const auto& b : layouts) encode_block(rec, b.number, image.data() + b.fileOffset);
    return image;
}

// Reads all DATA_FILE_SIZE bytes; an image from a shorter file has to be decoded block by block
// instead.
void decode_record(RadioRecord& rec, const uint8_t* image) {
    for (const auto& b : layouts) decode_block(rec, b.number, image + b.fileOffset);
}

// Matches the table's spelling exactly, as in "memoryKeys.type". The block number is handed back
// because the field's offset is relative to its block; block may be null, and is left untouched
// when no name matches. The result points into the static tables, so the caller must not free it.
const LayoutField* find_layout_field(const char* name, int* block) {
    for (const auto& b : layouts) {
        for (const auto& f : b.fields) {
            if (std::strcmp(f.name, name) == 0) {
                if (block) *block = b.number;
                return &f;
            }
        }
    }
    return nullptr;
}
