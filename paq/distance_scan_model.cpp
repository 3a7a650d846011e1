/*
 * Predicts the next byte from bytes at distances where recent data has repeated itself closely. At
 * the start of a byte, DistanceScanModel::mix updates both scanners' mean differences and has each
 * choose a period; only then may the scanners mix, since updateByte turns smallest_, period_ and
 * periodMean_ into expected bytes, contexts and hashes. The remaining bits of the byte reuse what
 * was prepared. Means are in 1/256 of a byte value, and entry j stands for distance window - j.
 */
#include "paq/distance_scan_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

namespace {

constexpr std::uint32_t kWindows[4] = {768, 1024, 1536, 2048};

// The difference wraps as a signed byte: 250 against 3 is 247, read as -9, so 9. The cap of 31
// keeps it a valid context for rm1_, which has 32 per input.
std::uint32_t sdiff(int u, int w) { return static_cast<std::uint32_t>(std::min(DistanceScanner::absSignedByte(u - w), 31)); }

// Expected bytes are taken modulo 256.
std::uint32_t byteOf(int v) { return static_cast<std::uint32_t>(v) & 0xFF; }

}  // namespace

std::uint32_t DistanceScanModel::windowOfLevel(int level) { return kWindows[std::clamp(level, 1, 4) - 1]; }

// The input counts must match what updateByte supplies: 16 adds to rm1_, 2 to rm2_ and 8 sets on
// runMap_. One add too many ends the coder in checkRoom. longestPeriod may be at most window / 4,
// as findPeriod reads the mean at four times a period.
DistanceScanner::DistanceScanner(CoderState& state, std::uint32_t window, std::uint32_t rate, std::uint64_t runMapBytes,
                                 std::uint32_t longestPeriod)
    : state_(state), window_(window), rate_(rate), longestPeriod_(longestPeriod), rm1_(state, 16, 32, 64), rm2_(state, 2, 1024, 64),
      runMap_(state, runMapBytes, 8, 64)
{
    means_.create(window, &state.tracker);
    // This start equals a mean difference of 64. One exact match lowers it to 16128 at rate 1 and
    // to 14592 at rate 7.
    for (std::uint32_t j = 0; j < window; ++j) means_[j] = 0x4000;
}

void DistanceScanner::findPeriod(std::uint64_t seen)
{
    periodMean_ = -1;
    const auto m = static_cast<std::uint32_t>(std::min<std::uint64_t>(longestPeriod_, seen));
    std::uint32_t best = 0xFFFFFFFF;
    // Downwards with "not above", so equal sums go to the smaller period.
    for (std::uint32_t d = m; d >= 1; --d) {
        const std::uint32_t s = meanAt(d) + meanAt(2 * d) + meanAt(3 * d) + meanAt(4 * d);
        if (s <= best) {
            best = s;
            period_ = d;
            periodMean_ = static_cast<std::int32_t>(s);
        }
    }
}

