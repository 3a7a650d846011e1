#include "engine/record_reader.h"

#include "engine/archive_format.h"
#include "png/png_checks.h"
#include "splitters/bin_splitter.h"
#include "splitters/pod_splitter.h"
#include "splitters/tga_splitter.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Smallest record: type and size.
constexpr std::uint64_t kMinRecordSize = 9;

std::uint64_t addSat(std::uint64_t a, std::uint64_t b)
{
    return a > kU64Max - b ? kU64Max : a + b;
}

std::uint32_t u32At(const Slice& slice, std::uint64_t offset)
{
    const std::uint8_t* p = slice.data + offset;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool takeInto(SliceTable& slices, std::uint8_t id, std::uint64_t n, RebuildItem& item)
{
    return slices.take(id, n, item.slices[item.sliceCount++]);
}

bool readWholeRecord(SliceTable& slices, std::uint8_t stream, RebuildItem& item)
{
    item.memoryEstimate = 0;
    return takeInto(slices, stream, item.size, item);
}

bool readTgaRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    std::uint8_t rle = catalog.readU8();
    std::uint64_t headerSize = catalog.readU64();
    std::uint64_t pixelsSize = catalog.readU64();
    std::uint64_t tailSize = catalog.readU64();
    if (!catalog.ok || rle > 1) {
        return false;
    }
    item.rle = rle == 1;
    if (!takeInto(slices, Meta, headerSize, item) || !takeInto(slices, TgaPix, pixelsSize, item) ||
        !takeInto(slices, Meta, tailSize, item)) {
        return false;
    }
    if (!checkTgaPartSizes(headerSize, pixelsSize, tailSize, item.size)) {
        return false;
    }
    item.memoryEstimate = addSat(addSat(item.size, headerSize), addSat(pixelsSize, tailSize));
    return true;
}

bool readBinRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    std::uint64_t sizes[6];
    for (std::uint64_t& size : sizes) {
        size = catalog.readU64();
    }
    if (!catalog.ok || !checkBinPartSizes(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4], sizes[5], item.size)) {
        return false;
    }
    const std::uint8_t streams[6] = {BinOps, BinVerts, BinNormals, BinUvs, BinFaces, BinOther};
    for (int k = 0; k < 6; ++k) {
        if (!takeInto(slices, streams[k], sizes[k], item)) {
            return false;
        }
    }
    item.memoryEstimate = addSat(item.size, item.size);
    return true;
}

bool readPngRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    item.channels = catalog.readU8();
    item.bitDepth = catalog.readU8();
    item.colorType = catalog.readU8();
    item.width = catalog.readU32();
    item.height = catalog.readU32();
    item.constantMask = catalog.readU8();
    for (std::uint8_t& value : item.constantValue) {
        value = catalog.readU8();
    }
    std::uint8_t unfiltered = catalog.readU8();
    std::uint8_t pixelStream = catalog.readU8();
    std::uint64_t skeletonSize = catalog.readU64();
    std::uint64_t filtersSize = catalog.readU64();
    std::uint64_t pixelsSize = catalog.readU64();
    std::uint64_t recipeSize = catalog.readU64();
    if (!catalog.ok || unfiltered > 1 ||
        (pixelStream != Other && pixelStream != PngPix8 && pixelStream != PngPix24 && pixelStream != PngPix32)) {
        return false;
    }
    item.unfiltered = unfiltered == 1;
    if (!takeInto(slices, PngSkeleton, skeletonSize, item) || !takeInto(slices, PngFilters, filtersSize, item) ||
        !takeInto(slices, pixelStream, pixelsSize, item) || !takeInto(slices, PngRecipe, recipeSize, item)) {
        return false;
    }
    if (!dova::checkPngHeader(item.channels, item.bitDepth, item.colorType, item.width, item.height, skeletonSize,
                              filtersSize, pixelsSize, recipeSize, item.size) ||
        !dova::checkPngPixelSizes(item.unfiltered, item.constantMask, item.channels, item.bitDepth, item.width,
                                  item.height, skeletonSize, filtersSize, pixelsSize, item.size, &item.inflatedSize)) {
        return false;
    }
    item.memoryEstimate =
        dova::pngMemoryEstimate(item.size, item.inflatedSize, skeletonSize, filtersSize, pixelsSize, recipeSize);
    // Every PNG is rebuilt in a worker child, whose memory it must fit.
    return dova::pngFitsChildCeiling(item.size, item.inflatedSize, skeletonSize, filtersSize, pixelsSize, recipeSize);
}

} // namespace

