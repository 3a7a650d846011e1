/*
 * Computes the Mixer's dot products and weight updates in three interchangeable ways: element by
 * element, with SSE2 and with AVX2. The three must agree to the last bit, because the results feed
 * the coder's predictions; wrapping, saturation and the shift of each pair sum are therefore alike
 * in all of them. The SSE2 group helpers also finish the last 8 elements of the AVX2 loops.
 * chosenMixerKernels() picks the vector class that a new mixer then holds by reference.
 */
#include "paq/core/mixer_kernels.h"

#include "util/cpu_features.h"

#include <atomic>
#include <immintrin.h>

namespace dova {
namespace {

// Only four factors of -32768 exceed 32 bits: their pair sum 2^31 wraps to -2^31, as it does in
// the SSE2 multiply-add instruction.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
std::int16_t saturate16(std::int32_t v) { return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

class ScalarMixerKernels final : public MixerKernels {
public:
    std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const override
    {
        // Unsigned, so that the wrapping of the sum is defined.
        std::uint32_t sum = 0;
        for (std::uint64_t i = 0; i < count; i += 2) {
            // Inputs 100 and -50 with weights 300 and 200 give 30000 - 10000 = 20000, which adds
            // 78 after the shift.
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
            // An input of 1000 with step 8000: 2000 * 8000 >> 16 is 244, and its rounded half,
            // 122, goes to the weight.
            t = (t * static_cast<std::int16_t>(step)) >> 16;
            // A zero input gives (0 + 1) >> 1 = 0, so its weight stays as it is whatever the step;
            // the Mixer relies on this when it leaves out zero inputs.
            t = saturate16(t + 1) >> 1;
            w[i] = saturate16(w[i] + t);
        }
    }
};

std::int32_t horizontalSum(__m128i v)
{
    // Adds the upper two lanes to the lower two, then the second to the first: 1, 2, 3, 4 become
    // 4, 6 and then 10.
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
}

// One group of 8 inputs (16-byte aligned): its four pair sums, shifted.
inline __m128i dotGroup(const std::int16_t* x, const std::int16_t* w)
{
    // An aligned load, which faults on other addresses. Weight sets are a multiple of 8 elements,
    // or 16 bytes, long, so each starts on such a boundary if the table does.
    __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    __m128i wi = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    return _mm_srai_epi32(_mm_madd_epi16(xi, wi), 8);
}

// One group of 8 weights trained; step and one hold the value in every lane.
inline void trainGroup(const std::int16_t* x, std::int16_t* w, __m128i step, __m128i one)
{
    __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
    __m128i t = _mm_adds_epi16(xi, xi);
    t = _mm_mulhi_epi16(t, step);
    t = _mm_srai_epi16(_mm_adds_epi16(t, one), 1);
    __m128i* wp = reinterpret_cast<__m128i*>(w);
    _mm_store_si128(wp, _mm_adds_epi16(_mm_load_si128(wp), t));
}

class Sse2MixerKernels final : public MixerKernels {
public:
    std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const override
    {
        // Four running sums instead of one; wrapping addition gives the same total in any order.
        __m128i sum = _mm_setzero_si128();
        for (std::uint64_t i = 0; i < count; i += 8) sum = _mm_add_epi32(sum, dotGroup(x + i, w + i));
        return horizontalSum(sum);
    }
    void dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2, std::uint64_t count, std::int32_t& sum1,
              std::int32_t& sum2) const override
    {
        __m128i s1 = _mm_setzero_si128(), s2 = _mm_setzero_si128();
        for (std::uint64_t i = 0; i < count; i += 8) {
            s1 = _mm_add_epi32(s1, dotGroup(x + i, w1 + i));
            s2 = _mm_add_epi32(s2, dotGroup(x + i, w2 + i));
        }
        sum1 = horizontalSum(s1);
        sum2 = horizontalSum(s2);
    }
    void train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step) const override
    {
        const __m128i s = _mm_set1_epi16(static_cast<short>(step));
        const __m128i one = _mm_set1_epi16(1);
        for (std::uint64_t i = 0; i < count; i += 8) trainGroup(x + i, w + i, s, one);
    }
};

// The same arithmetic 16 inputs a step, with one group of 8 for the rest.
// Compiled for AVX2 function by function, so the rest of the program keeps
// the baseline; these stay leaf functions whose vectors live in registers
// (mingw does not align the stack for spilled 256-bit values).
__attribute__((target("avx2"))) std::int32_t avx2Dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count)
{
    __m256i sum = _mm256_setzero_si256();
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Unaligned loads, because a set is only sure of 16-byte alignment: with 24 inputs the
        // second set starts 48 bytes in.
        __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i wi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_madd_epi16(xi, wi), 8));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    // count is a multiple of 8, so what is left is nothing or exactly one group: 24 inputs are one
    // step of 16 and one of 8.
    if (i < count) s = _mm_add_epi32(s, dotGroup(x + i, w + i));
    return horizontalSum(s);
}

