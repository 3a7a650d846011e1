/*
 * Models images of three or four bytes a pixel, taking each byte's neighbours from the coded
 * history. update runs once per bit: it gathers the coding error, and at a byte boundary
 * geometryStep finds the column, row and plane. byteStep then scores the last predictions, forms
 * new ones from fixed formulas and adaptive linear predictors, and feeds them to the residual
 * maps. Ring buffers keep past errors, residuals and best predictions, which become contexts for
 * later bytes. The steps share members and depend on their order.
 */
#include "paq/image24_model.h"

#include "paq/float_to_int.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <initializer_list>

namespace dova {

namespace {

// inputs must equal the number of values olsInputs writes for the same kind, because the predictor
// is created for that many and then fed them.
struct OlsKind {
    int inputs;
    float lambda;
};

constexpr OlsKind kOlsKindTable[Image24Model::kOlsKinds] = {{32, 0.98f}, {12, 0.87f}, {15, 0.90f},
                                                            {10, 0.80f}, {14, 0.90f}, {8, 0.70f}};

// Holds an extrapolation within the span of four neighbours: 300 with 90, 100, 110 and 120 becomes
// 120.
int clamp4(int v, int a, int b, int c, int d)
{
    const int lo = std::min({a, b, c, d}), hi = std::max({a, b, c, d});
    return std::clamp(v, lo, hi) & 0xFF;
}

// append finds its slot by masking, so the size must be a power of two: 900 bytes become 1024.
std::uint64_t ringSize(std::uint64_t bytes)
{
    return std::bit_ceil(std::max<std::uint64_t>(bytes, 1));
}

void append(RingBuffer& ring, int value)
{
    ring.bytes[ring.pos & ring.mask] = static_cast<std::uint8_t>(value);
    ++ring.pos;
}

// The PNG Paeth predictor: left a, above b, upper left c; ties in that order.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

// The sizes of the residual maps follow the contexts built in feedResidualMaps: 128 is 32 capped
// levels times four planes, and 32 is eight error classes times four planes.
Image24Model::Image24Model(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), byteMap_(state, sizeBytes, kByteContexts, 64), rm0_(state, kArithmetic, 128, 74),
      rm1_(state, kArithmetic, 32, 74), rm2_(state, kArithmetic, 128, 74), rm3_(state, kOlsKinds, 128, 74),
      rm4_(state, kOlsKinds, 32, 74), bitMap_(state, kBitContexts, 23, 74)
{
    // Kind-major: the four planes of kind k at 4k..4k+3.
    for (int k = 0; k < kOlsKinds; ++k)
        for (int p = 0; p < 4; ++p)
            ols_[4 * k + p] = createOlsPredictor(state, static_cast<std::size_t>(kOlsKindTable[k].inputs), 1,
                                                 kOlsKindTable[k].lambda, 0.001f);
}

// Only records the geometry; geometryStep derives the stride, padding and ring sizes from it at
// the next block start.
void Image24Model::setup(std::uint32_t width, bool alpha)
{
    width_ = width;
    alpha_ = alpha ? 1 : 0;
}

// Has to run before mix for the same bit, so that the maps have their contexts. At a byte boundary
// the geometry moves first, since byteStep reads the new column and plane. The bit contexts
// contain the bits coded so far and are therefore set again on each call outside padding.
void Image24Model::update()
{
    // The error of the byte's bits so far (at bit 0: of the previous byte's
    // last bit, still under that byte's plane).
    if (plane_ < kPaddingPlane)
        errorSum_ += state_.error;
    if (state_.bitPosition == 0) {
        geometryStep();
        if (plane_ < kPaddingPlane)
            byteStep();
    }
    if (plane_ != kPaddingPlane)
        setBitContexts();
}

void Image24Model::geometryStep()
{
    const std::uint32_t pos = state_.history.pos;
    // Before the first block the rings are unsized: that byte starts a
    // block whatever the gap (a block can only follow one byte of history
    // when the caller sets the history itself).
    if (pos - lastPos_ == 1 && errorRing_.bytes.size() != 0) {
        if (++x_ >= width_) {
            x_ = 0;
            ++line_;
        }
    } else {
        // A block start: the first byte of a segment, or the byte after the
        // separator between image segments. The rings are sized for this
        // width; their allocations only grow.
        stride_ = 3 + alpha_;
        // The bytes left after the last whole pixel: width 10 with stride 3 gives 1, so columns 0
        // to 8 cycle through planes 0, 1 and 2, and column 9 is padding.
        padding_ = width_ % static_cast<std::uint32_t>(stride_);
        line_ = x_ = 0;
        plane_ = 0;
        // Lookups reach back two rows at most, which three rows of room cover; the residual ring
        // holds 128 bytes per image byte, hence 384. The fill with 255, the largest error, makes
        // places not coded yet count as badly predicted.
        errorRing_.resize(ringSize(3ull * width_), &state_.tracker);
        errorRing_.bytes.fill(255);
        residualRing_.resize(ringSize(384ull * width_), &state_.tracker);
        residualRing_.bytes.fill(255);
        bestRing_.resize(ringSize(3ull * width_), &state_.tracker);
    }
    lastPos_ = pos;
    if (x_ == 0) {
        plane_ = 0;
    } else if (x_ < width_ - padding_) {
        if (++plane_ == stride_)
            plane_ = 0;
    } else {
        plane_ = kPaddingPlane;
    }
}

// Finds the byte dx pixels across and dy rows up, then e bytes before it. A column outside the row
// moves inward by whole pixels and so keeps its plane: in a row of 9 bytes with stride 3, one
// pixel to the right of column 7 is 10, which becomes 7 again.
int Image24Model::readNeighbour(int dx, int dy, int e) const
{
    const auto stride = static_cast<std::int64_t>(stride_), width = static_cast<std::int64_t>(width_),
               x = static_cast<std::int64_t>(x_);
    std::int64_t c = x + dx * stride - e;
    while (c < 0)
        c += stride;
    while (c >= width)
        c -= stride;
    const std::int64_t d = x - c;
    std::int64_t back;
    // In the current row only columns to the left are known; for the others the row above stands
    // in. At x 0 with e 1 and stride 3 the column becomes 2, so d is -2 and the byte lies width -
    // 2 back. The first row has nothing above it and gets the middle value 127.
    if (dy == 0) {
        if (d > 0)
            back = d;
        else if (line_ >= 1)
            back = width + d;
        else
            return 127;
    } else {
        // Rows above the block's first row read whatever the history holds.
        back = dy * width + d;
    }
    const RingBuffer& h = state_.history;
    return h.bytes[(h.pos - static_cast<std::uint32_t>(back)) & h.mask];
}

// Reads the neighbours once per byte, because the formulas use them many times over. Adding kLeft
// or kPqLeft turns a negative dx into an array index. For plane 2, P and Q hold planes 1 and 0 of
// the same pixels.
void Image24Model::readNeighbourhood()
{
    for (int dy = 0; dy < kRows; ++dy)
        for (int dx = -kLeft; dx <= kRight; ++dx)
            xs_[dy][dx + kLeft] = static_cast<std::uint8_t>(readNeighbour(dx, dy, 0));
    for (int dy = 0; dy < kPRows; ++dy)
        for (int dx = -kPqLeft; dx <= kPqRight; ++dx)
            ps_[dy][dx + kPqLeft] = static_cast<std::uint8_t>(readNeighbour(dx, dy, 1));
    for (int dy = 0; dy < kQRows; ++dy)
        for (int dx = -kPqLeft; dx <= kPqRight; ++dx)
            qs_[dy][dx + kPqLeft] = static_cast<std::uint8_t>(readNeighbour(dx, dy, 2));
}

// A neighbour beyond the row's edge counts as the largest error instead of borrowing a value from
// the row's other end.
int Image24Model::ringBack(const RingBuffer& ring, std::uint32_t back, bool valid) const
{
    return valid ? ring.back(back) : 255;
}

void Image24Model::computeNeighbourErrorSum()
{
    const std::uint32_t s = static_cast<std::uint32_t>(stride_), w = width_, x = x_;
    std::uint32_t sum = 0;
    sum += ringBack(errorRing_, w - s, x + s < w);
    sum += ringBack(errorRing_, w + s, x >= s);
    sum += ringBack(errorRing_, 2 * w, true);
    sum += ringBack(errorRing_, 2 * s, x >= 2 * s);
    sum += ringBack(errorRing_, w, true);
    sum += ringBack(errorRing_, s, x >= s);
    // Six errors of up to 255 could reach 1530. The cap costs computeErrorClass nothing, since its
    // last class is reached at 280 at the latest.
    neighbourErrorSum_ = std::min<std::uint32_t>(sum, 639);
}

// Compares the last set of predictions with the byte just coded, so it must run before
// predictArithmetic and feedResidualMaps replace them.
void Image24Model::judgePredictions()
{
    const int a = state_.c1;
    int best = 0, bestDiff = 255;
    // Counting down leaves prediction 0 nearest the end of the ring, the layout
    // computeSmoothedResiduals expects. With the strict comparison below, equal distances keep the
    // higher index, and best stays 0 when nothing is closer than 255.
    for (int j = kPredictions - 1; j >= 0; --j) {
        const int v = static_cast<std::int16_t>(static_cast<std::uint16_t>(predictions_[j] & 0xFFFF));
        // The residual wraps at 256 while diff does not: byte 10 predicted as 250 leaves residual
        // 16 but diff 240. A prediction without a value still fills its slot, since a gap would
        // shift the whole layout.
        append(residualRing_, v == kNoPrediction ? 255 : std::abs(s8(a - v)));
        if (v == kNoPrediction)
            continue;
        const int diff = std::abs(v - a);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = j;
        }
    }
    append(bestRing_, best);
}

void Image24Model::computeSmoothedResiduals()
{
    const std::uint32_t s = static_cast<std::uint32_t>(stride_), w = width_, x = x_;
    const bool hasW = x >= s, hasNE = x + s < w, hasWW = x >= 2 * s;
    // R(j, k): prediction j of the image byte k back; its 128 bytes end
    // 128(k - 1) + 1 bytes back, prediction 0 last.
    auto r = [&](int j, std::uint32_t k, bool valid) {
        return ringBack(residualRing_, 128 * k - 127 + static_cast<std::uint32_t>(j), valid);
    };
    for (int j = 0; j < kPredictions; ++j) {
        const int rw = r(j, s, hasW), rn = r(j, w, true), rnw = r(j, w + s, hasW), rne = r(j, w - s, hasNE),
                  rww = r(j, 2 * s, hasWW), rnn = r(j, 2 * w, true);
        // The entries s and w back count double; the weights add up to eight, so the shift gives
        // an average in 0..255.
        smoothed_[j] = (rnn + 2 * rn + 2 * rw + rww + rne + rnw) >> 3;
    }
}

// Fills slots 0 to 121 with fixed formulas over the neighbours. The first groups carry over a
// change seen in another plane: with N 100, P0 60 and P(0, 1) 50, slot 1 predicts 110 and records
// the difference 10.
void Image24Model::predictArithmetic()
{
    auto X = [&](int dx, int dy) { return this->X(dx, dy); };
    auto P = [&](int dx, int dy) { return this->P(dx, dy); };
    auto Q = [&](int dx, int dy) { return this->Q(dx, dy); };
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1), P0 = P(0, 0),
              Q0 = Q(0, 0);
    // The low half keeps the value as 16 bits, since it may lie outside 0..255. The high half
    // keeps the absolute difference that goes with it, which feedResidualMaps caps at 31 and uses
    // as a context for rm2_.
    auto set = [&](int j, int value, int confidence) {
        predictions_[j] = (static_cast<std::uint32_t>(value) & 0xFFFF) | static_cast<std::uint32_t>(confidence) << 16;
    };
    // |a - b| with the difference read as a signed 8-bit number (0..128).
    auto d8 = [](int v) { return std::abs(s8(v)); };
    int u;

