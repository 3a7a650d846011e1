#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace dova {

// Small integer helpers shared by the bit streams, the recipe coder and the
// predictors. All of them are exact and platform independent.

inline int bitLength(std::uint64_t v)
{
    return static_cast<int>(std::bit_width(v));
}

// The low n bits of v (n <= 32) in reverse order.
inline std::uint32_t bitReverse(std::uint32_t v, int n)
{
    if (n == 0)
        return 0;
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    v = (v >> 16) | (v << 16);
    return v >> (32 - n);
}

inline int countLeadingZeros(std::uint32_t v)
{
    return std::countl_zero(v);
}

inline int countTrailingZeros(std::uint32_t v)
{
    return std::countr_zero(v);
}

inline std::uint64_t sumCounts(const std::uint32_t* counts, std::size_t n)
{
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += counts[i];
    return s;
}

} // namespace dova
