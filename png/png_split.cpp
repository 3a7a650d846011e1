/*
 * Splits a PNG into skeleton, filters, pixels and deflate recipe, and accepts the split only if
 * joining it gives back the same file byte for byte. The chunk walk separates the IDAT payloads
 * from everything else, a trial inflate weeds out bad or oversized streams, and the deflate stream
 * is then split into plain data and recipe. Where the format allows, the rows are also unfiltered
 * and constant channels dropped; otherwise the inflated data is stored as it is. Large buffers are
 * released as soon as the next stage has its own copy.
 */
#include "png/png_split.h"

#include "deflate/deflate.h"
#include "png/png_checks.h"
#include "png/png_chunks.h"
#include "png/png_filters.h"
#include "png/png_join.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace dova {

namespace {

struct ChunkWalk {
    Bytes zlib;
    Bytes body;
    bool interlaced = false;
};

// Separates the IDAT payloads from the rest of the file; fills the header
// fields of out from IHDR.
bool walkChunks(const Bytes& file, PngParts& out, ChunkWalk& walk)
{
    walk.body.assign(kPngSignature, kPngSignature + 8);
    std::uint64_t at = 8;
    bool first = true;
    for (;;) {
        const std::uint64_t left = file.size() - at;
        // 12 bytes is the smallest chunk: length, type and checksum with no payload.
        if (left < 12)
            return false;
        const std::uint8_t* chunk = file.data() + at;
        const std::uint64_t length = readPngU32(chunk);
        if (length + 12 > left)
            return false;
        if (first) {
            // The first chunk must be a 13-byte IHDR, so the fixed offsets read below lie inside
            // it.
            if (length != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0)
                return false;
            const std::uint8_t* data = chunk + 8;
            out.width = readPngU32(data);
            out.height = readPngU32(data + 4);
            out.bitDepth = data[8];
            out.colorType = data[9];
            walk.interlaced = data[12] != 0;
            out.channels = static_cast<std::uint8_t>(pngChannelsOf(out.colorType));
            first = false;
        }
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            walk.zlib.insert(walk.zlib.end(), chunk + 8, chunk + 8 + length);
            // The header and checksum of each IDAT stay in the body, so the join knows how many
            // bytes to put back and where.
            walk.body.insert(walk.body.end(), chunk, chunk + 8);
            walk.body.insert(walk.body.end(), chunk + 8 + length, chunk + 12 + length);
        } else {
            walk.body.insert(walk.body.end(), chunk, chunk + 12 + length);
        }
        at += 12 + length;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            walk.body.insert(walk.body.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
            return true;
        }
    }
}

// The unfiltered form: row filters apart, constant channels left out.
bool unfilter(const Bytes& inflated, PngParts& out)
{
    Bytes pixels;
    if (!unfilterRows(inflated, out.width, out.height, out.channels, pixels, out.filters)) {
        // Only the filters need clearing: the pixels are still local, and the caller falls back to
        // the inflated data.
        out.filters.clear();
        return false;
    }
    out.unfiltered = 1;
    const unsigned channels = out.channels;
    const std::uint64_t pixelCount = static_cast<std::uint64_t>(out.width) * out.height;
    if (out.colorType == 2 || out.colorType == 4 || out.colorType == 6) {
        // Starts with every channel assumed constant and clears a bit at the first pixel that
        // differs from pixel 0. In an opaque RGBA image with varying colours, mask 15 shrinks to 8
        // and constantValue[3] becomes 255.
        std::uint8_t mask = static_cast<std::uint8_t>((1u << channels) - 1);
        for (std::uint64_t p = 1; p < pixelCount && mask != 0; ++p) {
            const std::uint8_t* pixel = pixels.data() + p * channels;
            for (unsigned k = 0; k < channels; ++k) {
                if (pixel[k] != pixels[k])
                    mask = static_cast<std::uint8_t>(mask & ~(1u << k));
            }
        }
        out.constantMask = mask;
        for (unsigned k = 0; k < channels; ++k) {
            if ((mask >> k) & 1u)
                out.constantValue[k] = pixels[k];
        }
    }
    if (out.constantMask == 0) {
        out.pixels = std::move(pixels);
        return true;
    }
    // Can be 0 when the whole image is one colour; pixels is then empty and the constant values
    // carry everything.
    const unsigned stored = channels - static_cast<unsigned>(std::popcount(out.constantMask));
    out.pixels.resize(static_cast<std::size_t>(pixelCount * stored));
    std::uint8_t* o = out.pixels.data();
    for (std::uint64_t p = 0; p < pixelCount; ++p) {
        const std::uint8_t* pixel = pixels.data() + p * channels;
        for (unsigned k = 0; k < channels; ++k) {
            if (!((out.constantMask >> k) & 1u))
                *o++ = pixel[k];
        }
    }
    return true;
}

} // namespace

