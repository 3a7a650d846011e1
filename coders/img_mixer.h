#pragma once

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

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

// Test seam: true makes imageMixerDot and imageMixerTrain (and models made
// from then on) use the scalar twins. Returns the previous setting.
bool setImageMixerScalar(bool scalar);
bool imageMixerScalarSelected();

// The packed kernels, inline for the model's inner loop.
inline int imageMixerDotPacked(const std::int16_t* inputs, const std::int16_t* weights)
{
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < kImageMixerInputs; i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(in, w));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return std::clamp(_mm_cvtsi128_si32(sum) >> 13, -2047, 2047);
}

inline void imageMixerTrainPacked(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    const __m128i e = _mm_set1_epi16(err);
    const __m128i one = _mm_set1_epi16(1);
    for (int i = 0; i < kImageMixerInputs; i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        __m128i d = _mm_mulhi_epi16(_mm_adds_epi16(in, in), e);
        d = _mm_srai_epi16(_mm_adds_epi16(d, one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + i), _mm_adds_epi16(w, d));
    }
}

// The three weight sets of one bit at once, as three calls of the kernels
// above: the inputs are loaded, and doubled for training, only once. The
// sets never overlap.
inline void imageMixerDot3Packed(const std::int16_t* inputs, const std::int16_t* const sets[3], int out[3])
{
    __m128i in[kImageMixerInputs / 8];
    for (int i = 0; i < kImageMixerInputs / 8; ++i) {
        in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + 8 * i));
    }
    for (int k = 0; k < 3; ++k) {
        __m128i sum = _mm_setzero_si128();
        for (int i = 0; i < kImageMixerInputs / 8; ++i) {
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(in[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k] + 8 * i))));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        out[k] = std::clamp(_mm_cvtsi128_si32(sum) >> 13, -2047, 2047);
    }
}

inline void imageMixerTrain3Packed(const std::int16_t* inputs, std::int16_t* const sets[3], const std::int16_t err[3])
{
    __m128i doubled[kImageMixerInputs / 8];
    for (int i = 0; i < kImageMixerInputs / 8; ++i) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + 8 * i));
        doubled[i] = _mm_adds_epi16(in, in);
    }
    const __m128i one = _mm_set1_epi16(1);
    for (int k = 0; k < 3; ++k) {
        const __m128i e = _mm_set1_epi16(err[k]);
        for (int i = 0; i < kImageMixerInputs / 8; ++i) {
            __m128i* w = reinterpret_cast<__m128i*>(sets[k] + 8 * i);
            __m128i d = _mm_mulhi_epi16(doubled[i], e);
            d = _mm_srai_epi16(_mm_adds_epi16(d, one), 1);
            _mm_storeu_si128(w, _mm_adds_epi16(_mm_loadu_si128(w), d));
        }
    }
}

} // namespace dova
