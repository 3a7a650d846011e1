#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "deflate/correction_model.h"
#include "deflate/match_predictor.h"
#include "deflate/meta_block_observer.h"
#include "deflate/param_estimator.h"
#include "deflate/recipe.h"
#include "deflate/streams.h"
#include "deflate/token_block.h"
#include "deflate/tree_header_predictor.h"

namespace dova {

using ProgressCallback = std::function<void()>;

// One meta block of a split: estimates the encoder, runs both predictors and
// counts the corrections (predict, any thread), then codes them into the
// recipe (writeCorrections, the driver's thread, in meta-block order).
class DeflateSplitTask {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual std::uint32_t storeModel(const CorrectionCounters& counters, const DeflateParams& params) = 0;
        virtual bool openPayload(std::uint32_t metaBlockIndex, PayloadWriter& payload, std::uint32_t modelIndex) = 0;
        virtual bool closePayload(std::uint32_t metaBlockIndex, PayloadWriter& payload, std::uint64_t plainSize) = 0;
        virtual void reportProgress() = 0;
    };

    bool predict();
    bool writeCorrections();

    Handler* handler = nullptr;
    std::uint32_t metaBlockIndex = 0;
    std::vector<DeflateTokenBlock> blocks;
    std::vector<std::uint8_t> plain;
    std::uint64_t prefixSize = 0;
    std::uint32_t isLast = 0;
    std::uint32_t trailingBits = 0;
    DeflateParams params;
    CorrectionCounters counters{};
    std::unique_ptr<MatchPredictor> tokenPredictor;
    std::unique_ptr<TreeHeaderPredictor> treePredictor;

private:
    // Runs both predictors with these parameters and counts the corrections.
    bool analyze(const DeflateParams& candidate);
    // The bytes of a recipe of this meta block alone, as analysed.
    std::uint64_t recipeSizeAlone();
    bool writePayload(PayloadWriter& payload);
};

// Splits a raw deflate stream into its plain bytes and a recipe. True only
// when the split succeeded and the stream ends exactly at the input's end.
bool splitDeflate(const std::vector<std::uint8_t>& deflate, std::vector<std::uint8_t>& plain,
                  std::vector<std::uint8_t>& recipe, std::uint64_t metaBlockSize);
bool splitDeflateStream(InputStream& in, std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& recipe,
                        std::uint64_t& consumed, const ProgressCallback& progress, std::uint64_t metaBlockSize);
bool splitDeflateCore(OutputStream& plainOut, std::vector<std::uint8_t>& recipe, std::uint64_t& consumed,
                      InputStream& in, const ProgressCallback& progress, std::uint64_t metaBlockSize,
                      const MetaBlockObserver& observer = {});

// Meta-block size that keeps a whole stream in one meta block.
constexpr std::uint64_t kWholeStreamMetaBlock = 0x7fffffff;

} // namespace dova
