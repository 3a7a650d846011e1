#pragma once

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>

namespace dova {

// First mixer layer of the pixel coder: 40 signed 16-bit inputs against one
// 40-weight set. The packed SSE2 and AVX2 kernels and their scalar twins give
// the same results bit for bit, so payloads never depend on which one ran.
inline constexpr int kImageMixerInputs = 40;
// Inputs and weight sets are laid out 48 wide, the last eight always 0, so
// that the AVX2 kernels read whole 16-lane vectors; a zero input leaves its
// weight unchanged.
inline constexpr int kImageMixerStride = 48;

// The kernel sets of the pixel coder, slowest first. Scalar differs from
// Sse2 only in the mixer; Avx2 needs a processor that reports it.
enum class ImageKernels { Scalar, Sse2, Avx2 };

// Sum of input x weight in wrapping 32-bit arithmetic, shifted right by 13
// and clamped to [-2047, 2047].
int imageMixerDot(const std::int16_t* inputs, const std::int16_t* weights);
// weight = sat16(weight + ((((sat16(2 x input) x err) >> 16) + 1) >> 1)),
// the +1 saturating too.
void imageMixerTrain(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err);

int imageMixerDotScalar(const std::int16_t* inputs, const std::int16_t* weights);
void imageMixerTrainScalar(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err);

// The set models made from now on use: the fastest this processor runs,
// unless a test forced another.
ImageKernels imageKernelsSelected();
// Test seam: forces a set (one the processor runs) for models made from now
// on; Avx2 is taken as Sse2 where the processor lacks it. Returns the
// previous setting.
ImageKernels setImageKernels(ImageKernels kernels);
// Whether this processor runs the set.
bool imageKernelsRunHere(ImageKernels kernels);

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

// The AVX2 twins of the three-set kernels, on the 48-wide layout. Leaf
// functions that take pointers only, so that no 256-bit value crosses a call.
[[gnu::target("avx2")]] inline void imageMixerDot3Avx2(const std::int16_t* inputs, const std::int16_t* const sets[3],
                                                       int out[3])
{
    const __m256i in0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs));
    const __m256i in1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + 16));
    const __m256i in2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + 32));
    __m256i sum[3];
    for (int k = 0; k < 3; ++k) {
        const std::int16_t* w = sets[k];
        const __m256i a = _mm256_madd_epi16(in0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
        const __m256i b = _mm256_madd_epi16(in1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16)));
        const __m256i c = _mm256_madd_epi16(in2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32)));
        sum[k] = _mm256_add_epi32(_mm256_add_epi32(a, b), c);
    }
    // Lanes 0 to 2 of the folded sums are the three dot products.
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(sum[0], sum[1]), _mm256_hadd_epi32(sum[2], sum[2]));
    __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    sums = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(sums, 13), _mm_set1_epi32(-2047)), _mm_set1_epi32(2047));
    out[0] = _mm_cvtsi128_si32(sums);
    out[1] = _mm_extract_epi32(sums, 1);
    out[2] = _mm_extract_epi32(sums, 2);
}

[[gnu::target("avx2")]] inline void imageMixerTrain3Avx2(const std::int16_t* inputs, std::int16_t* const sets[3],
                                                         const std::int16_t err[3])
{
    __m256i doubled[3];
    for (int i = 0; i < 3; ++i) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inputs + 16 * i));
        doubled[i] = _mm256_adds_epi16(in, in);
    }
    const __m256i one = _mm256_set1_epi16(1);
    for (int k = 0; k < 3; ++k) {
        const __m256i e = _mm256_set1_epi16(err[k]);
        for (int i = 0; i < 3; ++i) {
            __m256i* w = reinterpret_cast<__m256i*>(sets[k] + 16 * i);
            __m256i d = _mm256_mulhi_epi16(doubled[i], e);
            d = _mm256_srai_epi16(_mm256_adds_epi16(d, one), 1);
            _mm256_storeu_si256(w, _mm256_adds_epi16(_mm256_loadu_si256(w), d));
        }
    }
}

} // namespace dova
