#pragma once

#include <algorithm>
#include <cstdint>

#include "deflate/level_table.h"
#include "deflate/match_hash_chain.h"
#include "deflate/run_chain.h"

// Match searches over a MatchHashChain and a RunChain, as a zlib-style
// encoder with the given window, level and flags would make them. Results
// are tokens (length | distance << 16); length 0 means no match.
class MatchSearchState {
public:
    struct Limits {
        bool ok;
        int avail;
        std::int64_t headDist;
        std::int64_t chainDist;
        int chain;
        int nice;
    };
    struct Rank {
        std::uint16_t first = 0xFFFF;
        std::uint16_t found = 0xFFFF;
        std::uint16_t qualifying = 0;
    };

    MatchSearchState(MatchHashChain& hashChain, RunChain& runChain, int windowBits, const LevelRow& row, int memLevel);

    Limits limits(std::uint32_t p, int beat, bool fullWindowMatches, bool matchesFromStart, int depth) const;
    std::uint32_t findMatch(std::uint32_t headSlot, int beat, int offset, bool fullWindowMatches, bool matchesFromStart, int depth) const;
    std::uint32_t findRunMatch(std::uint32_t p, std::uint32_t headSlot, int beat, bool fullWindowMatches, bool matchesFromStart,
                               int depth) const;
    Rank rankOfDistance(std::uint32_t headSlot, std::uint32_t token) const;
    std::uint32_t distanceAfterRank(std::uint32_t token, std::uint32_t n) const;
    std::uint32_t firstMatchOfLength(int length) const;
    // The rank that distanceAfterRank needs to get from a predicted match to
    // an actual one of the same length; -1 when the walk cannot reach it.
    std::int64_t rankAfter(std::uint32_t predicted, std::uint32_t actualDistance) const;

    std::uint32_t blockTokenLimit() const { return blockTokenLimit_; }
    const LevelRow& row() const { return row_; }
    std::uint32_t window() const { return window_; }

private:
    bool matchesAtLeast(std::uint32_t p, std::uint32_t d, int length) const;

    MatchHashChain& chain_;
    RunChain& runs_;
    std::uint32_t window_;
    const LevelRow& row_;
    std::uint32_t blockTokenLimit_;
    const std::uint8_t* data_;
    std::uint32_t size_;
};

inline MatchSearchState::Limits MatchSearchState::limits(std::uint32_t p, int beat, bool fullWindowMatches, bool matchesFromStart,
                                                  int depth) const {
    Limits l{};
    l.avail = static_cast<int>(std::min<std::uint32_t>(size_ - p, 258));
    std::int64_t lastDist = matchesFromStart ? static_cast<std::int64_t>(p) : static_cast<std::int64_t>(p) - 1;
    std::int64_t w = window_;
    l.headDist = std::min(fullWindowMatches ? w : w - 262, lastDist);
    l.chainDist = std::min(fullWindowMatches ? w : w - 263, lastDist);
    if (depth != 0) {
        l.chain = depth;
    } else {
        l.chain = row_.chain;
        if (beat >= row_.good) l.chain >>= 2;
    }
    l.nice = depth != 0 ? l.avail : std::min(l.avail, row_.nice);
    l.ok = l.avail >= std::max(beat + 1, 3);
    return l;
}
