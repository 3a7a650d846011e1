#include "paq/core/residual_map.h"

#include "paq/core/scaled_probability.h"

#include <algorithm>
#include <bit>

namespace dova {

ResidualMap::ResidualMap(CoderState& state, std::uint32_t inputs, std::uint32_t contextsPerInput, int scale)
    : state_(state), scale_(scale), inputs_(inputs), contexts_(contextsPerInput)
{
    // Row offsets are 32-bit.
    std::uint64_t rows = std::uint64_t{inputs} * contextsPerInput;
    if (rows * 256 >= kNone) fatalError("Out of memory.");
    expected_.create(inputs, &state.tracker);
    rows_.create(inputs, &state.tracker);
    counts_.create(rows * 256, &state.tracker);
    for (std::uint32_t k = 0; k < inputs; ++k) rows_[k] = kNone;
}

void ResidualMap::checkRoom() const
{
    if (added_ >= inputs_) fatalError("More inputs than the map holds.");
}

void ResidualMap::add(std::uint32_t expected, std::uint32_t context)
{
    checkRoom();
    if (context >= contexts_) fatalError("Map context out of range.");
    expected_[added_] = static_cast<std::uint16_t>(expected & 0xFF);
    rows_[added_] = (context + added_ * contexts_) * 256;
    ++added_;
}

void ResidualMap::skip()
{
    checkRoom();
    rows_[added_++] = kNone;
}

void ResidualMap::mix(Mixer& m)
{
    // Learning happens once per byte, after its last bit.
    if (state_.bitPosition == 7) state_.updateList.subscribe(this);
    const std::uint32_t b = state_.bitPosition;
    const std::uint32_t known = (std::uint32_t{state_.c0} << (8 - b)) & 0xFF;
    const std::uint32_t width = 1u << (7 - b);
    // Inputs go in chunks: first every row's counts are read in a short
    // loop, so that the cache misses of many rows overlap, then the
    // probabilities are worked out from them.
    constexpr std::uint32_t kChunk = 64;
    std::uint32_t zeros[kChunk], ones[kChunk];
    int out[2 * kChunk];
    const std::uint16_t* counts = counts_.data();
    for (std::uint32_t first = 0; first < inputs_; first += kChunk) {
        const std::uint32_t count = std::min(kChunk, inputs_ - first);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t k = first + i;
            const std::uint32_t at = rows_[k];
            if (at == kNone) {
                zeros[i] = ones[i] = 0;
                continue;
            }
            const std::uint16_t* row = counts + at;
            // The residuals that agree with the known bits, [lo, lo + 2 width)
            // mod 256; zeros are the first half, ones the second. A range
            // that passes 255 continues at 0, so the count of row[255] is
            // added back; the count below a range starting at 0 is 0.
            const std::uint32_t lo = (known - expected_[k] + 192) & 0xFF;
            const std::uint32_t mid = (lo + width) & 0xFF;
            const std::uint32_t lastZero = lo + width - 1, lastOne = mid + width - 1;
            const std::uint32_t all = row[255];
            // Read whatever lo is and masked after, so that no branch on the
            // data stops the reads of later rows from starting.
            const std::uint32_t belowZero = row[(lo - 1) & 0xFF] & (0u - static_cast<std::uint32_t>(lo > 0));
            const std::uint32_t atMid = row[lastZero & 0xFF];
            const std::uint32_t belowOne = mid > 0 ? atMid : 0;
            zeros[i] = atMid + (lastZero > 255 ? all : 0) - belowZero;
            ones[i] = row[lastOne & 0xFF] + (lastOne > 255 ? all : 0) - belowOne;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (rows_[first + i] == kNone) {
                out[2 * i] = 0;
                out[2 * i + 1] = 0;
                continue;
            }
            const std::uint32_t n = zeros[i] + ones[i];
            // Scale the counts down below 1024, the reciprocal table's range.
            const int log2n = std::bit_width(n | 1) - 1;
            const int shift = log2n > 9 ? log2n - 9 : 0;
            // Up to 2^29 * 2^22: the product needs 64 bits.
            const std::uint64_t product =
                std::uint64_t{kReciprocalTable[n >> shift]} * ((std::uint64_t{ones[i] >> shift} + 1) << 12);
            const int q = static_cast<int>(product >> 30);
            out[2 * i] = scaledStretch(q, scale_);
            out[2 * i + 1] = scaledOffset(q, scale_);
        }
        m.addInputs(out, 2 * count);
    }
}

void ResidualMap::update()
{
    std::uint32_t x = state_.c1;
    while (added_ > 0) {
        --added_;
        if (rows_[added_] == kNone) continue;
        std::uint16_t* row = &counts_[rows_[added_]];
        std::uint32_t r = (x - expected_[added_] + 192) & 0xFF;
        for (std::uint32_t i = r; i < 256; ++i) ++row[i];
        if (row[255] == 65535)
            for (std::uint32_t i = 0; i < 256; ++i) row[i] = static_cast<std::uint16_t>(row[i] >> 1);
    }
    // Inputs not given next byte have no row.
    for (std::uint32_t k = 0; k < inputs_; ++k) rows_[k] = kNone;
}

}  // namespace dova