    set(0, P0, 0);
    set(1, N + P0 - P(0, 1), d8(P0 - P(0, 1)));
    set(2, (P0 + 2 * N - P(0, 1) + 1) >> 1, d8(P0 - P(0, 1)));
    set(3, N, d8(P0 - P(0, 1)));
    set(4, W + P0 - P(-1, 0), d8(P0 - P(-1, 0)));
    set(5, (P0 + 2 * W - P(-1, 0) + 1) >> 1, d8(P0 - P(-1, 0)));
    set(6, W, d8(P0 - P(-1, 0)));
    set(7, NE + P0 - P(1, 1), d8(P0 - P(1, 1)));
    set(8, NE, d8(P0 - P(1, 1)));
    set(9, NN + P0 - P(0, 2), d8(P0 - P(0, 2)));
    set(10, NN, d8(P0 - P(0, 2)));
    set(11, NW + P0 - P(-1, 1), d8(P0 - P(-1, 1)));
    set(12, (P0 + 2 * NW - P(-1, 1) + 1) >> 1, d8(P0 - P(-1, 1)));
    set(13, NW, d8(P0 - P(-1, 1)));
    set(14, WW + P0 - P(-2, 0), d8(P0 - P(-2, 0)));
    set(15, WW, d8(P0 - P(-2, 0)));
    set(16, (P0 + 2 * NE - P(2, 2) + 1) >> 1, d8(P0 - P(2, 2)));
    // u is what the formula of the next slot gives in the P plane, so P0 - u is how far it missed
    // there. Adding that corrects the prediction for this plane, and its size is recorded with it.
    // Later uses of u follow the same pattern, some with Q.
    u = (8 * P(-1, 0) + 2 * P(2, 1) - 3 * P(-2, 0) - P(2, 2)) / 6;
    set(17, (8 * W + 2 * X(2, 1) - X(2, 2) - 3 * WW) / 6 + P0 - u, d8(P0 - u));
    u = (P(-2, 0) + 2 * P(2, 1) - P(2, 2) + 1) >> 1;
    set(18, ((WW + 2 * X(2, 1) - X(2, 2) + 1) >> 1) + P0 - u, d8(P0 - u));
    set(19, W - NW + N + P0 + P(-1, 1) - P(0, 1) - P(-1, 0), d8(P(-1, 1) + P0 - P(-1, 0) - P(0, 1)));
    u = P(0, 1) + P(-1, 1) - P(-1, 2);
    set(20, NW + N - X(-1, 2) + P0 - u, d8(P0 - u));
    set(21, NE - X(1, 2) + N + P0 + P(1, 2) - P(0, 1) - P(1, 1), d8(P(1, 2) + P0 - P(1, 1) - P(0, 1)));
    set(22, NN + N + P0 + P(0, 3) - X(0, 3) - P(0, 1) - P(0, 2), d8(P(0, 3) + P0 - P(0, 2) - P(0, 1)));
    u = P(-1, 0) + P(-2, 0) - P(-3, 0);
    set(23, WW + W - X(-3, 0) + P0 - u, d8(P0 - u));
    set(24, X(2, 1) + W + P0 + P(1, 1) - NE - P(-1, 0) - P(2, 1), d8(P(1, 1) + P0 - P(-1, 0) - P(2, 1)));
    set(25, P(0, 2) + 2 * N + P0 - NN - 2 * P(0, 1), d8(P(0, 2) + P0 - 2 * P(0, 1)));
    set(26, 2 * W - WW + P0 + P(-2, 0) - 2 * P(-1, 0), d8(P(-2, 0) + P0 - 2 * P(-1, 0)));
    set(27, P0 + W + NE + P(0, 1) - N - P(1, 1) - P(-1, 0), d8(P0 + P(0, 1) - P(-1, 0) - P(1, 1)));
    u = P(1, 1) + P(-1, 1) - P(0, 2);
    set(28, NE + NW + P0 - NN - u, d8(P0 - u));
    set(29, NW + W + P0 + P(-2, 1) - X(-2, 1) - P(-1, 0) - P(-1, 1), d8(P(-2, 1) + P0 - P(-1, 0) - P(-1, 1)));

