#pragma once

// The file records of an archive's catalog, one home per record type: its
// fields, its writer and its reader side by side. The pack road writes them,
// the unpacker and the record lister read them, all through these.
//
//   every record:  u8 type (FileType), u64 file size
//   Plain, Jpeg, Txt, BinWhole:  nothing more; the bytes lie whole in one stream
//   Pod:      u64 POD size (again), u64 head size, u64 gaps size, u32 member
//             count, then one record per member (never a Pod)
//   Tga:      u8 run-length flag, u64 header, pixels and tail sizes
//   BinSplit: u64 ops, verts, normals, uvs, faces and other sizes
//   Png:      u8 channels, bit depth, colour type, u32 width, height, u8
//             constant mask, 4 x u8 constant values, u8 unfiltered, u8 pixel
//             stream, u64 skeleton, filters, pixels and recipe sizes
//
// Readers read the fields only; whether their values hang together is the
// business of the checks beside each format (pod_layout.h, the splitters').

#include "format/stream_ids.h"
#include "util/bytes.h"

#include <array>
#include <cstdint>

namespace dova {

// Smallest record: type and size.
inline constexpr std::uint64_t kMinRecordSize = 9;

struct RecordHead {
    std::uint8_t type = Plain;  // FileType
    std::uint64_t size = 0;
};
void appendRecordHead(Bytes& out, const RecordHead& head);
// False when the record is cut short.
bool readRecordHead(ByteReader& catalog, RecordHead& head);

// The stream a file stored whole goes to; kStreamCount for the other types.
std::uint8_t wholeFileStream(std::uint8_t type);

// ---- Pod ---------------------------------------------------------------------

struct PodRecord {
    std::uint64_t podSize = 0;   // the record head's size again
    std::uint64_t headSize = 0;  // PodMeta bytes of the head, then of the gaps
    std::uint64_t gapsSize = 0;
    std::uint32_t memberCount = 0;
};
void appendPodRecord(Bytes& out, const PodRecord& record);
bool readPodRecord(ByteReader& catalog, PodRecord& record);

// ---- Tga ---------------------------------------------------------------------

struct TgaRecord {
    std::uint8_t runLength = 0;  // 1: the pixels were decoded from run-length packets
    std::uint64_t headerSize = 0;  // Meta
    std::uint64_t pixelsSize = 0;  // TgaPix
    std::uint64_t tailSize = 0;    // Meta
};
void appendTgaRecord(Bytes& out, const TgaRecord& record);
bool readTgaRecord(ByteReader& catalog, TgaRecord& record);

// ---- BinSplit ------------------------------------------------------------------

// The part sizes in record order, each in its own stream (kBinPartStreams).
struct BinRecord {
    std::array<std::uint64_t, 6> sizes{};
};
inline constexpr std::array<std::uint8_t, 6> kBinPartStreams = {BinOps, BinVerts, BinNormals, BinUvs, BinFaces, BinOther};
void appendBinRecord(Bytes& out, const BinRecord& record);
bool readBinRecord(ByteReader& catalog, BinRecord& record);

// ---- Png ---------------------------------------------------------------------

// The header fields a PNG record carries (also those of a PNG's split form).
struct PngHeader {
    std::uint8_t channels = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colorType = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t constantMask = 0;
    std::uint8_t constantValue[4] = {0, 0, 0, 0};
    std::uint8_t unfiltered = 0;
};

struct PngRecord {
    PngHeader header;
    std::uint8_t pixelStream = Other;  // PngPix8, PngPix24, PngPix32 or Other
    std::uint64_t skeletonSize = 0;    // PngSkeleton
    std::uint64_t filtersSize = 0;     // PngFilters
    std::uint64_t pixelsSize = 0;      // pixelStream
    std::uint64_t recipeSize = 0;      // PngRecipe
};
void appendPngRecord(Bytes& out, const PngRecord& record);
bool readPngRecord(ByteReader& catalog, PngRecord& record);

} // namespace dova
