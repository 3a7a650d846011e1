#pragma once

#include <cstdint>
#include <vector>

#include "deflate/correction_model.h"
#include "deflate/recipe.h"
#include "deflate/token_block.h"

namespace dova {

// Predicts the header of a dynamic-Huffman block from the block's own
// tokens the way a zlib-style encoder builds it, and records or applies the
// differences.
class TreeHeaderPredictor {
public:
    TreeHeaderPredictor(const std::vector<std::uint8_t>& plain, std::uint64_t prefixLength);

    void analyzeBlock(std::size_t index, const DeflateTokenBlock& block);
    void countBlock(CorrectionCounters& counters, std::size_t index) const;
    void writeBlock(PayloadWriter& payload, std::size_t index) const;
    bool rebuildBlock(DeflateTokenBlock& block, PayloadReader& payload);
    bool failed() const { return failed_; }

private:
    struct Item {
        std::uint8_t predictedType;
        std::uint8_t actualType;
        std::int32_t predicted; // length for type 0, repeat count otherwise
        std::int32_t actual;
    };
    struct TreeCorrections {
        std::uint32_t type = 0;
        int hlit = 0, predictedHlit = 0;
        int hdist = 0, predictedHdist = 0;
        int hclen = 0, predictedHclen = 0;
        std::vector<Item> items;
        std::uint8_t clclPredicted[19] = {};
        std::uint8_t clclActual[19] = {};
    };

    // Literal/length and distance frequencies of a block's tokens; moves
    // the position over them.
    void frequencies(const DeflateTokenBlock& block, std::uint32_t* lit, std::uint32_t* dist);

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t position_;
    bool failed_ = false;
    std::vector<TreeCorrections> records_;
};

} // namespace dova