    set(30, Q0, 0);
    set(31, N + Q0 - Q(0, 1), d8(Q0 - Q(0, 1)));
    set(32, (Q0 + 2 * N - Q(0, 1) + 1) >> 1, d8(Q0 - Q(0, 1)));
    set(33, W + Q0 - Q(-1, 0), d8(Q0 - Q(-1, 0)));
    set(34, (Q0 + 2 * W - Q(-1, 0) + 1) >> 1, d8(Q0 - Q(-1, 0)));
    set(35, NE + Q0 - Q(1, 1), d8(Q0 - Q(1, 1)));
    set(36, NN + Q0 - Q(0, 2), d8(Q0 - Q(0, 2)));
    set(37, (Q0 + 2 * NW - Q(-1, 1) + 1) >> 1, d8(Q0 - Q(-1, 1)));
    set(38, WW + Q0 - Q(-2, 0), d8(Q0 - Q(-2, 0)));
    set(39, (2 * NE + Q0 - Q(2, 2) + 1) >> 1, d8(Q0 - Q(2, 2)));
    set(40, W - NW + N + Q0 - (Q(0, 1) + Q(-1, 0) - Q(-1, 1)), d8(Q0 + Q(-1, 1) - Q(0, 1) - Q(-1, 0)));
    set(41, Q0 + NW + N - X(-1, 2) + Q(-1, 2) - Q(0, 1) - Q(-1, 1), d8(Q(-1, 2) + Q0 - Q(0, 1) - Q(-1, 1)));
    u = Q(0, 1) + Q(1, 1) - Q(1, 2);
    set(42, Q0 + NE - X(1, 2) + N - u, d8(Q0 - u));
    set(43, Q0 + W - X(-3, 0) + WW + Q(-3, 0) - Q(-1, 0) - Q(-2, 0), d8(Q(-3, 0) + Q0 - Q(-1, 0) - Q(-2, 0)));
    u = 2 * Q(0, 1) - Q(0, 2);
    set(44, 2 * N - NN + Q0 - u, d8(Q0 - u));
    set(45, 2 * W - WW + Q0 + Q(-2, 0) - 2 * Q(-1, 0), d8(Q0 + Q(-2, 0) - 2 * Q(-1, 0)));
    set(46, 2 * NW + Q0 + Q(-2, 2) - X(-2, 2) - 2 * Q(-1, 1), d8(Q(-2, 2) + Q0 - 2 * Q(-1, 1)));
    set(47, 2 * NE - X(2, 2) + Q0 + Q(2, 2) - 2 * Q(1, 1), d8(Q0 + Q(2, 2) - 2 * Q(1, 1)));

