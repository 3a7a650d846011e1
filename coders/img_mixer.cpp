#include "coders/img_mixer.h"

#include <algorithm>
#include <atomic>
#include <emmintrin.h>

namespace dova {

namespace {

std::atomic<bool> useScalar{false};

std::int16_t sat16(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

int finishDot(std::uint32_t sum)
{
    return std::clamp(static_cast<std::int32_t>(sum) >> 13, -2047, 2047);
}

} // namespace

bool setImageMixerScalar(bool scalar)
{
    return useScalar.exchange(scalar);
}

int imageMixerDotScalar(const std::int16_t* inputs, const std::int16_t* weights)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < kImageMixerInputs; ++i) {
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(inputs[i]) * weights[i]);
    }
    return finishDot(sum);
}

void imageMixerTrainScalar(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    for (int i = 0; i < kImageMixerInputs; ++i) {
        std::int32_t doubled = sat16(2 * static_cast<std::int32_t>(inputs[i]));
        std::int32_t high = (doubled * err) >> 16;
        std::int32_t d = sat16(high + 1) >> 1;
        weights[i] = sat16(weights[i] + d);
    }
}

int imageMixerDot(const std::int16_t* inputs, const std::int16_t* weights)
{
    if (useScalar.load(std::memory_order_relaxed)) {
        return imageMixerDotScalar(inputs, weights);
    }
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < kImageMixerInputs; i += 8) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(in, w));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return finishDot(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)));
}

void imageMixerTrain(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    if (useScalar.load(std::memory_order_relaxed)) {
        imageMixerTrainScalar(inputs, weights, err);
        return;
    }
    const __m128i e = _mm_set1_epi16(err);
    const __m128i one = _mm_set1_epi16(1);
    for (int i = 0; i < kImageMixerInputs; i += 8) {
        __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inputs + i));
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
        __m128i d = _mm_mulhi_epi16(_mm_adds_epi16(in, in), e);
        d = _mm_srai_epi16(_mm_adds_epi16(d, one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + i), _mm_adds_epi16(w, d));
    }
}

} // namespace dova