__attribute__((target("avx2"))) void avx2Dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2,
                                              std::uint64_t count, std::int32_t* sums)
{
    __m256i s1 = _mm256_setzero_si256(), s2 = _mm256_setzero_si256();
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w1 + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w2 + i));
        s1 = _mm256_add_epi32(s1, _mm256_srai_epi32(_mm256_madd_epi16(xi, a), 8));
        s2 = _mm256_add_epi32(s2, _mm256_srai_epi32(_mm256_madd_epi16(xi, b), 8));
    }
    __m128i t1 = _mm_add_epi32(_mm256_castsi256_si128(s1), _mm256_extracti128_si256(s1, 1));
    __m128i t2 = _mm_add_epi32(_mm256_castsi256_si128(s2), _mm256_extracti128_si256(s2, 1));
    if (i < count) {
        t1 = _mm_add_epi32(t1, dotGroup(x + i, w1 + i));
        t2 = _mm_add_epi32(t2, dotGroup(x + i, w2 + i));
    }
    sums[0] = horizontalSum(t1);
    sums[1] = horizontalSum(t2);
}

__attribute__((target("avx2"))) void avx2Train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step)
{
    const __m256i s = _mm256_set1_epi16(static_cast<short>(step));
    const __m256i one = _mm256_set1_epi16(1);
    std::uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i t = _mm256_adds_epi16(xi, xi);
        t = _mm256_mulhi_epi16(t, s);
        t = _mm256_srai_epi16(_mm256_adds_epi16(t, one), 1);
        __m256i* wp = reinterpret_cast<__m256i*>(w + i);
        _mm256_storeu_si256(wp, _mm256_adds_epi16(_mm256_loadu_si256(wp), t));
    }
    // The low halves of the wide constants hold the same value in every lane, which is what
    // trainGroup() expects.
    if (i < count) trainGroup(x + i, w + i, _mm256_castsi256_si128(s), _mm256_castsi256_si128(one));
}

class Avx2MixerKernels final : public MixerKernels {
public:
    std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const override
    {
        return avx2Dot(x, w, count);
    }
    void dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2, std::uint64_t count, std::int32_t& sum1,
              std::int32_t& sum2) const override
    {
        std::int32_t sums[2];
        avx2Dot2(x, w1, w2, count, sums);
        sum1 = sums[0];
        sum2 = sums[1];
    }
    void train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step) const override
    {
        avx2Train(x, w, count, step);
    }
};

// Read when kernels are chosen: a change does not reach mixers already built, which keep their
// reference.
std::atomic<bool> wideKernelsDisabled{false};

}  // namespace

const MixerKernels& sse2MixerKernels()
{
    // Built on the first call and kept until the program ends, so a Mixer can hold the reference
    // for its whole life.
    static const Sse2MixerKernels kernels;
    return kernels;
}

const MixerKernels& avx2MixerKernels()
{
    static const Avx2MixerKernels kernels;
    return kernels;
}

const MixerKernels& chosenMixerKernels()
{
    // The processor is asked once, while the switch below is read on every call.
    static const bool hasAvx2 = processorHasAvx2();
    if (hasAvx2 && !wideKernelsDisabled) return avx2MixerKernels();
    return sse2MixerKernels();
}

bool setWideMixerKernelsDisabled(bool disabled)
{
    // Swaps in one atomic step, so the value returned is exactly the one replaced.
    return wideKernelsDisabled.exchange(disabled);
}

const MixerKernels& scalarMixerKernels()
{
    static const ScalarMixerKernels kernels;
    return kernels;
}

}  // namespace dova
