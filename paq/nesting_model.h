#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// The shape of text and tagged documents: bracket depth, quotes, escaped
// angle brackets, punctuation since the sentence end, recent character
// classes and the current word, as 12 contexts of one map.
class NestingModel {
public:
    static constexpr int kContexts = 12;
    static constexpr int kInputs = kContexts * 5;

    NestingModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // Counter view for tests.
    struct Counters {
        std::int32_t nest, count, punct, classHistory, lineSum, lastClass, classChanges;
        std::int32_t quoteBalance, quoteToggle, equalsBalance, equalsToggle, entityDepth;
        std::uint32_t wordHash;
    };
    const Counters& counters() const { return k_; }

private:
    void update();

    CoderState& state_;
    RunHistoryContextMap map_;
    Counters k_ = {};
};

}  // namespace dova
