#pragma once

#include <cstddef>
#include <cstdint>

// Small integer helpers shared by the bit streams, the recipe coder and the
// predictors. All of them are exact and platform independent.

inline int bitLength(std::uint64_t v) {
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

inline std::uint32_t bitReverse(std::uint32_t v, int n) {
    std::uint32_t r = 0;
    for (int i = 0; i < n; ++i) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

inline int countLeadingZeros(std::uint32_t v) {
    static const std::uint8_t nibble[16] = {4, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    if (v == 0) return 32;
    int n = 0;
    while ((v & 0xF0000000u) == 0) {
        n += 4;
        v <<= 4;
    }
    return n + nibble[v >> 28];
}

inline int countTrailingZeros(std::uint32_t v) {
    if (v == 0) return 32;
    int n = 0;
    while ((v & 1u) == 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

inline std::uint64_t sumCounts(const std::uint32_t* counts, std::size_t n) {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += counts[i];
    return s;
}
