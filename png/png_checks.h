#pragma once

#include "png/png_parts.h"

#include <cstdint>

namespace dova {

inline constexpr std::uint32_t kMaxPngSide = 0x10000000;
inline constexpr std::uint64_t kMaxPngInflated = 0x40000000;  // 1 GiB
// What one PNG worker child may be granted: the reader refuses any PNG whose
// rebuild would need more.
inline constexpr std::uint64_t kPngChildCeiling = 1073741824;
inline constexpr std::uint64_t kPngChildBaseMemory = 268435456;

inline bool pngSidesFit(std::uint32_t width, std::uint32_t height)
{
    return width != 0 && height != 0 && width <= kMaxPngSide && height <= kMaxPngSide;
}

// height * (channels * width + 1): the inflated size of 8-bit rows.
inline std::uint64_t unfilteredInflatedSize(unsigned channels, std::uint32_t width, std::uint32_t height)
{
    return static_cast<std::uint64_t>(height) * (static_cast<std::uint64_t>(channels) * width + 1);
}

// Samples per pixel of a PNG colour type; 0 for an unknown type.
unsigned pngChannelsOf(std::uint8_t colorType);

// Whether the fields and parts are consistent; run before every join and
// conversion.
bool checkPngParts(const PngParts& parts);

// Writes source in the filtered form into destination; false leaves the
// destination untouched.
bool toFilteredPng(const PngParts& source, PngParts& destination);

// Plausibility of a PNG record's header fields and part sizes against the
// file size; impliedSize (optional) receives the implied inflated size.
bool checkPngHeader(std::uint8_t channels, std::uint8_t bitDepth, std::uint8_t colorType,
                    std::uint32_t width, std::uint32_t height, std::uint64_t skeletonSize,
                    std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize,
                    std::uint64_t fileSize, std::uint64_t* impliedSize = nullptr);

// Whether the pixel part has the size the image implies (progressive or
// Adam7 for the filtered form); inflatedSize (optional) receives the size
// the rebuild inflates to.
bool checkPngPixelSizes(bool unfiltered, std::uint8_t constantMask, std::uint8_t channels, std::uint8_t bitDepth,
                        std::uint32_t width, std::uint32_t height, std::uint64_t skeletonSize,
                        std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t fileSize,
                        std::uint64_t* inflatedSize = nullptr);

// Bytes a PNG's rebuild may need: the file, twice the inflated data and the
// four parts.
std::uint64_t pngMemoryEstimate(std::uint64_t fileSize, std::uint64_t inflatedSize, std::uint64_t skeletonSize,
                                std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize);
// Whether one PNG of these sizes fits the memory ceiling of a worker child.
bool pngFitsChildCeiling(std::uint64_t fileSize, std::uint64_t inflatedSize, std::uint64_t skeletonSize,
                         std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize);
// The same for split parts (false when their pixel sizes do not check).
bool fitsPngChildCeiling(const PngParts& parts, std::uint64_t fileSize);

} // namespace dova
