/*
 * Builds the contexts for one palette pixel from the window around it. The byte just coded, W, is
 * first stored under the neighbour pairs of the pixel before it. Then the pairs of the new pixel
 * are looked up, and the four indices found join the hashed neighbourhoods as contexts of map_.
 * The window must already be loaded for the new pixel, and a second call for the same pixel would
 * store W under the wrong pairs.
 */
#include "paq/image8_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

void Image8Model::palettePixel()
{
    const PixelWindow& P = window_;
    const int W = P(0, -1), WW = P(0, -2), N = P(1, 0), NW = P(1, -1), NE = P(1, 1), NN = P(2, 0), NNN = P(3, 0);

    // The index that followed each pair of neighbours the last time.
    for (std::uint32_t j = 0; j < 4; ++j) lastValues_[j * 65536 + cursors_[j]] = static_cast<std::uint8_t>(W);
    // Replaced only after the store above, which still needs the old pairs. NE = 2 and W = 5 give
    // entry 517 of table 0.
    cursors_[0] = static_cast<std::uint32_t>(NE * 256 + W);
    cursors_[1] = static_cast<std::uint32_t>(N * 256 + W);
    cursors_[2] = static_cast<std::uint32_t>(WW * 256 + W);
    cursors_[3] = static_cast<std::uint32_t>(NN * 256 + N);
    for (std::uint32_t j = 0; j < 4; ++j) lastValuePredictions_[j] = lastValues_[j * 65536 + cursors_[j]];

    // The number n enters the hash, so equal pixel values in different neighbourhoods give
    // different contexts.
    auto set = [this](int n, auto... values) { map_.set(1, hashValues(n, values...)); };
    const std::uint32_t xq1 = xq1_, xq2 = xq2_;
    set(2, W, xq1);
    set(3, N);
    set(4, N, xq1);
    set(5, NW);
    set(6, NW, xq1);
    set(7, NE);
    set(8, NE, xq1);
    set(9, P(1, -2));
    set(10, P(1, 2));
    set(11, WW);
    set(12, NN);
    set(13, W, N);
    set(14, W, NW);
    set(15, W, NE);
    set(16, W, P(1, 2));
    set(17, W, P(1, -2));
    set(18, N, NW);
    set(19, N, NE);
    set(20, NW, NE);
    set(21, N, NN);
    set(22, NW, P(2, -2));
    set(23, NE, P(2, 2));
    set(24, NW, P(1, -2));
    set(25, NW, P(2, -1));
    set(26, NE, P(1, 2));
    set(27, NE, P(2, 1));
    set(28, N, P(2, -1));
    set(29, N, P(2, 1));
    set(30, N, NNN);
    set(31, W, P(0, -3));
    set(32, WW, P(1, 2));
    set(33, WW, NN);
    set(34, W, P(1, 3));
    set(35, W, P(1, 4));
    set(36, W, N, NW);
    set(37, N, NN, NNN);
    set(38, W, NE, P(1, 2));
    set(39, W, NW, N, NE);
    set(40, N, NE, NN, P(2, 1));
    set(41, N, NW, P(2, -1), NN);
    set(42, W, WW, P(1, -2), NW);
    set(43, W, NW * 256 + N, WW * 256 + P(1, -2));
    set(44, xq1);
    set(45, N, xq2);
    set(46, W, xq2);
    for (int j = 0; j < 4; ++j) set(47 + j, lastValuePredictions_[j]);

    // Groups columns into at most 32 classes. With q1_ = 8, column 100 gives 12 and column 300 is
    // capped at 31; q1_ must not be 0.
    selection_ = std::min<std::uint32_t>(x_ / std::min<std::uint32_t>(q1_, 32), 31);
    expected_ = static_cast<std::uint32_t>(W);
}

}  // namespace dova
