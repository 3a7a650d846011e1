/*
 * Reads and writes the image block. Reading goes from cheap to costly: header fields are bounded
 * first, then the region table is unpacked and walked once to check its sums and estimate the
 * decode time, and only then walked again to fill the regions and resolve references. Writing runs
 * the other way: buildImgRegionTable serialises regions and slice sizes, and writeImgBlock packs
 * that table and joins the parts. Both directions depend on the same entry layout and varint form,
 * so a change to one needs the matching change in the other.
 */
#include "coders/img_block.h"

#include "coders/backend.h"
#include "coders/img_slices.h"
#include "coders/lzma2_backend.h"

#include <new>

namespace dova {

namespace {

constexpr std::uint64_t kTableDictionary = 4194304;
// Nine groups of seven bits carry only 63 bits, so a full 64-bit value needs a tenth.
constexpr int kMaxVarintBytes = 10;

// Cursor over the unpacked region table; ok turns false at the first entry
// that does not fit.
struct TableReader {
    // Not owned; the unpacked table must outlive the reader.
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t at = 0;
    bool ok = true;

    // Reads seven bits per byte, lowest group first, the top bit meaning that more follow: 0xAC
    // 0x02 is 44 + 2 x 128 = 300. A cut-off or overlong number clears ok and yields 0, so a caller
    // can read several fields and test ok once.
    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int i = 0; i < kMaxVarintBytes; ++i) {
            if (at >= size) {
                ok = false;
                return 0;
            }
            const std::uint8_t byte = data[at++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        ok = false;
        return 0;
    }
    std::uint8_t byte()
    {
        if (at >= size) {
            ok = false;
            return 0;
        }
        return data[at++];
    }
};

struct Entry {
    bool image = false;
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    std::uint32_t slice = 0;
    // One-based as stored: 0 means none, n means region n - 1.
    std::uint64_t reference = 0;
};

// One region entry checked on its own and against what came before (index
// i, sizeSoFar bytes, whether the previous entry was raw).
bool readEntry(TableReader& reader, std::uint64_t i, std::uint64_t sizeSoFar, bool previousRaw, std::uint64_t rawLen,
               std::uint32_t slices, Entry& entry)
{
    const std::uint8_t type = reader.byte();
    if (!reader.ok || type > 1) {
        return false;
    }
    // Cannot wrap: each accepted entry was at most what was left, so sizeSoFar stays within
    // rawLen.
    const std::uint64_t left = rawLen - sizeSoFar;
    if (type == 0) {
        entry.image = false;
        entry.size = reader.varint();
        // Empty raw entries and two raw entries in a row are refused, so a raw stretch has to be a
        // single entry.
        return reader.ok && entry.size > 0 && entry.size <= left && !previousRaw;
    }
    entry.image = true;
    const std::uint64_t width = reader.varint();
    const std::uint64_t height = reader.varint();
    entry.channels = reader.byte();
    const std::uint64_t slice = reader.varint();
    entry.reference = reader.varint();
    // The sides are checked while still 64 bits wide; narrowing them first could turn a huge value
    // into a valid one.
    if (!reader.ok || width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide) {
        return false;
    }
    if (entry.channels != 1 && entry.channels != 3 && entry.channels != 4) {
        return false;
    }
    // Being one-based, a reference of at most i can only name an earlier region, and entry 0 can
    // only hold 0.
    if (slice >= slices || entry.reference > i) {
        return false;
    }
    entry.width = static_cast<std::uint32_t>(width);
    entry.height = static_cast<std::uint32_t>(height);
    entry.slice = static_cast<std::uint32_t>(slice);
    // Image entries store no size; it follows from the shape, so 100 x 50 with 3 channels covers
    // 15000 bytes.
    entry.size = entry.channels * height * width;
    return entry.size <= kMaxImageBytes && entry.size <= left;
}

// On false, info may be partly filled and must not be used. The header checks return without
// writing outOfMemory or tooSlow, so the caller sets both beforehand.
bool parseChecked(const std::uint8_t* block, std::uint64_t blockLen, std::uint64_t rawLen, ImgBlockInfo& info,
                  bool* outOfMemory, bool* tooSlow, bool predictOnly)
{
    if (blockLen < kImgBlockHeaderSize || rawLen == 0) {
        return false;
    }
    ByteReader header(block, kImgBlockHeaderSize);
    const std::uint8_t version = header.readU8();
    const std::uint32_t slices = header.readU8();
    const std::uint32_t regions = header.readU32();
    const std::uint32_t tableRaw = header.readU32();
    const std::uint32_t tablePacked = header.readU32();
    const std::uint64_t rawTotal = header.readU64();
    const std::uint64_t rawPacked = header.readU64();
    if (version != 1) {
        return false;
    }
    // A region covers at least one byte, so there cannot be more regions than raw bytes.
    if (slices < 1 || slices > kImgBlockMaxSlices || regions < 1 || regions > kImgBlockMaxRegions ||
        regions > rawLen) {
        return false;
    }
    const std::uint64_t tableRaw64 = tableRaw;
    // The shortest entry takes two bytes and a slice size at least one, so 10 regions and 2 slices
    // need 22 to 340 bytes. Checking this here bounds the table buffer before anything is
    // unpacked.
    if (tableRaw < 1 || tableRaw > kImgBlockMaxTable || tableRaw64 < 2ull * regions + slices ||
        tableRaw64 > 32ull * regions + 10ull * slices) {
        return false;
    }
    // Raw bytes and their packed form are either both present or both absent.
    if (rawTotal > rawLen || (rawTotal == 0) != (rawPacked == 0)) {
        return false;
    }
    // tablePacked is bounded first, which keeps the second subtraction from wrapping.
    if (tablePacked < 1 || tablePacked > blockLen - kImgBlockHeaderSize ||
        rawPacked > blockLen - kImgBlockHeaderSize - tablePacked) {
        return false;
    }

    DecodeBuffer table;
    bool tableOom = false;
    if (!backendFor(CoderId::Normal)->decodeOom(block + kImgBlockHeaderSize, tablePacked, tableRaw, table, &tableOom)) {
        *outOfMemory = tableOom;
        return false;
    }

    // Drops what an earlier parse left in info, since the vectors below are appended to.
    info = ImgBlockInfo{};
    info.slices = slices;
    info.sliceWork.assign(slices, 0);
    std::vector<std::uint32_t> imagesInSlice(slices, 0);
    TableReader reader{table.data.get(), tableRaw};
    std::uint64_t sizeSum = 0;
    std::uint64_t rawSum = 0;
    bool previousRaw = false;
    // The first pass keeps only sums and work per slice, so a time prediction needs no region
    // array.
    for (std::uint64_t i = 0; i < regions; ++i) {
        Entry entry;
        if (!readEntry(reader, i, sizeSum, previousRaw, rawLen, slices, entry)) {
            return false;
        }
        sizeSum += entry.size;
        previousRaw = !entry.image;
        if (entry.image) {
            info.sliceWork[entry.slice] += entry.size + kImageWorkPerImage;
            ++imagesInSlice[entry.slice];
        } else {
            rawSum += entry.size;
        }
    }
    if (sizeSum != rawLen || rawSum != rawTotal) {
        return false;
    }
    // What remains after the header, table and raw bytes must belong to the slices.
    const std::uint64_t area = blockLen - kImgBlockHeaderSize - tablePacked - rawPacked;
    std::uint64_t sliceSum = 0;
    for (std::uint32_t s = 0; s < slices; ++s) {
        const std::uint64_t size = reader.varint();
        // Each slice needs a payload and at least one image. Comparing with the area left keeps
        // sliceSum from passing it.
        if (!reader.ok || size == 0 || size > area - sliceSum || imagesInSlice[s] == 0) {
            return false;
        }
        info.sliceSizes.push_back(size);
        sliceSum += size;
    }
    // The slices must use up the area and the table must end here, so stray bytes in either are
    // refused.
    if (sliceSum != area || reader.at != tableRaw) {
        return false;
    }
    info.rawTotal = rawTotal;
    info.rawPacked = rawPacked;
    info.seconds = sliceDecodeTime(info.sliceWork);
    // Tested before the regions are allocated, so a block that would decode too long costs no more
    // memory.
    if (info.seconds > kImgBlockSecondsLimit) {
        if (tooSlow) {
            *tooSlow = true;
        }
        return false;
    }
    if (predictOnly) {
        return true;
    }

    try {
        info.regions.resize(regions);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return false;
    }
    TableReader second{table.data.get(), tableRaw};
    std::uint64_t offset = 0;
    previousRaw = false;
    for (std::uint64_t i = 0; i < regions; ++i) {
        Entry entry;
        // The result can be ignored: the same bytes passed the first pass with the same offset and
        // previousRaw at each index.
        readEntry(second, i, offset, previousRaw, rawLen, slices, entry);
        previousRaw = !entry.image;
        ImageRegion& region = info.regions[i];
        region.isImage = entry.image ? 1 : 0;
        region.size = entry.size;
        region.offset = offset;
        offset += entry.size;
        if (!entry.image) {
            continue;
        }
        region.width = entry.width;
        region.height = entry.height;
        region.channels = entry.channels;
        region.slice = entry.slice;
        if (entry.reference > 0) {
            // The target is already filled, because readEntry admits only references to earlier
            // regions.
            const ImageRegion& target = info.regions[entry.reference - 1];
            if (!target.isImage || target.width != region.width || target.height != region.height ||
                target.channels != region.channels || target.slice != region.slice) {
                return false;
            }
            region.reference = static_cast<std::int64_t>(entry.reference - 1);
        }
    }
    info.rawOffset = kImgBlockHeaderSize + tablePacked;
    // With 20 packed table bytes and 50 raw ones, rawOffset is 50 and the first slice starts at
    // 100; sizes 10 and 15 then give 100, 110 and 125, the end of the block.
    info.sliceOffsets.push_back(info.rawOffset + rawPacked);
    for (std::uint64_t size : info.sliceSizes) {
        info.sliceOffsets.push_back(info.sliceOffsets.back() + size);
    }
    return true;
}

} // namespace

bool parseImgBlock(const std::uint8_t* block, std::uint64_t blockLen, std::uint64_t rawLen, ImgBlockInfo& info,
                   bool* outOfMemory, bool* tooSlow, bool predictOnly)
{
    // Covers the vectors that grow during parsing, so running out of memory there becomes a flag
    // instead of an exception.
    try {
        return parseChecked(block, blockLen, rawLen, info, outOfMemory, tooSlow, predictOnly);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return false;
    }
}

void appendImgVarint(Bytes& out, std::uint64_t value)
{
    while (value >= 0x80) {
        // The cast keeps the low eight bits, of which the top one is forced on: 300 becomes 0xAC,
        // then 0x02.
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendImgRawEntry(Bytes& table, std::uint64_t size)
{
    table.push_back(0);
    appendImgVarint(table, size);
}

void appendImgImageEntry(Bytes& table, std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                         std::uint32_t slice, std::uint64_t reference)
{
    table.push_back(1);
    appendImgVarint(table, width);
    appendImgVarint(table, height);
    table.push_back(channels);
    appendImgVarint(table, slice);
    appendImgVarint(table, reference);
}

Bytes buildImgRegionTable(const std::vector<ImageRegion>& regions, const std::vector<Bytes>& slicePayloads)
{
    Bytes table;
    for (const ImageRegion& region : regions) {
        if (region.isImage) {
            // In memory a negative reference means none; adding one maps it to the stored form,
            // where region 0 is written as 1.
            appendImgImageEntry(table, region.width, region.height, region.channels, region.slice,
                                region.reference < 0 ? 0 : static_cast<std::uint64_t>(region.reference) + 1);
        } else {
            appendImgRawEntry(table, region.size);
        }
    }
    // Slice sizes follow the last entry, where the parser's reader stands once the regions are
    // read.
    for (const Bytes& payload : slicePayloads) {
        appendImgVarint(table, payload.size());
    }
    return table;
}

// The counts and rawTotal are written as given, so the caller must pass values that agree with the
// table and payloads, or parseImgBlock will refuse the block.
Bytes writeImgBlock(std::uint8_t slices, std::uint32_t regionCount, const Bytes& table, std::uint64_t rawTotal,
                    const Bytes& packedRaw, const std::vector<Bytes>& slicePayloads)
{
    const Bytes packedTable = lzma2Encode(table, 1, kTableDictionary);
    if (packedTable.empty()) {
        return {};
    }
    Bytes block;
    appendU8(block, 1);
    appendU8(block, slices);
    appendU32(block, regionCount);
    appendU32(block, static_cast<std::uint32_t>(table.size()));
    appendU32(block, static_cast<std::uint32_t>(packedTable.size()));
    appendU64(block, rawTotal);
    appendU64(block, packedRaw.size());
    block.insert(block.end(), packedTable.begin(), packedTable.end());
    block.insert(block.end(), packedRaw.begin(), packedRaw.end());
    for (const Bytes& payload : slicePayloads) {
        block.insert(block.end(), payload.begin(), payload.end());
    }
    return block;
}

} // namespace dova
