#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "deflate/level_table.h"
#include "deflate/match_hash_chain.h"
#include "deflate/run_chain.h"
#include "deflate/token_block.h"

namespace dova {

namespace match_detail {

// Number of equal leading bytes of a and b, at most n.
inline std::size_t commonPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
        i += 8;
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

inline std::uint32_t load32(const std::uint8_t* at)
{
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* at)
{
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

} // namespace match_detail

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
    std::uint32_t findMatch(std::uint32_t headSlot, int beat, int offset, bool fullWindowMatches, bool matchesFromStart,
                            int depth) const;
    std::uint32_t findRunMatch(std::uint32_t p, std::uint32_t headSlot, int beat, bool fullWindowMatches,
                               bool matchesFromStart, int depth) const;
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
    // The row's limits and the window's distance caps (index: the
    // full-window flag), taken once: every search reads them.
    int good_;
    int chainLength_;
    int nice_;
    std::int32_t headCap_[2];
    std::int32_t chainCap_[2];
    std::uint32_t blockTokenLimit_;
    const std::uint8_t* data_;
    std::uint32_t size_;
};

inline MatchSearchState::Limits MatchSearchState::limits(std::uint32_t p, int beat, bool fullWindowMatches,
                                                         bool matchesFromStart, int depth) const
{
    Limits l;
    l.avail = static_cast<int>(std::min<std::uint32_t>(size_ - p, 258));
    const std::int64_t lastDist = static_cast<std::int64_t>(p) - (matchesFromStart ? 0 : 1);
    l.headDist = std::min<std::int64_t>(headCap_[fullWindowMatches], lastDist);
    l.chainDist = std::min<std::int64_t>(chainCap_[fullWindowMatches], lastDist);
    if (depth != 0) {
        l.chain = depth;
        l.nice = l.avail;
    } else {
        l.chain = beat >= good_ ? chainLength_ >> 2 : chainLength_;
        l.nice = std::min(l.avail, nice_);
    }
    l.ok = l.avail >= std::max(beat + 1, 3);
    return l;
}

inline std::uint32_t MatchSearchState::findMatch(std::uint32_t headSlot, int beat, int offset, bool fullWindowMatches,
                                                 bool matchesFromStart, int depth) const
{
    const std::uint32_t p = chain_.pos() + static_cast<std::uint32_t>(offset);
    Limits l = limits(p, beat, fullWindowMatches, matchesFromStart, depth);
    if (!l.ok)
        return 0;
    // Slots and distances stay below 2^17 here, so 32-bit arithmetic holds.
    const std::int32_t pSlot = static_cast<std::int32_t>(chain_.slotOf(p));
    const std::int32_t headDist = static_cast<std::int32_t>(l.headDist);
    const std::int32_t chainDist = static_cast<std::int32_t>(l.chainDist);
    const std::uint16_t* prev = chain_.prevTable();
    std::uint32_t slot = headSlot;
    std::int32_t d = pSlot - static_cast<std::int32_t>(slot);
    if (d > headDist)
        return 0;
    std::uint32_t result = 0;
    int best = beat;
    int steps = l.chain;
    const std::uint8_t* cur = data_ + p;
    const int avail = l.avail;
    const int nice = l.nice;
    // A candidate must agree up to offset best to beat it; checking a few
    // bytes first only skips candidates that could not. True when it set a
    // result that reaches nice.
    auto compare = [&](const std::uint8_t* src) {
        if (src[best] == cur[best] && (best == 0 || src[best - 1] == cur[best - 1]) && src[0] == cur[0] &&
            src[1] == cur[1] && src[2] == cur[2]) {
            const int len =
                3 + static_cast<int>(match_detail::commonPrefix(src + 3, cur + 3, static_cast<std::size_t>(avail - 3)));
            if (len > best) {
                result = token::make(static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d));
                best = len;
                return len >= nice;
            }
        }
        return false;
    };
    // The hash chain holds every position with the same hash, newest first.
    // Once a match of 4 (8) bytes is needed to beat best, only positions
    // that share the first 4 (8) bytes of p matter, and the long chains hold
    // all of those in the same order: the walk moves onto one at a candidate
    // that shares those bytes (best < avail while it walks, so p has that
    // many bytes, and so has every source).
    const bool longChains = chain_.hasLongChains();
    for (;;) {
        if (compare(cur - d))
            return result;
        if (longChains && best >= 3 && match_detail::load32(cur - d) == match_detail::load32(cur))
            break;
        slot = prev[slot];
        if (slot == 0)
            return result;
        d = pSlot - static_cast<std::int32_t>(slot);
        if (d > chainDist || --steps <= 0)
            return result;
    }
    // On a long chain, a candidate's step count on the hash chain is its
    // seq's distance from the head's (it shares p's first 3 bytes, so it is
    // on p's hash chain). It is also below its distance (the head is older
    // than p), so only candidates farther than the step limit need the seq.
    const std::uint32_t* seqs = chain_.seqTable();
    const std::uint32_t headSeq = seqs[headSlot];
    const std::uint32_t stepLimit = static_cast<std::uint32_t>(std::max(l.chain, 0));
    const std::uint32_t cur4 = match_detail::load32(cur);
    const std::uint64_t cur8 = avail >= 8 ? match_detail::load64(cur) : 0;
    const std::uint16_t* links = chain_.prev4Table();
    bool eight = false;
    for (;;) {
        if (!eight && best >= 7 && match_detail::load64(cur - d) == cur8) {
            eight = true;
            links = chain_.prev8Table();
        }
        // The next candidate that shares p's first 4 (8) bytes; distances
        // only grow along the chain.
        do {
            slot = links[slot];
            if (slot == 0)
                return result;
            d = pSlot - static_cast<std::int32_t>(slot);
            if (d > chainDist)
                return result;
        } while (eight ? match_detail::load64(cur - d) != cur8 : match_detail::load32(cur - d) != cur4);
        if (static_cast<std::uint32_t>(d) > stepLimit && headSeq - seqs[slot] >= stepLimit)
            return result;
        if (compare(cur - d))
            return result;
    }
}

} // namespace dova
