#pragma once

#include <algorithm>
#include <cstdint>

namespace dova {

// Logistic tables of the pixel coder, 12-bit probabilities and stretch
// domain -2047..2047. They are part of every stored payload.
extern const std::int16_t kImageSquashTable[4096];
extern const std::int16_t kImageStretchTable[4096];

// floor(4096 / (1 + e^(-x/256))), x clamped to [-2047, 2047]: 1 to 4094.
inline int imageSquash(int x)
{
    return kImageSquashTable[std::clamp(x, -2047, 2047) + 2048];
}

// The inverse of imageSquash for a probability 0 to 4095.
inline int imageStretch(int p)
{
    return kImageStretchTable[p];
}

} // namespace dova
