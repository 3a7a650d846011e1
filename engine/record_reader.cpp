/*
 * Turns catalog records into rebuild items whose slices point into the decoded streams.
 * readEntryRecord looks at the type byte: a POD gets one buffer and a record for each member,
 * while any other file is a single item. Both go through readFileRecord, which picks the take
 * function for the type. The catalog and the stream cursors only move forward, so records and
 * slices must be taken in exactly the order they were written. After a false return the cursors
 * may stand anywhere, and the entry must be dropped.
 */
#include "engine/record_reader.h"

#include "format/archive_format.h"
#include "format/file_records.h"
#include "format/pod_layout.h"
#include "png/png_checks.h"
#include "splitters/bin_splitter.h"
#include "splitters/tga_splitter.h"
#include "util/saturating.h"

#include <new>

namespace dova {

namespace {

bool takeInto(SliceTable& slices, std::uint8_t id, std::uint64_t n, RebuildItem& item)
{
    // The array has room for six slices and the index is not tested here. A TGA uses three and a
    // PNG four; readFileRecord sets the count back to 0 for each item.
    return slices.take(id, n, item.slices[item.sliceCount++]);
}

bool takeWholeFile(SliceTable& slices, std::uint8_t stream, RebuildItem& item)
{
    // The slice already is the finished file, so no memory is needed for a rebuild.
    item.memoryEstimate = 0;
    return takeInto(slices, stream, item.size, item);
}

bool takeTgaRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    TgaRecord record;
    // runLength serves as a flag and becomes item.rle, so values above 1 are refused.
    if (!readTgaRecord(catalog, record) || record.runLength > 1) {
        return false;
    }
    item.rle = record.runLength == 1;
    // Header and tail both come from Meta, one after the other; swapping the two calls would
    // exchange their bytes.
    if (!takeInto(slices, Meta, record.headerSize, item) || !takeInto(slices, TgaPix, record.pixelsSize, item) ||
        !takeInto(slices, Meta, record.tailSize, item)) {
        return false;
    }
    if (!checkTgaPartSizes(record.headerSize, record.pixelsSize, record.tailSize, item.size)) {
        return false;
    }
    // A file of 1000 bytes with parts of 18, 500 and 26 gives 1544. Saturating sums keep huge
    // sizes from wrapping round to a small estimate.
    item.memoryEstimate = addSaturating(addSaturating(item.size, record.headerSize),
                                        addSaturating(record.pixelsSize, record.tailSize));
    return true;
}

bool takeBinRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    BinRecord record;
    // Bound before the record is read, so the sizes mean something only once readBinRecord has
    // succeeded; the test below relies on that order.
    const auto& s = record.sizes;
    if (!readBinRecord(catalog, record) || !checkBinPartSizes(s[0], s[1], s[2], s[3], s[4], s[5], item.size)) {
        return false;
    }
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (!takeInto(slices, kBinPartStreams[k], s[k], item)) {
            return false;
        }
    }
    // Twice the file size: 1000 bytes give 2000.
    item.memoryEstimate = addSaturating(item.size, item.size);
    return true;
}

bool takePngRecord(ByteReader& catalog, SliceTable& slices, RebuildItem& item)
{
    PngRecord record;
    // pixelStream comes from the catalog and is used as a stream id below, so only the four
    // streams that may hold pixels pass.
    if (!readPngRecord(catalog, record) || record.header.unfiltered > 1 ||
        (record.pixelStream != Other && record.pixelStream != PngPix8 && record.pixelStream != PngPix24 &&
         record.pixelStream != PngPix32)) {
        return false;
    }
    item.png = record.header;
    if (!takeInto(slices, PngSkeleton, record.skeletonSize, item) ||
        !takeInto(slices, PngFilters, record.filtersSize, item) ||
        !takeInto(slices, record.pixelStream, record.pixelsSize, item) ||
        !takeInto(slices, PngRecipe, record.recipeSize, item)) {
        return false;
    }
    const PngHeader& h = item.png;
    // The pixel check also fills item.inflatedSize, which the memory estimate and the ceiling test
    // below need, so neither can move above it.
    if (!checkPngHeader(h.channels, h.bitDepth, h.colorType, h.width, h.height, record.skeletonSize,
                        record.filtersSize, record.pixelsSize, record.recipeSize, item.size) ||
        !checkPngPixelSizes(h.unfiltered != 0, h.constantMask, h.channels, h.bitDepth, h.width, h.height,
                            record.skeletonSize, record.filtersSize, record.pixelsSize, item.size, &item.inflatedSize)) {
        return false;
    }
    item.memoryEstimate = pngMemoryEstimate(item.size, item.inflatedSize, record.skeletonSize, record.filtersSize,
                                            record.pixelsSize, record.recipeSize);
    // Every PNG is rebuilt in a worker child, whose memory it must fit.
    return pngFitsChildCeiling(item.size, item.inflatedSize, record.skeletonSize, record.filtersSize,
                               record.pixelsSize, record.recipeSize);
}

} // namespace