    set(48, (3 * W + 3 * N - NN - WW + 2) >> 2, 0);
    set(49, (W + X(2, 1) + 1) >> 1, d8(W - X(2, 1)));
    set(50, W - NW + N, d8(W - NW));
    set(51, NN + WW - X(-2, 2), d8(WW - X(-2, 2)));
    set(52, X(0, 3) + X(-3, 0) - X(-3, 3), d8(X(-3, 0) - X(-3, 3)));
    set(53, W + NE - N, d8(W - N));
    set(54, NW + N - X(-1, 2), d8(N - X(-1, 2)));
    set(55, N + NE - X(1, 2), d8(N - X(1, 2)));
    set(56, X(2, 2) + NN - X(2, 4), d8(NN - X(2, 4)));
    set(57, NN + N - X(0, 3), d8(N - X(0, 3)));
    set(58, X(0, 4) + NN - X(0, 6), d8(NN - X(0, 6)));
    set(59, WW + W - X(-3, 0), d8(W - X(-3, 0)));
    set(60, X(-4, 0) + WW - X(-6, 0), d8(WW - X(-6, 0)));
    set(61, X(2, 1) + W - NE, d8(W - NE));
    set(62, WW + X(4, 2) - X(2, 2), d8(WW - X(2, 2)));
    set(63, NW + W - X(-2, 1), d8(NW - X(-2, 1)));
    set(64, WW + X(-2, 2) - X(-4, 2), d8(X(-2, 2) - X(-4, 2)));
    set(65, W + NN - X(-1, 2), d8(NN - X(-1, 2)));
    set(66, X(2, 2) + X(0, 4) - X(2, 6), d8(X(0, 4) - X(2, 6)));
    set(67, NE + NW - NN, d8(NE - NN));
    set(68, (W + 2 * NE - X(1, 2) + 1) >> 1, d8(W - X(1, 2)));
    set(69, NE + X(1, 2) - X(1, 3), d8(X(1, 2) - X(1, 3)));
    set(70, 2 * X(2, 1) - X(3, 2), d8(X(2, 1) - X(3, 2)));
    set(71, 2 * X(3, 1) - X(3, 3), d8(X(3, 1) - X(3, 3)));
    set(72, W + X(1, 2) - NN, d8(X(1, 2) - NN));
    set(73, W + X(-1, 2) - X(-2, 2), d8(X(-1, 2) - X(-2, 2)));
    set(74, X(0, 3) + 3 * N - 3 * NN, 0);
    set(75, X(-3, 0) + 3 * W - 3 * WW, 0);
    set(76, clamp4(X(0, 3) + 3 * N - 3 * NN, N, W, NE, NW), 0);
    set(77, clamp4(X(-3, 0) + 3 * W - 3 * WW, N, W, NE, NW), 0);
    // An estimate clamped to four neighbours before it enters slot 78. The weights there add up to
    // six, so a flat area of 100 sums to 600 and predicts 100.
    const int g = clamp4(4 * W + 4 * X(-3, 2) - 6 * X(-2, 1) - X(-4, 3), W, NW, N, NN);
    set(78, (15 * N + 15 * X(0, 3) + g + X(0, 5) - 6 * X(0, 4) - 20 * NN) / 6, 0);
    set(79, (4 * W + 6 * NE - 6 * NW + 4 * X(-1, 2) - 4 * X(2, 2) + X(3, 3) - X(-1, 3)) / 4, 0);
    set(80, 3 * ((3 * NW + N) >> 2) + ((X(-3, 3) + 3 * X(-2, 3)) >> 2) - 3 * ((X(-2, 2) + X(-1, 2) + 1) >> 1), 0);
    set(81, NW + 2 * W - 2 * X(-2, 1) - WW + X(-3, 1), 0);
    set(82, (X(4, 1) + X(6, 1) + 1) >> 1, d8(X(4, 1) - X(6, 1)));
    set(83, (X(-4, 0) + X(-6, 0) + 1) >> 1, d8(X(-4, 0) - X(-6, 0)));
    set(84, (X(0, 4) + X(0, 6) + 1) >> 1, d8(X(0, 4) - X(0, 6)));
    set(85, (X(-2, 4) + X(-2, 2) + 1) >> 1, d8(X(-2, 4) - X(-2, 2)));
    set(86, (X(2, 2) + X(2, 4) + 1) >> 1, d8(X(2, 4) - X(2, 2)));
    set(87, (X(-3, 0) + X(-6, 0) + 1) >> 1, d8(X(-3, 0) - X(-6, 0)));
    set(88, W, 0);
    set(89, N, 0);
    set(90, NN, 0);
    set(91, 2 * W - WW, d8(W - WW));
    set(92, 2 * WW - X(-4, 0), d8(WW - X(-4, 0)));
    set(93, 2 * N - NN, d8(N - NN));
    set(94, 2 * NN - X(0, 4), d8(NN - X(0, 4)));
    set(95, 2 * NW - X(-2, 2), d8(NW - X(-2, 2)));
    set(96, 2 * X(-2, 2) - X(-4, 4), d8(X(-2, 2) - X(-4, 4)));
    set(97, 2 * NE - X(2, 2), d8(NE - X(2, 2)));
    set(98, 2 * X(3, 2) - X(4, 4), d8(X(3, 2) - X(4, 4)));
    set(99, X(3, 1) + W - X(2, 1), d8(W - X(2, 1)));
    set(100, WW + X(-2, 1) - X(-4, 1), d8(X(-2, 1) - X(-4, 1)));
    set(101, (N + W + X(7, 1) + X(5, 1)) >> 2, 0);
    set(102, X(2, 1) + WW - N, d8(WW - N));
    set(103, X(-2, 1) + N - X(-2, 2), d8(N - X(-2, 2)));
    set(104, ((2 * N - NN) + (2 * W - WW) + 1) >> 1, d8((2 * N - NN) - (2 * W - WW)));
    set(105, ((2 * NW - X(-2, 2)) + (2 * W - WW) + 1) >> 1, d8((2 * W - WW) - (2 * NW - X(-2, 2))));
    set(106, paeth(W, N, NW), 0);
    // v sums the changes between rows and h those along the rows; the smaller one shows where the
    // bytes are steadier. With v 6 and h 20 slot 107 takes N, and equal sums fall back on W - NW +
    // N.
    const int v = std::abs(N - NN) + std::abs(NE - X(1, 2)) + std::abs(W - NW);
    const int h = std::abs(W - WW) + std::abs(NE - N) + std::abs(N - NW);
    set(107, v < h ? N : (h < v ? W : W - NW + N), 0);
    set(108, (6 * W + 4 * X(1, 3) + 4 * NE + X(-3, 0) - 6 * X(1, 2) - 4 * WW - X(1, 4)) / 4, 0);
    set(109, (4 * X(1, 3) + 4 * NE + 10 * W - 10 * WW + 5 * X(-3, 0) - 6 * X(1, 2) - X(1, 4) - X(-4, 0)) / 5, 0);
    set(110, (15 * W + 30 * NE - 30 * X(1, 2) + 3 * X(3, 2) - 3 * X(3, 1) + 10 * X(1, 3) - X(3, 3) - 4 * WW) / 20, 0);
    set(111, (8 * W + 3 * X(2, 1) - 3 * X(2, 2) - 3 * WW + X(2, 3)) / 6, 0);
    set(112, 2 * W - 2 * NW + 2 * N + X(-2, 2) - NN - WW, 0);
    set(113, (4 * X(1, 3) + 4 * NE + 6 * N + X(0, 3) - 6 * X(1, 2) - 4 * NN - X(1, 4)) / 4, 0);
    set(114, (4 * X(1, 3) + 4 * NE + 10 * N - 10 * NN + 5 * X(0, 3) - 6 * X(1, 2) - X(1, 4) - X(0, 4)) / 5, 0);
    set(115, (6 * N - 6 * X(-1, 2) + 4 * NW + 4 * X(-1, 3) - 4 * NN + X(0, 3) - X(-1, 4)) / 4, 0);
    set(116, (4 * NW + 10 * N - 10 * NN + 5 * X(0, 3) + 4 * X(-1, 3) - 6 * X(-1, 2) - X(0, 4) - X(-1, 4)) / 5, 0);
    set(117, (6 * NE + X(3, 3) - 4 * X(2, 2)) / 3, 0);
    set(118, (6 * W - 6 * NW + 6 * N + 4 * X(-2, 2) - 4 * NN + X(0, 3) + X(-3, 0) - 4 * WW - X(-3, 3)) / 3, 0);
    set(119, (15 * W + 15 * X(-3, 0) + X(-5, 0) - 20 * WW - 6 * X(-4, 0)) / 5, 0);
    set(120, 2 * NW + 2 * NE - 2 * N + NN - X(2, 2) - X(-2, 2), 0);
    set(121, 0, 0);
}

