#pragma once

#include "png/png_parts.h"

#include <cstdint>

namespace dova {

// Writes source in the filtered form into destination; false leaves the
// destination untouched.
bool toFilteredPng(const PngParts& source, PngParts& destination);

// Plausibility of a PNG record's header fields and part sizes against the
// file size; impliedSize (optional) receives the implied inflated size.
bool checkPngHeader(std::uint8_t channels, std::uint8_t bitDepth, std::uint8_t colorType,
                    std::uint32_t width, std::uint32_t height, std::uint64_t skeletonSize,
                    std::uint64_t filtersSize, std::uint64_t pixelsSize, std::uint64_t recipeSize,
                    std::uint64_t fileSize, std::uint64_t* impliedSize = nullptr);

// Whether rebuilding this PNG fits the memory ceiling of one PNG worker child.
bool fitsPngChildCeiling(const PngParts& parts, std::uint64_t fileSize);

} // namespace dova
