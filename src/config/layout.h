// The byte image of a configuration: six blocks, each a list of fields
// (offset, kind, element count, member). Encoding, decoding and the size
// checks all come from this one table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/record.h"

enum class FieldKind : uint8_t {
    Int16,   // little-endian signed 16-bit
    Double,  // IEEE 754 64-bit, little-endian
    Bytes,   // raw bytes (texts and reserved areas)
};

// One field of a block: `count` elements, element i at byte
// offset + i * fileStride of the block and at byte member + i * memStride of
// the RadioRecord. An element is one int16, one double, or `bytes` raw bytes.
struct LayoutField {
    const char* name;
    size_t offset;
    FieldKind kind;
    size_t bytes;  // bytes of one element (2 for Int16, 8 for Double)
    size_t count;
    size_t member;  // offsetof the first element in RadioRecord
    size_t memStride;
    size_t fileStride;
    constexpr size_t end() const { return offset + (count - 1) * fileStride + bytes; }
};

struct BlockLayout {
    int number;         // 1..6
    size_t fileOffset;  // offset of the block in a data file
    size_t size;        // bytes
    std::span<const LayoutField> fields;
};

constexpr size_t BLOCK1_SIZE = 8137;
constexpr size_t BLOCK2_SIZE = 772;
constexpr size_t BLOCK3_SIZE = 302;
constexpr size_t BLOCK4_SIZE = 99;
constexpr size_t BLOCK5_SIZE = 173;
constexpr size_t BLOCK6_SIZE = 160;
constexpr size_t DATA_FILE_SIZE =
    BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE + BLOCK4_SIZE + BLOCK5_SIZE + BLOCK6_SIZE;  // 9643

// The six blocks in file order.
const std::array<BlockLayout, 6>& record_layout();
const BlockLayout& block_layout(int number);  // 1..6

// Encode block `number` of `rec` into out (block size bytes).
void encode_block(const RadioRecord& rec, int number, uint8_t* out);
// Decode block `number` from in (block size bytes) into `rec`.
void decode_block(RadioRecord& rec, int number, const uint8_t* in);
// Copy one block from one record to another (what clear_new and a read do).
void copy_block(RadioRecord& to, const RadioRecord& from, int number);

// The whole data-file image (all six blocks).
std::array<uint8_t, DATA_FILE_SIZE> encode_record(const RadioRecord& rec);
void decode_record(RadioRecord& rec, const uint8_t* image);

// The layout entry of a field by name (nullptr if unknown), and the block it
// belongs to, for tests and for messages.
const LayoutField* find_layout_field(const char* name, int* block = nullptr);
