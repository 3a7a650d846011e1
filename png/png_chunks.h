/*
 * Holds the PNG signature, the skeleton head size and the big-endian integer read.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace dova {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Skeleton head: zlib header (2), zlib trailer (4), signature (8).
inline constexpr std::size_t kPngSkeletonHead = 14;

inline std::uint32_t readPngU32(const std::uint8_t* p)
{
    // Widening before the shift keeps a high first byte out of int's sign bit.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
           | (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

} // namespace dova
