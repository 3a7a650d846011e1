#pragma once

// The per-bit steps of the pixel coder, as templates over the kernel set.
// img_model.cpp instantiates them for the baseline sets and
// img_model_avx2.cpp, which compiles them for AVX2, for that set. So that no
// function is ever built twice for two instruction sets under one name,
// everything here is a template or has internal linkage.

#include "coders/img_mixer.h"
#include "coders/img_model.h"
#include "coders/img_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace dova {

// A slot counter after bit 0 (first half) or bit 1 (second half), for every
// counter value.
extern const std::array<std::uint16_t, 2 * 65536> kImageSlotCounterNext;

namespace {

constexpr std::uint64_t K1 = 0xD6E8FEB86659FD93ull;
constexpr std::uint64_t K2 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t K3 = 0xBF58476D1CE4E5B9ull;
constexpr std::uint64_t K4 = 0xC2B2AE3D27D4EB4Full;

constexpr int kCdfSize = 256;
constexpr int kErrorContexts = 32;
constexpr std::size_t kSlotTableWords = 0x1000000;
constexpr std::size_t kSlotsPerHash = 0x40000;
constexpr int kSlotWords = 16;
constexpr int kSet0Contexts = 32;
constexpr int kSet1Contexts = 128;
constexpr int kWeightLimit = 16777216;

// Steps whose running sums are 2^15, 2^14, ..., 2^10 (modulo 2^16).
constexpr std::int16_t kShiftStep[6] = {-32768, -16384, -8192, -4096, -2048, -1024};

constexpr int kMixGroup[8] = {0, 1, 2, 2, 2, 3, 3, 3};

// floor(2^30 / (k + 2)); exact integers, so a constant table is the same
// on every build.
constexpr std::array<std::uint32_t, 1024> makeReciprocals()
{
    std::array<std::uint32_t, 1024> table{};
    for (std::uint32_t k = 0; k < 1024; ++k) {
        table[k] = (1u << 30) / (k + 2);
    }
    return table;
}
constexpr std::array<std::uint32_t, 1024> kReciprocal = makeReciprocals();

// The reciprocals' 16-bit halves, for the packed probability arithmetic.
template <int Shift>
constexpr std::array<std::uint16_t, 1024> makeReciprocalHalf()
{
    std::array<std::uint16_t, 1024> table{};
    for (std::size_t k = 0; k < 1024; ++k) {
        table[k] = static_cast<std::uint16_t>((kReciprocal[k] >> Shift) & 0xFFFF);
    }
    return table;
}
constexpr std::array<std::uint16_t, 1024> kReciprocalHighTable = makeReciprocalHalf<16>();
constexpr std::array<std::uint16_t, 1024> kReciprocalLowTable = makeReciprocalHalf<0>();
const std::int16_t* const kReciprocalHigh = reinterpret_cast<const std::int16_t*>(kReciprocalHighTable.data());
const std::uint16_t* const kReciprocalLow = kReciprocalLowTable.data();

inline std::uint64_t fin(std::uint64_t v)
{
    const std::uint64_t z = (v ^ (v >> 29)) * K3;
    return z ^ (z >> 32);
}

inline int clampWeight(std::int64_t w)
{
    return static_cast<int>(std::clamp<std::int64_t>(w, -kWeightLimit, kWeightLimit));
}

// The slot of hash number j for a nibble with this salt, and its check value.
inline std::uint16_t* slotOf(std::uint16_t* slots, std::uint64_t hash, int j, std::uint64_t salt,
                             std::uint16_t* check)
{
    const std::uint64_t v = hash * K2 ^ salt;
    const std::uint64_t z = (v ^ (v >> 29)) * K3;
    *check = static_cast<std::uint16_t>((z >> 48) | 1);
    const std::size_t index = ((z ^ (z >> 32)) & (kSlotsPerHash - 1)) + j * kSlotsPerHash;
    return slots + index * kSlotWords;
}

// s is the stretched probability plus 2048 (0 to 4095).
inline int apmPredict(ImageApm& apm, int s, int context)
{
    const int i = context * 33 + (s >> 7);
    const int w = s & 127;
    apm.index = w >= 64 ? i + 1 : i;
    return std::clamp((apm.entries[i] * (128 - w) + apm.entries[i + 1] * w) >> 11, 1, 4095);
}

inline void apmUpdate(ImageApm& apm, int bit)
{
    const int t = apm.entries[apm.index];
    apm.entries[apm.index] = static_cast<std::uint16_t>(t + (((bit ? 65662 : 0) - t) >> 7));
}

// Adds 1 to entries from..255 of a cumulative table and halves the table
// when its total reaches 65,535.
inline void addFrom(std::uint16_t* t, int from)
{
    alignas(16) static const std::uint16_t kTail[8][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 1},
        {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1}};
    const int start = from & ~7;
    __m128i* v = reinterpret_cast<__m128i*>(t + start);
    _mm_storeu_si128(v, _mm_add_epi16(_mm_loadu_si128(v),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(kTail[from - start]))));
    const __m128i one = _mm_set1_epi16(1);
