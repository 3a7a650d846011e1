#pragma once

#include "paq/core/mixer.h"
#include "paq/core/probability_maps.h"

#include <cstdint>

namespace dova {

// Probabilities under a 64-bit hash chosen every bit: buckets of seven
// {u16 check, u32 entry} slots; an entry is stored XOR 0x80000000 so that a
// zeroed slot means p = 1/2 with count 0.
class HashedProbabilityMap : public Updatable {
public:
    HashedProbabilityMap(CoderState& state, std::uint32_t contexts, std::uint32_t bits, int scale);
    void set(std::uint64_t hash);
    void mix(Mixer& m);
    void update() override;

private:
    static constexpr int kSlotBytes = 6;
    std::uint8_t* findSlot(std::uint32_t bucket, std::uint16_t check);

    CoderState& state_;
    RandomGenerator random_;
    TrackedArray<std::uint8_t, 64> buckets_;
    std::uint32_t bits_;
    int scale_;
    std::uint32_t contexts_;
    std::uint32_t count_ = 0;
    TrackedArray<std::uint8_t*> slots_;
};

// Pairs of 16-bit bit counts in a directly indexed bit tree.
class DirectCountMap : public Updatable {
public:
    DirectCountMap(CoderState& state, int contextBits, int inputBits, int scale);
    void set(std::uint32_t context)
    {
        base_ = (context & mask_) * nodes_;
        node_ = 0;
    }
    void mix(Mixer& m);
    void update() override;

private:
    CoderState& state_;
    TrackedArray<std::uint32_t> entries_;
    std::uint32_t mask_;
    std::uint32_t nodes_;
    int inputBits_;
    int scale_;
    std::uint32_t node_ = 0;
    std::uint32_t base_ = 0;
    std::uint32_t* entry_ = nullptr;
};

}  // namespace dova