bool splitPng(const Bytes& file, PngParts& out, bool allowUnfilter)
{
    // The parts are filled step by step from here, so after a false return out may hold a partial
    // split and must not be used.
    out = PngParts();
    if (file.size() < 20 || std::memcmp(file.data(), kPngSignature, 8) != 0)
        return false;
    ChunkWalk walk;
    if (!walkChunks(file, out, walk))
        return false;
    const Bytes& zlib = walk.zlib;
    // Two header bytes, four trailer bytes and at least one byte of deflate data.
    if (zlib.size() < 7)
        return false;
    // The body begins with the signature, so the first chunk lands at offset 14, where joinPng
    // starts its walk.
    out.skeleton.reserve(6 + walk.body.size());
    out.skeleton.insert(out.skeleton.end(), zlib.begin(), zlib.begin() + 2);
    out.skeleton.insert(out.skeleton.end(), zlib.end() - 4, zlib.end());
    out.skeleton.insert(out.skeleton.end(), walk.body.begin(), walk.body.end());
    Bytes().swap(walk.body);

    const std::uint8_t* raw = zlib.data() + 2;
    const std::size_t rawSize = zlib.size() - 6;
    if (!probeRawDeflate(raw, rawSize, kPngProbeLimit))
        return false;
    Bytes deflate(raw, raw + rawSize);
    // raw and the zlib reference point into this buffer, so neither may be read for stream data
    // after this.
    Bytes().swap(walk.zlib);
    Bytes inflated;
    if (!splitDeflate(deflate, inflated, out.recipe, kWholeStreamMetaBlock) || inflated.size() > kMaxPngInflated)
        return false;
    Bytes().swap(deflate);

    // Interlaced images are left out because their passes have rows of differing widths. The exact
    // size match matters as well, since unfilterRows reads the rows without checking the length.
    const bool tryUnfilter = allowUnfilter && !walk.interlaced && out.bitDepth == 8 && out.channels != 0
                             && pngSidesFit(out.width, out.height)
                             && unfilteredInflatedSize(out.channels, out.width, out.height) <= kMaxPngInflated
                             && unfilteredInflatedSize(out.channels, out.width, out.height) == inflated.size();
    // unfilter only reads inflated, so after a failure it is intact and can be moved into pixels.
    if (!tryUnfilter || !unfilter(inflated, out)) {
        out.unfiltered = 0;
        out.filters.clear();
        out.constantMask = 0;
        out.pixels = std::move(inflated);
    }
    // An exception while joining yields an empty result, which fails the size comparison and so
    // rejects the split.
    const Bytes rebuilt = tryJoinPng(out);
    return rebuilt.size() == file.size() && std::equal(rebuilt.begin(), rebuilt.end(), file.begin());
}

bool trySplitPng(const Bytes& file, PngParts& out, bool allowUnfilter)
{
    try {
        return splitPng(file, out, allowUnfilter);
    } catch (...) {
        out = PngParts();
        return false;
    }
}

bool probeRawDeflate(const std::uint8_t* data, std::size_t length, std::uint64_t limit)
{
    // One buffer per call, not a thread_local: in the Windows build a
    // thread_local with a destructor can crash its thread's exit (the
    // destructor runs on storage the emulated thread-local memory may
    // already have freed).
    Bytes scratch(65536);
    // The scratch buffer is allocated before zlib is initialised, so if that allocation throws
    // there is no stream to release.
    z_stream stream{};
    // Negative window bits select raw deflate without a zlib header, here with the full 32 KiB
    // window.
    if (inflateInit2(&stream, -15) != Z_OK)
        return false;
    const std::uint8_t* next = data;
    std::size_t left = length;
    std::uint64_t total = 0;
    bool ok = false;
    for (;;) {
        if (stream.avail_in == 0 && left != 0) {
            // avail_in is narrower than size_t on 64-bit builds, so long input goes in by pieces
            // of at most 1 GiB.
            const std::size_t piece = std::min<std::size_t>(left, 0x40000000);
            stream.next_in = const_cast<Bytef*>(next);
            stream.avail_in = static_cast<uInt>(piece);
            next += piece;
            left -= piece;
        }
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        total += scratch.size() - stream.avail_out;
        // Checked after each buffer, so at most 64 KiB beyond the limit is inflated before giving
        // up.
        if (total > limit)
            break;
        if (result == Z_STREAM_END) {
            ok = true;
            break;
        }
        // Also ends the loop on truncated data: with no input left and no progress possible,
        // inflate returns Z_BUF_ERROR.
        if (result != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return ok;
}

} // namespace dova
