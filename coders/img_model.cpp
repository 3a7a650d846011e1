#include "coders/img_model.h"

#include "coders/img_mixer.h"
#include "coders/img_tables.h"
#include "coders/large_pages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace dova {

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

constexpr int kSlotRate[16] = {49152, 32768, 21845, 16384, 13107, 10922, 9362, 8192,
                               6553,  5461,  4681,  4096,  3276,  2730,  2340, 2048};
// Steps whose running sums are 2^15, 2^14, ..., 2^10 (modulo 2^16).
constexpr std::int16_t kShiftStep[6] = {-32768, -16384, -8192, -4096, -2048, -1024};
// A slot counter after bit 0 (first half) or bit 1 (second half), for every
// counter value: q = clamp(q + ((rate(n) x (goal - q)) >> 16), 1, 4095),
// n = min(n + 1, 15).
std::array<std::uint16_t, 2 * 65536> makeSlotCounterNext()
{
    std::array<std::uint16_t, 2 * 65536> table{};
    for (int bit = 0; bit < 2; ++bit) {
        const int goal = bit ? 4095 : 0;
        for (int v = 0; v < 65536; ++v) {
            const int n = v & 15;
            const int q = v >> 4;
            const int next = std::clamp(q + ((kSlotRate[n] * (goal - q)) >> 16), 1, 4095);
            table[static_cast<std::size_t>(bit) * 65536 + v] = static_cast<std::uint16_t>(next * 16 +
                                                                                          std::min(n + 1, 15));
        }
    }
    return table;
}
const std::array<std::uint16_t, 2 * 65536> kSlotCounterNext = makeSlotCounterNext();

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

std::uint64_t fin(std::uint64_t v)
{
    const std::uint64_t z = (v ^ (v >> 29)) * K3;
    return z ^ (z >> 32);
}

int clampPrediction(int v)
{
    return std::clamp(v, -255, 511);
}

// Count of residual indices [a, a + step) of a cumulative table, wrapping
// past 255.
// Adds 1 to entries from..255 of a cumulative table and halves the table
// when its total reaches 65,535.
void addFrom(std::uint16_t* t, int from)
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

int quantiseDifference(int d)
{
    return d == 0 ? 0 : d <= 2 ? 1 : d <= 8 ? 2 : d <= 29 ? 3 : 4;
}

int clampWeight(std::int64_t w)
{
    return static_cast<int>(std::clamp<std::int64_t>(w, -kWeightLimit, kWeightLimit));
}

} // namespace

void ImageApm::init(int contexts)
{
    entries.assign(static_cast<std::size_t>(contexts) * 33, 0);
    for (int c = 0; c < contexts; ++c) {
        for (int j = 0; j < 33; ++j) {
            entries[static_cast<std::size_t>(c) * 33 + j] = static_cast<std::uint16_t>(imageSquash(128 * j - 2048) * 16);
        }
    }
    index = 0;
}

int ImageApm::p(int probability, int context)
{
    const int s = imageStretch(probability) + 2048;
    const int i = context * 33 + (s >> 7);
    const int w = s & 127;
    index = w >= 64 ? i + 1 : i;
    return std::clamp((entries[i] * (128 - w) + entries[i + 1] * w) >> 11, 1, 4095);
}

void ImageApm::update(int bit)
{
    const int t = entries[index];
    entries[index] = static_cast<std::uint16_t>(t + (((bit ? 65662 : 0) - t) >> 7));
}