void DistanceScanner::updateByte()
{
    const RingBuffer& h = state_.history;
    auto H = [&](std::uint32_t t) -> int { return h.back(t); };
    const int B1 = H(1), B2 = H(2), B4 = H(4);
    const std::uint32_t m1 = smallest_[0].mean, m2 = smallest_[1].mean;
    // After a scan of no entries both indexes are 0, so both distances are the whole window.
    const std::uint32_t t1 = window_ - smallest_[0].index, t2 = window_ - smallest_[1].index;

    const int b = H(t1), a = H(t2);
    rm1_.add(byteOf(b), m1 > 8191 ? 31 : m1 >> 8);
    rm1_.add(byteOf(a), m2 > 8191 ? 31 : m2 >> 8);
    // Half the gap between the two candidates, capped at 63, sits above four bits of m1, so the
    // largest context is 1023.
    rm2_.add(byteOf(b), static_cast<std::uint32_t>(std::min(std::abs(b - a) >> 1, 63)) << 4 | (m1 > 8191 ? 15 : m1 >> 9));

    const int hb1 = H(t1 + 1), hb2 = H(t1 + 2), hb4 = H(t1 + 4);
    const int ha1 = H(t2 + 1), ha2 = H(t2 + 2), ha4 = H(t2 + 4);
    // Carries the offset from the earlier place forward: B1 = 105, hb1 = 100 and b = 110 expect
    // 115. The context is how much that offset changed over the last two bytes, 0 being a steady
    // one.
    rm1_.add(byteOf(B1 + b - hb1), sdiff(hb2 + B1 - hb1, B2));
    rm1_.add(byteOf(B2 + b - hb2), sdiff(hb4 + B2 - hb2, B4));
    rm1_.add(byteOf(B1 + a - ha1), sdiff(ha2 + B1 - ha1, B2));
    rm1_.add(byteOf(B2 + a - ha2), sdiff(ha4 + B2 - ha2, B4));

    // The period and the multiple of it whose mean is lowest.
    const std::uint32_t P = period_;
    const int G = H(P), I = H(2 * P), M = H(3 * P), K = H(4 * P);
    const std::uint32_t mP = meanAt(P), m2P = meanAt(2 * P), m3P = meanAt(3 * P), m4P = meanAt(4 * P);
    std::uint32_t j = P, chosen = mP;
    if (m2P < mP) {
        j = 2 * P;
        chosen = m2P;
    }
    if (m3P < chosen) {
        j = 3 * P;
        chosen = m3P;
    }
    if (m4P < chosen) {
        j = 4 * P;
        chosen = m4P;
    }
    const int V = H(j), S = H(j + 1), U = H(j + 2), R = H(j + 4);
    const std::uint32_t w = chosen >> 8;
    // V is itself one of the four bytes, so at least one term is 0.
    const int X = absSignedByte(V - G) + absSignedByte(V - I) + absSignedByte(V - K) + absSignedByte(V - M);

    rm2_.add(byteOf(V), (w >= 64 ? 31 : w >> 1) << 5 | static_cast<std::uint32_t>(std::min(X >> 2, 31)));
    rm1_.add(byteOf(B1 + V - S), sdiff(U + B1 - S, B2));
    rm1_.add(byteOf(B2 + V - U), sdiff(R + B2 - U, B4));
    auto meanContext = [](std::uint32_t mean) { return mean > 0x3FFF ? 31 : mean >> 9; };
    rm1_.add(byteOf(G), meanContext(mP));
    rm1_.add(byteOf(I), meanContext(m2P));
    rm1_.add(byteOf(M), meanContext(m3P));
    rm1_.add(byteOf(K), meanContext(m4P));

    // Linear, quadratic and cubic extrapolation along the period.
    const int a1 = H(P + 1), a2 = H(2 * P + 1), a3 = H(3 * P + 1), a4 = H(4 * P + 1), F5 = H(5 * P);
    // The contexts measure how far the same formula missed on bytes already known, here on the
    // last byte; the higher orders add the miss one period back. With G = 30 and I = 20 this
    // expects 40.
    rm1_.add(byteOf(2 * G - I), sdiff(a2 + B1, 2 * a1));
    const int e1 = absSignedByte(3 * a2 + B1 - 3 * a1 - a3), e2 = absSignedByte(3 * M + G - 3 * I - K);
    rm1_.add(byteOf(3 * G + M - 3 * I), static_cast<std::uint32_t>(std::min(e1 + e2, 63) >> 1));
    const int e3 = absSignedByte(6 * M + G + F5 - 4 * (I + K)), e4 = absSignedByte(6 * a2 + a4 + B1 - 4 * (a1 + a3));
    rm1_.add(byteOf(4 * (G + M) - 6 * I - K), static_cast<std::uint32_t>(std::min(e3 + e4, 63) >> 1));
    const int hi = std::max({G, I, M, K}), lo = std::min({G, I, M, K});
    rm1_.add(byteOf((I + G + K + M + 2) >> 2), static_cast<std::uint32_t>(std::min((hi - lo) >> 1, 31)));

    auto u = [](int v) { return static_cast<std::uint64_t>(v); };
    // The leading numbers 1 to 7 separate equal values from different predictors. Adding 256 keeps
    // the differences positive before they are widened, the lowest being 0 - 255 + 256 = 1.
    runMap_.set(3, hashValues(u(G), u(I), u(M), u(K)));
    runMap_.set(3, hashValues(1, u(b)));
    runMap_.set(3, hashValues(2, u(a)));
    runMap_.set(3, hashValues(3, u(B1 + b - hb1 + 256)));
    runMap_.set(3, hashValues(4, u(B2 + b - hb2 + 256)));
    runMap_.set(3, hashValues(5, u(B1 + a - ha1 + 256)));
    runMap_.set(3, hashValues(6, u(2 * G - I + 256)));
    runMap_.set(3, hashValues(7, u(V)));

    // Shifting the sum of four means by 10 gives their average in byte values, and X holds at most
    // three nonzero differences, hence the factor. A sum of 8192 averages 8, so X from 2 to 23
    // gives class 1.
    const int c = X <= 1 ? 0 : X < 3 * (periodMean_ >> 10) ? 1 : 2;
    // A mean of exactly 0 has a value of its own and the others take 1 to 31, so the largest
    // selection is 2 * 32 + 31 = 95, within the 96 declared in mix.
    selectionA_ = static_cast<std::uint16_t>((m1 == 0 ? 0 : std::min<std::uint32_t>(m1 >> 10, 30) + 1) | static_cast<std::uint32_t>(c) << 5);
    selectionB_ = static_cast<std::uint16_t>((periodMean_ == 0 ? 1 : 0) | c * 2);
}

