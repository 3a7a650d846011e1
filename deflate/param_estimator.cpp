#include "deflate/param_estimator.h"

#include <algorithm>

#include "deflate/bit_utils.h"
#include "deflate/match_hash_chain.h"

namespace dova {

namespace {

constexpr int kFastLazy[4] = {0, 4, 5, 6};
constexpr std::uint32_t kFastChain[4] = {0, 4, 8, 32};
constexpr std::uint32_t kLazyChain[10] = {0, 0, 0, 0, 16, 32, 128, 256, 1024, 4096};

// Chain steps from the head of p's hash to the source p - d; 0xFFFF when the
// source is out of reach.
std::uint32_t depthOf(const MatchHashChain& chain, std::uint32_t p, std::uint32_t d, std::uint32_t window)
{
    if (d > std::min(window, p))
        return 0xFFFF;
    std::int64_t src = chain.slotOf(p - d);
    if (src <= 0)
        return 0xFFFF;
    std::uint32_t head = chain.head(chain.hashAt(0));
    std::uint32_t depth = chain.seq(head) - chain.seq(static_cast<std::uint32_t>(src));
    return std::min<std::uint32_t>(depth, 0xFFFF);
}

// Whether the source p - d lies within limit chain steps of the head; walking
// the chain gives the same step count as the seq difference, so the fast
// chains need no seq table.
bool withinDepth(const MatchHashChain& chain, std::uint32_t p, std::uint32_t d, std::uint32_t window,
                 std::uint32_t limit)
{
    if (d > std::min(window, p))
        return false;
    const std::int64_t src = chain.slotOf(p - d);
    if (src <= 0)
        return false;
    const std::int64_t pSlot = chain.slotOf(p);
    std::uint32_t slot = chain.head(chain.hashAt(0));
    for (std::uint32_t steps = 0; steps <= limit && slot != 0; ++steps) {
        if (static_cast<std::int64_t>(slot) == src)
            return true;
        if (static_cast<std::int64_t>(slot) < src || pSlot - slot > window)
            return false;
        slot = chain.prev(slot);
    }
    return false;
}

} // namespace

DeflateBlockStats collectBlockStats(const std::vector<DeflateTokenBlock>& blocks)
{
    DeflateBlockStats s;
    for (const DeflateTokenBlock& b : blocks) {
        ++s.blocks;
        if (b.type == 0) {
            ++s.storedBlocks;
            continue;
        }
        if (b.type == 2)
            ++s.fixedBlocks;
        s.largestTokenCount = std::max<std::uint64_t>(s.largestTokenCount, b.tokens.size());
        std::uint32_t largest = 0;
        for (std::uint32_t t : b.tokens)
            largest = std::max(largest, token::distance(t));
        s.largestDistance = std::max(s.largestDistance, largest);
        if (largest == 0)
            ++s.blocksWithoutMatch;
        if (largest == 1)
            ++s.blocksWithDistanceOne;
    }
    return s;
}

namespace {

// Whether every match that copies from the meta block's own bytes lies
// within the chain length of fast level L, in a chain kept the way that
// level inserts (long matches insert only their first position). The walk
// stops at the first match that does not.
bool fastLevelHolds(int level, const std::uint8_t* data, std::uint32_t size, int memLevel, std::uint32_t window,
                    std::uint32_t prefix, const std::vector<DeflateTokenBlock>& blocks)
{
    MatchHashChain chain(data, size, memLevel, false);
    chain.insert(prefix);
    for (const DeflateTokenBlock& block : blocks) {
        if (block.type == 0) {
            chain.insert(static_cast<std::uint32_t>(block.plainSize));
            continue;
        }
        for (std::uint32_t t : block.tokens) {
            const std::uint32_t m = token::length(t);
            if (m == 1) {
                chain.insert(1);
                continue;
            }
            const std::uint32_t d = token::distance(t);
            const std::uint32_t p = chain.pos();
            if (p >= prefix + d && !withinDepth(chain, p, d, window, kFastChain[level]))
                return false;
            if (static_cast<int>(m) > kFastLazy[level])
                chain.insertFirst(m);
            else
                chain.insert(m);
        }
    }
    return true;
}

} // namespace

LevelEstimate LevelEstimator::estimate(int windowBits, int memLevel, const std::vector<std::uint8_t>& plain,
                                       std::uint64_t prefixSize, const std::vector<DeflateTokenBlock>& blocks)
{
    const std::uint8_t* data = plain.data();
    const std::uint32_t size = static_cast<std::uint32_t>(plain.size());
    const std::uint32_t window = 1u << windowBits;
    const std::uint32_t prefix = static_cast<std::uint32_t>(prefixSize);
    std::uint32_t candidates = 0x3FE; // bit L: level L is still possible

    // The lazy levels and the distance statistics, from the chain that
    // inserts every position.
    MatchHashChain main(data, size, memLevel);
    main.insert(prefix);
    LevelEstimate r;
    bool missed = false;
    std::uint32_t maxDepth = 0, maxHeadDist = 0, maxOtherDist = 0, maxLen3Dist = 0;
    for (const DeflateTokenBlock& block : blocks) {
        if (block.type == 0) {
            main.insert(static_cast<std::uint32_t>(block.plainSize));
            continue;
        }
        for (std::uint32_t t : block.tokens) {
            const std::uint32_t m = token::length(t);
            if (m == 1) {
                main.insert(1);
                continue;
            }
            const std::uint32_t d = token::distance(t);
            const std::uint32_t p = main.pos();
            if (p >= d) {
                std::uint32_t depth = depthOf(main, p, d, window);
                if (depth == 0xFFFF || depth >= 0x8001) {
                    missed = true;
                } else {
                    maxDepth = std::max(maxDepth, depth);
                }
                if (d == p)
                    r.matchesFromStart = 1;
                if (depth == 0)
                    maxHeadDist = std::max(maxHeadDist, d);
                else
                    maxOtherDist = std::max(maxOtherDist, d);
                if (m == 3)
                    maxLen3Dist = std::max(maxLen3Dist, d);
                for (int level = 4; level <= 9; ++level)
                    if ((candidates & (1u << level)) && depth > kLazyChain[level])
                        candidates &= ~(1u << level);
            }
            main.insert(m);
        }
    }
    // The fast levels, each in a chain of its own. Their verdicts are
    // independent, and once a fast level holds the higher ones cannot change
    // the result (the lowest level left is taken, and some fast level is
    // left), so they are not checked.
    for (int level = 1; level <= 3; ++level) {
        if (fastLevelHolds(level, data, size, memLevel, window, prefix, blocks))
            break;
        candidates &= ~(1u << level);
    }
    r.maxDepth = maxDepth;
    r.fullWindowMatches = (maxHeadDist > window - 262 || maxOtherDist >= window - 262) ? 1 : 0;
    r.farLength3Matches = maxLen3Dist > 4096 ? 1 : 0;
    bool anyFast = (candidates & 0xE) != 0;
    r.usesLevelTable = (candidates != 0 && !r.matchesFromStart && !r.fullWindowMatches &&
                        !(r.farLength3Matches && !anyFast))
                           ? 1
                           : 0;
    if (missed) {
        r.compLevel = 9;
    } else if (r.usesLevelTable) {
        int level = 1;
        while (!(candidates & (1u << level)))
            ++level;
        r.compLevel = static_cast<std::uint8_t>(level);
    } else {
        r.compLevel = maxDepth <= 16     ? 4
                      : maxDepth <= 32   ? 5
                      : maxDepth <= 128  ? 6
                      : maxDepth <= 256  ? 7
                      : maxDepth <= 1024 ? 8
                                         : 9;
    }
    return r;
}

std::uint8_t estimateMemLevel(const std::vector<DeflateTokenBlock>& blocks)
{
    return static_cast<std::uint8_t>(std::clamp(bitLength(collectBlockStats(blocks).largestTokenCount), 7, 15) - 6);
}

DeflateParams estimateDeflateParams(const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize,
                                    const std::vector<DeflateTokenBlock>& blocks)
{
    return estimateDeflateParamsAt(plain, prefixSize, blocks, estimateMemLevel(blocks));
}

DeflateParams estimateDeflateParamsAt(const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize,
                                      const std::vector<DeflateTokenBlock>& blocks, std::uint8_t memLevel)
{
    DeflateParams params;
    DeflateBlockStats s = collectBlockStats(blocks);
    params.windowBits = static_cast<std::uint8_t>(std::clamp(bitLength(std::uint64_t{s.largestDistance} + 261), 9, 15));
    params.memLevel = memLevel;
    std::uint32_t huffman = s.blocks - s.storedBlocks;
    if (s.blocks > 0 && s.storedBlocks == s.blocks)
        params.strategy = 3;
    else if (s.storedBlocks == 0 && huffman > 0 && s.blocksWithoutMatch == huffman)
        params.strategy = 2;
    else if (s.storedBlocks == 0 && huffman > 0 && s.blocksWithDistanceOne == huffman)
        params.strategy = 1;
    else
        params.strategy = 0;
    params.huffmanStrategy = (huffman > 0 && s.fixedBlocks == huffman) ? 2 : (s.fixedBlocks > 0 ? 1 : 0);
    LevelEstimate level = LevelEstimator::estimate(params.windowBits, params.memLevel, plain, prefixSize, blocks);
    params.compLevel = level.compLevel;
    params.usesLevelTable = level.usesLevelTable;
    params.farLength3Matches = level.farLength3Matches;
    params.fullWindowMatches = level.fullWindowMatches;
    params.matchesFromStart = level.matchesFromStart;
    params.chainDepthLog2 = static_cast<std::uint8_t>(level.maxDepth == 0 ? 0 : bitLength(level.maxDepth - 1));
    return params;
}

} // namespace dova
