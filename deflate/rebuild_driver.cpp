#include "deflate/rebuild_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "deflate/bit_writer.h"
#include "deflate/block_writer.h"
#include "deflate/match_predictor.h"
#include "deflate/tree_header_predictor.h"
#include "deflate/worker_pool.h"

namespace dova {

namespace {

constexpr std::size_t kPrefix = 0x8000;

class DeflateRebuildHandler : public DeflateRebuildTask::Handler {
public:
    DeflateRebuildHandler(const std::vector<std::uint8_t>& recipe, std::uint64_t plainSize,
                          const std::function<void()>& progress, BitWriter& out)
        : reader(recipe, plainSize), progress_(progress), out_(out)
    {
    }

    bool openPayload(std::uint32_t metaBlockIndex, PayloadReader& payload, DeflateParams& params) override
    {
        return reader.openPayload(payload, metaBlockIndex, params);
    }

    bool writeBlocks(std::uint32_t metaBlockIndex, PayloadReader& payload, const std::vector<DeflateTokenBlock>& blocks,
                     const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize, std::uint64_t trailingBitCount,
                     std::uint64_t trailingBits) override
    {
        if (!reader.closePayload(payload))
            return false;
        DeflateBlockWriter writer(out_, plain, prefixSize);
        const bool lastMeta = metaBlockIndex + 1 == reader.metaBlockCount();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!writer.writeBlock(blocks[i], lastMeta && i + 1 == blocks.size()))
                return false;
            reportProgress();
        }
        // Every plain byte of the meta block must have gone into its blocks.
        if (writer.position() != plain.size())
            return false;
        // Trailing bits only fill the final block's last byte.
        if (trailingBitCount > static_cast<std::uint64_t>((8 - out_.bitsIntoByte()) % 8))
            return false;
        out_.putBits(static_cast<std::uint32_t>(trailingBits), static_cast<int>(trailingBitCount));
        return true;
    }

    void reportProgress() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (progress_)
            progress_();
    }

    RecipeReader reader;

private:
    std::function<void()> progress_;
    BitWriter& out_;
    std::mutex mutex_;
};

// Reads a vector in place (a MemStream would copy it first).
class VectorReader : public InputStream {
public:
    explicit VectorReader(const std::vector<std::uint8_t>& v) : v_(v) {}
    bool atEnd() const override { return position_ >= v_.size(); }
    std::size_t read(std::uint8_t* buffer, std::size_t n) override
    {
        const std::size_t k = std::min(n, v_.size() - std::min(position_, v_.size()));
        if (k)
            std::memcpy(buffer, v_.data() + position_, k);
        position_ += k;
        return k;
    }

private:
    const std::vector<std::uint8_t>& v_;
    std::size_t position_ = 0;
};

struct FutureQueue {
    std::deque<std::future<std::shared_ptr<DeflateRebuildTask>>> futures;
    ~FutureQueue()
    {
        for (auto& f : futures)
            if (f.valid())
                f.wait();
    }
};

} // namespace

bool DeflateRebuildTask::rebuildTokens()
{
    DeflateParams params;
    if (!handler->openPayload(metaBlockIndex, payload, params))
        return false;
    MatchPredictor tokens(params, plain, prefixSize);
    TreeHeaderPredictor tree(plain, prefixSize);
    for (;;) {
        DeflateTokenBlock block;
        if (!tokens.rebuildBlock(payload, block))
            return false;
        if (!tree.rebuildBlock(block, payload) || tokens.failed() || tree.failed())
            return false;
        blocks.push_back(std::move(block));
        // A damaged payload keeps reading zeros: stop once well past its end.
        if (payload.pastEnd() || payload.corrupt())
            return false;
        bool complete = isLast ? tokens.readMoreBlocks(payload) : tokens.atEnd();
        handler->reportProgress();
        if (complete)
            break;
    }
    trailingBitCount = 0;
    trailingBits = 0;
    if (isLast && payload.symbol(kPaddingNonZero) == 1) {
        std::uint32_t e = payload.uniform(3);
        if (e != 0) {
            trailingBits = (e > 1 ? payload.uniform(static_cast<int>(e - 1)) : 0) + (1u << (e - 1));
            trailingBitCount = e;
        }
    }
    return !payload.corrupt();
}

