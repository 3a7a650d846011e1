#pragma once

#include <cstdint>

namespace dova {

// First mixer layer of the pixel coder: 40 signed 16-bit inputs against one
// 40-weight set. The packed SSE2 kernels and their scalar twins give the same
// results bit for bit, so payloads never depend on which one ran.
inline constexpr int kImageMixerInputs = 40;

// Sum of input x weight in wrapping 32-bit arithmetic, shifted right by 13
// and clamped to [-2047, 2047].
int imageMixerDot(const std::int16_t* inputs, const std::int16_t* weights);
// weight = sat16(weight + ((((sat16(2 x input) x err) >> 16) + 1) >> 1)),
// the +1 saturating too.
void imageMixerTrain(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err);

int imageMixerDotScalar(const std::int16_t* inputs, const std::int16_t* weights);
void imageMixerTrainScalar(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err);

// Test seam: true makes imageMixerDot and imageMixerTrain use the scalar
// twins. Returns the previous setting.
bool setImageMixerScalar(bool scalar);

} // namespace dova
