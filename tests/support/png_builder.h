#pragma once

#include "testdata/png_chunk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

namespace testsupport {

// A PNG file made in code with the zlib the build links.
struct PngSpec {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint8_t colorType = 2;
    std::uint8_t bitDepth = 8;
    bool interlaced = false;  // Adam7; depths of 8 and 16 only
    int level = 6;            // zlib level, -1 its default
    int strategy = 0;         // Z_DEFAULT_STRATEGY
    int filter = -1;          // one type 0..4 for every row; -1 mixed (row r gets r % 5)
    bool constantAlpha = false;  // alpha 255 everywhere (colour types 4 and 6)
    std::uint32_t seed = 1;
    std::size_t idatPiece = 0;   // payload bytes per IDAT chunk, 0: one chunk
    bool textChunk = false;      // a tEXt chunk between IHDR and IDAT
    std::vector<std::uint8_t> trailing;  // bytes after IEND
    std::string name() const;
};

std::vector<std::uint8_t> buildPng(const PngSpec& spec);

} // namespace testsupport

} // namespace dova
