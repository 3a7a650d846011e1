#include "png/png_checks.h"

#include "png/png_filters.h"

#include <bit>
#include <limits>

namespace dova {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t addSat(std::uint64_t a, std::uint64_t b)
{
    return a > kU64Max - b ? kU64Max : a + b;
}

std::uint64_t mulSat(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kU64Max / b ? kU64Max : a * b;
}

bool depthAllowed(std::uint8_t colorType, std::uint8_t bitDepth)
{
    switch (colorType) {
    case 0:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    default:
        return bitDepth == 8 || bitDepth == 16;
    }
}

// One scanline of a row of width samples: filter byte and packed samples.
std::uint64_t scanlineBytes(std::uint64_t width, std::uint8_t bitDepth, std::uint8_t channels)
{
    return ((width * bitDepth * channels + 7) >> 3) + 1;
}

std::uint64_t adam7Size(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t channels)
{
    struct Pass {
        std::uint32_t x, y, dx, dy;
    };
    static const Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const Pass& pass : kPasses) {
        const std::uint64_t w = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t h = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (w != 0)
            total = addSat(total, mulSat(h, scanlineBytes(w, bitDepth, channels)));
    }
    return total;
}

} // namespace

unsigned pngChannelsOf(std::uint8_t colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool checkPngParts(const PngParts& parts)
{
    const unsigned channels = pngChannelsOf(parts.colorType);
    if (channels == 0 || parts.channels != channels)
        return false;
    if (!depthAllowed(parts.colorType, parts.bitDepth))
        return false;
    if (parts.constantMask >= (1u << channels))
        return false;
    if (parts.constantMask != 0
        && (!parts.unfiltered || parts.bitDepth != 8
            || (parts.colorType != 2 && parts.colorType != 4 && parts.colorType != 6)))
        return false;
    if (!parts.unfiltered)
        return parts.filters.empty() && parts.pixels.size() <= kMaxPngInflated;
    if (parts.bitDepth != 8 || !pngSidesFit(parts.width, parts.height)
        || unfilteredInflatedSize(channels, parts.width, parts.height) > kMaxPngInflated
        || parts.filters.size() != parts.height)
        return false;
    const unsigned stored = channels - static_cast<unsigned>(std::popcount(parts.constantMask));
    if (parts.pixels.size() != static_cast<std::uint64_t>(parts.width) * parts.height * stored)
        return false;
    for (std::uint8_t type : parts.filters) {
        if (type > 4)
            return false;
    }
    return true;
}

bool toFilteredPng(const PngParts& source, PngParts& destination)
{
    try {
        if (!checkPngParts(source))
            return false;
        if (!source.unfiltered) {
            destination = source;
            return true;
        }
        PngParts filtered;
        if (!refilterPng(source, filtered.pixels))
            return false;
        filtered.skeleton = source.skeleton;
        filtered.recipe = source.recipe;
        filtered.channels = source.channels;
        filtered.bitDepth = source.bitDepth;
        filtered.colorType = source.colorType;
        filtered.width = source.width;
        filtered.height = source.height;
        destination = std::move(filtered);
        return true;
    } catch (...) {
        return false;
    }
}

bool checkPngHeader(std::uint8_t channels, std::uint8_t bitDepth, std::uint8_t colorType,
                    std::uint32_t width, std::uint32_t height, std::uint64_t skeletonSize,
                    std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize,
                    std::uint64_t fileSize, std::uint64_t* impliedSize)
{
    if (impliedSize)
        *impliedSize = 0;
    const unsigned expected = pngChannelsOf(colorType);
    if (expected == 0 || channels != expected)
        return false;
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
        return false;
    if (width == 0 || height == 0)
        return false;
    const std::uint64_t partsBound = addSat(addSat(addSat(recipeSize, skeletonSize), mulSat(5, pixelsSize)),
                                            addSat(mulSat(5, filtersSize), 65536));
    if (fileSize > partsBound)
        return false;
    const std::uint64_t rowBytes = scanlineBytes(width, bitDepth, channels);
    if (rowBytes > kU64Max / height)
        return false;
    const std::uint64_t implied = height * rowBytes;
    if (impliedSize)
        *impliedSize = implied;
    return implied <= addSat(mulSat(fileSize, 1032), 1048576);
}

bool checkPngPixelSizes(bool unfiltered, std::uint8_t constantMask, std::uint8_t channels, std::uint8_t bitDepth,
                        std::uint32_t width, std::uint32_t height, std::uint64_t skeletonSize,
                        std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t fileSize,
                        std::uint64_t* inflatedSize)
{
    if (inflatedSize)
        *inflatedSize = 0;
    if (channels < 1 || channels > 4 || !pngSidesFit(width, height))
        return false;
    // The bit depth is not checked here: sizes saturate instead of wrapping.
    const std::uint64_t progressive = mulSat(height, scanlineBytes(width, bitDepth, channels));
    std::uint64_t inflated = 0;
    if (unfiltered) {
        if (filtersSize != height)
            return false;
        unsigned stored = 0;
        for (unsigned k = 0; k < channels; ++k)
            stored += (constantMask >> k) & 1u ? 0 : 1;
        if (pixelsSize != static_cast<std::uint64_t>(width) * height * stored)
            return false;
        inflated = progressive;
    } else {
        if (filtersSize != 0)
            return false;
        if (pixelsSize != progressive && pixelsSize != adam7Size(width, height, bitDepth, channels))
            return false;
        inflated = pixelsSize;
    }
    if (fileSize > addSat(addSat(inflated, inflated / 4), addSat(skeletonSize, 65536)))
        return false;
    if (inflatedSize)
        *inflatedSize = inflated;
    return true;
}

std::uint64_t pngMemoryEstimate(std::uint64_t fileSize, std::uint64_t inflatedSize, std::uint64_t skeletonSize,
                                std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize)
{
    return addSat(addSat(addSat(fileSize, mulSat(2, inflatedSize)), addSat(recipeSize, pixelsSize)),
                  addSat(filtersSize, skeletonSize));
}

bool pngFitsChildCeiling(std::uint64_t fileSize, std::uint64_t inflatedSize, std::uint64_t skeletonSize,
                         std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize)
{
    const std::uint64_t estimate =
        pngMemoryEstimate(fileSize, inflatedSize, skeletonSize, filtersSize, pixelsSize, recipeSize);
    const std::uint64_t need = addSat(addSat(addSat(recipeSize, mulSat(4, estimate)), addSat(pixelsSize, filtersSize)),
                                      addSat(skeletonSize, kPngChildBaseMemory));
    return need <= kPngChildCeiling;
}

bool fitsPngChildCeiling(const PngParts& parts, std::uint64_t fileSize)
{
    std::uint64_t inflated = 0;
    if (!checkPngPixelSizes(parts.unfiltered != 0, parts.constantMask, parts.channels, parts.bitDepth, parts.width,
                            parts.height, parts.skeleton.size(), parts.filters.size(), parts.pixels.size(), fileSize,
                            &inflated))
        return false;
    return pngFitsChildCeiling(fileSize, inflated, parts.skeleton.size(), parts.filters.size(), parts.pixels.size(),
                               parts.recipe.size());
}

} // namespace dova
