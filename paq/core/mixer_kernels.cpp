#include "paq/core/mixer_kernels.h"

#include <emmintrin.h>

namespace dova {
namespace {

std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
std::int16_t saturate16(std::int32_t v) { return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

class ScalarMixerKernels final : public MixerKernels {
public:
    std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const override
    {
        std::uint32_t sum = 0;
        for (std::uint64_t i = 0; i < count; i += 2) {
            std::int32_t pair = wrap32(std::int64_t{x[i]} * w[i] + std::int64_t{x[i + 1]} * w[i + 1]);
            sum += static_cast<std::uint32_t>(pair >> 8);
        }
        return static_cast<std::int32_t>(sum);
    }
    void dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2, std::uint64_t count, std::int32_t& sum1,
              std::int32_t& sum2) const override
    {
        sum1 = dot(x, w1, count);
        sum2 = dot(x, w2, count);
    }
    void train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step) const override
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int32_t t = saturate16(2 * x[i]);
            t = (t * static_cast<std::int16_t>(step)) >> 16;
            t = saturate16(t + 1) >> 1;
            w[i] = saturate16(w[i] + t);
        }
    }
};

std::int32_t horizontalSum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

class Sse2MixerKernels final : public MixerKernels {
public:
    std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const override
    {
        __m128i sum = _mm_setzero_si128();
        for (std::uint64_t i = 0; i < count; i += 8) {
            __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
            __m128i wi = _mm_load_si128(reinterpret_cast<const __m128i*>(w + i));
            sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(xi, wi), 8));
        }
        return horizontalSum(sum);
    }
    void dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2, std::uint64_t count, std::int32_t& sum1,
              std::int32_t& sum2) const override
    {
        __m128i s1 = _mm_setzero_si128(), s2 = _mm_setzero_si128();
        for (std::uint64_t i = 0; i < count; i += 8) {
            __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
            __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(w1 + i));
            __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(w2 + i));
            s1 = _mm_add_epi32(s1, _mm_srai_epi32(_mm_madd_epi16(xi, a), 8));
            s2 = _mm_add_epi32(s2, _mm_srai_epi32(_mm_madd_epi16(xi, b), 8));
        }
        sum1 = horizontalSum(s1);
        sum2 = horizontalSum(s2);
    }
    void train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step) const override
    {
        __m128i s = _mm_set1_epi16(static_cast<short>(step));
        __m128i one = _mm_set1_epi16(1);
        for (std::uint64_t i = 0; i < count; i += 8) {
            __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
            __m128i t = _mm_adds_epi16(xi, xi);
            t = _mm_mulhi_epi16(t, s);
            t = _mm_srai_epi16(_mm_adds_epi16(t, one), 1);
            __m128i* wp = reinterpret_cast<__m128i*>(w + i);
            _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
        }
    }
};

}  // namespace

const MixerKernels& sse2MixerKernels()
{
    static const Sse2MixerKernels kernels;
    return kernels;
}

const MixerKernels& scalarMixerKernels()
{
    static const ScalarMixerKernels kernels;
    return kernels;
}

}  // namespace dova
