#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace dova {

// Little-endian integers at a byte position (archives, game files and
// deflate's bit buffers are all little-endian): one load or store where the
// machine is little-endian. The caller has checked the bytes are there.
inline std::uint16_t loadLittleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t loadLittleEndian32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 4);
    } else {
        for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

inline std::uint64_t loadLittleEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

inline void storeLittleEndian64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

} // namespace dova
