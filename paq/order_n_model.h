#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// Predicts from the last 1 to 14 bytes (orders 1-6, 8, 11, 14) and from the
// partial byte; publishes the order hashes and orderConfidence.
class OrderNModel {
public:
    static constexpr int kInputs = 71;

    OrderNModel(CoderState& state, std::uint64_t size);
    void mix(Mixer& m);
    void setMixerContexts(Mixer& m);
    void updateHashes();

private:
    CoderState& state_;
    RunHistoryContextMap map_;
    DualRateMap partialByte_;
    DualRateMap partialByteAfter_;
};

}  // namespace dova
