#include "paq/core/residual_map.h"

#include "paq/core/scaled_probability.h"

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

std::uint32_t ResidualMap::countRange(const std::uint16_t* row, std::uint32_t from, std::uint32_t width) const
{
    std::uint32_t last = from + width - 1;
    std::uint32_t before = from > 0 ? row[from - 1] : 0;
    // A range that passes 255 continues at 0.
    std::uint32_t wrapped = last > 255 ? row[255] : 0;
    return row[last & 0xFF] + wrapped - before;
}

void ResidualMap::mix(Mixer& m)
{
    // Learning happens once per byte, after its last bit.
    if (state_.bitPosition == 7) state_.updateList.subscribe(this);
    std::uint32_t b = state_.bitPosition;
    std::uint32_t known = (std::uint32_t{state_.c0} << (8 - b)) & 0xFF;
    std::uint32_t width = 1u << (7 - b);
    for (std::uint32_t k = 0; k < inputs_; ++k) {
        if (rows_[k] == kNone) {
            m.add(0);
            m.add(0);
            continue;
        }
        const std::uint16_t* row = &counts_[rows_[k]];
        std::uint32_t lo = (known - expected_[k] + 192) & 0xFF;
        std::uint32_t zeros = countRange(row, lo, width);
        std::uint32_t ones = countRange(row, (lo + width) & 0xFF, width);
        std::uint32_t n = zeros + ones;
        // Scale the counts down below 1024, the reciprocal table's range.
        int log2n = std::bit_width(n | 1) - 1;
        int shift = log2n > 9 ? log2n - 9 : 0;
        // Up to 2^29 * 2^22: the product needs 64 bits.
        std::uint64_t product = std::uint64_t{kReciprocalTable[n >> shift]} * ((std::uint64_t{ones >> shift} + 1) << 12);
        int q = static_cast<int>(product >> 30);
        m.add(scaledStretch(q, scale_));
        m.add(scaledOffset(q, scale_));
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
