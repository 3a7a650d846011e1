/*
 * Spreads split files over typed streams and writes a catalog record for each. scatterFileParts
 * appends the record, with the sizes of the parts, and then the parts themselves; an archive does
 * the same for its members in turn. Streams carry no separators, so the record sizes and the order
 * of the appends are what tells the pieces apart. appendToStream also keeps segments that describe
 * runs of bytes, with a row length for image pixels. ok is only ever cleared here, so the caller
 * must set it to true first.
 */
#include "splitters/stream_set.h"

#include "format/file_records.h"
#include "png/png_checks.h"
#include "util/byte_order.h"

#include <cmath>

namespace dova {

namespace {

// A stream segment's kind and row bytes, chosen before the bytes are added.
struct ImageHint {
    SegmentKind kind = SegmentKind::Plain;
    std::uint32_t rowBytes = 0;
};

// 262144 bytes. tgaHint needs no such test: its 16-bit width gives at most 4 * 65535 = 262140.
constexpr std::uint64_t kMaxImageRowBytes = 0x40000;

// Only the low three bits of the image type count: run-length pixels are
// already decoded in the parts.
ImageHint tgaHint(const Bytes& header)
{
    // The fields read below reach up to byte 16 of the 18-byte TGA header.
    if (header.size() < 18)
        return {};
    // Types 9, 10 and 11 become 1, 2 and 3.
    const unsigned type = header[2] & 7u;
    const unsigned depth = header[16];
    const std::uint32_t width = loadLittleEndian16(header.data() + 12);
    if ((type == 1 || type == 3) && depth == 8)
        return {type == 1 ? SegmentKind::Palette8 : SegmentKind::Grey8, width};
    if (type == 2 && depth == 24)
        return {SegmentKind::Rgb24, 3 * width};
    if (type == 2 && depth == 32)
        return {SegmentKind::Rgba32, 4 * width};
    return {};
}

// Counts the channels whose bit in constantMask is clear: 4 channels with mask 8 leave 3.
unsigned storedChannels(const PngParts& p)
{
    unsigned stored = 0;
    for (unsigned c = 0; c < p.channels && c < 4; ++c) {
        if (!(p.constantMask & (1u << c)))
            ++stored;
    }
    return stored;
}

ImageHint pngHint(const PngParts& p, std::uint8_t pixelStream)
{
    // Filtered pixels get no row hint and go in as a plain segment.
    if (!p.unfiltered || pixelStream == Other || p.bitDepth != 8)
        return {};
    const unsigned stored = storedChannels(p);
    // Computed in 64 bits so that a large width cannot wrap before the limit is tested.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(stored) * p.width;
    if (rowBytes > kMaxImageRowBytes)
        return {};
    const auto row = static_cast<std::uint32_t>(rowBytes);
    switch (stored) {
    case 1:
        return {p.colorType == 3 ? SegmentKind::Palette8 : SegmentKind::Grey8, row};
    case 3:
        return {SegmentKind::Rgb24, row};
    case 4:
        return {SegmentKind::Rgba32, row};
    default:
        return {};
    }
}

// Writes one PNG's record and parts. With normalForm an unfiltered PNG is first turned into its
// filtered form. On failure nothing of the PNG is appended, but the record head from
// scatterFileParts is already in entryBytes, so the output is incomplete.
void scatterPng(const FileParts& parts, Bytes& entryBytes, StreamSet& set, bool normalForm,
                bool& ok)
{
    const PngParts* p = &parts.png;
    std::uint8_t pixelStream = parts.pixelStream;
    // Declared out here because p may point to it until the end of the function.
    PngParts filtered;
    if (normalForm && p->unfiltered) {
        if (!toFilteredPng(*p, filtered)) {
            ok = false;
            return;
        }
        p = &filtered;
        // The filtered pixels have another layout, so the stream chosen for the old form may no
        // longer fit.
        pixelStream = pngPixelStream(filtered);
    }
    if (normalForm
        && (!checkPngHeader(p->channels, p->bitDepth, p->colorType, p->width, p->height,
                            p->skeleton.size(), p->filters.size(), p->pixels.size(),
                            p->recipe.size(), parts.size)
            || !fitsPngChildCeiling(*p, parts.size))) {
        ok = false;
        return;
    }

    PngRecord record;
    record.header = *p;
    record.header.unfiltered = p->unfiltered ? 1 : 0;
    record.pixelStream = pixelStream;
    record.skeletonSize = p->skeleton.size();
    record.filtersSize = p->filters.size();
    record.pixelsSize = p->pixels.size();
    record.recipeSize = p->recipe.size();
    appendPngRecord(entryBytes, record);

    const ImageHint hint = pngHint(*p, pixelStream);
    const double size = static_cast<double>(parts.size);
    // Grows faster than the size: a file of 65536 bytes adds 65536, one twice as large about 3.1
    // times that.
    set.pngWork += size * std::pow(size / 65536.0, 0.65);

    appendToStream(set, PngSkeleton, p->skeleton, SegmentKind::Plain, 0);
    appendToStream(set, PngFilters, p->filters, SegmentKind::Plain, 0);
    appendToStream(set, pixelStream, p->pixels, hint.kind, hint.rowBytes);
    appendToStream(set, PngRecipe, p->recipe, SegmentKind::Plain, 0);
}

} // namespace

// Adds bytes and their segment together, so the segment sizes of a stream sum to its length. id
// indexes the arrays unchecked and must be below kStreamCount.
void appendToStream(StreamSet& set, std::uint8_t id, const Bytes& bytes, SegmentKind kind,
                    std::uint32_t rowBytes)
{
    // Keeps zero-length segments out of the list.
    if (bytes.empty())
        return;
    std::vector<StreamSegment>& segments = set.segments[id];
    if (!isImageSegment(kind)) {
        if (!segments.empty() && segments.back().kind == kind)
            segments.back().size += bytes.size();
        else
            segments.push_back({kind, 0, bytes.size()});
    } else {
        // Kept apart even from an equal neighbour, so that each image starts its own segment with
        // its own row length.
        segments.push_back({kind, rowBytes, bytes.size()});
    }
    Bytes& stream = set.streams[id];
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void scatterFileParts(const FileParts& parts, Bytes& entryBytes, StreamSet& set, bool normalForm,
                      bool& ok)
{
    appendRecordHead(entryBytes, {parts.type, parts.size});
    switch (parts.type) {
    case Plain:
    case Jpeg:
    case BinWhole:
        appendToStream(set, wholeFileStream(parts.type), parts.data, SegmentKind::Plain, 0);
        break;
    case Txt:
        appendToStream(set, wholeFileStream(parts.type), parts.data, SegmentKind::Text, 0);
        break;
    case Pod:
        appendPodRecord(entryBytes, {parts.podSize, parts.podHead.size(), parts.podGaps.size(),
                                     static_cast<std::uint32_t>(parts.members.size())});
        // Head and gaps share one stream and one segment; the sizes in the record divide them.
        appendToStream(set, PodMeta, parts.podHead, SegmentKind::Plain, 0);
        appendToStream(set, PodMeta, parts.podGaps, SegmentKind::Plain, 0);
        for (const FileParts& member : parts.members) {
            // A flag of its own, so that the test below is about this member alone.
            bool memberOk = true;
            scatterFileParts(member, entryBytes, set, normalForm, memberOk);
            if (!memberOk) {
                ok = false;
                return;
            }
        }
        break;
    case Tga: {
        const TgaParts& tga = parts.tga;
        // The header and tail sizes are recorded because both go to Meta, one after the other.
        appendTgaRecord(entryBytes, {static_cast<std::uint8_t>(tga.runLength ? 1 : 0), tga.header.size(),
                                     tga.pixels.size(), tga.tail.size()});
        const ImageHint hint = tgaHint(tga.header);
        appendToStream(set, Meta, tga.header, SegmentKind::Plain, 0);
        appendToStream(set, TgaPix, tga.pixels, hint.kind, hint.rowBytes);
        appendToStream(set, Meta, tga.tail, SegmentKind::Plain, 0);
        break;
    }
    case BinSplit: {
        const BinParts& bin = parts.bin;
        // This order must match the sizes in BinRecord and the ids in kBinPartStreams; all three
        // are indexed by k.
        const Bytes* const binParts[] = {&bin.ops, &bin.verts, &bin.normals, &bin.uvs, &bin.faces, &bin.other};
        BinRecord record;
        for (std::size_t k = 0; k < record.sizes.size(); ++k) {
            record.sizes[k] = binParts[k]->size();
        }
        appendBinRecord(entryBytes, record);
        for (std::size_t k = 0; k < record.sizes.size(); ++k) {
            appendToStream(set, kBinPartStreams[k], *binParts[k], SegmentKind::Plain, 0);
        }
        break;
    }
    case Png:
        scatterPng(parts, entryBytes, set, normalForm, ok);
        break;
    default:
        break;
    }
}

// Picks the stream by the number of channels present in the pixels. Unfiltered pixels lack the
// constant channels, while filtered ones have all of them.
std::uint8_t pngPixelStream(const PngParts& png)
{
    if (png.bitDepth != 8 || png.channels < 1 || png.channels > 4)
        return Other;
    unsigned stored = 0;
    if (png.unfiltered) {
        stored = storedChannels(png);
    } else {
        // A filtered row has one filter byte in front: 3 channels at width 10 make 31 bytes. The
        // quotient and the remainder are both tested, so 5 rows must have exactly 155 bytes; 157
        // also divides to 31 but leaves 2.
        const std::uint64_t scanline = static_cast<std::uint64_t>(png.channels) * png.width + 1;
        if (png.height == 0 || png.pixels.size() / png.height != scanline
            || png.pixels.size() % png.height != 0)
            return Other;
        stored = png.channels;
    }
    // Grey with alpha gets a pixel stream only when a single channel is left.
    if (png.colorType == 4)
        return stored == 1 ? PngPix8 : Other;
    switch (stored) {
    case 1:
        return PngPix8;
    case 3:
        return PngPix24;
    case 4:
        return PngPix32;
    default:
        return Other;
    }
}

} // namespace dova
