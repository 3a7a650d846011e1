#include "splitters/stream_set.h"

#include "png/png_checks.h"

#include <cmath>

namespace {

// A stream segment's kind and row bytes, chosen before the bytes are added.
struct ImageHint {
    std::uint8_t kind = 0;
    std::uint32_t rowBytes = 0;
};

constexpr std::uint64_t kMaxImageRowBytes = 0x40000;

// Only the low three bits of the image type count: run-length pixels are
// already decoded in the parts.
ImageHint tgaHint(const Bytes& header)
{
    if (header.size() < 18)
        return {};
    const unsigned type = header[2] & 7u;
    const unsigned depth = header[16];
    const std::uint32_t width = header[12] | (static_cast<std::uint32_t>(header[13]) << 8);
    if ((type == 1 || type == 3) && depth == 8)
        return {static_cast<std::uint8_t>(type == 1 ? 2 : 3), width};
    if (type == 2 && depth == 24)
        return {4, 3 * width};
    if (type == 2 && depth == 32)
        return {5, 4 * width};
    return {};
}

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
    if (!p.unfiltered || pixelStream == Other || p.bitDepth != 8)
        return {};
    const unsigned stored = storedChannels(p);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(stored) * p.width;
    if (rowBytes > kMaxImageRowBytes)
        return {};
    const auto row = static_cast<std::uint32_t>(rowBytes);
    switch (stored) {
    case 1:
        return {static_cast<std::uint8_t>(p.colorType == 3 ? 2 : 3), row};
    case 3:
        return {4, row};
    case 4:
        return {5, row};
    default:
        return {};
    }
}

void appendSizes(Bytes& out, std::initializer_list<std::uint64_t> sizes)
{
    for (std::uint64_t size : sizes)
        appendU64(out, size);
}

void scatterPng(const FileParts& parts, Bytes& entryBytes, StreamSet& set, bool normalForm,
                bool& ok)
{
    const PngParts* p = &parts.png;
    std::uint8_t pixelStream = parts.pixelStream;
    PngParts filtered;
    if (normalForm && p->unfiltered) {
        if (!dova::toFilteredPng(*p, filtered)) {
            ok = false;
            return;
        }
        p = &filtered;
        pixelStream = pngPixelStream(filtered);
    }
    if (normalForm
        && (!dova::checkPngHeader(p->channels, p->bitDepth, p->colorType, p->width, p->height,
                            p->skeleton.size(), p->filters.size(), p->pixels.size(),
                            p->recipe.size(), parts.size)
            || !dova::fitsPngChildCeiling(*p, parts.size))) {
        ok = false;
        return;
    }

    appendU8(entryBytes, p->channels);
    appendU8(entryBytes, p->bitDepth);
    appendU8(entryBytes, p->colorType);
    appendU32(entryBytes, p->width);
    appendU32(entryBytes, p->height);
    appendU8(entryBytes, p->constantMask);
    for (std::uint8_t value : p->constantValue)
        appendU8(entryBytes, value);
    appendU8(entryBytes, p->unfiltered ? 1 : 0);
    appendU8(entryBytes, pixelStream);
    appendSizes(entryBytes, {p->skeleton.size(), p->filters.size(), p->pixels.size(), p->recipe.size()});

    const ImageHint hint = pngHint(*p, pixelStream);
    const double size = static_cast<double>(parts.size);
    set.pngWork += size * std::pow(size / 65536.0, 0.65);

    appendToStream(set, PngSkeleton, p->skeleton, 0, 0);
    appendToStream(set, PngFilters, p->filters, 0, 0);
    appendToStream(set, pixelStream, p->pixels, hint.kind, hint.rowBytes);
    appendToStream(set, PngRecipe, p->recipe, 0, 0);
}

} // namespace

void appendToStream(StreamSet& set, std::uint8_t id, const Bytes& bytes, std::uint8_t kind,
                    std::uint32_t rowBytes)
{
    if (bytes.empty())
        return;
    std::vector<StreamSegment>& segments = set.segments[id];
    if (kind <= 1) {
        if (!segments.empty() && segments.back().kind == kind)
            segments.back().size += bytes.size();
        else
            segments.push_back({kind, 0, bytes.size()});
    } else {
        segments.push_back({kind, rowBytes, bytes.size()});
    }
    Bytes& stream = set.streams[id];
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

void scatterFileParts(const FileParts& parts, Bytes& entryBytes, StreamSet& set, bool normalForm,
                      bool& ok)
{
    appendU8(entryBytes, parts.type);
    appendU64(entryBytes, parts.size);
    switch (parts.type) {
    case Plain:
    case Jpeg:
        appendToStream(set, Other, parts.data, 0, 0);
        break;
    case Txt:
        appendToStream(set, Text, parts.data, 1, 0);
        break;
    case BinWhole:
        appendToStream(set, BinRaw, parts.data, 0, 0);
        break;
    case Pod:
        appendSizes(entryBytes, {parts.podSize, parts.podHead.size(), parts.podGaps.size()});
        appendU32(entryBytes, static_cast<std::uint32_t>(parts.members.size()));
        appendToStream(set, PodMeta, parts.podHead, 0, 0);
        appendToStream(set, PodMeta, parts.podGaps, 0, 0);
        for (const FileParts& member : parts.members) {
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
        appendU8(entryBytes, tga.runLength ? 1 : 0);
        appendSizes(entryBytes, {tga.header.size(), tga.pixels.size(), tga.tail.size()});
        const ImageHint hint = tgaHint(tga.header);
        appendToStream(set, Meta, tga.header, 0, 0);
        appendToStream(set, TgaPix, tga.pixels, hint.kind, hint.rowBytes);
        appendToStream(set, Meta, tga.tail, 0, 0);
        break;
    }
    case BinSplit: {
        const BinParts& bin = parts.bin;
        appendSizes(entryBytes, {bin.ops.size(), bin.verts.size(), bin.normals.size(),
                                 bin.uvs.size(), bin.faces.size(), bin.other.size()});
        appendToStream(set, BinOps, bin.ops, 0, 0);
        appendToStream(set, BinVerts, bin.verts, 0, 0);
        appendToStream(set, BinNormals, bin.normals, 0, 0);
        appendToStream(set, BinUvs, bin.uvs, 0, 0);
        appendToStream(set, BinFaces, bin.faces, 0, 0);
        appendToStream(set, BinOther, bin.other, 0, 0);
        break;
    }
    case Png:
        scatterPng(parts, entryBytes, set, normalForm, ok);
        break;
    default:
        break;
    }
}

std::uint8_t pngPixelStream(const PngParts& png)
{
    if (png.bitDepth != 8 || png.channels < 1 || png.channels > 4)
        return Other;
    unsigned stored = 0;
    if (png.unfiltered) {
        stored = storedChannels(png);
    } else {
        const std::uint64_t scanline = static_cast<std::uint64_t>(png.channels) * png.width + 1;
        if (png.height == 0 || png.pixels.size() / png.height != scanline
            || png.pixels.size() % png.height != 0)
            return Other;
        stored = png.channels;
    }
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
