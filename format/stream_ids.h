#pragma once

#include <cstdint>
#include <string>

namespace dova {

// The 18 typed streams of an archive; the id is stored as one byte.
enum StreamId : std::uint8_t {
    Meta = 0,
    Text = 1,
    Other = 2,
    PodMeta = 3,
    PngSkeleton = 4,
    PngFilters = 5,
    PngRecipe = 6,
    PngPix8 = 7,
    PngPix24 = 8,
    PngPix32 = 9,
    TgaPix = 10,
    BinRaw = 11,
    BinOps = 12,
    BinVerts = 13,
    BinNormals = 14,
    BinUvs = 15,
    BinFaces = 16,
    BinOther = 17,
};
inline constexpr std::size_t kStreamCount = 18;

// File types, stored as the first byte of every file record.
enum FileType : std::uint8_t {
    Plain = 0,
    Pod = 1,
    Png = 2,
    Tga = 3,
    BinWhole = 4,
    Jpeg = 5,
    Txt = 6,
    BinSplit = 7,
};

// What a piece of a stream holds; the Best coders model by it.
enum class SegmentKind : std::uint8_t {
    Plain = 0,
    Text = 1,
    Palette8 = 2,  // 8-bit palette image
    Grey8 = 3,     // 8-bit grey image
    Rgb24 = 4,     // 24-bit image
    Rgba32 = 5,    // 32-bit image
};

// Image kinds have rows of rowBytes bytes.
inline constexpr bool isImageSegment(SegmentKind kind) { return kind >= SegmentKind::Palette8; }

// One typed piece of a stream.
struct StreamSegment {
    SegmentKind kind = SegmentKind::Plain;
    std::uint32_t rowBytes = 0;
    std::uint64_t size = 0;
};

std::string streamName(std::uint8_t id);

} // namespace dova
