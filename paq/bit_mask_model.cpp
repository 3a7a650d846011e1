/*
 * Hashes the last four bytes under several bit masks at each byte boundary, one context per mask,
 * and lets the context map feed the mixer on every bit.
 */
#include "paq/bit_mask_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

namespace {

constexpr std::uint32_t kMasks[BitMaskModel::kContexts] = {
    0x00F0F0FF, 0xDFDFDFE0, 0xFFC0FFC0, 0xE0FFFFE0, 0x00E0E0E0,
    0xE0E0E0E0, 0x0000F8F8, 0x00F8F8F8, 0xF8F8F8F8, 0x0F0F0F0F,
};

} // namespace

BitMaskModel::BitMaskModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64)
{
}

std::uint64_t BitMaskModel::contextHash(int n, std::uint32_t c4)
{
    // n starts at 1 and is hashed too, so masks that give equal values stay apart. Under the
    // second mask an older 'a' (0x61) becomes 0x41, the same as 'A'.
    return hashValues(n, c4 & kMasks[n - 1]);
}

void BitMaskModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0) {
        const int count = isTextBlock(state_.blockType) ? kTextContexts : kContexts;
        for (int n = 1; n <= count; ++n)
            map_.set(0, contextHash(n, state_.c4));
    }
    map_.mix(m);
}

} // namespace dova