bool DeflateRebuildTask::deliver()
{
    return handler->writeBlocks(metaBlockIndex, payload, blocks, plain, prefixSize, trailingBitCount, trailingBits);
}

bool joinDeflateCore(OutputStream& out, const std::vector<std::uint8_t>& recipe, InputStream& plainIn,
                     std::uint64_t plainSize, const std::function<void()>& progress, const MetaBlockObserver& observer)
{
    BitWriter bits(out);
    DeflateRebuildHandler handler(recipe, plainSize, progress, bits);
    if (handler.reader.failed())
        return false;
    const std::size_t n = handler.reader.metaBlockCount();
    std::uint64_t largest = 1;
    for (std::size_t j = 0; j < n; ++j)
        largest = std::max(largest, handler.reader.metaBlock(j).plainSize);
    WorkerPool& pool = workerPool();
    const std::uint64_t L = std::min<std::uint64_t>(0x4000000 / largest, 2 * pool.configuredThreadCount());
    std::vector<std::uint8_t> window;
    std::atomic<bool> failure{false};
    FutureQueue inFlight;

    auto collectOldest = [&]() {
        auto f = std::move(inFlight.futures.front());
        inFlight.futures.pop_front();
        std::shared_ptr<DeflateRebuildTask> task = f.get();
        if (failure)
            return;
        if (!task || !task->deliver())
            failure = true;
    };

    for (std::size_t j = 0; j < n && !failure; ++j) {
        const std::uint64_t prefixSize = window.size();
        const std::uint64_t size = handler.reader.metaBlock(j).plainSize;
        const bool isLast = j + 1 == n;
        auto task = std::make_shared<DeflateRebuildTask>();
        task->handler = &handler;
        task->metaBlockIndex = static_cast<std::uint32_t>(j);
        task->prefixSize = prefixSize;
        task->isLast = isLast;
        // The prefix kept from the previous meta block, then this one's bytes.
        std::vector<std::uint8_t>& plain = task->plain;
        plain.reserve(static_cast<std::size_t>(prefixSize + size));
        plain.assign(window.begin(), window.end());
        plain.resize(static_cast<std::size_t>(prefixSize + size));
        std::uint64_t got = 0;
        while (got < size) {
            std::size_t r = plainIn.read(plain.data() + prefixSize + got, static_cast<std::size_t>(size - got));
            if (r == 0)
                break;
            got += r;
        }
        if (got < size) {
            failure = true;
            break;
        }
        if (observer)
            observer(task->metaBlockIndex, plain, prefixSize);
        if (!isLast)
            window.assign(plain.end() - static_cast<std::ptrdiff_t>(std::min(plain.size(), kPrefix)), plain.end());
        bool toPool = !inFlight.futures.empty() || (L != 0 && !isLast);
        if (!toPool) {
            if (!task->rebuildTokens() || !task->deliver())
                failure = true;
        } else {
            while (!failure && !inFlight.futures.empty() && inFlight.futures.size() >= L)
                collectOldest();
            if (!failure) {
                inFlight.futures.push_back(pool.addTask([task, &failure]() -> std::shared_ptr<DeflateRebuildTask> {
                    if (failure)
                        return nullptr;
                    if (!task->rebuildTokens())
                        return nullptr;
                    return task;
                }));
            }
        }
        if (isLast)
            break;
    }
    while (!inFlight.futures.empty())
        collectOldest();
    bits.flush();
    return !failure && !handler.reader.failed();
}

bool joinDeflate(std::vector<std::uint8_t>& deflate, const std::vector<std::uint8_t>& recipe,
                 const std::vector<std::uint8_t>& plain)
{
    MemStream out;
    VectorReader in(plain);
    bool ok = joinDeflateCore(out, recipe, in, plain.size(), [] {});
    deflate = std::move(out.data());
    return ok;
}

} // namespace dova
