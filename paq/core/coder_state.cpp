/*
 * Keeps the state the models read: update takes in each coded bit, moves a finished byte into the
 * history, and last of all lets the subscribed components learn, when y, c0 and error already
 * describe that bit.
 */
#include "paq/core/coder_state.h"

#include "paq/core/coder_tables.h"

namespace dova {

void RingBuffer::resize(std::uint64_t size, MemoryTracker* tracker)
{
    if (bytes.capacity() < size) {
        TrackedArray<std::uint8_t> grown;
        grown.create(size, tracker);
        for (std::uint64_t i = 0; i < bytes.size(); ++i) grown[i] = bytes[i];
        bytes = std::move(grown);
    } else {
        bytes.setCount(size);
    }
    pos = 0;
    mask = static_cast<std::uint32_t>(size - 1);
}

void CoderState::init(int newLevel, std::uint64_t historySize)
{
    level = static_cast<std::uint8_t>(newLevel);
    memoryUnit = std::uint64_t{0x10000} << newLevel;
    std::uint64_t size = historySize;
    if (size == 0) {
        size = std::uint64_t{0x80000} << newLevel;
        if (size > 0x10000000) size = 0x10000000;
    }
    history.resize(size, &tracker);
}

void CoderState::reset()
{
    history.bytes.fill(0);
    history.pos = 0;
    // Assigns the base part only; the tables, level and subscriptions stay.
    static_cast<CoderContext&>(*this) = CoderContext{};
    c0 = 1;
}

void CoderState::update(int bit, std::uint32_t p, bool missed)
{
    y = static_cast<std::uint8_t>(bit);
    // c0 starts at 1 as a marker above the known bits; the eighth shift pushes it out of the byte.
    c0 = static_cast<std::uint8_t>(2 * c0 + bit);
    bitPosition = static_cast<std::uint8_t>((bitPosition + 1) & 7);
    if (bitPosition == 0) {
        c1 = c0;
        history.bytes[history.pos & history.mask] = c0;
        ++history.pos;
        c8 = (c8 << 8) | (c4 >> 24);
        c4 = (c4 << 8) | c0;
        c0 = 1;
    }
    if (bitPosition == 0) {
        charClass = 0;
    } else {
        int k = bitPosition;
        // For known bits 010, k is 3 and the index is 2 + 8 - 2 = 8.
        charClass = kCharClassTable[(c0 & ((1 << k) - 1)) + (1 << k) - 2];
    }
    misses = (misses << 1) | (missed ? 1u : 0u);
    error = (bit ? 0x7FFFFFFFu - p : p) >> 25;
    updateList.broadcast();
}

}  // namespace dova
