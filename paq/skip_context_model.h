#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// Sparse contexts: single older bytes and pairs or triples of bytes with gaps
// between them, for column and record structure the order-N contexts miss.
// Outside text blocks it also selects a weight set by a history of byte
// equalities.
class SkipContextModel {
public:
    static constexpr int kContexts = 31;
    static constexpr int kTextContexts = 3;

    SkipContextModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // Two bits per byte: whether it equalled the byte four before it, and
    // whether it was 0 (newest pair lowest).
    std::uint32_t equalityHistory() const { return equalityHistory_; }

private:
    void setContexts();

    CoderState& state_;
    RunHistoryContextMap map_;
    std::uint32_t equalityHistory_ = 0;
};

} // namespace dova
