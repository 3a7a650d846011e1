/*
 * Predicts images one channel byte at a time, bit by bit, and learns from every bit once it is
 * coded. init sets up the learned tables, startImage lays out one image, and then each pixel is
 * either copied whole from the reference or coded channel by channel. For a coded byte, beginByte
 * derives contexts from neighbours, eight rounds of predict and update narrow the value, and
 * endByte teaches the residual tables, stores the byte and advances. Contexts come from finished
 * bytes and the reference alone, so a decoder that makes the same calls in the same order reaches
 * the same state.
 */
#include "coders/img_model.h"

#include "coders/img_mixer.h"
#include "coders/img_model_bits.h"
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

// Built for AVX2 in a file of their own.
extern template void ImageModel::encodeByteWith<ImageKernels::Avx2>(SliceEncoder&, int);
extern template int ImageModel::decodeByteWith<ImageKernels::Avx2>(SliceDecoder&);

namespace {

// Adaptation rates in 65536ths by counter age n: from 3/4 for a fresh counter down to 1/32 at n =
// 15, so early bits move a counter fast and later ones refine it.
constexpr int kSlotRate[16] = {49152, 32768, 21845, 16384, 13107, 10922, 9362, 8192,
                               6553,  5461,  4681,  4096,  3276,  2730,  2340, 2048};
// A slot counter after bit 0 (first half) or bit 1 (second half), for every
// counter value: q = clamp(q + ((rate(n) x (goal - q)) >> 16), 1, 4095),
// n = min(n + 1, 15).
std::array<std::uint16_t, 2 * 65536> makeSlotCounterNext()
{
    // A counter packs a 12-bit probability q above a 4-bit age n. The starting value 0x8000 is q =
    // 2048, n = 0: after bit 1 it becomes q = 2048 + 1535 = 3583, after bit 0 q = 2048 - 1536 =
    // 512, both with n = 1.
    std::array<std::uint16_t, 2 * 65536> table{};
    for (int bit = 0; bit < 2; ++bit) {
        const int goal = bit ? 4095 : 0;
        for (int v = 0; v < 65536; ++v) {
            const int n = v & 15;
            const int q = v >> 4;
            // The right shift of a negative step rounds down, so q = 1 with bit 0 would reach 0;
            // the clamp holds it at 1.
            const int next = std::clamp(q + ((kSlotRate[n] * (goal - q)) >> 16), 1, 4095);
            table[static_cast<std::size_t>(bit) * 65536 + v] = static_cast<std::uint16_t>(next * 16 +
                                                                                          std::min(n + 1, 15));
        }
    }
    return table;
}

// Differences from a byte then lie in -511 to 510 and fit 16-bit lanes. A prediction that gets cut
// was at least 255 away from every byte value, so its stored error is 255 either way.
int clampPrediction(int v)
{
    return std::clamp(v, -255, 511);
}

// Five levels, 0 to 4, so that two of them pack without overlap as a + 5 x b. A difference of 9
// gives 3.
int quantiseDifference(int d)
{
    return d == 0 ? 0 : d <= 2 ? 1 : d <= 8 ? 2 : d <= 29 ? 3 : 4;
}

} // namespace

// Filled at run time during static initialisation, so a static initialiser in another file could
// still read zeros here.
extern const std::array<std::uint16_t, 2 * 65536> kImageSlotCounterNext = makeSlotCounterNext();

void ImageApm::init(int contexts)
{
    // Entry j holds the probability at stretch value 128 x j - 2048, times 16 for finer steps.
    // There are 33 because the top input, 4095, falls in interval 31 and also reads entry 32.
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
    // Interpolates between two neighbouring entries and leaves the nearer one's position in index.
    // update trains that entry, so it must follow the p call it belongs to, before another p on
    // the same map.
    return apmPredict(*this, imageStretch(probability) + 2048, context);
}

void ImageApm::update(int bit)
{
    // Moves the entry 1/128 of the way to its goal. With bit 1 the goal 65662 lets an entry climb
    // to 65535 and no further, since the step there is 127 >> 7 = 0; the 16-bit entry can't
    // overflow.
    apmUpdate(*this, bit);
}

