#pragma once

#include <cstdint>
#include <vector>

#include "deflate/token_block.h"

namespace dova {

// The estimated parameters of the encoder that produced one meta block.
struct DeflateParams {
    std::uint32_t strategy = 0;
    std::uint32_t huffmanStrategy = 0;
    std::uint8_t usesLevelTable = 0;
    std::uint8_t windowBits = 15;
    std::uint8_t memLevel = 8;
    std::uint8_t compLevel = 6;
    std::uint8_t farLength3Matches = 0;
    std::uint8_t fullWindowMatches = 0;
    std::uint8_t matchesFromStart = 0;
    std::uint8_t chainDepthLog2 = 0;
};

struct DeflateBlockStats {
    std::uint32_t blocks = 0;
    std::uint32_t storedBlocks = 0;
    std::uint32_t fixedBlocks = 0;
    std::uint64_t largestTokenCount = 0;
    std::uint32_t largestDistance = 0;
    std::uint32_t blocksWithoutMatch = 0;
    std::uint32_t blocksWithDistanceOne = 0;
};

struct LevelEstimate {
    std::uint8_t compLevel = 9;
    std::uint8_t usesLevelTable = 0;
    std::uint8_t farLength3Matches = 0;
    std::uint8_t fullWindowMatches = 0;
    std::uint8_t matchesFromStart = 0;
    std::uint32_t maxDepth = 0;
};

DeflateBlockStats collectBlockStats(const std::vector<DeflateTokenBlock>& blocks);

class LevelEstimator {
public:
    static LevelEstimate estimate(int windowBits, int memLevel, const std::vector<std::uint8_t>& plain,
                                  std::uint64_t prefixSize, const std::vector<DeflateTokenBlock>& blocks);
};

DeflateParams estimateDeflateParams(const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize,
                                    const std::vector<DeflateTokenBlock>& blocks);
// The memLevel the estimate takes from the largest block's token count.
std::uint8_t estimateMemLevel(const std::vector<DeflateTokenBlock>& blocks);
// The complete estimate for a given memLevel (the level estimate depends on
// the hash it implies).
DeflateParams estimateDeflateParamsAt(const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize,
                                      const std::vector<DeflateTokenBlock>& blocks, std::uint8_t memLevel);

} // namespace dova