#pragma GCC unroll 4
    for (int j = start + 8; j < 256; j += 8) {
        __m128i* w = reinterpret_cast<__m128i*>(t + j);
        _mm_storeu_si128(w, _mm_add_epi16(_mm_loadu_si128(w), one));
    }
    if (t[255] == 65535) {
        for (int j = 0; j < 256; j += 8) {
            __m128i* w = reinterpret_cast<__m128i*>(t + j);
            _mm_storeu_si128(w, _mm_srli_epi16(_mm_loadu_si128(w), 1));
        }
    }
}

// The same on 16 lanes at a time.
[[gnu::target("avx2")]] inline void addFromAvx2(std::uint16_t* t, int from)
{
    const int start = from & ~15;
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Lanes at or past from hold -1, which subtracted adds 1.
    const __m256i tail = _mm256_cmpgt_epi16(lanes, _mm256_set1_epi16(static_cast<std::int16_t>(from - start - 1)));
    __m256i* v = reinterpret_cast<__m256i*>(t + start);
    _mm256_storeu_si256(v, _mm256_sub_epi16(_mm256_loadu_si256(v), tail));
    const __m256i one = _mm256_set1_epi16(1);
    for (int j = start + 16; j < 256; j += 16) {
        __m256i* w = reinterpret_cast<__m256i*>(t + j);
        _mm256_storeu_si256(w, _mm256_add_epi16(_mm256_loadu_si256(w), one));
    }
    if (t[255] == 65535) {
        for (int j = 0; j < 256; j += 16) {
            __m256i* w = reinterpret_cast<__m256i*>(t + j);
            _mm256_storeu_si256(w, _mm256_srli_epi16(_mm256_loadu_si256(w), 1));
        }
    }
}

} // namespace

