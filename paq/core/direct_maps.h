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
    // Asks for the bucket of a hash that set() will be given soon; no effect
    // on results.
    void prefetch(std::uint64_t hash) const;
    void mix(Mixer& m);
    void update() override;

private:
    static constexpr int kSlotBytes = 6;
    static constexpr int kBucketBytes = 7 * kSlotBytes;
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

// The walk through a bit-tree map: each of 2^contextBits contexts owns
// 2^inputBits - 1 nodes, node 0 first, then 2i + 1 after a 0 bit and 2i + 2
// after a 1 bit, so inputBits bits are predicted per selection.
class BitTreeWalk {
public:
    // Sizes beyond 32-bit node indices end the coder.
    BitTreeWalk(int contextBits, int inputBits);
    std::uint64_t entries() const { return (std::uint64_t{mask_} + 1) * nodes_; }
    // The context is masked to the table.
    void select(std::uint32_t context)
    {
        base_ = (context & mask_) * nodes_;
        node_ = 0;
        mixed_ = 0;
    }
    // The entry of the node predicting this bit; one more bit than the tree
    // is deep would read past the context, so it ends the coder.
    std::uint32_t enter();
    void learn(int y)
    {
        if (y && node_ != 0) ++node_;
    }

private:
    std::uint32_t mask_;
    std::uint32_t nodes_;
    std::uint32_t inputBits_;
    std::uint32_t base_ = 0;
    std::uint32_t node_ = 0;
    std::uint32_t mixed_ = 0;
};

// Bit histories in a directly indexed bit tree.
class DirectHistoryMap : public Updatable {
public:
    DirectHistoryMap(CoderState& state, int contextBits, int inputBits, int scale);
    void setContext(std::uint32_t context) { walk_.select(context); }
    // The context is the hash's top contextBits bits.
    void setHashedContext(std::uint64_t hash)
    {
        walk_.select(contextBits_ == 0 ? 0 : static_cast<std::uint32_t>(hash >> (64 - contextBits_)));
    }
    void setScale(int scale) { scale_ = scale; }
    void mix(Mixer& m);
    void update() override;

private:
    CoderState& state_;
    RandomGenerator random_;
    BitTreeWalk walk_;
    int contextBits_;
    TrackedArray<std::uint8_t> histories_;
    StateMap stateMap_;
    std::uint8_t* current_ = nullptr;
    int scale_;
};

// 16-bit probabilities in a directly indexed bit tree, learning at a fixed
// rate (a shift of at least 2).
class DirectProbabilityMap : public Updatable {
public:
    DirectProbabilityMap(CoderState& state, int contextBits, int inputBits, int rate, int scale);
    void setContext(std::uint32_t context) { walk_.select(context); }
    // Back to the initial table.
    void reset();
    void mix(Mixer& m);
    void update() override;

private:
    CoderState& state_;
    BitTreeWalk walk_;
    TrackedArray<std::uint16_t> entries_;
    std::uint16_t* current_ = nullptr;
    int rate_;
    int scale_;
};

}  // namespace dova
