/*
 * Builds PNG files in memory from a PngSpec, with pixel values that depend on the spec alone.
 * rowBytes draws one row of packed samples, appendScanlines filters the rows of the whole image or
 * of one Adam7 pass, compress turns the collected scanlines into a single zlib stream, and
 * buildPng wraps that stream in chunks. One noise state, started from the seed, runs by reference
 * through the rows and passes, so changing the order of the calls changes the pixels.
 */
#include "support/png_builder.h"

#include "png/png_checks.h"
#include "png/png_filters.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace dova {

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendU32Be(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Packed sample bytes of one row of an image of width w: smooth gradients
// with a little noise, so every filter has something to do.
Bytes rowBytes(const PngSpec& spec, std::uint32_t w, std::uint32_t y, std::uint32_t xStart, std::uint32_t xStep,
               std::uint32_t& noise)
{
    const unsigned channels = pngChannelsOf(spec.colorType);
    const unsigned depth = spec.bitDepth;
    const std::uint32_t maxSample = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    // Rounded up to whole bytes, since a PNG row starts on a byte boundary: 9 samples of 1 bit
    // take 2 bytes.
    Bytes row((static_cast<std::size_t>(w) * channels * depth + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint32_t x = xStart + i * xStep;
        for (unsigned c = 0; c < channels; ++c) {
            // Stepped for each sample, even one replaced below, so constantAlpha leaves the colour
            // samples as they were.
            noise = noise * 1103515245u + 12345u;
            // The last factor is 258 at depth 16, so that both bytes of a sample vary, 2 at depth
            // 8 and 1 below that.
            std::uint32_t v = (x * (3 + c) + y * (5 + 2 * c) + ((noise >> 16) & 7)) * (maxSample / 255 + 1);
            if (spec.colorType == 3)
                v = (x / 3 + y / 2 + ((noise >> 20) & 1)) % 200;
            // Lets the gradient wrap round at the depth's range and keeps a packed sample from
            // spilling into its neighbours.
            v &= maxSample;
            const bool alpha = (spec.colorType == 4 && c == 1) || (spec.colorType == 6 && c == 3);
            if (alpha && spec.constantAlpha)
                v = maxSample;
            if (depth == 16) {
                row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
            } else if (depth == 8) {
                row[bit / 8] = static_cast<std::uint8_t>(v);
            } else {
                // The leftmost sample takes the highest bits: at depth 4 the first is shifted by
                // 4, the second by 0.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
            }
            bit += depth;
        }
    }
    return row;
}

// Filtered scanlines of a (sub)image with the spec's filter choice.
void appendScanlines(const PngSpec& spec, std::uint32_t w, std::uint32_t h, std::uint32_t xStart, std::uint32_t xStep,
                     std::uint32_t yStart, std::uint32_t yStep, std::uint32_t& noise, Bytes& out)
{
    // A pass without pixels adds nothing, not even filter bytes.
    if (w == 0 || h == 0)
        return;
    const unsigned channels = pngChannelsOf(spec.colorType);
    const unsigned bitsPerPixel = channels * spec.bitDepth;
    // Filters look back by whole bytes, so pixels smaller than a byte use a distance of 1.
    const unsigned bpp = std::max(1u, bitsPerPixel / 8);
    Bytes pixels;
    Bytes filters;
    std::size_t length = 0;
    for (std::uint32_t r = 0; r < h; ++r) {
        Bytes row = rowBytes(spec, w, yStart + r * yStep, xStart, xStep, noise);
        length = row.size();
        pixels.insert(pixels.end(), row.begin(), row.end());
        filters.push_back(static_cast<std::uint8_t>(spec.filter < 0 ? r % 5 : spec.filter));
    }
    Bytes lines;
    // The width is counted in units of bpp: 16 RGB pixels of depth 8 give 48 / 3 = 16, but 16 grey
    // pixels of depth 1 give 2 / 1 = 2.
    filterRows(pixels, filters, static_cast<std::uint32_t>(length / bpp), h, bpp, lines);
    out.insert(out.end(), lines.begin(), lines.end());
}

Bytes compress(const Bytes& data, int level, int strategy)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound covers the worst case, so the single Z_FINISH call below can end the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

// Leaves out seed, idatPiece, textChunk and trailing, so specs that differ only in those share a
// name.
std::string PngSpec::name() const
{
    return std::to_string(width) + "x" + std::to_string(height) + " type " + std::to_string(colorType) + " depth "
           + std::to_string(bitDepth) + (interlaced ? " interlaced" : "") + " level " + std::to_string(level)
           + " strategy " + std::to_string(strategy) + " filter " + std::to_string(filter)
           + (constantAlpha ? " constant alpha" : "");
}

Bytes buildPng(const PngSpec& spec)
{
    std::uint32_t noise = spec.seed;
    Bytes scanlines;
    if (spec.interlaced) {
        static const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : passes) {
            // Counts the columns of the pass, rounding up: width 10 from column 0 in steps of 8
            // gives (10 - 0 + 7) / 8 = 2. The comparison keeps the unsigned subtraction from
            // wrapping when the image ends before the pass starts.
            const std::uint32_t w = spec.width > p[0] ? (spec.width - p[0] + p[2] - 1) / p[2] : 0;
            const std::uint32_t h = spec.height > p[1] ? (spec.height - p[1] + p[3] - 1) / p[3] : 0;
            appendScanlines(spec, w, h, p[0], p[2], p[1], p[3], noise, scanlines);
        }
    } else {
        appendScanlines(spec, spec.width, spec.height, 0, 1, 0, 1, noise, scanlines);
    }
    const Bytes zlib = compress(scanlines, spec.level, spec.strategy);

    Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    appendU32Be(ihdr, spec.width);
    appendU32Be(ihdr, spec.height);
    ihdr.push_back(spec.bitDepth);
    ihdr.push_back(spec.colorType);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(spec.interlaced ? 1 : 0);
    appendPngChunk(out, "IHDR", ihdr);
    if (spec.colorType == 3) {
        Bytes palette;
        for (int k = 0; k < 256; ++k) {
            palette.push_back(static_cast<std::uint8_t>(k));
            palette.push_back(static_cast<std::uint8_t>(255 - k));
            palette.push_back(static_cast<std::uint8_t>(k * 7));
        }
        appendPngChunk(out, "PLTE", palette);
    }
    if (spec.textChunk) {
        const std::string text = "Comment\0made in a test";
        appendPngChunk(out, "tEXt", Bytes(text.begin(), text.end()));
    }
    const std::size_t piece = spec.idatPiece == 0 ? zlib.size() : spec.idatPiece;
    // The last chunk takes what is left: 250 bytes in pieces of 100 become 100, 100 and 50.
    for (std::size_t at = 0; at < zlib.size(); at += piece) {
        const std::size_t n = std::min(piece, zlib.size() - at);
        appendPngChunk(out, "IDAT", Bytes(zlib.begin() + static_cast<std::ptrdiff_t>(at),
                                          zlib.begin() + static_cast<std::ptrdiff_t>(at + n)));
    }
    appendPngChunk(out, "IEND", {});
    out.insert(out.end(), spec.trailing.begin(), spec.trailing.end());
    return out;
}

} // namespace testsupport

} // namespace dova
