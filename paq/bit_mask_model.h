#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// The last four bytes seen through fixed bit masks (high nibbles, letters
// without their case bit, top bits only), so that contexts meet across small
// variations of the bytes.
class BitMaskModel {
public:
    static constexpr int kContexts = 10;
    // Text blocks use only the first six masks.
    static constexpr int kTextContexts = 6;

    BitMaskModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    static std::uint64_t contextHash(int n, std::uint32_t c4);

private:
    CoderState& state_;
    RunHistoryContextMap map_;
};

} // namespace dova