void ImageModel::init()
{
    // Must run before the first startImage. The tables and weights set here are left alone by
    // startImage, so what one image teaches carries over to the next.
    kernels_ = imageKernelsSelected();
    // One cumulative table per predictor, error context and channel (c & 3). An empty table gives
    // an even chance: (2^29 x (0 + 1)) >> 18 = 2048 of 4096.
    cdf_.assign(static_cast<std::size_t>(kPredictors) * kErrorContexts * 4 * kCdfSize, 0);
    slots_.assign(kSlotTableWords, 0x8000);
    // Slots are read at random over 32 MiB, far beyond what small pages'
    // translation caches cover.
    preferLargePages(reinterpret_cast<const std::uint8_t*>(slots_.data()), kSlotTableWords * sizeof(std::uint16_t));
    // Word 0 of a slot is its check value. slotOf sets the lowest bit of every check, so 0 matches
    // none and the first use of a slot claims it.
    for (std::size_t i = 0; i < kSlotTableWords; i += kSlotWords) {
        slots_[i] = 0;
    }
    // Weight 40 of every set is 0, and so are the padding weights after it.
    weights1_.assign(static_cast<std::size_t>(kSet0Contexts + 2 * kSet1Contexts) * kImageMixerStride, 840);
    for (std::size_t set = 0; set < weights1_.size(); set += kImageMixerStride) {
        std::fill(weights1_.begin() + static_cast<std::ptrdiff_t>(set + kImageMixerInputs - 1),
                  weights1_.begin() + static_cast<std::ptrdiff_t>(set + kImageMixerStride), 0);
    }
    // One third of 65536: the final mix starts as the average of the three weight sets' outputs.
    std::fill(std::begin(weights2_), std::end(weights2_), 21845);
    // 1024 contexts are 256 partial bytes x 4 channels. The 65536 below add 16 error contexts and
    // 4 cost contexts; predictBit's index arithmetic must stay within these sizes.
    apm1_.init(1024);
    apm2_.init(65536);
    preferLargePages(reinterpret_cast<const std::uint8_t*>(apm2_.entries.data()),
                     apm2_.entries.size() * sizeof(std::uint16_t));
    std::fill(std::begin(inputs_), std::end(inputs_), 0);
    // Input 38 is the bias; 39 and the padding stay 0. No other step writes
    // them.
    inputs_[38] = 256;
    pFinal_ = 2048;
    pMix_ = 2048;
    pCopy = 2048;
    partial_ = 1;
    bitIndex_ = 0;
    bitCount_ = 0;
}

// Rows carry a margin of 8 pixels on both sides, so neighbour lookups at the edges need no tests.
// With width 100 and 3 channels, stride_ is 348 and the first byte sits at 6 x 348 + 24 = 2112.
void ImageModel::startImage(const ImageJob& job)
{
    width_ = static_cast<int>(job.width);
    height_ = static_cast<int>(job.height);
    ch_ = job.channels;
    stride_ = (width_ + 16) * ch_;
    // Six rows lie above the image and one below; pos_ steps into the lower one after the last
    // byte.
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
            // Repeats the row's first and last pixel into the margins, as finishRow does for
            // image_ once a row is complete.
            for (int k = 0; k < 8; ++k) {
                std::memcpy(dst + k * ch_, src, ch_);
                std::memcpy(dst + (8 + width_ + k) * ch_, src + rowBytes - ch_, ch_);
            }
        }
        // The rows above the reference repeat its first row, while the same rows of image_ stay 0.
        for (int r = 0; r < 6; ++r) {
            std::memcpy(reference_.data() + static_cast<std::size_t>(r) * stride_,
                        reference_.data() + static_cast<std::size_t>(6) * stride_, stride_);
        }
    } else {
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<std::uint8_t>().swap(reference_);
    }
    // Rings of three rows: the current one and the two above. 255 is the largest error and cost,
    // so places outside the image count as badly predicted.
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
    // at(d) reads d bytes before the current one. A suffix 1 or 2 on a neighbour's name means one
    // or two bytes further back still. All these places are finished bytes or margins, which keeps
    // the decoder able to repeat the reads.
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
    // This division truncates towards zero, while the shift in p[9] rounds down: -3 gives -1 here
    // and -2 there. Exchanging them would change the predictions and so the coded data.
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
        // The reference is complete, so its byte at the current place can be read too. Three
        // predictors add the reference's own change to a neighbour: W = 50, R = 80 and a left
        // reference byte of 75 predict 55.
        const std::uint8_t* r = reference_.data() + pos_;
        const int R = r[0];
        p[11] = R;
        p[12] = W + R - r[-ch];
        p[13] = N + R - r[-st];
        p[14] = C1 + R - r[-1];
    } else {
        // The predictor count is fixed, so without a reference these four repeat W.
        p[11] = p[12] = p[13] = p[14] = W;
    }
    for (int i = 0; i < kPredictors; ++i) {
        p[i] = clampPrediction(p[i]);
        pred16_[i] = static_cast<std::int16_t>(p[i]);
    }
}

