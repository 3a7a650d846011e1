/*
 * Derives the contexts and mixer selections of the 24-bit image model from cached neighbouring
 * bytes. Classes, byte contexts, the fixed part of the bit-context hashes and the selection values
 * are computed once per byte; setBitContexts then adds the coded bits at each bit, and mix sends
 * the maps' inputs and the selections. X reads neighbours in the byte's own plane, P and Q the
 * bytes one and two before them. The per-byte steps rely on predictions and smoothed residuals
 * that are already current.
 */
#include "paq/core/coder_tables.h"
#include "paq/image24_model.h"

#include <algorithm>

namespace dova {

namespace {

// Quantised non-negative difference, 0..7.
int q(int d)
{
    if (d <= 2)
        return d;
    if (d <= 5)
        return 3;
    if (d <= 9)
        return 4;
    if (d <= 14)
        return 5;
    if (d <= 23)
        return 6;
    return 7;
}

// Quantised distance of a from b, with 8 when a is below b.
int qs(int a, int b)
{
    // For example 10 against 30 differs by 20, which is class 6, and the sign bit makes it 14.
    return q(std::abs(a - b)) | (a < b ? 8 : 0);
}

} // namespace

void Image24Model::computeEdges()
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1);
    auto a = [](int v) { return std::abs(s8(v)); };
    // Each entry averages second differences along one direction: vertical, horizontal, the
    // diagonal through NW and the one through NE. A straight ramp gives zero, so the smallest
    // entry marks the smoothest direction, and ties keep the lower index. The divisors equal the
    // sums of the weights.
    const int e[4] = {
        (2 * a(X(0, 3) + N - 2 * NN) + a(X(1, 3) + NE - 2 * X(1, 2)) + a(W + X(-1, 2) - 2 * NW)) / 4,
        (2 * a(X(-3, 0) + W - 2 * WW) + a(N + X(-2, 1) - 2 * NW)) / 3,
        (2 * a(X(-3, 3) + NW - 2 * X(-2, 2)) + a(X(-2, 3) + N - 2 * X(-1, 2)) + a(X(-3, 2) + W - 2 * X(-2, 1))) / 4,
        (2 * a(X(3, 3) + NE - 2 * X(2, 2)) + a(X(2, 1) + X(4, 3) - 2 * X(3, 2)) + a(X(2, 3) + N - 2 * X(1, 2))) / 4,
    };
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (e[i] < e[best])
            best = i;
    edgeDirection_ = best;
    edgeStrength_ = q(e[best]);
}

void Image24Model::computeClasses()
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NW = X(-1, 1), NE = X(1, 1);
    // The value 8 is left unset. mix uses the low six bits and the top three as separate
    // selections, so the class must stay below 512.
    std::uint32_t c = 0;
    c |= WW < W ? 1u : 0u;
    c |= NW < W ? 2u : 0u;
    c |= N < W ? 4u : 0u;
    c |= NE < N ? 16u : 0u;
    c |= NW < N ? 32u : 0u;
    c |= std::abs(s8(N - NE)) >= 4 ? 64u : 0u;
    c |= std::abs(s8(NW - N)) > 3 ? 128u : 0u;
    c |= std::abs(s8(W - NW)) > 3 ? 256u : 0u;
    pixelClass_ = c;
    // The gradients wrap to 0..255 before they are compared. Each qs result fills four bits, which
    // makes gradientClass_ a byte.
    const int u = (NW + N - X(-1, 2)) & 0xFF, v = (N + NE - X(1, 2)) & 0xFF, w = (P(1, 1) + P(0, 1) - P(1, 2)) & 0xFF;
    gradientClass_ = static_cast<std::uint32_t>(qs(u, v) | qs(w, P(0, 0)) << 4);
}