// Planes 1 and 2 separate small sums more finely: a sum of 20 is class 0 in plane 0, class 2 in
// plane 1 and class 1 in plane 2. The result is 0..7, the three bits the contexts leave for it.
void Image24Model::computeErrorClass()
{
    const int s = static_cast<int>(neighbourErrorSum_);
    if (plane_ == 2)
        errorClass_ = s == 0 ? 0 : std::min((s - 1) / 40 + 1, 7);
    else if (plane_ == 1)
        errorClass_ = s <= 7 ? s >> 2 : std::min((s - 8) / 40 + 2, 7);
    else
        errorClass_ = std::min(s / 40, 7);
}

// out needs room for 32 values, the largest set. The order within a kind must stay fixed, because
// the predictor tells its inputs apart by position. Only the last kind looks at other planes,
// through P(0, 0) and Q(0, 0).
int Image24Model::olsInputs(int kind, int* out) const
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1);
    int n = 0;
    auto put = [&](std::initializer_list<int> values) {
        for (int v : values)
            out[n++] = v;
    };
    switch (kind) {
    case 0:
        put({X(-6, 0), X(-5, 0), X(-4, 0), X(-3, 0), WW,       W,        X(-4, 1), X(-3, 1), X(-2, 1), NW,      N,
             NE,       X(2, 1),  X(3, 1),  X(4, 1),  X(-3, 2), X(-2, 2), X(-1, 2), NN,       X(1, 2),  X(2, 2), X(3, 2),
             X(-2, 3), X(-1, 3), X(0, 3),  X(1, 3),  X(2, 3),  X(-1, 4), X(0, 4),  X(1, 4),  X(0, 5),  X(0, 6)});
        break;
    case 1:
        put({X(-3, 0), WW, W, X(-2, 1), NW, N, NE, X(2, 1), X(-1, 2), NN, X(1, 2), X(0, 3)});
        break;
    case 2:
        put({N, NE, X(2, 1), X(3, 1), X(4, 1), NN, X(1, 2), X(2, 2), X(3, 2), X(0, 3), X(1, 3), X(2, 3), X(0, 4),
             X(1, 4), X(0, 5)});
        break;
    case 3:
        put({N, NE, X(2, 1), X(3, 1), NN, X(1, 2), X(2, 2), X(0, 3), X(1, 3), X(0, 4)});
        break;
    case 4:
        put({X(-4, 0), X(-3, 0), WW, W, X(-3, 1), X(-2, 1), NW, N, X(-2, 2), X(-1, 2), NN, X(-1, 3), X(0, 3), X(0, 4)});
        break;
    default:
        put({X(-3, 0), WW, W, X(0, 3), NN, N, P(0, 0), Q(0, 0)});
        break;
    }
    return n;
}

