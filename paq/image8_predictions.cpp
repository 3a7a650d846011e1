/*
 * Turns the bytes around a grey pixel into 74 guesses at its value, each with a spread telling how
 * much two of the bytes differ. A window is loaded once from the history, and the formulas then
 * read it by row and column. In a flat area each formula returns the flat value, except the last,
 * which is a constant 0; a changed weight should keep that balance. The small functions in between
 * turn differences into distances and classes.
 */
#include "paq/image8_predictions.h"

#include <algorithm>
#include <cstdlib>

namespace dova {

// Row 0 is loaded to the right of the pixel as well, although those bytes are not coded yet. The
// predictions below read row 0 only at negative columns.
void PixelWindow::load(const RingBuffer& history, std::uint32_t pos, std::uint32_t width)
{
    for (int r = 0; r < kRows; ++r) {
        // Unsigned arithmetic: positions wrap like the ring itself.
        const std::uint32_t row = pos - static_cast<std::uint32_t>(r) * width;
        // A negative column becomes a large unsigned number, and the wrapping sum still lands to
        // the left of row.
        for (int c = -kLeft; c <= kRight; ++c) bytes_[r][c + kLeft] = history[row + static_cast<std::uint32_t>(c)];
    }
}

// Expects d >= 0, since a negative d would be returned unchanged. The steps widen as d grows: 5
// gives 3, 6 gives 4, and 24 or more gives 7.
int quantiseDifference(int d)
{
    if (d <= 2) return d;
    if (d <= 5) return 3;
    if (d <= 9) return 4;
    if (d <= 14) return 5;
    if (d <= 23) return 6;
    return 7;
}

// 10 and 14 differ by 4, which is class 3, and 10 < 14 adds 8, giving 11. Equal values give 0, and
// 8 cannot occur because a < b means a class of at least 1.
int quantisedPair(int a, int b) { return quantiseDifference(std::abs(a - b)) + (a < b ? 8 : 0); }

// The difference is reduced modulo 256 first, so 250 and 5 are 11 apart, not 245, and arguments
// outside a byte are accepted. Widening to int before abs lets -128 become 128.
int signedByteDistance(int a, int b)
{
    return std::abs(static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(a - b))));
}