void ImageModel::init()
{
    scalarMixer_ = imageMixerScalarSelected();
    cdf_.assign(static_cast<std::size_t>(kPredictors) * kErrorContexts * 4 * kCdfSize, 0);
    slots_.assign(kSlotTableWords, 0x8000);
    // Slots are read at random over 32 MiB, far beyond what small pages'
    // translation caches cover.
    preferLargePages(reinterpret_cast<const std::uint8_t*>(slots_.data()), kSlotTableWords * sizeof(std::uint16_t));
    for (std::size_t i = 0; i < kSlotTableWords; i += kSlotWords) {
        slots_[i] = 0;
    }
    weights1_.assign(static_cast<std::size_t>(kSet0Contexts + 2 * kSet1Contexts) * kImageMixerInputs, 840);
    for (std::size_t i = kImageMixerInputs - 1; i < weights1_.size(); i += kImageMixerInputs) {
        weights1_[i] = 0;
    }
    std::fill(std::begin(weights2_), std::end(weights2_), 21845);
    apm1_.init(1024);
    apm2_.init(65536);
    preferLargePages(reinterpret_cast<const std::uint8_t*>(apm2_.entries.data()),
                     apm2_.entries.size() * sizeof(std::uint16_t));
    std::fill(std::begin(inputs_), std::end(inputs_), 0);
    // Input 38 is the bias; 39 stays 0. No other step writes either.
    inputs_[38] = 256;
    pFinal_ = 2048;
    pMix_ = 2048;
    pCopy = 2048;
    partial_ = 1;
    bitIndex_ = 0;
    bitCount_ = 0;
}

void ImageModel::startImage(const ImageJob& job)
{
    width_ = static_cast<int>(job.width);
    height_ = static_cast<int>(job.height);
    ch_ = job.channels;
    stride_ = (width_ + 16) * ch_;
    const std::size_t bufferBytes = static_cast<std::size_t>(height_ + 7) * stride_;
    image_.assign(bufferBytes, 0);
    hasReference_ = job.reference != nullptr;
    if (hasReference_) {
        reference_.assign(bufferBytes, 0);
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * ch_;
        for (int r = 0; r < height_; ++r) {
            std::uint8_t* dst = reference_.data() + static_cast<std::size_t>(r + 6) * stride_;
            const std::uint8_t* src = job.reference + r * rowBytes;
            std::memcpy(dst + 8 * ch_, src, rowBytes);
            for (int k = 0; k < 8; ++k) {
                std::memcpy(dst + k * ch_, src, ch_);
                std::memcpy(dst + (8 + width_ + k) * ch_, src + rowBytes - ch_, ch_);
            }
        }
        for (int r = 0; r < 6; ++r) {
            std::memcpy(reference_.data() + static_cast<std::size_t>(r) * stride_,
                        reference_.data() + static_cast<std::size_t>(6) * stride_, stride_);
        }
    } else {
        std::vector<std::uint8_t>().swap(reference_);
    }
    errRows_.assign(static_cast<std::size_t>(3) * stride_ * kPredictors, 255);
    costRows_.assign(static_cast<std::size_t>(3) * stride_, 255);
    x_ = 0;
    row_ = 0;
    c_ = 0;
    partial_ = 1;
    bitIndex_ = 0;
    place_ = 8 * ch_;
    pos_ = static_cast<std::size_t>(6) * stride_ + place_;
}

void ImageModel::computePredictions()
{
    const std::uint8_t* b = image_.data() + pos_;
    const int ch = ch_;
    const int st = stride_;
    auto at = [b](std::ptrdiff_t back) { return static_cast<int>(b[-back]); };
    const int W = at(ch), N = at(st), NW = at(st + ch), NE = at(st - ch), WW = at(2 * ch),
              NNE = at(2 * st - ch), C1 = at(1), C2 = at(2);
    const int W1 = at(ch + 1), W2 = at(ch + 2), N1 = at(st + 1), N2 = at(st + 2), NW1 = at(st + ch + 1),
              NW2 = at(st + ch + 2), NE1 = at(st - ch + 1), NE2 = at(st - ch + 2), WW1 = at(2 * ch + 1),
              NNE2 = at(2 * st - ch + 2);
    int* p = pred_;
    p[0] = (NW1 + 2 * (C1 - W1 + W) - N1 - NW + N) / 2;
    p[1] = C1 - N1 + N;
    p[2] = C2 - W2 + W;
    p[3] = N;
    p[4] = C1 - NE1 + NE;
    p[5] = C1 - W1 + W;
    p[6] = N - NW + W;
    p[7] = NNE2 - NE2 - N2 - NNE + C2 + NE + N;
    p[8] = 2 * (W - W1) - WW + WW1 + C1;
    p[9] = (W + 1 + 2 * NE - NNE) >> 1;
    p[10] = NW2 - N2 - W2 - NW + C2 + N + W;
    if (hasReference_) {
        const std::uint8_t* r = reference_.data() + pos_;
        const int R = r[0];
        p[11] = R;
        p[12] = W + R - r[-ch];
        p[13] = N + R - r[-st];
        p[14] = C1 + R - r[-1];
    } else {
        p[11] = p[12] = p[13] = p[14] = W;
    }
    for (int i = 0; i < kPredictors; ++i) {
        p[i] = clampPrediction(p[i]);
        pred16_[i] = static_cast<std::int16_t>(p[i]);
    }
}

