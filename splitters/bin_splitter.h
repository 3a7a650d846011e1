#pragma once

#include "splitters/bin_parts.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dova {

// A model file is a flat run of records, each opening with a u32 opcode;
// opcode 0 ends the model and any bytes after it are a tail.
//
// Record kinds: 0 fixed record; 1 vertex list (three i32 per element);
// 2 normal list; 3 texture-coordinate list; 4, 5, 6 other lists whose
// elements are kept together; 7 face list (u32 count at 4, 16 bytes at 8..23,
// one i32 index per element); 8 textured face list (index plus 8 bytes of
// texture coordinates per element).
struct BinOpcodeInfo {
    bool known = false;
    std::uint8_t kind = 0;
    std::uint32_t size = 0;        // fixed part of the record, opcode included
    std::uint32_t countOffset = 0; // list kinds: where the u32 count lies in the record
    std::uint32_t elementSize = 0; // list kinds
};

BinOpcodeInfo binOpcodeInfo(std::uint32_t opcode);

// Read-only views of the six streams of a split model file.
struct BinPartViews {
    std::span<const std::uint8_t> ops;
    std::span<const std::uint8_t> verts;
    std::span<const std::uint8_t> normals;
    std::span<const std::uint8_t> uvs;
    std::span<const std::uint8_t> faces;
    std::span<const std::uint8_t> other;
};

// Cuts a model file into its six streams; accepted only when they join back
// to the same bytes. On failure every part of out is emptied.
bool splitBinModel(const std::uint8_t* data, std::size_t size, BinParts& out);
bool splitBinModel(const Bytes& data, BinParts& out);

// The model file from its six streams, or empty when they are inconsistent.
Bytes joinBinModel(const BinPartViews& parts);
Bytes joinBinModel(const BinParts& parts);

// True when ops is not 0, no part is larger than the file, and
// 4 x ops + verts + normals + uvs + faces + other is the file size (each
// opcode is 4 bytes in the file and 1 in ops). Sizes are untrusted.
bool checkBinPartSizes(std::uint64_t ops, std::uint64_t verts, std::uint64_t normals, std::uint64_t uvs,
                       std::uint64_t faces, std::uint64_t other, std::uint64_t fileSize);

} // namespace dova
