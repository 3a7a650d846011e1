#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deflate/meta_block_observer.h"
#include "deflate/param_estimator.h"
#include "deflate/recipe.h"
#include "deflate/streams.h"
#include "deflate/token_block.h"

namespace dova {

// One meta block of a rebuild: replays both predictors with the recipe's
// corrections (rebuildTokens, any thread), then has the blocks written
// (deliver, the driver's thread, in meta-block order).
class DeflateRebuildTask {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual bool openPayload(std::uint32_t metaBlockIndex, PayloadReader& payload, DeflateParams& params) = 0;
        virtual bool writeBlocks(std::uint32_t metaBlockIndex, PayloadReader& payload,
                                 const std::vector<DeflateTokenBlock>& blocks, const std::vector<std::uint8_t>& plain,
                                 std::uint64_t prefixSize, std::uint64_t trailingBitCount,
                                 std::uint64_t trailingBits) = 0;
        virtual void reportProgress() = 0;
    };

    bool rebuildTokens();
    bool deliver();

    Handler* handler = nullptr;
    std::uint32_t metaBlockIndex = 0;
    std::vector<std::uint8_t> plain;
    std::uint64_t prefixSize = 0;
    bool isLast = false;
    std::vector<DeflateTokenBlock> blocks;
    PayloadReader payload;
    std::uint64_t trailingBitCount = 0;
    std::uint64_t trailingBits = 0;
};

// Rebuilds the raw deflate stream from its plain bytes and recipe.
bool joinDeflate(std::vector<std::uint8_t>& deflate, const std::vector<std::uint8_t>& recipe,
                 const std::vector<std::uint8_t>& plain);
bool joinDeflateCore(OutputStream& out, const std::vector<std::uint8_t>& recipe, InputStream& plain,
                     std::uint64_t plainSize, const std::function<void()>& progress,
                     const MetaBlockObserver& observer = {});

} // namespace dova