void ImageModel::beginByte()
{
    computeHashes();
    computePredictions();
    agreeMask_ = 0x01010101u;
    agreePredictions_ = 0;
    for (int i = 0; i < 4; ++i) {
        agreePredictions_ |= static_cast<std::uint32_t>(std::clamp(pred_[i], 0, 255)) << (8 * i);
    }
    const int ch = ch_;
    const std::uint8_t* cur = errorRow(row_);
    const std::uint8_t* up = errorRow(row_ - 1);
    const std::uint8_t* up2 = errorRow(row_ - 2);
    const std::size_t place = static_cast<std::size_t>(place_) * kPredictors;
    const std::size_t pixel = static_cast<std::size_t>(ch) * kPredictors;
    const std::uint8_t* eNN = up2 + place;
    const std::uint8_t* eN = up + place;
    const std::uint8_t* eNW = up + place - pixel;
    const std::uint8_t* eNE = up + place + pixel;
    const std::uint8_t* eW = cur + place - pixel;
    const std::uint8_t* eWW = cur + place - 2 * pixel;
    const int k = c_ & 3;
    // The six error sums of all predictors at once, on 16-bit lanes (at
    // most 8 x 255); the sixteenth lane is unused.
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i nn = load(eNN), n = load(eN), nw = load(eNW), ne = load(eNE), w = load(eW), ww = load(eWW);
    const __m128i limit = _mm_set1_epi16(31);
    alignas(16) std::int16_t contexts[16];
    for (int h = 0; h < 2; ++h) {
        const auto widen = [h, zero](__m128i v) {
            return h == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
        };
        const __m128i twice = _mm_add_epi16(widen(n), widen(w));
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(widen(nn), _mm_add_epi16(twice, twice)), _mm_add_epi16(widen(ww), widen(ne))),
            widen(nw));
        _mm_store_si128(reinterpret_cast<__m128i*>(contexts + 8 * h), _mm_min_epi16(_mm_srli_epi16(sum, 3), limit));
    }
    for (int i = 0; i < kPredictors; ++i) {
        errCtx_[i] = contexts[i];
        cdfRef_[i] = cdf_.data() + ((static_cast<std::size_t>(i) * kErrorContexts + errCtx_[i]) * 4 + k) * kCdfSize;
        const std::uint16_t* t = cdfRef_[i];
        const int lo = (192 - pred_[i]) & 255;
        t255_[i] = t[255];
        total_[i] = t[255];
        lo_[i] = static_cast<std::uint16_t>(lo);
        belowC_[i] = lo > 0 ? t[lo - 1] : 0;
    }
    const std::uint8_t* cCur = costRow(row_);
    const std::uint8_t* cUp = costRow(row_ - 1);
    const std::uint8_t* cUp2 = costRow(row_ - 2);
    const int costSum = cUp2[place_] + cUp[place_ + ch] + cCur[place_ - 2 * ch] + cUp[place_] + cUp[place_ - ch] +
                        cCur[place_ - ch];
    costCtx_ = std::min(7, std::min(639, costSum) / 40);
}