// Residual-count probabilities of the 15 predictors for bit b, as inputs
// 0 to 29. The table reads are scalar; the arithmetic around them runs on
// 8 or 16 lanes at a time and gives exactly the scalar results.
template <ImageKernels K>
[[gnu::always_inline]] inline void ImageModel::predictorInputs(int b)
{
    if constexpr (K == ImageKernels::Avx2) {
        // All 16 lanes in one register; the shift s and the reciprocal
        // product on 32-bit lanes, where they need no splitting.
        const __m256i low8 = _mm256_set1_epi16(255);
        const __m256i ends = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(lo_)),
                                              _mm256_set1_epi16(static_cast<std::int16_t>((1 << (7 - b)) - 1)));
        alignas(32) std::uint16_t index[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_and_si256(ends, low8));
        const auto count = [this, &index](int i) { return static_cast<std::int16_t>(cdfRef_[i][index[i]]); };
        const __m256i at = _mm256_setr_epi16(count(0), count(1), count(2), count(3), count(4), count(5), count(6),
                                             count(7), count(8), count(9), count(10), count(11), count(12), count(13),
                                             count(14), 0);
        const __m256i wrapped = _mm256_cmpgt_epi16(ends, low8);
        const __m256i mid = _mm256_add_epi16(
            at, _mm256_and_si256(wrapped, _mm256_load_si256(reinterpret_cast<const __m256i*>(t255_))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(midC_), mid);
        const __m256i count0 = _mm256_sub_epi16(mid, _mm256_load_si256(reinterpret_cast<const __m256i*>(belowC_)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(count0_), count0);
        const __m256i total = _mm256_load_si256(reinterpret_cast<const __m256i*>(total_));
        const __m256i c1 = _mm256_sub_epi16(total, count0);
        // s = max(0, highest set bit of total - 9), read off the exponent of
        // total as a float (exact below 2^24).
        const __m256i bias = _mm256_set1_epi32(127 + 9);
        const __m256i zero = _mm256_setzero_si256();
        alignas(32) std::int32_t shifted[16];
        __m256i count1Shifted[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i t16 = h == 0 ? _mm256_castsi256_si128(total) : _mm256_extracti128_si256(total, 1);
            const __m128i c16 = h == 0 ? _mm256_castsi256_si128(c1) : _mm256_extracti128_si256(c1, 1);
            const __m256i t32 = _mm256_cvtepu16_epi32(t16);
            const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(t32)), 23);
            const __m256i s = _mm256_max_epi32(_mm256_sub_epi32(exponent, bias), zero);
            _mm256_store_si256(reinterpret_cast<__m256i*>(shifted + 8 * h), _mm256_srlv_epi32(t32, s));
            count1Shifted[h] = _mm256_srlv_epi32(_mm256_cvtepu16_epi32(c16), s);
        }
        // p = (recip x (count1 + 1)) >> 18, below 2^30 since count1 <= total.
        // Lane 15 is unused (its inputs are overwritten by the slots').
        const auto recip = [&shifted](int i) { return static_cast<int>(kReciprocal[shifted[i]]); };
        const __m256i r0 = _mm256_setr_epi32(recip(0), recip(1), recip(2), recip(3), recip(4), recip(5), recip(6),
                                             recip(7));
        const __m256i r1 = _mm256_setr_epi32(recip(8), recip(9), recip(10), recip(11), recip(12), recip(13),
                                             recip(14), 0);
        const __m256i one32 = _mm256_set1_epi32(1);
        const __m256i p0 = _mm256_srli_epi32(_mm256_mullo_epi32(r0, _mm256_add_epi32(count1Shifted[0], one32)), 18);
        const __m256i p1 = _mm256_srli_epi32(_mm256_mullo_epi32(r1, _mm256_add_epi32(count1Shifted[1], one32)), 18);
        const __m256i prob =
            _mm256_max_epi16(_mm256_permute4x64_epi64(_mm256_packus_epi32(p0, p1), 0xD8), _mm256_set1_epi16(1));
        alignas(32) std::uint16_t probLanes[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(probLanes), prob);
        const auto stretch = [&probLanes](int i) { return static_cast<std::int16_t>(imageStretch(probLanes[i])); };
        const __m256i st = _mm256_setr_epi16(stretch(0), stretch(1), stretch(2), stretch(3), stretch(4), stretch(5),
                                             stretch(6), stretch(7), stretch(8), stretch(9), stretch(10), stretch(11),
                                             stretch(12), stretch(13), stretch(14), 0);
        const __m256i in0 = _mm256_mulhi_epi16(st, _mm256_set1_epi16(18944));
        const __m256i in1 = _mm256_sub_epi16(_mm256_mulhi_epu16(prob, _mm256_set1_epi16(9472)),
                                             _mm256_set1_epi16(296));
        const __m256i pairsLow = _mm256_unpacklo_epi16(in0, in1);
        const __m256i pairsHigh = _mm256_unpackhi_epi16(in0, in1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(inputs_), _mm256_permute2x128_si256(pairsLow, pairsHigh, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(inputs_ + 16),
                            _mm256_permute2x128_si256(pairsLow, pairsHigh, 0x31));
        return;
    }
    // Counts come from cumulative positions on an unwrapped axis: position
    // x (0 to 511) reads T[x mod 256] plus T[255] once it has wrapped; all
    // sums are taken modulo 2^16, which keeps every count exact. The lower
    // half of the current range ends at lo + step - 1.
    const __m128i stepLess1 = _mm_set1_epi16(static_cast<std::int16_t>((1 << (7 - b)) - 1));
    const __m128i low8 = _mm_set1_epi16(255);
    const __m128i ends0 = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lo_)), stepLess1);
    const __m128i ends1 = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(lo_ + 8)), stepLess1);
    alignas(16) std::uint16_t index[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(ends0, low8));
    _mm_store_si128(reinterpret_cast<__m128i*>(index + 8), _mm_and_si128(ends1, low8));
    // Built in registers: lane stores followed by a wide load would stall.
    const auto count = [this, &index](int i) { return static_cast<std::int16_t>(cdfRef_[i][index[i]]); };
    const __m128i at0 = _mm_setr_epi16(count(0), count(1), count(2), count(3), count(4), count(5), count(6), count(7));
    const __m128i at1 = _mm_setr_epi16(count(8), count(9), count(10), count(11), count(12), count(13), count(14), 0);
    // s = max(0, highest set bit of total - 9); then total >> s and
    // count1 >> s as the high half of x times 2^(16 - s), the multiplier
    // summed from one step per power of two the total reaches.
    const __m128i zero = _mm_setzero_si128();
    alignas(16) std::uint16_t totalShifted[16];
    __m128i count1Shifted[2];
    const __m128i ends[2] = {ends0, ends1};
    const __m128i at[2] = {at0, at1};
    for (int h = 0; h < 2; ++h) {
        const __m128i wrapped = _mm_cmpgt_epi16(ends[h], low8);
        const __m128i t255 = _mm_load_si128(reinterpret_cast<const __m128i*>(t255_ + 8 * h));
        const __m128i mid = _mm_add_epi16(at[h], _mm_and_si128(wrapped, t255));
        _mm_store_si128(reinterpret_cast<__m128i*>(midC_ + 8 * h), mid);
        const __m128i count0 = _mm_sub_epi16(mid, _mm_load_si128(reinterpret_cast<const __m128i*>(belowC_ + 8 * h)));
        _mm_store_si128(reinterpret_cast<__m128i*>(count0_ + 8 * h), count0);
        const __m128i total = _mm_load_si128(reinterpret_cast<const __m128i*>(total_ + 8 * h));
        const __m128i c1 = _mm_sub_epi16(total, count0);
        __m128i multiplier = zero;
        for (int k = 10; k < 16; ++k) {
            const __m128i reached = _mm_cmpgt_epi16(_mm_srli_epi16(total, k), zero);
            multiplier = _mm_add_epi16(multiplier, _mm_and_si128(reached, _mm_set1_epi16(kShiftStep[k - 10])));
        }
        const __m128i shifts = _mm_cmpgt_epi16(_mm_srli_epi16(total, 10), zero);
        _mm_store_si128(
            reinterpret_cast<__m128i*>(totalShifted + 8 * h),
            _mm_or_si128(_mm_and_si128(shifts, _mm_mulhi_epu16(total, multiplier)), _mm_andnot_si128(shifts, total)));
        count1Shifted[h] = _mm_or_si128(_mm_and_si128(shifts, _mm_mulhi_epu16(c1, multiplier)),
                                        _mm_andnot_si128(shifts, c1));
    }
    // p = (recip x (count1 + 1) x 4096) >> 30 in 16-bit lanes: with recip =
    // high x 2^16 + low and m = count1 + 1, it is (high x m + ((low x m) >>
    // 16)) >> 2. p stays below 4096 since count1 <= total, so high x m is
    // below 2^14 and every step is exact. Only the low clamp can act.
    const __m128i one = _mm_set1_epi16(1);
    __m128i prob[2];
    alignas(16) std::uint16_t probLanes[16];
    for (int h = 0; h < 2; ++h) {
        const std::uint16_t* ts = totalShifted + 8 * h;
        const auto high = [ts](int i) { return kReciprocalHigh[ts[i]]; };
        const auto low = [ts](int i) { return static_cast<std::int16_t>(kReciprocalLow[ts[i]]); };
        const __m128i highs = _mm_setr_epi16(high(0), high(1), high(2), high(3), high(4), high(5), high(6), high(7));
        const __m128i lows = _mm_setr_epi16(low(0), low(1), low(2), low(3), low(4), low(5), low(6), low(7));
        const __m128i m = _mm_add_epi16(count1Shifted[h], one);
        const __m128i scaled = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(highs, m), _mm_mulhi_epu16(lows, m)), 2);
        prob[h] = _mm_max_epi16(scaled, one);
        _mm_store_si128(reinterpret_cast<__m128i*>(probLanes + 8 * h), prob[h]);
    }
    // (stretch x 74) >> 8 and (p x 74 - 151,552) >> 9 as high halves of
    // 16-bit products: 74 x 256 and 37 x 256.
    const __m128i k74 = _mm_set1_epi16(18944);
    const __m128i k37 = _mm_set1_epi16(9472);
    const __m128i k296 = _mm_set1_epi16(296);
    for (int h = 0; h < 2; ++h) {
        const std::uint16_t* pl = probLanes + 8 * h;
        const auto stretch = [pl](int i) { return static_cast<std::int16_t>(imageStretch(pl[i])); };
        const __m128i st = _mm_setr_epi16(stretch(0), stretch(1), stretch(2), stretch(3), stretch(4), stretch(5),
                                          stretch(6), stretch(7));
        const __m128i in0 = _mm_mulhi_epi16(st, k74);
        const __m128i in1 = _mm_sub_epi16(_mm_mulhi_epu16(prob[h], k37), k296);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_ + 16 * h), _mm_unpacklo_epi16(in0, in1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_ + 16 * h + 8), _mm_unpackhi_epi16(in0, in1));
    }
}