void DistanceScanner::mix(Mixer& m)
{
    if (state_.bitPosition == 0) updateByte();
    rm1_.mix(m);
    rm2_.mix(m);
    runMap_.mix(m);
    m.setContext(selectionA_, 96);
    m.setContext(selectionB_, 6);
}

// Blocks of 64 entries: the compiler vectorises the means, and the ranking
// pass runs only for blocks holding a new smallest. The ring-reading kernel
// below keeps the entry-by-entry form; the kernels' differential test holds
// the two to the same means and the same two smallest.
void scanDistances(DistanceScanner& a, DistanceScanner& b, const std::uint8_t* bytes, std::uint32_t window, std::uint8_t last)
{
    constexpr std::uint32_t kBlock = 64;
    a.startScan();
    b.startScan();
    for (std::uint32_t j = 0; j < window; j += kBlock) {
        const std::uint32_t n = std::min(kBlock, window - j);
        a.scanBlock(j, n, bytes + j, last);
        b.scanBlock(j, n, bytes + j, last);
    }
}

void scanDistancesPartial(DistanceScanner& s, const RingBuffer& history, std::uint32_t start, std::uint32_t window, std::uint32_t k,
                          std::uint8_t last)
{
    s.startScan();
    // The newest byte goes to entry window - 1, distance 1. Entries below window - k keep their
    // means and are not ranked.
    for (std::uint32_t i = 0; i < k; ++i) s.scanEntry(window - k + i, history[start + i], last);
}

DistanceScanModel::DistanceScanModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), window_(windowOfLevel(state.level)),
      s1_(state, window_, 1, sizeBytes / 16, std::min<std::uint32_t>(window_ / 4, 1024)),
      s2_(state, window_, 7, sizeBytes / 32, std::min<std::uint32_t>(window_ / 8, 512))
{
}

void DistanceScanModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0) {
        const RingBuffer& h = state_.history;
        const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(seen_, window_));
        ++seen_;
        const std::uint32_t start = h.pos - 1 - k;
        const std::uint8_t last = h.back(1);
        const std::uint32_t first = start & h.mask;
        // The block scan needs one unbroken run of bytes. With a mask of 4095 and a window of
        // 1024, first = 3072 still fits and 3073 goes through the ring.
        if (k == window_ && std::uint64_t{first} + window_ <= std::uint64_t{h.mask} + 1) {
            scanDistances(s1_, s2_, h.bytes.data() + first, window_, last);
        } else {
            scanDistancesPartial(s1_, h, start, window_, k, last);
            scanDistancesPartial(s2_, h, start, window_, k, last);
        }
        // seen_ is already raised and so at least 1: period 1 is always tried and periodMean_ does
        // not stay at -1.
        s1_.findPeriod(seen_);
        s2_.findPeriod(seen_);
    }
    s1_.mix(m);
    s2_.mix(m);
}

}  // namespace dova
