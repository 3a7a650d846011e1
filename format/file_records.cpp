/*
 * Turns each catalog record into bytes and back, with one append and read pair per record type.
 * The bytes carry no field names or lengths, so both halves of a pair must handle the same fields
 * in the same order and width. A record head comes first, and its type tells which body, if there
 * is one, follows it. The readers fill all their fields and then return the ByteReader's ok flag,
 * so a caller must look at the result before it uses the values.
 */
#include "format/file_records.h"

namespace dova {

// One byte plus eight makes the 9 of kMinRecordSize; a change of width here must change that
// constant too.
void appendRecordHead(Bytes& out, const RecordHead& head)
{
    appendU8(out, head.type);
    appendU64(out, head.size);
}

bool readRecordHead(ByteReader& catalog, RecordHead& head)
{
    head.type = catalog.readU8();
    head.size = catalog.readU64();
    return catalog.ok;
}

std::uint8_t wholeFileStream(std::uint8_t type)
{
    switch (type) {
    case Plain:
    case Jpeg:
        return Other;
    case Txt:
        return Text;
    case BinWhole:
        return BinRaw;
    // Pod, Png, Tga, BinSplit and unknown type bytes end here. kStreamCount is one past the last
    // stream id, so callers must test for it before they index by stream.
    default:
        return kStreamCount;
    }
}

void appendPodRecord(Bytes& out, const PodRecord& record)
{
    appendU64(out, record.podSize);
    appendU64(out, record.headSize);
    appendU64(out, record.gapsSize);
    appendU32(out, record.memberCount);
}

bool readPodRecord(ByteReader& catalog, PodRecord& record)
{
    record.podSize = catalog.readU64();
    record.headSize = catalog.readU64();
    record.gapsSize = catalog.readU64();
    record.memberCount = catalog.readU32();
    return catalog.ok;
}

void appendTgaRecord(Bytes& out, const TgaRecord& record)
{
    appendU8(out, record.runLength);
    appendU64(out, record.headerSize);
    appendU64(out, record.pixelsSize);
    appendU64(out, record.tailSize);
}

bool readTgaRecord(ByteReader& catalog, TgaRecord& record)
{
    record.runLength = catalog.readU8();
    record.headerSize = catalog.readU64();
    record.pixelsSize = catalog.readU64();
    record.tailSize = catalog.readU64();
    return catalog.ok;
}

void appendBinRecord(Bytes& out, const BinRecord& record)
{
    // No count is written: the six sizes, 48 bytes, are fixed by the format and follow the order
    // of kBinPartStreams.
    for (std::uint64_t size : record.sizes) {
        appendU64(out, size);
    }
}

bool readBinRecord(ByteReader& catalog, BinRecord& record)
{
    for (std::uint64_t& size : record.sizes) {
        size = catalog.readU64();
    }
    return catalog.ok;
}

void appendPngRecord(Bytes& out, const PngRecord& record)
{
    // The body takes 50 bytes: 17 for the header fields, 1 for the pixel stream and 32 for the
    // four sizes.
    const PngHeader& h = record.header;
    appendU8(out, h.channels);
    appendU8(out, h.bitDepth);
    appendU8(out, h.colorType);
    appendU32(out, h.width);
    appendU32(out, h.height);
    appendU8(out, h.constantMask);
    for (std::uint8_t value : h.constantValue) {
        appendU8(out, value);
    }
    appendU8(out, h.unfiltered);
    appendU8(out, record.pixelStream);
    appendU64(out, record.skeletonSize);
    appendU64(out, record.filtersSize);
    appendU64(out, record.pixelsSize);
    appendU64(out, record.recipeSize);
}

bool readPngRecord(ByteReader& catalog, PngRecord& record)
{
    PngHeader& h = record.header;
    h.channels = catalog.readU8();
    h.bitDepth = catalog.readU8();
    h.colorType = catalog.readU8();
    h.width = catalog.readU32();
    h.height = catalog.readU32();
    h.constantMask = catalog.readU8();
    for (std::uint8_t& value : h.constantValue) {
        value = catalog.readU8();
    }
    h.unfiltered = catalog.readU8();
    record.pixelStream = catalog.readU8();
    record.skeletonSize = catalog.readU64();
    record.filtersSize = catalog.readU64();
    record.pixelsSize = catalog.readU64();
    record.recipeSize = catalog.readU64();
    return catalog.ok;
}

} // namespace dova