// The slot table is far larger than any cache: slots are fetched ahead of
// their nibble, for every value the bits still to come may give. Without a
// reference only hash 0 varies enough to miss the cache.
template <ImageKernels K>
[[gnu::always_inline]] inline void ImageModel::prefetchAhead(int bit)
{
    const auto prefetchSlot = [this](std::uint64_t hash, int j, std::uint64_t salt) {
        std::uint16_t check;
        _mm_prefetch(reinterpret_cast<const char*>(slotOf(slots_.data(), hash, j, salt, &check)), _MM_HINT_T0);
    };
    const int next = 2 * partial_ + bit;
    if (bitIndex_ == 1) {
        // The second nibble's slots: four values of bits 2 and 3.
        const int hashes = hasReference_ ? 4 : 1;
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t salt = static_cast<std::uint64_t>((next << 2 | q) + 7) * K1;
            for (int j = 0; j < hashes; ++j) {
                prefetchSlot(hash_[j], j, salt);
            }
        }
    } else if (bitIndex_ == 5) {
        // The next byte's first slot of hash 0: four values of bits 6 and 7.
        const std::uint64_t c1 = image_[pos_ - 1];
        const int nextChannel = c_ + 1 == ch_ ? 0 : c_ + 1;
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t value = static_cast<std::uint64_t>((next << 2 | q) & 255);
            prefetchSlot(fin(fin(c1 * K1 ^ value * K2) * K2 ^ static_cast<std::uint64_t>((nextChannel & 3) + 1) * K1),
                         0, 0);
        }
    }
    if (bitIndex_ < 7) {
        // The next bit's interpolation entries of the large APM.
        const std::uint16_t* entries =
            apm2_.entries.data() +
            static_cast<std::size_t>(next + 256 * (c_ & 3) + 1024 * std::min(errCtx_[0], 15) + 16384 * (costCtx_ & 3)) * 33;
        _mm_prefetch(reinterpret_cast<const char*>(entries), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(entries + 32), _MM_HINT_T0);
    }
}

