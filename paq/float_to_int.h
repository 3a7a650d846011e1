#pragma once

#include <cstdint>

namespace dova {

// Turns a float prediction into an integer the same way on every runtime.
// A plain cast is undefined for NaN and out-of-range values and the runtimes
// disagree on what it gives, which would change coded bytes: here NaN gives
// 0, the value is clamped to lo..hi (lo <= hi) and then rounded half away
// from zero. The callers pick the range: the linear-prediction model the
// signed 16-bit range, the 8-bit image model 0..255; the 24-bit image model
// clamps to the signed 16-bit range and keeps the low 16 bits.
std::int32_t floatToInt(float value, std::int32_t lo, std::int32_t hi);

}  // namespace dova
