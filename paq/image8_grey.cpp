/*
 * Prepares a grey pixel once, before its first bit. greyPixel scores the predictions made for the
 * pixel just finished, makes new ones, and leaves contexts and mixer selections in members that
 * mix reads for all eight bits. Two rings hold the past: coding-error levels, one byte per pixel,
 * and prediction errors, kPredictions bytes per pixel. Both must get the last pixel's bytes before
 * anything looks back, because distances count from the newest entry. window_, x_ and y_ must
 * already stand at this pixel.
 */
#include "paq/image8_model.h"

#include "paq/core/coder_tables.h"
#include "paq/float_to_int.h"

#include <algorithm>
#include <cstdlib>

namespace dova {

// Prediction j's weighted error at the six coded neighbours (255 outside the
// image), at most 31.
int Image8Model::errorContextOf(int j) const
{
    const std::uint32_t w = width_;
    const bool hasW = x_ >= 1, hasWW = x_ >= 2, hasN = y_ >= 1, hasNW = hasN && hasW, hasNE = hasN && x_ + 1 < w,
               hasNN = y_ >= 2;
    // Entry j of the pixel `back` pixels before this one.
    auto error = [&](bool inside, std::uint32_t back) {
        // A pixel's errors are appended from the highest j down to 0, so entry 0 is the newest.
        // One pixel back the index is 1 + j, and each further pixel adds kPredictions.
        return inside ? pixelErrors_.back(kPredictions * back - (kPredictions - 1) + static_cast<std::uint32_t>(j)) : 255;
    };
    const int sum = error(hasNN, 2 * w) + 2 * error(hasN, w) + 2 * error(hasW, 1) + error(hasWW, 2) + error(hasNE, w - 1) +
                    error(hasNW, w + 1);
    // The weights 1, 2, 2, 1, 1, 1 add up to 8, so the shift gives a mean. At the image's first
    // pixel all six are 255, the mean is 255 and the cap makes it 31, the last of the 32 contexts
    // of rm1_ and rm4_.
    return std::min(sum >> 3, 31);
}

void Image8Model::greyPixel()
{
    const PixelWindow& P = window_;
    const int W = P(0, -1), WW = P(0, -2), N = P(1, 0), NW = P(1, -1), NE = P(1, 1), NN = P(2, 0), NNN = P(3, 0);

    // The coding-error level of W and its neighbours' sum.
    codingErrors_.put(static_cast<std::uint8_t>(errorTotal_ < 1024 ? errorTotal_ / 4 : 255));
    // Cleared only after it was stored, so that the coming pixel's bits start a new total.
    errorTotal_ = 0;
    {
        const std::uint32_t w = width_;
        const bool hasW = x_ >= 1, hasWW = x_ >= 2, hasN = y_ >= 1, hasNW = hasN && hasW, hasNE = hasN && x_ + 1 < w,
                   hasNN = y_ >= 2;
        auto level = [&](bool inside, std::uint32_t back) -> std::uint32_t {
            return inside ? codingErrors_.back(back) : 255;
        };
        const std::uint32_t sum = level(hasN, w) + level(hasW, 1) + level(hasNE, w - 1) + level(hasNN, 2 * w) +
                                  level(hasNW, w + 1) + level(hasWW, 2);
        // Six levels can add up to 1,530, hence the cap. The class grows by one per 40: a sum of
        // 100 gives 2, and 280 or more gives 7, the last context of rm2_ and rm5_.
        noiseSum_ = std::min<std::uint32_t>(sum, 639);
        noiseClass_ = std::min<std::uint32_t>(noiseSum_ / 40, 7);
    }

    // How far each prediction of the last pixel was from W.
    for (int j = kPredictions - 1; j >= 0; --j)
        pixelErrors_.put(static_cast<std::uint8_t>(signedByteDistance(W, predictions_[j].value)));

    // Overwrites the last pixel's predictions, so the loop above has to score them first.
    arithmeticPredictions(P, predictions_);
    for (int j = 0; j < kImage8ArithmeticPredictions; ++j) {
        const Image8Prediction& e = predictions_[j];
        const auto value = static_cast<std::uint16_t>(e.value);
        errorContexts_[j] = static_cast<std::uint8_t>(errorContextOf(j));
        rm1_.add(value, errorContexts_[j]);
        rm2_.add(value, noiseClass_);
        rm3_.add(value, std::min<std::uint32_t>(e.spread, 31));
    }

    // The least-squares predictions learn from W, then guess this pixel.
    const int inputs0[32] = {0,        P(0, -5), P(0, -4), P(0, -3), WW,       W,        P(1, -4), P(1, -3),
                             P(1, -2), NW,       N,        NE,       P(1, 2),  P(1, 3),  P(1, 4),  P(2, -3),
                             P(2, -2), P(2, -1), NN,       P(2, 1),  P(2, 2),  P(2, 3),  P(3, -2), P(3, -1),
                             NNN,      P(3, 1),  P(3, 2),  P(4, -1), P(4, 0),  P(4, 1),  P(5, 0),  P(6, 0)};
    const int inputs1[12] = {P(0, -3), WW, W, P(1, -2), NW, N, NE, P(1, 2), P(2, -1), NN, P(2, 1), NNN};
    // This list and the next use only rows above, from this column rightwards; inputs4 keeps to
    // this column and the left.
    const int inputs2[15] = {N,        NE,      P(1, 2), P(1, 3), P(1, 4), NN,      P(2, 1), P(2, 2),
                             P(2, 3),  NNN,     P(3, 1), P(3, 2), P(4, 0), P(4, 1), P(5, 0)};
    const int inputs3[10] = {N, NE, P(1, 2), P(1, 3), NN, P(2, 1), P(2, 2), NNN, P(3, 1), P(4, 0)};
    const int inputs4[14] = {P(0, -4), P(0, -3), WW, W, P(1, -3), P(1, -2), NW, N, P(2, -2), P(2, -1), NN, P(3, -1), NNN, P(4, 0)};
    const struct {
        const int* values;
        int count;
    } inputs[5] = {{inputs0, 32}, {inputs1, 12}, {inputs2, 15}, {inputs3, 10}, {inputs4, 14}};
    // The counts must equal the input counts given to the predictors in the constructor.
    for (int k = 0; k < 5; ++k) {
        OlsPredictor& ols = *ols_[k];
        // W is the true value for the inputs added at the previous pixel, so learning comes before
        // the new inputs go in.
        ols.update(static_cast<float>(W));
        for (int i = 0; i < inputs[k].count; ++i) ols.add(static_cast<float>(inputs[k].values[i]));
        // NaN gives 0; the value is clamped to a byte and rounded half away from zero.
        const int value = floatToInt(ols.predict(), 0, 255);
        // The slots behind the arithmetic predictions let the error loop score these at the next
        // pixel too.
        const int j = kImage8ArithmeticPredictions + k;
        predictions_[j] = {static_cast<std::int16_t>(value), 0};
        errorContexts_[j] = static_cast<std::uint8_t>(errorContextOf(j));
        rm4_.add(static_cast<std::uint32_t>(value), errorContexts_[j]);
        rm5_.add(static_cast<std::uint32_t>(value), noiseClass_);
    }

    // Hashed neighbourhoods; the column quotients grow slower past 7,168 to
    // 8,704 columns.
    auto set = [this](int n, auto... values) { map_.set(1, hashValues(n + 1024, values...)); };
    const std::uint32_t x = x_;
    // The divisors join without a jump: 7168 / 7 and 7168 / (7168 >> 10) are both 1,024. Beyond
    // that the quotient stays between 1,024 and 1,170, while xb levels off near 512 and xc near
    // 256.
    const std::uint32_t xa = x < 7168 ? x / 7 : x / (x >> 10);
    const std::uint32_t xb = x < 8704 ? x / 17 : x / (x >> 9);
    const std::uint32_t xc = x < 7424 ? x / 29 : x / (x >> 8);
    set(2, N);
    set(3, NW);
    set(4, NE);
    set(5, N, NN);
    set(6, NE, P(2, 2));
    set(7, NW, P(2, -2));
    set(8, W, P(1, 2));
    set(9, N, NN, NNN);
    set(10, W, WW, N, NN);
    set(11, W, N, NE, NW);
    set(12, (NNN + N + 4) >> 3, (NNN + 3 * N - 3 * NN) >> 1);
    set(13, (2 * N - NN) >> 1, quantisedPair((2 * NN - NNN) & 0xFF, N));
    set(14, (2 * W - WW) >> 1, quantisedPair((2 * WW - P(0, -3)) & 0xFF, W));
    set(15, 2 * N - NN, quantisedPair((2 * NW - P(2, -1)) & 0xFF, W));
    set(16, 2 * W - WW, quantisedPair((2 * NW - P(1, -2)) & 0xFF, N));
    set(17, (P(1, 2) + W + 1) >> 1, quantisedPair((WW + NE + 1) >> 1, W));
    set(18, P(1, 2) + W - NE, quantisedPair((WW + NE - N) & 0xFF, W));
    set(19, width_, xa);
    set(20, width_, xb, y_ / 17);
    set(21, width_, xc, ((N + W - NW) >> 1) & 0x7F);
    set(22, width_, W / 4, NE / 4, xc);

    // Brightness takes bits 7 and 8, the two contrast tests bits 6 and 5, the column band the low
    // five, so the value stays below 512. With N = 100, W = 60, NW = 95 and band 6 it is 128 + 64
    // + 0 + 6 = 198.
    selection_ = static_cast<std::uint32_t>((N + W) & 0x180) + (N + W < 16 * std::abs(N - W) ? 64 : 0) +
                 (std::abs(NW - N) > 8 ? 32 : 0) +
                 std::min<std::uint32_t>(x / std::max<std::uint32_t>(1, width_ / std::min<std::uint32_t>(q1_, 32)), 31);
    expected_ = static_cast<std::uint32_t>(std::clamp(N + W - NW, std::min({W, NW, N, NE}), std::max({W, NW, N, NE})));

    // The count map's context: a gradient guess and the agreement of two
    // vertical ones.
    const int gradient = std::clamp(W + N - NW, 0, 255);
    const int t = std::clamp(NW - P(2, -1) + N, 0, 255), v = std::clamp(NE + N - P(2, 1), 0, 255);
    // The shift leaves 11 low bits free, where mix puts an 8-bit difference and the 3-bit bit
    // position.
    countContextHigh_ = static_cast<std::uint32_t>(quantisedPair(t, v)) << 11;
    countExpected_ = static_cast<std::uint32_t>(gradient);
}

}  // namespace dova