void ImageModel::beginByte()
{
    // Needs pos_, place_ and c_ at the byte to be coded. Everything predict reads for the eight
    // bits is derived here once, before the first of them.
    computeHashes();
    computePredictions();
    agreeMask_ = 0x01010101u;
    agreePredictions_ = 0;
    for (int i = 0; i < 4; ++i) {
        // Clamped to bytes because updateBit compares them with the coded value bit by bit.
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
        // N and W count twice and the other four neighbours once, eight parts in all, so the shift
        // by 3 yields a weighted mean. With N = W = 20 and the rest 12 the sum is 128 and the
        // context 16; means above 31 share context 31.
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
        // Value v lives at table index (v - prediction + 192) & 255, and lo is the index of value
        // 0. For prediction 100, lo is 92, value 100 sits at 192, and 164 wraps to 0. endByteWith
        // must use the same mapping.
        const int lo = (192 - pred_[i]) & 255;
        t255_[i] = t[255];
        // total_ shrinks to the chosen half with each bit, while t255_ keeps the full total, which
        // is added to positions past the wrap.
        total_[i] = t[255];
        lo_[i] = static_cast<std::uint16_t>(lo);
        belowC_[i] = lo > 0 ? t[lo - 1] : 0;
    }
    const std::uint8_t* cCur = costRow(row_);
    const std::uint8_t* cUp = costRow(row_ - 1);
    const std::uint8_t* cUp2 = costRow(row_ - 2);
    // Six neighbours' coding costs in steps of 40: a sum of 100 gives 2, and 280 or more gives 7.
    // The cap matters because level 7 already reaches mixer context 127, the last of its 128.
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
    // prefetchAhead computes this same hash for the next byte before it is known. Change both
    // together, or the prefetches fetch the wrong slots.
    hash_[0] = fin(fin(C2 * K1 ^ C1 * K2) * K2 ^ static_cast<std::uint64_t>(k + 1) * K1);
    if (!hasReference_) {
        // Without a reference these hashes depend on the channel alone, so their counters see just
        // the channel and the bits already coded in this byte.
        for (int j = 0; j < 3; ++j) {
            hash_[1 + j] = fin(static_cast<std::uint64_t>(k) * K1 ^ static_cast<std::uint64_t>(904 + j) * K2);
        }
        return;
    }
    const std::uint8_t* r = reference_.data() + pos_;
    const std::ptrdiff_t st = stride_;
    auto same = [&](std::ptrdiff_t back) { return b[-back] == r[-back]; };
    // Bits 0 to 4 tell whether the image equals the reference at W, N, NW, NE and the preceding
    // byte; bit 5 needs equality both two pixels left and two rows up.
    const int flags = (same(ch) ? 1 : 0) | (same(st) ? 2 : 0) | (same(st + ch) ? 4 : 0) | (same(st - ch) ? 8 : 0) |
                      (same(1) ? 16 : 0) | (same(2 * ch) && same(2 * st) ? 32 : 0);
    const std::uint64_t R = r[0];
    // Differences beyond 8 share one value, and the mask turns negatives into distinct five-bit
    // codes: -3 becomes 29.
    const int dW = std::clamp(b[-ch] - r[-ch], -8, 8) & 31;
    const int dN = std::clamp(b[-st] - r[-st], -8, 8) & 31;
    const std::uint64_t dC1 = static_cast<std::uint64_t>((b[-1] - r[-1]) & 511);
    hash_[1] = fin(fin(static_cast<std::uint64_t>(flags) * K1 ^ R * K2) * K2 ^ static_cast<std::uint64_t>(k + 901) * K1);
    hash_[2] = fin(fin(static_cast<std::uint64_t>(dW) * K1 ^ static_cast<std::uint64_t>(dN) * K4 ^ R * K2) * K2 ^
                   static_cast<std::uint64_t>(k + 902) * K1);
    hash_[3] = fin(fin(dC1 * K1 ^ static_cast<std::uint64_t>(flags & 3) * K4 ^ R * K2) * K2 ^
                   static_cast<std::uint64_t>(k + 903) * K1);
}

