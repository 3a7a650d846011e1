#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// Remembers which byte followed a pattern of bit fields of the preceding
// bytes (in text blocks, of their character classes) and where each pattern
// was last seen, and predicts from those remembered bytes.
class BitFieldIndirectModel {
public:
    static constexpr int kContexts = 87;
    static constexpr int kTextContexts = 26;

    BitFieldIndirectModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // Contexts set for the last byte.
    int contextCount() const { return contextCount_; }

private:
    void update();
    void set(std::uint64_t hash);

    CoderState& state_;
    RunHistoryContextMap map_;
    std::uint32_t lastSeen_[24] = {};
    std::uint32_t classHistory_ = 0;
    TrackedArray<std::uint8_t> a_, b_, c_, d_, e_;
    int contextCount_ = 0;
};

} // namespace dova
