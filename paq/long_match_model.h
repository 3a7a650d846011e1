#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"

#include <cstdint>

namespace dova {

// One followed match; survives a single wrong byte (failed, then waiting,
// then resumed).
struct MatchCandidate {
    std::uint32_t length = 0;
    std::uint32_t pointer = 0;
    std::uint32_t recoverLength = 0;
    std::uint32_t recoverPointer = 0;
    std::uint8_t expectedByte = 0;
    std::uint8_t failed = 0;

    void update(const CoderState& state);
    bool isDead() const { return length == 0 && failed == 0 && recoverLength == 0; }
    bool isWaiting() const { return length == 0 && failed == 0 && recoverLength != 0; }
    bool isResumed() const { return length != 0 && recoverLength != 0; }
    std::uint64_t key() const
    {
        std::uint64_t flags = (length != 0 ? 2 : 0) + failed;
        std::uint64_t value = failed ? recoverLength : length;
        return (flags << 48) + (value << 32) + pointer;
    }
};

// Follows up to four earlier places whose preceding bytes equal the current
// context and predicts the byte that followed there.
class LongMatchModel {
public:
    static constexpr int kInputs = 24;
    static constexpr int kMaxCandidates = 4;

    LongMatchModel(CoderState& state, std::uint64_t bucketCount, std::uint64_t mapSize);
    void mix(Mixer& m);

private:
    void updateCandidates();
    void addCandidates(std::uint32_t* bucket, int minimum);

    CoderState& state_;
    TrackedArray<std::uint32_t> buckets_;
    std::uint32_t bucketBits_ = 0;
    MatchCandidate candidates_[kMaxCandidates];
    int count_ = 0;
    StateMap lengthMap_, byteMap_, recoverMap_;
    RunHistoryContextMap runMap_;
    HashedProbabilityMap hashedMap_;
    DirectCountMap countMap_;
    TrackedArray<std::uint8_t> bitHistories_;
    std::uint32_t cursor_ = 0;
};

}  // namespace dova
