/*
 * Holds the state for predicting deflate tokens over one buffer: a hash chain, a run chain, the
 * search settings and a list of corrections per block. On the split side, analyzeBlock comes
 * before countBlock and writeBlock for the same index, since those two are const and work from
 * what is already stored. The rebuild side takes its corrections from a PayloadReader instead.
 * Both sides measure progress by the position in chain_, which atEnd compares with size_.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "deflate/correction_model.h"
#include "deflate/match_hash_chain.h"
#include "deflate/match_search.h"
#include "deflate/param_estimator.h"
#include "deflate/recipe.h"
#include "deflate/run_chain.h"
#include "deflate/token_block.h"

namespace dova {

// Replays a zlib-style encoder over one meta block's plain data, predicting
// each token; the split side records how the actual tokens differ, the
// rebuild side applies those differences.
class MatchPredictor {
public:
    MatchPredictor(const DeflateParams& params, const std::vector<std::uint8_t>& plain, std::uint64_t prefixLength);

    std::uint32_t predictToken();
    bool secondChance(std::uint32_t& match);

    // Split side.
    void analyzeBlock(std::size_t index, const DeflateTokenBlock& block);
    void countBlock(CorrectionCounters& counters, std::size_t index) const;
    void writeBlock(PayloadWriter& payload, std::size_t index) const;
    void writeMoreBlocks(PayloadWriter& payload, std::size_t index, bool isLastBlock);
    // An index without a record answers false instead of reading past the end of records_.
    bool blockEndsData(std::size_t index) const { return index < records_.size() && records_[index].endsData; }

    // Rebuild side.
    bool rebuildBlock(PayloadReader& payload, DeflateTokenBlock& block);
    bool readMoreBlocks(PayloadReader& payload);
    bool atEnd() const { return chain_.pos() >= size_; }

    bool failed() const { return failed_; }

private:
    struct BlockCorrections {
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        bool endsAsPredicted = true;
        bool endsData = false;
        std::uint8_t paddingValue = 0;
        std::uint8_t paddingCount = 0;
        std::vector<std::uint8_t> kinds;
        std::vector<std::int32_t> corrections;
    };

    void advance(std::uint32_t length);
    // A result of 0 means that no earlier position is on this chain.
    std::uint32_t headSlot() const { return chain_.head(chain_.hashAt(0)); }
    bool readMatchCorrections(PayloadReader& payload, std::uint32_t predicted, std::uint32_t& out);

    DeflateParams params_;
    const std::uint8_t* data_;
    std::uint32_t size_;
    // MatchSearchState's constructor reads the data pointer and size of the hash chain it is
    // given, so chain_ has to stay declared before search_.
    MatchHashChain chain_;
    RunChain runs_;
    MatchSearchState search_;
    const LevelRow& row_;
    bool fast_;
    // Search settings fixed by the parameters, taken once.
    bool full_;
    bool fromStart_;
    int depth_;
    int lazyDepth_;
    bool failed_ = false;
    std::uint32_t deferred_ = 0;
    std::uint32_t tokenIndex_ = 0;
    std::vector<BlockCorrections> records_;
};

} // namespace dova