bool readFileRecord(ByteReader& catalog, SliceTable& slices, std::uint64_t expectedSize, RebuildItem& item)
{
    item.type = catalog.readU8();
    item.size = catalog.readU64();
    if (!catalog.ok || (expectedSize != kNoExpectedSize && item.size != expectedSize) || item.type > kMaxFileType ||
        item.type == Pod) {
        return false;
    }
    item.sliceCount = 0;
    switch (item.type) {
    case Plain:
    case Jpeg:
        return readWholeRecord(slices, Other, item);
    case BinWhole:
        return readWholeRecord(slices, BinRaw, item);
    case Txt:
        return readWholeRecord(slices, Text, item);
    case Tga:
        return readTgaRecord(catalog, slices, item);
    case BinSplit:
        return readBinRecord(catalog, slices, item);
    case Png:
        return readPngRecord(catalog, slices, item);
    default:
        return false;
    }
}

bool readEntryRecord(ByteReader& catalog, SliceTable& slices, UnpackEntry& entry)
{
    if (catalog.remaining() == 0 || *catalog.cursor != Pod) {
        entry.isPod = false;
        entry.items.resize(1);
        if (!readFileRecord(catalog, slices, kNoExpectedSize, entry.items[0])) {
            return false;
        }
        entry.size = entry.items[0].size;
        return true;
    }

    entry.isPod = true;
    catalog.readU8();
    std::uint64_t size = catalog.readU64();
    std::uint64_t sizeAgain = catalog.readU64();
    std::uint64_t headSize = catalog.readU64();
    std::uint64_t gapsSize = catalog.readU64();
    std::uint32_t memberCount = catalog.readU32();
    if (!catalog.ok || sizeAgain != size || size > kMaxPodSize ||
        headSize != kPodHeaderSize + kPodEntrySize * memberCount || memberCount > kMaxPodEntries ||
        memberCount > catalog.remaining() / kMinRecordSize) {
        return false;
    }
    entry.size = size;
    if (!slices.take(PodMeta, headSize, entry.head) || !slices.take(PodMeta, gapsSize, entry.gaps)) {
        return false;
    }
    if (u32At(entry.head, 0) != memberCount) {
        return false;
    }
    std::vector<std::uint64_t> memberSizes(memberCount);
    std::vector<std::uint64_t> memberOffsets(memberCount);
    std::uint64_t memberBytes = 0;
    entry.placements.clear();
    for (std::uint32_t j = 0; j < memberCount; ++j) {
        memberSizes[j] = u32At(entry.head, 116 + 40 * std::uint64_t{j});
        memberOffsets[j] = u32At(entry.head, 120 + 40 * std::uint64_t{j});
        memberBytes += memberSizes[j];
        if (memberSizes[j] == 0) {
            continue;  // takes no place; its offset means nothing
        }
        if (memberOffsets[j] < headSize || memberOffsets[j] + memberSizes[j] > size) {
            return false;
        }
        entry.placements.push_back({memberOffsets[j], memberSizes[j]});
    }
    std::sort(entry.placements.begin(), entry.placements.end(),
              [](const PodPlacement& a, const PodPlacement& b) { return a.offset < b.offset; });
    for (std::size_t k = 1; k < entry.placements.size(); ++k) {
        const PodPlacement& before = entry.placements[k - 1];
        if (before.offset + before.length > entry.placements[k].offset) {
            return false;
        }
    }
    if (headSize + memberBytes > size || gapsSize != size - headSize - memberBytes) {
        return false;
    }
    entry.podBuffer.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!entry.podBuffer) {
        return false;
    }
    entry.items.resize(memberCount);
    for (std::uint32_t j = 0; j < memberCount; ++j) {
        RebuildItem& member = entry.items[j];
        if (!readFileRecord(catalog, slices, memberSizes[j], member)) {
            return false;
        }
        member.out = entry.podBuffer.get() + (memberSizes[j] == 0 ? 0 : memberOffsets[j]);
    }
    return true;
}
