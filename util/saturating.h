#pragma once

#include <cstdint>
#include <limits>

namespace dova {

// Sums of sizes declared by untrusted archives: stick at the largest value
// instead of wrapping around, so a check against a limit still fails.
inline constexpr std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

} // namespace dova
