/*
 * Applies and undoes the PNG row filters, and turns split parts back into the scanline data that
 * gets deflated. Both directions share one predictor, which works on unfiltered bytes, so
 * subtracting and then adding it modulo 256 returns the original. Rebuilding first puts the
 * constant channels back among the stored ones and then filters each row with its recorded type.
 */
#include "png/png_filters.h"

#include "png/png_checks.h"

#include <cstdlib>

namespace dova {

namespace {

std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    // The order left, above, upper left on ties is part of the PNG format. With a = 9, b = 3, c =
    // 5, p is 7 and the distances are 2, 4 and 2, so a wins over c.
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The predictor of byte j of a row from the unfiltered row and the one above
// (null in row 0).
inline std::uint8_t predict(unsigned type, const std::uint8_t* row, const std::uint8_t* above, std::size_t j,
                            unsigned bpp)
{
    const int a = j >= bpp ? row[j - bpp] : 0;
    const int b = above ? above[j] : 0;
    switch (type) {
    case 1:
        return static_cast<std::uint8_t>(a);
    case 2:
        return static_cast<std::uint8_t>(b);
    case 3:
        // The sum is formed in int, so 200 and 100 give 150 rather than a wrapped value.
        return static_cast<std::uint8_t>((a + b) >> 1);
    case 4:
        return paeth(a, b, above && j >= bpp ? above[j - bpp] : 0);
    default:
        return 0;
    }
}

} // namespace

void filterRows(const Bytes& pixels, const Bytes& filters, std::uint32_t width, std::uint32_t height,
                unsigned bytesPerPixel, Bytes& out)
{
    // The sizes of pixels and filters are not checked here; the caller must supply height full
    // rows and height types.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    out.assign(static_cast<std::size_t>(height) * (rowBytes + 1), 0);
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels.data() + r * rowBytes;
        const std::uint8_t* above = r == 0 ? nullptr : row - rowBytes;
        std::uint8_t* line = out.data() + r * (rowBytes + 1);
        const unsigned type = filters[r];
        line[0] = filters[r];
        for (std::size_t j = 0; j < rowBytes; ++j)
            line[j + 1] = static_cast<std::uint8_t>(row[j] - predict(type, row, above, j, bytesPerPixel));
    }
}

bool unfilterRows(const Bytes& scanlines, std::uint32_t width, std::uint32_t height, unsigned bytesPerPixel,
                  Bytes& pixels, Bytes& filters)
{
    // The scanlines must hold height * (rowBytes + 1) bytes. On a false return both outputs are
    // only partly filled.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    pixels.assign(rowBytes * height, 0);
    filters.assign(height, 0);
    for (std::size_t r = 0; r < height; ++r) {
        const std::uint8_t* line = scanlines.data() + r * (rowBytes + 1);
        const unsigned type = line[0];
        if (type > 4)
            return false;
        filters[r] = line[0];
        std::uint8_t* row = pixels.data() + r * rowBytes;
        const std::uint8_t* above = r == 0 ? nullptr : row - rowBytes;
        // Runs left to right and top to bottom, since the predictor reads bytes restored earlier
        // in pixels.
        for (std::size_t j = 0; j < rowBytes; ++j)
            row[j] = static_cast<std::uint8_t>(line[j + 1] + predict(type, row, above, j, bytesPerPixel));
    }
    return true;
}

bool refilterPng(const PngParts& parts, Bytes& out)
{
    // Without the row split, pixels already holds the inflated data, filter bytes included.
    if (!parts.unfiltered) {
        out = parts.pixels;
        return true;
    }
    if (parts.bitDepth != 8 || parts.channels == 0 || !pngSidesFit(parts.width, parts.height)
        || unfilteredInflatedSize(parts.channels, parts.width, parts.height) > kMaxPngInflated
        || parts.filters.size() != parts.height)
        return false;
    const unsigned channels = parts.channels;
    const std::uint64_t pixelCount = static_cast<std::uint64_t>(parts.width) * parts.height;
    unsigned stored = 0;
    for (unsigned k = 0; k < channels; ++k)
        stored += (parts.constantMask >> k) & 1u ? 0 : 1;
    // The fill loop below reads exactly this many bytes. Four channels with mask 8 store three, so
    // 5000 pixels need 15000 bytes and expand to 20000.
    if (parts.pixels.size() != pixelCount * stored)
        return false;
    Bytes full(static_cast<std::size_t>(pixelCount * channels));
    const std::uint8_t* in = parts.pixels.data();
    std::uint8_t* o = full.data();
    for (std::uint64_t p = 0; p < pixelCount; ++p) {
        for (unsigned k = 0; k < channels; ++k)
            *o++ = (parts.constantMask >> k) & 1u ? parts.constantValue[k] : *in++;
    }
    filterRows(full, parts.filters, parts.width, parts.height, channels, out);
    return true;
}

} // namespace dova