void Image24Model::setByteContexts()
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1), P0 = P(0, 0),
              Q0 = Q(0, 0);
    // The column counts pixels. Contexts 27 to 30 divide it by a step that grows with it, so the
    // strip number stays bounded: context 27 uses step 7 up to column 8191 and step 20 at column
    // 20480, which is strip 1024.
    const std::uint32_t col = x_ / static_cast<std::uint32_t>(stride_), width = width_, line = line_;
    // Context numbers stay below 1024, so planes never share a first value: context 5 in plane 2
    // starts from 2053.
    const int base = plane_ * 1024;
    auto set = [&](int i, auto... values) { byteMap_.set(1, hashValues(base + i, values...)); };
    set(0, W, P0);
    set(1, W, Q0);
    set(2, N, P0);
    set(3, N, Q0);
    set(4, P0, Q0);
    set(5, N, NN, P0);
    set(6, N, NN, Q0);
    set(7, W, WW, P0);
    set(8, W, WW, Q0);
    set(9, N, W, P0, Q0);
    set(10, W, P0 - P(-1, 0), Q0 - Q(-1, 0));
    set(11, N, P0 - P(0, 1), Q0 - Q(0, 1));
    set(12, NW, P0 - P(-1, 1), Q0 - Q(-1, 1));
    set(13, NE, P0 - P(1, 1), Q0 - Q(1, 1));
    set(14, W, WW, N, NN);
    set(15, W, N, NE, NW);
    set(16, (X(0, 3) + N + 4) >> 3, (X(0, 3) + 3 * N - 3 * NN) >> 1);
    set(17, (W + N - NW) >> 1, (W + P0 - P(-1, 0)) >> 3, (W + Q0 - Q(-1, 0)) >> 3, (P0 + N - P(0, 1)) >> 3,
        (N + Q0 - Q(0, 1)) >> 3);
    set(18, W >> 2, qs(P0, W), qs(Q0, W));
    set(19, N >> 2, qs(P0, N), qs(Q0, N));
    set(20, ((W + N + 4) >> 3) & 0x7F, P0 >> 4, Q0 >> 4);
    set(21, (2 * N - NN) >> 1, qs((2 * NN - X(0, 3)) & 0xFF, N));
    set(22, (2 * W - WW) >> 1, qs((2 * WW - X(-3, 0)) & 0xFF, W));
    set(23, 2 * N - NN, qs((2 * NW - X(-1, 2)) & 0xFF, W));
    set(24, 2 * W - WW, qs((2 * NW - X(-2, 1)) & 0xFF, N));
    set(25, (W + X(2, 1) + 1) >> 1, qs((WW + NE + 1) >> 1, W));
    set(26, X(2, 1) + W - NE, qs((WW + NE - N) & 0xFF, W));
    set(27, width, col / std::max(7u, col >> 10));
    set(28, width, col / std::max(17u, col >> 9), line / 17);
    set(29, width, col / std::max(29u, col >> 8), (N + W - NW) >> 1);
    set(30, width, col / std::max(29u, col >> 8), W >> 2, NE >> 2);
}

