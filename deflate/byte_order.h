#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace dova {

// Eight bytes in little-endian order, as one load or store where the machine
// is little-endian.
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