bool readFileRecord(ByteReader& catalog, SliceTable& slices, std::uint64_t expectedSize, RebuildItem& item)
{
    RecordHead head;
    // A member is rebuilt at its place in the POD buffer, so its size must match the directory:
    // 301 bytes in a place for 300 would run into what follows. A Pod type is refused here, which
    // rules out nesting.
    if (!readRecordHead(catalog, head) || (expectedSize != kNoExpectedSize && head.size != expectedSize) ||
        head.type > kMaxFileType || head.type == Pod) {
        return false;
    }
    item.type = head.type;
    item.size = head.size;
    item.sliceCount = 0;
    switch (item.type) {
    case Plain:
    case Jpeg:
    case BinWhole:
    case Txt:
        return takeWholeFile(slices, wholeFileStream(item.type), item);
    case Tga:
        return takeTgaRecord(catalog, slices, item);
    case BinSplit:
        return takeBinRecord(catalog, slices, item);
    case Png:
        return takePngRecord(catalog, slices, item);
    default:
        return false;
    }
}

bool readEntryRecord(ByteReader& catalog, SliceTable& slices, UnpackEntry& entry)
{
    // Peeks without moving the cursor, since the branch chosen reads the record head itself. The
    // test for remaining bytes comes first so that nothing is read past the end.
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
    RecordHead head;
    PodRecord record;
    // Dividing the remaining bytes by the smallest record bounds the member count before anything
    // is sized by it. If 95 bytes were left and a record took at least 10, more than 9 members
    // would be refused.
    if (!readRecordHead(catalog, head) || !readPodRecord(catalog, record) || record.podSize != head.size ||
        record.memberCount > catalog.remaining() / kMinRecordSize) {
        return false;
    }
    entry.size = head.size;
    // The declared sizes are checked before the head is taken, so a wild
    // head size never reaches the slice table.
    if (head.size > kMaxPodSize || record.memberCount > kMaxPodEntries ||
        record.headSize != podHeadSize(record.memberCount) ||
        !slices.take(PodMeta, record.headSize, entry.head) || !slices.take(PodMeta, record.gapsSize, entry.gaps) ||
        !slices.waitFor(entry.head) ||
        !checkPodRecord(entry.head.data, record.headSize, record.memberCount, head.size, record.gapsSize,
                        entry.directory)) {
        return false;
    }
    // An empty POD still gets one byte. A failed allocation gives null and a false return instead
    // of an exception.
    entry.podBuffer.reset(new (std::nothrow) std::uint8_t[head.size == 0 ? 1 : head.size]);
    if (!entry.podBuffer) {
        return false;
    }
    entry.items.resize(record.memberCount);
    for (const PodEntry& member : entry.directory.entries) {
        // Records follow the order of directory.entries, while member.index decides which item
        // each one fills.
        RebuildItem& item = entry.items[member.index];
        if (!readFileRecord(catalog, slices, member.size, item)) {
            return false;
        }
        // A member of 100 bytes at offset 4096 fills bytes 4096 to 4195. The offset of an empty
        // member is ignored and it points at the buffer's start.
        item.out = entry.podBuffer.get() + (member.size == 0 ? 0 : member.offset);
    }
    return true;
}

} // namespace dova
