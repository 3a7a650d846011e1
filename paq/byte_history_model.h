#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// One bucket of the follower table: seven {u16 check, u32 follower history}
// slots, most recently used first, check 0 meaning empty.
class FollowerBucket {
public:
    static constexpr int kSlots = 7;
    static constexpr int kSlotBytes = 6;
    static constexpr int kBytes = kSlots * kSlotBytes;

    explicit FollowerBucket(std::uint8_t* bytes) : bytes_(bytes) {}
    // The history of check's slot, moved to the front; a missing check takes
    // a new front slot with history 0 (a full bucket drops its last slot).
    std::uint8_t* find(std::uint16_t check);

    static std::uint32_t history(const std::uint8_t* slot);
    static void setHistory(std::uint8_t* slot, std::uint32_t history);

private:
    std::uint8_t* bytes_;
};

// Predicts from the bytes that followed the current context the last times
// it occurred: short contexts keep two or four followers in direct tables,
// three- and four-byte contexts in the hashed follower table. The followers
// together with the context become the contexts of one map.
class ByteHistoryModel {
public:
    static constexpr int kContexts = 27;
    static constexpr int kTextContexts = 21;
    static constexpr int kBucketBits = 18;

    ByteHistoryModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // Where the follower table keeps a hash: its bucket (top 18 bits) and its
    // check (the next 16; 0 marks an empty slot, so it is taken as 1).
    static std::uint32_t followerBucket(std::uint64_t hash)
    {
        return static_cast<std::uint32_t>(hash >> (64 - kBucketBits));
    }
    static std::uint16_t followerCheck(std::uint64_t hash)
    {
        const auto check = static_cast<std::uint16_t>((hash >> (48 - kBucketBits)) & 0xFFFF);
        return check == 0 ? 1 : check;
    }
    // A to Z become a to z; every other byte stays.
    static std::uint32_t lowerCase(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

private:
    void update();
    std::uint8_t* followerSlot(std::uint64_t hash);
    std::uint32_t follower(std::uint64_t hash) { return FollowerBucket::history(followerSlot(hash)); }
    // Records B1 as the newest follower of the context hashed first, then
    // returns the followers of the current context.
    std::uint32_t shiftAndRead(std::uint64_t previous, std::uint64_t current);

    CoderState& state_;
    RunHistoryContextMap map_;
    TrackedArray<std::uint32_t> t1_;
    TrackedArray<std::uint16_t> t2_;
    TrackedArray<std::uint16_t> t3_;
    TrackedArray<std::uint16_t> t4_;
    TrackedArray<std::uint32_t> t5_;
    TrackedArray<std::uint8_t> buckets_;
    std::uint32_t lowerHistory_ = 0;
};

} // namespace dova