void ImageModel::computeHashes()
{
    const int k = c_ & 3;
    const int ch = ch_;
    const std::uint8_t* b = image_.data() + pos_;
    const std::uint64_t C1 = b[-1];
    const std::uint64_t C2 = b[-2];
    hash_[0] = fin(fin(C2 * K1 ^ C1 * K2) * K2 ^ static_cast<std::uint64_t>(k + 1) * K1);
    if (!hasReference_) {
        for (int j = 0; j < 3; ++j) {
            hash_[1 + j] = fin(static_cast<std::uint64_t>(k) * K1 ^ static_cast<std::uint64_t>(904 + j) * K2);
        }
        return;
    }
    const std::uint8_t* r = reference_.data() + pos_;
    const std::ptrdiff_t st = stride_;
    auto same = [&](std::ptrdiff_t back) { return b[-back] == r[-back]; };
    const int flags = (same(ch) ? 1 : 0) | (same(st) ? 2 : 0) | (same(st + ch) ? 4 : 0) | (same(st - ch) ? 8 : 0) |
                      (same(1) ? 16 : 0) | (same(2 * ch) && same(2 * st) ? 32 : 0);
    const std::uint64_t R = r[0];
    const int dW = std::clamp(b[-ch] - r[-ch], -8, 8) & 31;
    const int dN = std::clamp(b[-st] - r[-st], -8, 8) & 31;
    const std::uint64_t dC1 = static_cast<std::uint64_t>((b[-1] - r[-1]) & 511);
    hash_[1] = fin(fin(static_cast<std::uint64_t>(flags) * K1 ^ R * K2) * K2 ^ static_cast<std::uint64_t>(k + 901) * K1);
    hash_[2] = fin(fin(static_cast<std::uint64_t>(dW) * K1 ^ static_cast<std::uint64_t>(dN) * K4 ^ R * K2) * K2 ^
                   static_cast<std::uint64_t>(k + 902) * K1);
    hash_[3] = fin(fin(dC1 * K1 ^ static_cast<std::uint64_t>(flags & 3) * K4 ^ R * K2) * K2 ^
                   static_cast<std::uint64_t>(k + 903) * K1);
}