template <ImageKernels K>
[[gnu::always_inline]] inline int ImageModel::predictBit()
{
    const int b = bitIndex_;
    if ((b & 3) == 0) {
        selectSlots();
    }
    predictorInputs<K>(b);
    const int nibbleBits = b & 3;
    const int node = (1 << nibbleBits) | (partial_ & ((1 << nibbleBits) - 1));
    // The counters and their stretched probabilities gathered first (stores
    // into the inputs could alias the 16-bit counters); the confidence
    // scaling, min(n, 8) x stretch >> 3, fits 16-bit lanes.
    int counter[4];
    for (int j = 0; j < 4; ++j) {
        counter[j] = slotRef_[j][node];
    }
    const auto slotStretch = [&counter](int j) {
        return static_cast<std::int16_t>(imageStretch(std::max(counter[j] >> 4, 1)));
    };
    const auto raw = [&counter](int j) { return static_cast<std::int16_t>(counter[j]); };
    const __m128i st = _mm_setr_epi16(slotStretch(0), slotStretch(1), slotStretch(2), slotStretch(3), 0, 0, 0, 0);
    const __m128i confidence = _mm_min_epi16(
        _mm_and_si128(_mm_setr_epi16(raw(0), raw(1), raw(2), raw(3), 0, 0, 0, 0), _mm_set1_epi16(15)),
        _mm_set1_epi16(8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_ + 30),
                     _mm_unpacklo_epi16(st, _mm_srai_epi16(_mm_mullo_epi16(confidence, st), 3)));

    const int k = c_ & 3;
    mixCtx_[0] = b + 8 * k;
    mixCtx_[1] = ((kMixGroup[b] + 4 * costCtx_) * 4) | k;
    // Bits 0, 8, 16 and 24 of agreeMask_ gathered into bits 0 to 3.
    const int agree = static_cast<int>((agreeMask_ * 0x01020408u) >> 24);
    mixCtx_[2] = b + 8 * agree;
    const std::int16_t* w = weights1_.data();
    const std::int16_t* sets[3] = {w + mixCtx_[0] * kImageMixerStride,
                                   w + (kSet0Contexts + mixCtx_[1]) * kImageMixerStride,
                                   w + (kSet0Contexts + kSet1Contexts + mixCtx_[2]) * kImageMixerStride};
    if constexpr (K == ImageKernels::Scalar) {
        for (int k = 0; k < 3; ++k) {
            mixOut_[k] = imageMixerDotScalar(inputs_, sets[k]);
        }
    } else if constexpr (K == ImageKernels::Sse2) {
        imageMixerDot3Packed(inputs_, sets, mixOut_);
    } else {
        imageMixerDot3Avx2(inputs_, sets, mixOut_);
    }

    mix2Ctx_ = b + 8 * k;
    const std::int32_t* w2 = weights2_ + mix2Ctx_ * 3;
    const std::int64_t dot = static_cast<std::int64_t>(mixOut_[0]) * w2[0] + static_cast<std::int64_t>(mixOut_[1]) * w2[1] +
                             static_cast<std::int64_t>(mixOut_[2]) * w2[2];
    pMix_ = kImageSquashTable[std::clamp<std::int64_t>(dot >> 16, -2047, 2047) + 2048];
    const int stretched = imageStretch(pMix_) + 2048;
    const int a1 = apmPredict(apm1_, stretched, k * 256 + partial_);
    const int a2 = apmPredict(apm2_, stretched, partial_ + 256 * k + 1024 * std::min(errCtx_[0], 15) + 16384 * (costCtx_ & 3));
    pFinal_ = std::clamp((a2 + 1 + ((pMix_ + 2 + 3 * a1) >> 2)) >> 1, 1, 4095);
    return pFinal_;
}

