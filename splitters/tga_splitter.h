#pragma once

#include "splitters/tga_parts.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dova {

inline constexpr std::uint64_t kTgaHeaderSize = 18;
// Images with more decoded pixel bytes than this are stored whole.
inline constexpr std::uint64_t kMaxTgaPixelBytes = 1073741824;

struct TgaHeaderInfo {
    std::uint64_t pixelOffset = 0; // 18 + image ID length + colour-map bytes
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerPixel = 0; // (depth + 7) / 8
    bool valid = false;
    bool runLength = false; // image types 9, 10 and 11
};

// Reads the header fields the splitter needs. Valid when the file has the
// 18-byte header, colour-map type 0 or 1 (with entries of 15, 16, 24 or 32
// bits when present), image type 1, 2, 3, 9, 10 or 11, a non-zero width and
// height, a depth of 8, 15, 16, 24 or 32 bits, and the pixel offset inside
// the file.
TgaHeaderInfo parseTgaHeader(const std::uint8_t* data, std::size_t size);

// width x height x bytes per pixel, in 64 bits.
std::uint64_t tgaPixelBytes(const TgaHeaderInfo& info);

// Run-length packets of the pixels as this program writes them: a run packet
// for every two or more equal neighbours (up to 128), literal packets (up to
// 128 pixels) that stop right before such a pair; packets cross row ends.
// `pixels` holds pixelCount x bytesPerPixel bytes.
Bytes encodeTgaRle(const std::uint8_t* pixels, std::uint64_t pixelCount, std::uint32_t bytesPerPixel);

// The file from its parts: header, then the pixels (run-length coded again
// when the flag is set), then the tail. Empty when the parts do not fit
// together: the header must be valid and exactly as long as its pixel offset,
// its image type must agree with the flag, and the pixels must be exactly
// width x height x bytes per pixel, at most 1 GiB.
Bytes joinTga(std::span<const std::uint8_t> header, std::span<const std::uint8_t> pixels,
              std::span<const std::uint8_t> tail, bool runLength);
Bytes joinTga(const TgaParts& parts);

// Splits a TGA into header, decoded pixels and tail; accepted only when the
// parts join back to the same bytes. On refusal out is left as it was.
bool splitTga(const std::uint8_t* data, std::size_t size, TgaParts& out);
bool splitTga(const Bytes& data, TgaParts& out);

// The size rule of a stored TGA record: the file is at most
// header + 2 x pixels + tail + 4096 bytes. Sizes are untrusted; no overflow.
bool checkTgaPartSizes(std::uint64_t headerSize, std::uint64_t pixelsSize, std::uint64_t tailSize,
                       std::uint64_t fileSize);

} // namespace dova
