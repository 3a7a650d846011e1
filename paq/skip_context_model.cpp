/*
 * Hashes spaced-out selections of recent bytes into a run and history map. The contexts are set on
 * the first bit of a byte and mixed on each bit; text blocks stop after three of them and select
 * no weight set.
 */
#include "paq/skip_context_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

SkipContextModel::SkipContextModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64)
{
}

void SkipContextModel::setContexts()
{
    const std::uint32_t c4 = state_.c4;
    map_.set(3, hashValues(1, c4 & 0x00FF00FF));
    map_.set(3, hashValues(2, c4 & 0xFF0000FF));
    map_.set(3, hashValues(3, c4 & 0xFF00));
    // The text variant's mixer counts on the history staying as it is here.
    if (isTextBlock(state_.blockType))
        return;

    std::uint32_t b[11];
    for (std::uint32_t k = 1; k <= 10; ++k)
        b[k] = state_.history.back(k);
    // An old value of 1, with b[1] equal to b[5] and not 0, becomes 1 * 4 + 2 = 6. The low 8 bits
    // used in mix() thus cover four bytes.
    equalityHistory_ = equalityHistory_ * 4 + 2 * (b[1] == b[5] ? 1u : 0u) + (b[1] == 0 ? 1u : 0u);
    const auto pair = [&](int hi, int lo) { return b[hi] << 8 | b[lo]; };
    const std::uint64_t values[] = {
        equalityHistory_,
        pair(6, 1),
        pair(6, 3),
        (b[5] << 8 | b[3]) << 8 | b[1],
        (b[6] << 8 | b[4]) << 8 | b[2],
        (equalityHistory_ & 0xFF) | (c4 & 0xFFE00000),
        b[3],
        b[4],
        b[5],
        b[6],
        b[7],
        b[8],
        pair(3, 2),
        pair(4, 3),
        pair(5, 4),
        pair(6, 5),
        pair(7, 6),
        pair(4, 2),
        pair(5, 3),
        pair(6, 4),
        pair(7, 5),
        pair(8, 6),
        pair(5, 1),
        pair(8, 4),
        pair(8, 7),
        pair(9, 8),
        pair(9, 7),
        pair(10, 8),
    };
    // Ids go on after the 3 above, so equal values in different contexts hash apart; the 28 values
    // complete kContexts.
    int n = 4;
    for (std::uint64_t v : values)
        map_.set(3, hashValues(n++, v));
}

void SkipContextModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0)
        setContexts();
    map_.mix(m);
    if (!isTextBlock(state_.blockType))
        m.setContext(
            static_cast<int>((static_cast<std::uint32_t>(state_.blockPosition) & 3) << 8 | (equalityHistory_ & 0xFF)),
            1024);
}

} // namespace dova