// Residual-count probabilities of the 15 predictors for bit b, as inputs
// 0 to 29. The table reads are scalar; the arithmetic around them runs on
// eight 16-bit lanes at a time and gives exactly the scalar results.
[[gnu::always_inline]] inline void ImageModel::predictorInputs(int b)
{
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

// The slot of hash number j for a nibble with this salt, and its check value.
std::uint16_t* ImageModel::slotFor(std::uint64_t hash, int j, std::uint64_t salt, std::uint16_t* check)
{
    const std::uint64_t v = hash * K2 ^ salt;
    const std::uint64_t z = (v ^ (v >> 29)) * K3;
    *check = static_cast<std::uint16_t>((z >> 48) | 1);
    const std::size_t index = ((z ^ (z >> 32)) & (kSlotsPerHash - 1)) + j * kSlotsPerHash;
    return slots_.data() + index * kSlotWords;
}

// The slot table is far larger than any cache: slots are fetched ahead of
// their nibble, for every value the bits still to come may give. Without a
// reference only hash 0 varies enough to miss the cache.
void ImageModel::prefetchSlot(std::uint64_t hash, int j, std::uint64_t salt)
{
    std::uint16_t check;
    _mm_prefetch(reinterpret_cast<const char*>(slotFor(hash, j, salt, &check)), _MM_HINT_T0);
}

void ImageModel::prefetchAhead(int bit)
{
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

void ImageModel::selectSlots()
{
    const std::uint64_t salt = bitIndex_ == 0 ? 0 : static_cast<std::uint64_t>(partial_ + 7) * K1;
    for (int j = 0; j < 4; ++j) {
        std::uint16_t check;
        std::uint16_t* slot = slotFor(hash_[j], j, salt, &check);
        if (slot[0] != check) {
            slot[0] = check;
            std::fill(slot + 1, slot + kSlotWords, static_cast<std::uint16_t>(0x8000));
        }
        slotRef_[j] = slot;
    }
}

[[gnu::always_inline]] inline int ImageModel::predict()
{
    const int b = bitIndex_;
    if ((b & 3) == 0) {
        selectSlots();
    }
    predictorInputs(b);
    const int nibbleBits = b & 3;
    const int node = (1 << nibbleBits) | (partial_ & ((1 << nibbleBits) - 1));
    // Locals first: stores into the inputs could alias the 16-bit counters.
    int slotInputs[8];
    for (int j = 0; j < 4; ++j) {
        const int v = slotRef_[j][node];
        const int st = imageStretch(std::max(v >> 4, 1));
        slotInputs[2 * j] = st;
        slotInputs[2 * j + 1] = (std::min(v & 15, 8) * st) >> 3;
    }
    const auto slot = [&slotInputs](int i) { return static_cast<std::int16_t>(slotInputs[i]); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(inputs_ + 30),
                     _mm_setr_epi16(slot(0), slot(1), slot(2), slot(3), slot(4), slot(5), slot(6), slot(7)));

    const int k = c_ & 3;
    mixCtx_[0] = b + 8 * k;
    mixCtx_[1] = ((kMixGroup[b] + 4 * costCtx_) * 4) | k;
    // Bits 0, 8, 16 and 24 of agreeMask_ gathered into bits 0 to 3.
    const int agree = static_cast<int>((agreeMask_ * 0x01020408u) >> 24);
    mixCtx_[2] = b + 8 * agree;
    const std::int16_t* w = weights1_.data();
    const std::int16_t* sets[3] = {w + mixCtx_[0] * kImageMixerInputs,
                                   w + (kSet0Contexts + mixCtx_[1]) * kImageMixerInputs,
                                   w + (kSet0Contexts + kSet1Contexts + mixCtx_[2]) * kImageMixerInputs};
    if (scalarMixer_) {
        for (int k = 0; k < 3; ++k) {
            mixOut_[k] = imageMixerDotScalar(inputs_, sets[k]);
        }
    } else {
        imageMixerDot3Packed(inputs_, sets, mixOut_);
    }

    mix2Ctx_ = b + 8 * k;
    const std::int32_t* w2 = weights2_ + mix2Ctx_ * 3;
    const std::int64_t dot = static_cast<std::int64_t>(mixOut_[0]) * w2[0] + static_cast<std::int64_t>(mixOut_[1]) * w2[1] +
                             static_cast<std::int64_t>(mixOut_[2]) * w2[2];
    pMix_ = kImageSquashTable[std::clamp<std::int64_t>(dot >> 16, -2047, 2047) + 2048];
    const int a1 = apm1_.p(pMix_, k * 256 + partial_);
    const int a2 = apm2_.p(pMix_, partial_ + 256 * k + 1024 * std::min(errCtx_[0], 15) + 16384 * (costCtx_ & 3));
    pFinal_ = std::clamp((a2 + 1 + ((pMix_ + 2 + 3 * a1) >> 2)) >> 1, 1, 4095);
    return pFinal_;
}

[[gnu::always_inline]] inline void ImageModel::update(int bit)
{
    prefetchAhead(bit);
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
    std::int16_t* const sets[3] = {w + mixCtx_[0] * kImageMixerInputs,
                                   w + (kSet0Contexts + mixCtx_[1]) * kImageMixerInputs,
                                   w + (kSet0Contexts + kSet1Contexts + mixCtx_[2]) * kImageMixerInputs};
    std::int16_t errors[3];
    for (int k = 0; k < 3; ++k) {
        // mixOut is already within the squash table's range.
        const int e = (target - kImageSquashTable[mixOut_[k] + 2048]) * rate1;
        errors[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(e));
    }
    if (scalarMixer_) {
        for (int k = 0; k < 3; ++k) {
            imageMixerTrainScalar(inputs_, sets[k], errors[k]);
        }
    } else {
        imageMixerTrain3Packed(inputs_, sets, errors);
    }
    const std::int64_t e2 = static_cast<std::int64_t>(target - pMix_) * rate2;
    std::int32_t* w2 = weights2_ + mix2Ctx_ * 3;
    for (int k = 0; k < 3; ++k) {
        w2[k] = clampWeight(w2[k] + ((e2 * mixOut_[k] + 8192) >> 14));
    }
    apm1_.update(bit);
    apm2_.update(bit);
    // The half the bit chose is the next bit's whole range.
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
    const int b = bitIndex_;
    const int nibbleBits = b & 3;
    const int node = (1 << nibbleBits) | (partial_ & ((1 << nibbleBits) - 1));
    const std::uint16_t* next = kSlotCounterNext.data() + (bit ? 65536 : 0);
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

void ImageModel::encodeByte(SliceEncoder& encoder, int value)
{
    beginByte();
    for (int k = 7; k >= 0; --k) {
        const int bit = (value >> k) & 1;
        encoder.code(bit, predict());
        update(bit);
    }
    endByte(value);
}

int ImageModel::decodeByte(SliceDecoder& decoder)
{
    beginByte();
    int value = 0;
    for (int k = 0; k < 8; ++k) {
        const int bit = decoder.code(predict());
        update(bit);
        value = 2 * value + bit;
    }
    endByte(value);
    return value;
}

// min(|value - pred[i]|, 255) for every predictor at the byte's place: the
// sixteenth byte of the wide store belongs to the next place and keeps its
// value.
void ImageModel::storeErrors(int value)
{
    std::uint8_t* errors = errorRow(row_) + static_cast<std::size_t>(place_) * kPredictors;
    const std::uint8_t next = errors[kPredictors];
    __m128i packed[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i diff = _mm_sub_epi16(_mm_set1_epi16(static_cast<std::int16_t>(value)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(pred16_ + 8 * h)));
        packed[h] = _mm_max_epi16(diff, _mm_sub_epi16(_mm_setzero_si128(), diff));
    }
    // The unsigned saturation caps at 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(errors), _mm_packus_epi16(packed[0], packed[1]));
    errors[kPredictors] = next;
}

void ImageModel::endByte(int value)
{
    for (int i = 0; i < kPredictors; ++i) {
        addFrom(cdfRef_[i], (value - pred_[i] + 192) & 255);
    }
    storeErrors(value);
    costRow(row_)[place_] = static_cast<std::uint8_t>(std::min<std::uint32_t>(costAcc_ >> 2, 255));
    costAcc_ = 0;
    image_[pos_] = static_cast<std::uint8_t>(value);
    advance();
}

void ImageModel::advance()
{
    partial_ = 1;
    bitIndex_ = 0;
    ++pos_;
    ++place_;
    if (++c_ < ch_) {
        return;
    }
    c_ = 0;
    if (++x_ < width_) {
        return;
    }
    finishRow();
    ++row_;
    x_ = 0;
    place_ = 8 * ch_;
    pos_ = static_cast<std::size_t>(row_ + 6) * stride_ + place_;
    if (row_ < height_) {
        std::memset(errorRow(row_), 255, static_cast<std::size_t>(stride_) * kPredictors);
        std::memset(costRow(row_), 255, static_cast<std::size_t>(stride_));
        std::uint8_t* rowStart = image_.data() + static_cast<std::size_t>(row_ + 6) * stride_;
        std::memcpy(rowStart, rowStart - stride_, static_cast<std::size_t>(8) * ch_);
    }
}

void ImageModel::finishRow()
{
    std::uint8_t* rowStart = image_.data() + static_cast<std::size_t>(row_ + 6) * stride_;
    const std::uint8_t* first = rowStart + 8 * ch_;
    const std::uint8_t* last = rowStart + static_cast<std::size_t>(7 + width_) * ch_;
    for (int k = 0; k < 8; ++k) {
        std::memcpy(rowStart + static_cast<std::size_t>(8 + width_ + k) * ch_, last, ch_);
        std::memcpy(rowStart + static_cast<std::size_t>(k) * ch_, first, ch_);
    }
}

int ImageModel::pixelDifference(int offset) const
{
    const std::uint8_t* a = image_.data() + pos_ - offset;
    const std::uint8_t* b = reference_.data() + pos_ - offset;
    int sum = 0;
    for (int i = 0; i < ch_; ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return sum;
}

bool ImageModel::prepareCopyFlag()
{
    if (!hasReference_) {
        return false;
    }
    const int ch = ch_;
    const int st = stride_;
    const int offsets[6] = {ch, st, st + ch, st - ch, 2 * ch, 2 * st};
    int bits = 0;
    for (int i = 0; i < 6; ++i) {
        if (std::memcmp(image_.data() + pos_ - offsets[i], reference_.data() + pos_ - offsets[i], ch) == 0) {
            bits |= 1 << i;
        }
    }
    if ((bits & 15) == 0) {
        return false;
    }
    if (!copy_) {
        copy_ = std::make_unique<ImageCopyModel>();
        std::fill(std::begin(copy_->tableA), std::end(copy_->tableA), static_cast<std::uint16_t>(2048));
        std::fill(std::begin(copy_->tableB), std::end(copy_->tableB), static_cast<std::uint16_t>(2048));
        std::fill(std::begin(copy_->weights), std::end(copy_->weights), 32768);
    }
    ImageCopyModel& m = *copy_;
    m.ctxA = bits;
    const std::uint64_t qNE = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st - ch)));
    const std::uint64_t qNW = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st + ch)));
    const std::uint64_t qN = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st)));
    const std::uint64_t qW = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(ch)));
    const std::uint64_t v = (qN + 5 * qW) * K1 ^ static_cast<std::uint64_t>(bits) * K2 ^ (qNW + 5 * qNE) * K4;
    const std::uint64_t z = (v ^ (v >> 29)) * K3;
    m.ctxB = static_cast<int>((z ^ (z >> 32)) & 0x3FFF);
    m.s0 = imageStretch(m.tableA[m.ctxA]);
    m.s1 = imageStretch(m.tableB[m.ctxB]);
    m.s2 = 256;
    const std::int32_t* w = m.weights + m.ctxA * 3;
    const std::int64_t dot = static_cast<std::int64_t>(w[0]) * m.s0 + static_cast<std::int64_t>(w[1]) * m.s1 +
                             static_cast<std::int64_t>(w[2]) * 256;
    pCopy = std::clamp(imageSquash(static_cast<int>(std::clamp<std::int64_t>(dot >> 16, -2047, 2047))), 1, 4095);
    return true;
}