void Image24Model::prepareBitContexts()
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1), P0 = P(0, 0),
              Q0 = Q(0, 0);
    // Slot 106 must already hold this byte's value, so predictArithmetic has to run first.
    const int t = static_cast<int>(predictions_[106] & 0xFFFF); // Paeth(W, N, NW)
    // hashValues sums one term per value, so the first value's term (the
    // per-bit part, added in setBitContexts) is left out here by hashing ~0
    // in its place: (~0 + 1) times its multiplier is 0.
    int i = 0;
    // Each call takes the next slot, so the order of the calls is the numbering that
    // bitContextHash adds as i + 1.
    auto rest = [&](auto... values) { bitContextRest_[i++] = hashValues(~std::uint64_t{0}, values...); };
    rest(Q0);
    rest(P0, Q0);
    rest(W, Q0);
    rest(W, P0, Q0);
    rest(N, P(0, 1), Q(0, 1));
    rest(W, P0, Q0, N, P(0, 1));
    rest(W, P0, Q0, N, P(0, 1), Q(0, 1));
    rest(W, P0, Q0, NE);
    rest(W, P0, Q0, NE, P(1, 1));
    rest(W, P0, Q0, NE, P(1, 1), Q(1, 1));
    rest(N, NE, P0);
    rest(NW, NE, P0);
    rest(NW, NE, Q0);
    rest(NW, NN, P0);
    rest(W, N, NE, P0);
    rest(W, N, NW, P0);
    rest(N, P(0, 1), NE, NW, P0);
    rest(NE, X(2, 1), P0);
    rest(NE, X(2, 1), Q0);
    rest(NE, P(1, 1), Q(1, 1), X(2, 1));
    rest(NN, X(0, 3), P0);
    rest(NN, X(0, 3), Q0);
    rest(NN, P(0, 2), Q(0, 2), X(0, 3));
    rest(WW, P(-2, 0), Q(-2, 0), X(-3, 0));
    rest(P(0, 1), Q(0, 1), P(-1, 0), Q(-1, 0));
    rest(P(-1, 1), Q(-1, 1), P(1, 1), Q(1, 1));
    const int pairs[7] = {(N + W - NW) >> 1,
                          (NE + N - X(1, 2)) >> 1,
                          (2 * W - WW) >> 1,
                          (2 * N - NN) >> 1,
                          (NW + W - X(-2, 1)) >> 1,
                          (N + NW - X(-1, 2)) >> 1,
                          t >> 1};
    // 27-30: one value with P0, then with P0 and Q0.
    for (int k = 0; k < 2; ++k) {
        rest(pairs[k], P0);
        rest(pairs[k], P0, Q0);
    }
    // 31-34: both predictions with P0, then with P0 and Q0.
    rest(pairs[2], P0);
    rest(pairs[3], P0);
    rest(pairs[2], P0, Q0);
    rest(pairs[3], P0, Q0);
    // 35-40.
    for (int k = 4; k < 7; ++k) {
        rest(pairs[k], P0);
        rest(pairs[k], P0, Q0);
    }
}

std::uint64_t Image24Model::bitContextHash(int i, std::uint32_t c0) const
{
    // The context number fits the eight bits freed by the shift and cannot run into the plane or
    // c0: c0 5, plane 1 and i 0 give 5377.
    const std::uint64_t base = (std::uint64_t{c0} << 2 | static_cast<std::uint64_t>(plane_)) << 8;
    return hashValues(base + static_cast<std::uint64_t>(i + 1)) + bitContextRest_[i];
}

void Image24Model::setBitContexts()
{
    // The buckets are asked for together, so that their cache misses overlap.
    std::uint64_t hashes[kBitContexts];
    for (int i = 0; i < kBitContexts; ++i) {
        hashes[i] = bitContextHash(i, state_.c0);
        bitMap_.prefetch(hashes[i]);
    }
    for (int i = 0; i < kBitContexts; ++i)
        bitMap_.set(hashes[i]);
}

void Image24Model::prepareSelections()
{
    const int W = X(-1, 0), WW = X(-2, 0), N = X(0, 1), NN = X(0, 2), NW = X(-1, 1), NE = X(1, 1), P0 = P(0, 0),
              Q0 = Q(0, 0);
    const auto stride = static_cast<std::uint32_t>(stride_);
    // Plane 0 looks one pixel back, to its own plane; the other planes look at the byte just
    // before. The ring names the prediction that came closest there, and S gives its smoothed
    // residual for this byte, capped to five bits so that two fill a 1024-way selection.
    const int m = bestRing_.back(plane_ != 0 ? 1 : stride), l = bestRing_.back(width_);
    const int bNW = bestRing_.back(width_ + stride), bNE = bestRing_.back(width_ - stride);
    auto S = [&](int j) { return std::min(smoothed_[j], 31); };
    bestW_ = m;
    bestN_ = l;
    bestResiduals_ = S(m) << 5 | S(l);
    bestDiagonals_ = S(bNW) << 5 | S(bNE);
    const int gradients[4] = {2 * N - NN, 2 * W - WW, 2 * NE - X(2, 2), 2 * NW - X(-2, 2)};
    const auto [lo, hi] = std::minmax_element(gradients, gradients + 4);
    // The low two bits stay clear because mix puts bp >> 1 there; pq_ leaves them free too.
    spread_ = std::min(*hi - *lo, 255) & ~3;
    // Keeps the top three bits of each byte: 0xB7 and 0xC9 give 0xA3 | 0x19 = 0xBB, then 0xB8.
    pq_ = ((P0 & 0xE3) | (Q0 >> 3)) & ~3;
    predictedFlags_[0] = (W + N + 1) >> 1;
    predictedFlags_[1] = s8(N + W - NW);
    predictedFlags_[2] = s8(2 * N - NN);
    predictedFlags_[3] = s8(2 * W - WW);
}

