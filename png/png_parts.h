#pragma once

#include "util/bytes.h"

#include <cstdint>

namespace dova {

// The split form of one PNG: skeleton, row filters, pixels and the deflate
// recipe, with the header fields that the archive's file record carries.
struct PngParts {
    Bytes skeleton;
    Bytes filters;
    Bytes pixels;
    Bytes recipe;
    std::uint8_t channels = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colorType = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t constantMask = 0;
    std::uint8_t constantValue[4] = {0, 0, 0, 0};
    std::uint8_t unfiltered = 0;
};

} // namespace dova
