#pragma once

#include "paq/core/tracked_array.h"

#include <cstdint>

namespace dova {

// Every adaptive component: it subscribes while it predicts a bit and learns
// in update, right after the bit is coded.
class Updatable {
public:
    virtual void update() = 0;
    virtual ~Updatable() = default;
};

// The components to update after the current bit, in subscription order.
class UpdateList {
public:
    static constexpr std::uint32_t kCapacity = 1024;
    void subscribe(Updatable* component)
    {
        if (count_ == kCapacity) fatalError("Too many components to update.");
        items_[count_++] = component;
    }
    void broadcast()
    {
        for (std::uint32_t i = 0; i < count_; ++i) items_[i]->update();
        count_ = 0;
    }
    std::uint32_t count() const { return count_; }

private:
    std::uint32_t count_ = 0;
    Updatable* items_[kCapacity] = {};
};

// Every byte coded so far, oldest overwritten; size is a power of two.
struct RingBuffer {
    TrackedArray<std::uint8_t> bytes;
    std::uint32_t pos = 0;
    std::uint32_t mask = 0xFFFFFFFF;

    void resize(std::uint64_t size, MemoryTracker* tracker);
    std::uint8_t operator[](std::uint32_t i) const { return bytes[i & mask]; }
    // The byte stored back bytes ago (1 = the last one).
    std::uint8_t back(std::uint32_t back) const { return bytes[(pos - back) & mask]; }
};

// The per-bit state and what models publish for each other; zeroed by
// CoderState::reset.
struct CoderContext {
    std::uint8_t y = 0;
    std::uint8_t c0 = 1;
    std::uint8_t c1 = 0;
    std::uint8_t bitPosition = 0;
    std::uint32_t c4 = 0;
    std::uint32_t c8 = 0;
    std::uint32_t misses = 0;
    std::uint32_t error = 0;
    std::int32_t blockType = 0;
    std::int32_t blockInfo = 0;
    std::int32_t blockPosition = 0;
    // Published by the models.
    std::uint8_t matchState = 0;
    std::uint8_t matchLengthClass = 0;
    std::uint16_t expectedByte = 0;
    std::uint8_t orderConfidence = 0;
    std::uint64_t orderHashes[15] = {};
    std::uint8_t imageByteA = 0, imageByteB = 0, imageByteC = 0, imageByteD = 0;
    std::uint8_t imagePlane = 0;
    std::uint8_t imageClass = 0;
    std::uint32_t imageNeighbourSum = 0;
    std::uint8_t dormantPublished[24] = {};
    std::uint8_t charClass = 0;
    std::uint8_t textContext1 = 0;
    std::uint8_t textContext2 = 0;
    std::uint8_t textConfidence = 0;
    std::uint8_t wordConfidence = 0;
    std::uint8_t x86Context = 0;
    std::uint8_t dormantBytes[2] = {};
};

// The state shared by every part of one coder instance. The MemoryTracker
// counts this coder's tables only.
struct CoderState : CoderContext {
    UpdateList updateList;
    MemoryTracker tracker;
    RingBuffer history;
    std::uint8_t options = 0;
    std::int32_t simdLevel = 0;
    std::uint8_t level = 0;
    std::uint64_t memoryUnit = 0;
    // Read only by the dormant sequence model.
    std::int32_t sequenceParameter = 0;
    std::uint8_t sequenceCells = 200, sequenceLayers = 0, sequenceHorizon = 100;

    CoderState() = default;
    CoderState(const CoderState&) = delete;
    CoderState& operator=(const CoderState&) = delete;

    void init(int level, std::uint64_t historySize);
    void reset();
    void update(int bit, std::uint32_t p, bool missed);
};

}  // namespace dova
