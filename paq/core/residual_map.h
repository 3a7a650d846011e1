#pragma once

#include "paq/core/mixer.h"

#include <cstdint>

namespace dova {

// Predicts a byte from expected byte values: per input and context, a row of
// 256 cumulative counts of the residuals (coded - expected + 192) mod 256.
// Each bit it gives the share of past residuals that agree with the known
// bits and continue with a 1.
class ResidualMap : public Updatable {
public:
    ResidualMap(CoderState& state, std::uint32_t inputs, std::uint32_t contextsPerInput, int scale);
    // At a byte's start, once per input in order: its expected byte and its
    // context (below contextsPerInput), or skip when it has none.
    void add(std::uint32_t expected, std::uint32_t context);
    void skip();
    void mix(Mixer& m);
    void update() override;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    void checkRoom() const;

    CoderState& state_;
    int scale_;
    std::uint32_t inputs_;
    std::uint32_t contexts_;
    std::uint32_t added_ = 0;
    TrackedArray<std::uint16_t> expected_;
    TrackedArray<std::uint32_t> rows_;
    TrackedArray<std::uint16_t> counts_;
};

}  // namespace dova