void arithmeticPredictions(const PixelWindow& P, Image8Prediction out[kImage8ArithmeticPredictions])
{
    const int W = P(0, -1), WW = P(0, -2), N = P(1, 0), NW = P(1, -1), NE = P(1, 1), NN = P(2, 0), NNN = P(3, 0);
    int k = 0;
    // Values are not clamped to a byte: N - NW + W can run from -255 to 510. The order of the
    // calls fixes the index of each prediction, so inserting one shifts all that follow, and there
    // must be exactly as many calls as out has entries.
    auto put = [&](int value, int spread) {
        out[k].value = static_cast<std::int16_t>(value);
        out[k].spread = static_cast<std::uint8_t>(spread);
        ++k;
    };
    const int lo = std::min({W, N, NE, NW}), hi = std::max({W, N, NE, NW});

    // The mean of the half-step extrapolations upward and leftward, rounded. N = W = 100 and NN =
    // WW = 90 give 422 >> 2 = 105.
    put((3 * N + 3 * W - NN - WW + 2) >> 2, 0);
    put((W + P(1, 2) + 1) >> 1, signedByteDistance(W, P(1, 2)));
    put(N - NW + W, signedByteDistance(W, NW));
    put(NN + WW - P(2, -2), signedByteDistance(WW, P(2, -2)));
    put(NNN + P(0, -3) - P(3, -3), signedByteDistance(P(0, -3), P(3, -3)));
    put(NE - N + W, signedByteDistance(W, N));
    put(NW + N - P(2, -1), signedByteDistance(N, P(2, -1)));
    put(NE - P(2, 1) + N, signedByteDistance(N, P(2, 1)));
    put(P(2, 2) + NN - P(4, 2), signedByteDistance(NN, P(4, 2)));
    put(NN + N - NNN, signedByteDistance(N, NNN));
    // 10
    put(P(4, 0) + NN - P(6, 0), signedByteDistance(NN, P(6, 0)));
    put(WW + W - P(0, -3), signedByteDistance(W, P(0, -3)));
    put(P(0, -4) + WW - P(0, -6), signedByteDistance(WW, P(0, -6)));
    put(P(1, 2) + W - NE, signedByteDistance(W, NE));
    put(WW + P(2, 4) - P(2, 2), signedByteDistance(WW, P(2, 2)));
    put(W + NW - P(1, -2), signedByteDistance(NW, P(1, -2)));
    put(WW + P(2, -2) - P(2, -4), signedByteDistance(P(2, -2), P(2, -4)));
    put(W + NN - P(2, -1), signedByteDistance(NN, P(2, -1)));
    put(P(2, 2) + P(4, 0) - P(6, 2), signedByteDistance(P(4, 0), P(6, 2)));
    put(NW + NE - NN, signedByteDistance(NE, NN));
    // 20
    put((W + 2 * NE - P(2, 1) + 1) >> 1, signedByteDistance(W, P(2, 1)));
    put(NE + P(2, 1) - P(3, 1), signedByteDistance(P(2, 1), P(3, 1)));
    put(2 * P(1, 2) - P(2, 3), signedByteDistance(P(1, 2), P(2, 3)));
    put(2 * P(1, 3) - P(3, 3), signedByteDistance(P(1, 3), P(3, 3)));
    put(W + P(2, 1) - NN, signedByteDistance(P(2, 1), NN));
    put(W + P(2, -1) - P(2, -2), signedByteDistance(P(2, -1), P(2, -2)));
    // Extends a second-order curve by one pixel: N = 30, NN = 20, NNN = 12 give 42, as the steps 8
    // and 10 lead to 12. Such curves overshoot at edges, so both are also offered clamped to the
    // range of the four nearest neighbours.
    const int v26 = 3 * N - 3 * NN + NNN, v27 = 3 * W - 3 * WW + P(0, -3);
    put(v26, 0);
    put(v27, 0);
    put(std::clamp(v26, lo, hi), 0);
    put(std::clamp(v27, lo, hi), 0);
    // 30: the clamp bounds the inner term X, which stands for one pixel.
    const int x30 = std::clamp(4 * (W + P(2, -3)) - 6 * P(1, -2) - P(3, -4), std::min({N, W, NW, NN}), std::max({N, W, NW, NN}));
    // The weights add up to the divisor 6. Division rounds toward zero while a shift rounds down,
    // -7 / 4 being -1 but -7 >> 2 being -2, so exchanging the two changes negative results.
    put((15 * (N + NNN) + P(5, 0) + x30 - 6 * P(4, 0) - 20 * NN) / 6, 0);
    put((4 * W + 6 * NE + 4 * P(2, -1) + P(3, 3) - 6 * NW - 4 * P(2, 2) - P(3, -1)) / 4, 0);
    put(3 * ((N + 3 * NW) >> 2) + ((3 * P(3, -2) + P(3, -3)) >> 2) - 3 * ((P(2, -1) + P(2, -2) + 1) >> 1), 0);
    put(NW + 2 * W + P(1, -3) - WW - 2 * P(1, -2), 0);
    put((P(1, 6) + P(1, 4) + 1) >> 1, signedByteDistance(P(1, 4), P(1, 6)));
    put((P(0, -6) + P(0, -4) + 1) >> 1, signedByteDistance(P(0, -4), P(0, -6)));
    put((P(6, 0) + P(4, 0) + 1) >> 1, signedByteDistance(P(4, 0), P(6, 0)));
    put((P(4, -2) + P(2, -2) + 1) >> 1, signedByteDistance(P(4, -2), P(2, -2)));
    put((P(4, 2) + P(2, 2) + 1) >> 1, signedByteDistance(P(4, 2), P(2, 2)));
    put((P(0, -3) + P(0, -6) + 1) >> 1, signedByteDistance(P(0, -3), P(0, -6)));
    // 40
    put(W, 0);
    put(N, 0);
    put(NN, 0);
    const int e43 = 2 * W - WW, e45 = 2 * N - NN, e47 = 2 * NW - P(2, -2);
    put(e43, signedByteDistance(W, WW));
    put(2 * WW - P(0, -4), signedByteDistance(WW, P(0, -4)));
    put(e45, signedByteDistance(N, NN));
    put(2 * NN - P(4, 0), signedByteDistance(NN, P(4, 0)));
    put(e47, signedByteDistance(NW, P(2, -2)));
    put(2 * P(2, -2) - P(4, -4), signedByteDistance(P(2, -2), P(4, -4)));
    put(2 * NE - P(2, 2), signedByteDistance(NE, P(2, 2)));
    // 50
    put(2 * P(2, 3) - P(4, 4), signedByteDistance(P(2, 3), P(4, 4)));
    put(P(1, 3) + W - P(1, 2), signedByteDistance(W, P(1, 2)));
    put(WW + P(1, -2) - P(1, -4), signedByteDistance(P(1, -2), P(1, -4)));
    put((N + W + P(1, 7) + P(1, 5)) >> 2, 0);
    put(P(1, 2) + WW - N, signedByteDistance(WW, N));
    put(P(1, -2) + N - P(2, -2), signedByteDistance(N, P(2, -2)));
    put((e45 + e43 + 1) >> 1, signedByteDistance(e45, e43));
    put((e47 + e43 + 1) >> 1, signedByteDistance(e43, e47));
    {
        // a, b and c are the distances of N + W - NW from W, N and NW; the nearest neighbour wins,
        // with ties going to W, then N. W = 100, N = 120, NW = 118 give 2, 18 and 16, so W is
        // taken.
        const int a = std::abs(N - NW), b = std::abs(W - NW), c = std::abs(N + W - 2 * NW);
        put(a <= b && a <= c ? W : b <= c ? N : NW, 0);
    }
    {
        // dv sums the changes between rows and dh those between columns. Vertical stripes make dv
        // 0, so N is copied; a tie falls back to the plane through the three neighbours.
        const int dv = std::abs(W - NW) + std::abs(N - NN) + std::abs(NE - P(2, 1));
        const int dh = std::abs(N - NW) + std::abs(W - WW) + std::abs(NE - N);
        put(dv < dh ? N : dh < dv ? W : N - NW + W, 0);
    }
    // 60
    put((6 * W + 4 * P(3, 1) + 4 * NE + P(0, -3) - 6 * P(2, 1) - 4 * WW - P(4, 1)) / 4, 0);
    put((5 * (2 * W - 2 * WW + P(0, -3)) + 4 * P(3, 1) + 4 * NE - 6 * P(2, 1) - P(4, 1) - P(0, -4)) / 5, 0);
    put((3 * (10 * (NE - P(2, 1)) + 5 * W + P(2, 3) - P(1, 3)) + 10 * P(3, 1) - 4 * WW - P(3, 3)) / 20, 0);
    put((8 * W + 3 * P(1, 2) + P(3, 2) - 3 * WW - 3 * P(2, 2)) / 6, 0);
    put(2 * (N - NW + W) + P(2, -2) - NN - WW, 0);
    put((4 * P(3, 1) + 4 * NE + 6 * N + NNN - 6 * P(2, 1) - 4 * NN - P(4, 1)) / 4, 0);
    put((4 * P(3, 1) + 4 * NE + 5 * (2 * N - 2 * NN + NNN) - 6 * P(2, 1) - P(4, 1) - P(4, 0)) / 5, 0);
    put((6 * N + 4 * P(3, -1) + 4 * NW + NNN - 4 * NN - 6 * P(2, -1) - P(4, -1)) / 4, 0);
    put((5 * (2 * N - 2 * NN + NNN) + 4 * P(3, -1) + 4 * NW - 6 * P(2, -1) - P(4, 0) - P(4, -1)) / 5, 0);
    put((6 * NE + P(3, 3) - 4 * P(2, 2)) / 3, 0);
    // 70
    put((4 * (P(2, -2) - NN - WW) + 6 * (N - NW + W) + NNN + P(0, -3) - P(3, -3)) / 3, 0);
    put((15 * (W + P(0, -3)) + P(0, -5) - 20 * WW - 6 * P(0, -4)) / 5, 0);
    put(2 * NW + 2 * (NE - N) + NN - P(2, 2) - P(2, -2), 0);
    put(0, 0);
}

}  // namespace dova