void Image24Model::feedResidualMaps()
{
    const auto plane = static_cast<std::uint32_t>(plane_),
               errorClass = static_cast<std::uint32_t>(errorClass_) << 2 | plane;
    auto isNone = [](std::uint32_t p) { return (p & 0xFFFF) == kNoPrediction; };
    for (int j = 0; j < kArithmetic; ++j) {
        const std::uint32_t p = predictions_[j];
        if (isNone(p)) {
            rm0_.skip();
            rm1_.skip();
            rm2_.skip();
            continue;
        }
        // The three maps see the same prediction under different contexts: its smoothed residual,
        // the error class of the surroundings and its recorded difference. A level capped at 31
        // and shifted by two leaves room for the plane, giving 0..127.
        rm0_.add(p, static_cast<std::uint32_t>(std::min(smoothed_[j], 31)) << 2 | plane);
        rm1_.add(p, errorClass);
        rm2_.add(p, std::min<std::uint32_t>(p >> 16, 31) << 2 | plane);
    }
    // Each kind: the previous byte's plane learns the byte just coded, then
    // this plane predicts. The OLS output reaches the stored bytes, so it goes
    // through the one portable float-to-integer step: NaN 0, clamped to the
    // signed 16-bit range, rounded half away from zero, low 16 bits kept.
    const int previousPlane = plane_ == 0 ? stride_ - 1 : plane_ - 1;
    const auto P0 = static_cast<float>(P(0, 0));
    for (int k = 0; k < kOlsKinds; ++k) {
        ols_[4 * k + previousPlane]->update(P0);
        OlsPredictor& ols = *ols_[4 * k + plane_];
        int inputs[32];
        const int n = olsInputs(k, inputs);
        for (int i = 0; i < n; ++i)
            ols.add(static_cast<float>(inputs[i]));
        const std::int32_t v = floatToInt(ols.predict(), -32768, 32767);
        const int j = kArithmetic + k;
        // Kept behind the arithmetic slots with a zero high half, so that the next
        // judgePredictions call scores these as well.
        predictions_[j] = static_cast<std::uint32_t>(v) & 0xFFFF;
        rm3_.add(predictions_[j], static_cast<std::uint32_t>(std::min(smoothed_[j], 31)) << 2 | plane);
        rm4_.add(predictions_[j], errorClass);
    }
}

void Image24Model::byteStep()
{
    // The error is stored scaled: a sum of 1000 gives 250, and 1020 or more gives 255. Padding
    // adds and stores nothing, so the sum of a row's last image byte waits here until the next row
    // starts.
    append(errorRing_, static_cast<int>(std::min<std::uint32_t>(errorSum_ >> 2, 255)));
    errorSum_ = 0;
    readNeighbourhood();
    computeEdges();
    computeNeighbourErrorSum();
    // The old predictions are scored and their residuals smoothed before new ones overwrite them;
    // feedResidualMaps then needs the new predictions, the smoothed residuals and the error class
    // together.
    judgePredictions();
    computeSmoothedResiduals();
    predictArithmetic();
    computeErrorClass();
    feedResidualMaps();
    computeClasses();
    setByteContexts();
    prepareBitContexts();
    prepareSelections();
    // Comes last, when the plane, class and error sum it copies to the shared state all belong to
    // this byte.
    publish();
}

} // namespace dova
