#pragma once

#include "coders/img_regions.h"
#include "util/bytes.h"

#include <cstdint>
#include <vector>

namespace dova {

// The stored payload of coder id 3. Header (little-endian): version u8 (1),
// slices u8, regions u32, tableRaw u32, tablePacked u32, rawTotal u64,
// rawPacked u64; then the packed region table, the packed raw bytes and the
// slice payloads.
inline constexpr std::uint64_t kImgBlockHeaderSize = 30;
inline constexpr std::uint32_t kImgBlockMaxSlices = 64;
inline constexpr std::uint32_t kImgBlockMaxRegions = 4194304;
inline constexpr std::uint32_t kImgBlockMaxTable = 67108864;
// Longest decode a block may predict: 3,600 s times the unpack-time factor.
inline constexpr double kImgBlockSecondsLimit = 3600.0 * 1.0;

struct ImgBlockInfo {
    std::uint32_t slices = 0;
    std::vector<ImageRegion> regions;       // not filled when only the time is predicted
    std::vector<std::uint64_t> sliceSizes;
    std::vector<std::uint64_t> sliceOffsets; // slices + 1 entries, the last the block's end
    std::vector<std::uint64_t> sliceWork;    // per slice: sum of (image bytes + 4096)
    std::uint64_t rawTotal = 0;
    std::uint64_t rawPacked = 0;
    std::uint64_t rawOffset = 0;
    double seconds = 0;
};

// Reads and checks a block; see the checks in the source. With predictOnly
// the regions are not filled and references are not checked. tooSlow may be
// null.
bool parseImgBlock(const std::uint8_t* block, std::uint64_t blockLen, std::uint64_t rawLen, ImgBlockInfo& info,
                   bool* outOfMemory, bool* tooSlow, bool predictOnly);

// Region table entries, as the writer stores them (unpacked).
void appendImgVarint(Bytes& out, std::uint64_t value);
void appendImgRawEntry(Bytes& table, std::uint64_t size);
// reference: 0 for none, else the referenced region's index plus 1.
void appendImgImageEntry(Bytes& table, std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                         std::uint32_t slice, std::uint64_t reference);

// The unpacked region table of regions and slice payload sizes.
Bytes buildImgRegionTable(const std::vector<ImageRegion>& regions, const std::vector<Bytes>& slicePayloads);

// A block from its parts: the table is packed here (LZMA2, one thread, 4 MiB
// dictionary); packedRaw is the Normal payload of the raw bytes or empty.
// Empty when packing the table failed.
Bytes writeImgBlock(std::uint8_t slices, std::uint32_t regionCount, const Bytes& table, std::uint64_t rawTotal,
                    const Bytes& packedRaw, const std::vector<Bytes>& slicePayloads);

} // namespace dova