void Image24Model::publish()
{
    CoderState& s = state_;
    s.imageByteA = static_cast<std::uint8_t>(X(-2, 0));
    s.imageByteB = static_cast<std::uint8_t>(X(-1, 0));
    s.imageByteC = static_cast<std::uint8_t>(X(0, 2));
    s.imageByteD = static_cast<std::uint8_t>(X(0, 1));
    s.imagePlane = static_cast<std::uint8_t>(plane_);
    // The plane sits in the top two bits, so the class stays a byte.
    s.imageClass = static_cast<std::uint8_t>(((pixelClass_ >> 3) | static_cast<std::uint32_t>(plane_) << 6) & 0xFF);
    s.imageNeighbourSum = neighbourErrorSum_;
}

void Image24Model::mix(Mixer& m)
{
    if (plane_ == kPaddingPlane) {
        // No map sees a padding byte; the mixer keeps its count of inputs
        // and selections.
        m.add(-2047);
        m.setContext(0, 6241);
        return;
    }
    byteMap_.mix(m);
    rm0_.mix(m);
    rm1_.mix(m);
    rm2_.mix(m);
    rm3_.mix(m);
    rm4_.mix(m);
    bitMap_.mix(m);

    const int bp = state_.bitPosition;
    // Groups the bits for the selections that use t: the first, the second, the third to fifth and
    // the last three.
    static constexpr int kBitClass[8] = {0, 1, 2, 2, 2, 3, 3, 3};
    const int t = kBitClass[bp];
    const std::uint32_t column = x_ / static_cast<std::uint32_t>(stride_);
    const int col = static_cast<int>(column);
    const int line = static_cast<int>(line_ & 7);
    const int c0 = state_.c0;
    int flags = bp;
    // The added 256 matches the leading one of c0, so for a value in 0..255 the shift compares its
    // top bp bits: 0x5A at bit 3 gives 10, which is c0 after the bits 0, 1, 0. The four results
    // take bits 6 down to 3, above bp.
    for (int k = 0; k < 4; ++k)
        if (c0 == ((predictedFlags_[k] | 256) >> (8 - bp)))
            flags += 64 >> k;

    m.setContext(bp + 1, 9);
    m.setContext(errorClass_, 8);
    m.setContext(line << 3 | bp, 64);
    m.setContext((col & 7) << 3 | line, 64);
    m.setContext(col & 15, 16);
    // The strips widen with the column, and the mask wraps their number: column 100 is strip 33
    // here and strip 5 in the next selection.
    m.setContext((col / std::max(col >> 9, 3)) & 0x1FF, 512);
    m.setContext((col / std::max(col >> 8, 19)) & 0xFF, 256);
    m.setContext(flags, 128);
    m.setContext(errorClass_ << 2 | t, 32);
    m.setContext(static_cast<int>(gradientClass_) << 2 | t, 1024);
    m.setContext(edgeDirection_ << 3 | edgeStrength_, 32);
    // Diagonal bands of constant column plus line, 32 steps wide, repeating after 256 bands.
    m.setContext(static_cast<int>(((column + line_) >> 5) & 0xFF), 256);
    m.setContext(bestW_, 128);
    m.setContext(bestN_, 128);
    m.setContext(bestResiduals_, 1024);
    m.setContext(bestDiagonals_, 1024);
    m.setContext(static_cast<int>(pixelClass_ >> 6), 8);
    m.setContext(static_cast<int>(pixelClass_ & 0x3F) << 3 | errorClass_, 512);
    m.setContext(spread_ | bp >> 1, 256);
    m.setContext(pq_ | bp >> 1, 256);
}

} // namespace dova
