/*
 * Predicts bits from tables of counts, probabilities or bit histories, one found by hash and the
 * others by direct index. The hashed map is given fresh hashes for a bit, while the indexed ones
 * select a context once and walk down a binary tree as its bits arrive. In all of them mix
 * subscribes the map, adds inputs and remembers the entry used; update then trains that entry with
 * the coded bit. An update therefore needs an earlier mix or, in the hashed map, set.
 */
#include "paq/core/direct_maps.h"

#include "paq/core/bucket_slots.h"
#include "paq/core/prefetch.h"
#include "paq/core/scaled_probability.h"

#include <cstring>

namespace dova {

HashedProbabilityMap::HashedProbabilityMap(CoderState& state, std::uint32_t contexts, std::uint32_t bits, int scale)
    : state_(state), bits_(bits), scale_(scale), contexts_(contexts)
{
    buckets_.create(std::uint64_t{kBucketBytes} << bits, &state.tracker);
    slots_.create(contexts, &state.tracker);
}

std::uint8_t* HashedProbabilityMap::findSlot(std::uint32_t bucket, std::uint16_t check)
{
    // Slots are ranked by their count.
    return findBucketSlot<kSlotBytes>(buckets_.data() + std::uint64_t{bucket} * kBucketBytes, check, random_, [](const std::uint8_t* s) {
        std::uint32_t v;
        std::memcpy(&v, s + 2, 4);
        return v & 1023;
    });
}

void HashedProbabilityMap::set(std::uint64_t hash)
{
    if (count_ >= contexts_) fatalError("More contexts than the map holds.");
    auto bucket = static_cast<std::uint32_t>(hash >> (64 - bits_));
    auto check = static_cast<std::uint16_t>((hash >> (48 - bits_)) & 0xFFFF);
    slots_[count_++] = findSlot(bucket, check);
}

void HashedProbabilityMap::prefetch(std::uint64_t hash) const
{
    // A bucket can straddle two cache lines.
    const std::uint8_t* bucket = buckets_.data() + (hash >> (64 - bits_)) * kBucketBytes;
    prefetchLine(bucket);
    prefetchLine(bucket + kBucketBytes - 1);
}

void HashedProbabilityMap::mix(Mixer& m)
{
    state_.updateList.subscribe(this);
    for (std::uint32_t k = 0; k < count_; ++k) {
        std::uint32_t e;
        // Slots are 6 bytes long, so an entry may be unaligned and is copied instead of read
        // through a pointer.
        std::memcpy(&e, slots_[k] + 2, 4);
        e ^= 0x80000000u;
        int q = static_cast<int>(e >> 20);
        int t = scaledStretch(q, scale_);
        m.add(t);
        m.add(scaledOffset(q, scale_));
        std::uint32_t n = e & 1023;
        std::uint32_t product = (e >> 10) * (n + 1);
        // Repeats the stretch only for a nearly one-sided entry with a count of at least 2. At n =
        // 9 it needs a probability of at least 0.8 or below 0.1. The product fits 32 bits: a
        // 22-bit value times at most 1024.
        m.add(n > 1 && ((product >> 22) >= n - 1 || product < (1u << 22)) ? t : 0);
    }
}

void HashedProbabilityMap::update()
{
    // Empties the list as it trains, so hashes must be set again for the next bit.
    while (count_ > 0) {
        std::uint8_t* slot = slots_[--count_];
        std::uint32_t e;
        std::memcpy(&e, slot + 2, 4);
        e ^= 0x80000000u;
        ProbabilityMap::update(e, state_.y, 1023);
        e ^= 0x80000000u;
        std::memcpy(slot + 2, &e, 4);
    }
}

DirectCountMap::DirectCountMap(CoderState& state, int contextBits, int inputBits, int scale)
    : state_(state),
      mask_((1u << contextBits) - 1),
      nodes_((1u << inputBits) - 1),
      inputBits_(inputBits),
      scale_(scale)
{
    entries_.create(std::uint64_t{nodes_} << contextBits, &state.tracker);
}

void DirectCountMap::mix(Mixer& m)
{
    state_.updateList.subscribe(this);
    // Kept as a pointer because node_ moves on below, and a set before the update may change
    // base_.
    entry_ = &entries_[base_ + node_];
    std::uint32_t z = *entry_ >> 16, o = *entry_ & 0xFFFF;
    // Equals 4096 * (ones + 0.5) / (total + 1), so no data gives 2048 and three ones give 28672 /
    // 8 = 3584. It stays below 4096 even at full counts.
    int q = static_cast<int>((8192 * o + 4096) / (2 * z + 2 * o + 2));
    int t = scaledStretch(q, scale_);
    m.add(t);
    m.add(scaledOffset(q, scale_));
    m.add(z + o < 2 || (z > 0 && o > 0) ? 0 : t);
    // Assumes a 0; update adds one for a 1. A new set is due after inputBits bits, when the node
    // has left the tree.
    node_ = 2 * node_ + 1;
}

void DirectCountMap::update()
{
    std::uint32_t z = (*entry_ >> 16) + 1 - state_.y, o = (*entry_ & 0xFFFF) + state_.y;
    // Halving both keeps their ratio while making them fit 16 bits again: 65536 becomes 32768.
    if (z >= 65536 || o >= 65536) {
        z >>= 1;
        o >>= 1;
    }
    *entry_ = (z << 16) | o;
    // After a mix node_ is at least 1, so 0 means a new context was set meanwhile, whose root must
    // not be moved.
    if (state_.y && node_ != 0) ++node_;
}

BitTreeWalk::BitTreeWalk(int contextBits, int inputBits)
{
    if (contextBits < 0 || contextBits > 31 || inputBits < 1 || inputBits > 16) fatalError("Map size out of range.");
    mask_ = (1u << contextBits) - 1;
    nodes_ = (1u << inputBits) - 1;
    inputBits_ = static_cast<std::uint32_t>(inputBits);
    // Entry numbers are 32-bit sums of base_ and node_. Sixteen bits each give 65536 * 65535
    // entries, which passes; one context bit more does not.
    if (entries() > 0xFFFFFFFFu) fatalError("Map size out of range.");
}

std::uint32_t BitTreeWalk::enter()
{
    if (mixed_ >= inputBits_) fatalError("Map mixed past its context's bits.");
    std::uint32_t entry = base_ + node_;
    ++mixed_;
    // Moves to the child for a 0, and learn steps to its sibling for a 1: from node 0 a 1 leads to
    // node 2, then a 0 to node 5.
    node_ = 2 * node_ + 1;
    return entry;
}

DirectHistoryMap::DirectHistoryMap(CoderState& state, int contextBits, int inputBits, int scale)
    : state_(state), walk_(contextBits, inputBits), contextBits_(contextBits), stateMap_(state, 1, 256, 1023, 1), scale_(scale)
{
    histories_.create(walk_.entries(), &state.tracker);
}

void DirectHistoryMap::mix(Mixer& m)
{
    current_ = &histories_[walk_.enter()];
    state_.updateList.subscribe(this);
    // An unseen history adds two zeros without asking the state map, keeping the input count
    // fixed.
    if (*current_ == 0) {
        m.add(0);
        m.add(0);
    } else {
        int q = stateMap_.pAt(*current_);
        m.add(scaledStretch(q, scale_));
        m.add(scaledOffset(q, scale_));
    }
}

void DirectHistoryMap::update()
{
    StateTable::update(*current_, state_.y, random_);
    walk_.learn(state_.y);
}

DirectProbabilityMap::DirectProbabilityMap(CoderState& state, int contextBits, int inputBits, int rate, int scale)
    : state_(state), walk_(contextBits, inputBits), rate_(rate), scale_(scale)
{
    // Below a shift of 2 a step could carry an entry past 16 bits.
    if (rate < 2 || rate > 16) fatalError("Map rate out of range.");
    entries_.create(walk_.entries(), &state.tracker);
    reset();
}

void DirectProbabilityMap::reset()
{
    for (std::uint64_t i = 0; i < entries_.size(); ++i) entries_[i] = 0x7FFF;
    // Gives update a real entry before the first mix. The walk's selection is left as it is.
    current_ = entries_.data();
}

void DirectProbabilityMap::mix(Mixer& m)
{
    current_ = &entries_[walk_.enter()];
    state_.updateList.subscribe(this);
    int q = *current_ >> 4;
    m.add(scaledStretch(q, scale_));
    m.add(scaledOffset(q, scale_));
}

void DirectProbabilityMap::update()
{
    int entry = *current_;
    // Moves the entry by 1 / 2^rate of its distance to 0 or 65536, rounded. At rate 4, 32767
    // becomes 34815 after a 1 and 30719 after a 0.
    entry += ((state_.y << 16) + (1 << (rate_ - 1)) - entry) >> rate_;
    *current_ = static_cast<std::uint16_t>(entry);
    walk_.learn(state_.y);
}

}  // namespace dova