void ImageModel::selectSlots()
{
    // Runs at bits 0 and 4. A slot holds its check and the 15 nodes of a four-bit tree; the salt
    // gives the second nibble a different slot for each value of the first.
    const std::uint64_t salt = bitIndex_ == 0 ? 0 : static_cast<std::uint64_t>(partial_ + 7) * K1;
    for (int j = 0; j < 4; ++j) {
        std::uint16_t check;
        std::uint16_t* slot = slotOf(slots_.data(), hash_[j], j, salt, &check);
        // Another context held this slot, or none did: its counters are discarded and start
        // afresh, with no search for a free place.
        if (slot[0] != check) {
            slot[0] = check;
            std::fill(slot + 1, slot + kSlotWords, static_cast<std::uint16_t>(0x8000));
        }
        slotRef_[j] = slot;
    }
}

template void ImageModel::encodeByteWith<ImageKernels::Scalar>(SliceEncoder&, int);
template void ImageModel::encodeByteWith<ImageKernels::Sse2>(SliceEncoder&, int);
template int ImageModel::decodeByteWith<ImageKernels::Scalar>(SliceDecoder&);
template int ImageModel::decodeByteWith<ImageKernels::Sse2>(SliceDecoder&);

// The single steps run the baseline kernels, which give what the others give.
int ImageModel::predict()
{
    return kernels_ == ImageKernels::Scalar ? predictBit<ImageKernels::Scalar>() : predictBit<ImageKernels::Sse2>();
}

void ImageModel::update(int bit)
{
    // Must follow predict for the same bit: it trains the weights, map entries and counters that
    // predict selected and narrows the ranges with the counts it left.
    if (kernels_ == ImageKernels::Scalar) {
        updateBit<ImageKernels::Scalar>(bit);
    } else {
        updateBit<ImageKernels::Sse2>(bit);
    }
}

void ImageModel::endByte(int value)
{
    // Scalar and Sse2 share the same table update, so one instance serves both. The value must be
    // the one its eight bits spelled.
    endByteWith<ImageKernels::Sse2>(value);
}

void ImageModel::encodeByte(SliceEncoder& encoder, int value)
{
    // The extern template declarations at the top keep this switch from instantiating the Avx2
    // case in this baseline file.
    switch (kernels_) {
    case ImageKernels::Scalar: encodeByteWith<ImageKernels::Scalar>(encoder, value); break;
    case ImageKernels::Sse2: encodeByteWith<ImageKernels::Sse2>(encoder, value); break;
    case ImageKernels::Avx2: encodeByteWith<ImageKernels::Avx2>(encoder, value); break;
    }
}

int ImageModel::decodeByte(SliceDecoder& decoder)
{
    switch (kernels_) {
    case ImageKernels::Scalar: return decodeByteWith<ImageKernels::Scalar>(decoder);
    case ImageKernels::Sse2: return decodeByteWith<ImageKernels::Sse2>(decoder);
    case ImageKernels::Avx2: return decodeByteWith<ImageKernels::Avx2>(decoder);
    }
    return 0;
}

// min(|value - pred[i]|, 255) for every predictor at the byte's place: the
// sixteenth byte of the wide store belongs to the next place and keeps its
// value.
void ImageModel::storeErrors(int value)
{
    std::uint8_t* errors = errorRow(row_) + static_cast<std::size_t>(place_) * kPredictors;
    // After a row's last byte the next place is in the right margin, which the row below reads as
    // its NE neighbour, so its 255 must survive the wide store.
    const std::uint8_t next = errors[kPredictors];
    __m128i packed[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i diff = _mm_sub_epi16(_mm_set1_epi16(static_cast<std::int16_t>(value)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(pred16_ + 8 * h)));
        // The larger of diff and -diff is the absolute value; SSE2 has no instruction for it.
        packed[h] = _mm_max_epi16(diff, _mm_sub_epi16(_mm_setzero_si128(), diff));
    }
    // The unsigned saturation caps at 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(errors), _mm_packus_epi16(packed[0], packed[1]));
    errors[kPredictors] = next;
}