template <ImageKernels K>
[[gnu::always_inline]] inline void ImageModel::updateBit(int bit)
{
    prefetchAhead<K>(bit);
    ++bitCount_;
    int rate1 = 2;
    int rate2 = 3;
    if (bitCount_ < 500000) {
        rate1 = 6;
        rate2 = 12;
    } else if (bitCount_ < 4000000) {
        rate1 = 3;
        rate2 = 6;
    }
    const int target = bit ? 4096 : 0;
    std::int16_t* w = weights1_.data();
    std::int16_t* const sets[3] = {w + mixCtx_[0] * kImageMixerStride,
                                   w + (kSet0Contexts + mixCtx_[1]) * kImageMixerStride,
                                   w + (kSet0Contexts + kSet1Contexts + mixCtx_[2]) * kImageMixerStride};
    std::int16_t errors[3];
    for (int k = 0; k < 3; ++k) {
        // mixOut is already within the squash table's range.
        const int e = (target - kImageSquashTable[mixOut_[k] + 2048]) * rate1;
        errors[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(e));
    }
    if constexpr (K == ImageKernels::Scalar) {
        for (int k = 0; k < 3; ++k) {
            imageMixerTrainScalar(inputs_, sets[k], errors[k]);
        }
    } else if constexpr (K == ImageKernels::Sse2) {
        imageMixerTrain3Packed(inputs_, sets, errors);
    } else {
        imageMixerTrain3Avx2(inputs_, sets, errors);
    }
    // |e2 x mixOut| < 4096 x 12 x 2048 and |w2| <= 2^24: 32 bits hold every
    // step exactly.
    const int e2 = (target - pMix_) * rate2;
    std::int32_t* w2 = weights2_ + mix2Ctx_ * 3;
    if constexpr (K == ImageKernels::Avx2) {
        // Four lanes: the fourth weight (the next context's first, or the
        // padding) meets mixOut 0 and is stored back unchanged.
        const __m128i out = _mm_load_si128(reinterpret_cast<const __m128i*>(mixOut_));
        const __m128i step = _mm_srai_epi32(
            _mm_add_epi32(_mm_mullo_epi32(_mm_set1_epi32(e2), out), _mm_set1_epi32(8192)), 14);
        __m128i* weights = reinterpret_cast<__m128i*>(w2);
        const __m128i sum = _mm_add_epi32(_mm_loadu_si128(weights), step);
        _mm_storeu_si128(weights, _mm_min_epi32(_mm_max_epi32(sum, _mm_set1_epi32(-kWeightLimit)),
                                                _mm_set1_epi32(kWeightLimit)));
    } else {
        for (int k = 0; k < 3; ++k) {
            w2[k] = std::clamp(w2[k] + ((e2 * mixOut_[k] + 8192) >> 14), -kWeightLimit, kWeightLimit);
        }
    }
    apmUpdate(apm1_, bit);
    apmUpdate(apm2_, bit);
    // The half the bit chose is the next bit's whole range.
    if constexpr (K == ImageKernels::Avx2) {
        // Without a branch on the bit: bit 1 keeps the upper half.
        const __m256i upper = _mm256_set1_epi16(static_cast<std::int16_t>(-bit));
        const __m256i count0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(count0_));
        __m256i* total = reinterpret_cast<__m256i*>(total_);
        __m256i* below = reinterpret_cast<__m256i*>(belowC_);
        __m256i* lo = reinterpret_cast<__m256i*>(lo_);
        _mm256_store_si256(total, _mm256_blendv_epi8(count0, _mm256_sub_epi16(_mm256_load_si256(total), count0), upper));
        _mm256_store_si256(below, _mm256_blendv_epi8(_mm256_load_si256(below),
                                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(midC_)), upper));
        const __m256i step = _mm256_set1_epi16(static_cast<std::int16_t>(1 << (7 - bitIndex_)));
        _mm256_store_si256(lo, _mm256_add_epi16(_mm256_load_si256(lo), _mm256_and_si256(step, upper)));
    } else {
        const __m128i step = _mm_set1_epi16(static_cast<std::int16_t>(1 << (7 - bitIndex_)));
        for (int h = 0; h < 16; h += 8) {
            __m128i* total = reinterpret_cast<__m128i*>(total_ + h);
            const __m128i count0 = _mm_load_si128(reinterpret_cast<const __m128i*>(count0_ + h));
            if (bit) {
                _mm_store_si128(total, _mm_sub_epi16(_mm_load_si128(total), count0));
                _mm_store_si128(reinterpret_cast<__m128i*>(belowC_ + h),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(midC_ + h)));
                __m128i* lo = reinterpret_cast<__m128i*>(lo_ + h);
                _mm_store_si128(lo, _mm_add_epi16(_mm_load_si128(lo), step));
            } else {
                _mm_store_si128(total, count0);
            }
        }
    }
    const int b = bitIndex_;
    const int nibbleBits = b & 3;
    const int node = (1 << nibbleBits) | (partial_ & ((1 << nibbleBits) - 1));
    const std::uint16_t* next = kImageSlotCounterNext.data() + (bit ? 65536 : 0);
    std::uint16_t* const counters[4] = {slotRef_[0] + node, slotRef_[1] + node, slotRef_[2] + node, slotRef_[3] + node};
    for (int j = 0; j < 4; ++j) {
        *counters[j] = next[*counters[j]];
    }
    // Predictor i (0 to 3) keeps agreeing while each bit equals the same bit
    // of its prediction clamped to a byte.
    agreeMask_ &= ~(((agreePredictions_ >> (7 - b)) ^ (bit ? 0x01010101u : 0u)) & 0x01010101u);
    costAcc_ += static_cast<std::uint32_t>((2047 - imageStretch(bit ? pFinal_ : 4096 - pFinal_)) >> 4);
    ++bitIndex_;
    partial_ = 2 * partial_ + bit;
}

template <ImageKernels K>
[[gnu::always_inline]] inline void ImageModel::endByteWith(int value)
{
    for (int i = 0; i < kPredictors; ++i) {
        const int from = (value - pred_[i] + 192) & 255;
        if constexpr (K == ImageKernels::Avx2) {
            addFromAvx2(cdfRef_[i], from);
        } else {
            addFrom(cdfRef_[i], from);
        }
    }
    finishByte(value);
}

template <ImageKernels K>
void ImageModel::encodeByteWith(SliceEncoder& encoder, int value)
{
    beginByte();
    for (int k = 7; k >= 0; --k) {
        const int bit = (value >> k) & 1;
        encoder.code(bit, predictBit<K>());
        updateBit<K>(bit);
    }
    endByteWith<K>(value);
}

template <ImageKernels K>
int ImageModel::decodeByteWith(SliceDecoder& decoder)
{
    beginByte();
    int value = 0;
    for (int k = 0; k < 8; ++k) {
        const int bit = decoder.code(predictBit<K>());
        updateBit<K>(bit);
        value = 2 * value + bit;
    }
    endByteWith<K>(value);
    return value;
}

} // namespace dova