void ImageModel::updateCopyFlag(int bit)
{
    ImageCopyModel& m = *copy_;
    const std::int64_t e = (bit ? 4096 : 0) - pCopy;
    std::int32_t* w = m.weights + m.ctxA * 3;
    const int inputs[3] = {m.s0, m.s1, m.s2};
    for (int k = 0; k < 3; ++k) {
        w[k] = clampWeight(w[k] + ((e * inputs[k] * 6 + 8192) >> 14));
    }
    const int target = bit ? 4096 : 0;
    int a = m.tableA[m.ctxA];
    a += ((target - a) * 3) >> 6;
    m.tableA[m.ctxA] = static_cast<std::uint16_t>(std::clamp(a, 1, 4095));
    int b = m.tableB[m.ctxB];
    b += ((target - b) * 5) >> 6;
    m.tableB[m.ctxB] = static_cast<std::uint16_t>(std::clamp(b, 1, 4095));
}

void ImageModel::copyPixel(std::uint8_t* output)
{
    for (int c = 0; c < ch_; ++c) {
        computePredictions();
        const int v = reference_[pos_];
        storeErrors(v);
        costRow(row_)[place_] = 0;
        costAcc_ = 0;
        image_[pos_] = static_cast<std::uint8_t>(v);
        if (output) {
            output[c] = static_cast<std::uint8_t>(v);
        }
        advance();
    }
}

} // namespace dova