void ImageModel::finishByte(int value)
{
    // These stores use the current pos_ and place_, so advance comes last. costAcc_ was summed by
    // the byte's eight updates and restarts for the next.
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
    // Works on row_ and must therefore run before the increment; the margin copy below also relies
    // on the margins it fills.
    finishRow();
    ++row_;
    x_ = 0;
    place_ = 8 * ch_;
    pos_ = static_cast<std::size_t>(row_ + 6) * stride_ + place_;
    if (row_ < height_) {
        // From row 3 on, this ring slot still holds the errors of the row three above.
        std::memset(errorRow(row_), 255, static_cast<std::size_t>(stride_) * kPredictors);
        std::memset(costRow(row_), 255, static_cast<std::size_t>(stride_));
        std::uint8_t* rowStart = image_.data() + static_cast<std::size_t>(row_ + 6) * stride_;
        // Until this row has a first pixel of its own, its left margin shows the first pixel of
        // the row above, so W and WW read something close.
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
    // offset counts bytes back from pos_, which must be at a pixel's first channel; a reference
    // must be present.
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
    // Call at a pixel's first channel. False means that no flag is coded; as the test uses
    // finished pixels only, encoder and decoder decide alike.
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
    // A match at W, N, NW or NE is required; the two farther pixels only refine the context.
    if ((bits & 15) == 0) {
        return false;
    }
    if (!copy_) {
        copy_ = std::make_unique<ImageCopyModel>();
        std::fill(std::begin(copy_->tableA), std::end(copy_->tableA), static_cast<std::uint16_t>(2048));
        std::fill(std::begin(copy_->tableB), std::end(copy_->tableB), static_cast<std::uint16_t>(2048));
        // 32768 is one half under the shift by 16 below, so the two tables are averaged and the
        // constant input 256 adds 128.
        std::fill(std::begin(copy_->weights), std::end(copy_->weights), 32768);
    }
    ImageCopyModel& m = *copy_;
    m.ctxA = bits;
    const std::uint64_t qNE = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st - ch)));
    const std::uint64_t qNW = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st + ch)));
    const std::uint64_t qN = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(st)));
    const std::uint64_t qW = static_cast<std::uint64_t>(quantiseDifference(pixelDifference(ch)));
    // Packs the four difference levels and the match bits, then hashes them to the 14 bits that
    // index tableB. Contexts that collide share an entry.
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
    // Valid only after prepareCopyFlag returned true, which made copy_ and left the contexts and
    // inputs used here.
    ImageCopyModel& m = *copy_;
    const std::int64_t e = (bit ? 4096 : 0) - pCopy;
    std::int32_t* w = m.weights + m.ctxA * 3;
    const int inputs[3] = {m.s0, m.s1, m.s2};
    for (int k = 0; k < 3; ++k) {
        // Adding 8192 rounds to nearest. With pCopy = 2048 and bit 1, the error is 2048 and the
        // weight of the constant input grows by 192.
        w[k] = clampWeight(w[k] + ((e * inputs[k] * 6 + 8192) >> 14));
    }
    const int target = bit ? 4096 : 0;
    int a = m.tableA[m.ctxA];
    // tableA moves 3/64 of the way and tableB 5/64: from 2048, bit 1 gives 2144 and 2208. The
    // clamps keep both in 1 to 4095.
    a += ((target - a) * 3) >> 6;
    m.tableA[m.ctxA] = static_cast<std::uint16_t>(std::clamp(a, 1, 4095));
    int b = m.tableB[m.ctxB];
    b += ((target - b) * 5) >> 6;
    m.tableB[m.ctxB] = static_cast<std::uint16_t>(std::clamp(b, 1, 4095));
}

void ImageModel::copyPixel(std::uint8_t* output)
{
    for (int c = 0; c < ch_; ++c) {
        // The pixel teaches no tables or weights, but later bytes use its errors as context, and
        // storeErrors needs this byte's predictions for them.
        computePredictions();
        const int v = reference_[pos_];
        storeErrors(v);
        // A copied byte counts as free, which lowers the cost context of its neighbours.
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
