/*
 * Turns a raw deflate stream into its plain data plus a recipe of corrections. splitDeflateCore
 * reads token blocks, groups them into meta blocks and hands each group, with its plain data, to a
 * DeflateSplitTask. A task works in two steps: predict picks the parameters and gathers counters,
 * possibly on a pool thread, then writeCorrections codes the payload into the shared RecipeWriter.
 * The second step runs only on the calling thread and in stream order, with a queue of futures
 * holding the tasks in between.
 */
#include "deflate/split_driver.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>

#include "deflate/bit_reader.h"
#include "deflate/bit_utils.h"
#include "deflate/block_reader.h"
#include "deflate/worker_pool.h"

namespace dova {

namespace {

// The reach of a deflate match, 32 KiB: later meta blocks carry this much earlier plain data in
// front of their own.
constexpr std::uint64_t kPrefix = 0x8000;

// Joins the tasks to the one recipe being built. Meta block indexes are dropped here, so the order
// of calls alone decides where a payload lands.
class DeflateSplitHandler : public DeflateSplitTask::Handler {
public:
    explicit DeflateSplitHandler(const ProgressCallback& progress) : progress_(progress) {}
    std::uint32_t storeModel(const CorrectionCounters& counters, const DeflateParams& params) override
    {
        return writer.addModel(counters, params);
    }
    bool openPayload(std::uint32_t, PayloadWriter& payload, std::uint32_t modelIndex) override
    {
        return writer.openPayload(payload, modelIndex);
    }
    bool closePayload(std::uint32_t, PayloadWriter& payload, std::uint64_t plainSize) override
    {
        return writer.closePayload(payload, plainSize);
    }
    void reportProgress() override
    {
        // Tasks on several pool threads report while analysing; the lock lets one of them at a
        // time into the callback.
        std::lock_guard<std::mutex> lock(mutex_);
        if (progress_)
            progress_();
    }

    RecipeWriter writer;

private:
    ProgressCallback progress_;
    std::mutex mutex_;
};

// Waits for every queued job before the driver's state goes away, also when
// an exception leaves the driver.
struct FutureQueue {
    std::deque<std::future<std::shared_ptr<DeflateSplitTask>>> futures;
    ~FutureQueue()
    {
        // Waits without get, which would rethrow a job's exception inside a destructor.
        for (auto& f : futures)
            if (f.valid())
                f.wait();
    }
};

} // namespace

// Resets the counters and both predictors first, so a candidate inherits nothing from the one
// before. After false the state is partial and must not be written.
bool DeflateSplitTask::analyze(const DeflateParams& candidate)
{
    params = candidate;
    counters.fill(0);
    tokenPredictor = std::make_unique<MatchPredictor>(params, plain, prefixSize);
    treePredictor = std::make_unique<TreeHeaderPredictor>(plain, prefixSize);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        tokenPredictor->analyzeBlock(i, blocks[i]);
        treePredictor->analyzeBlock(i, blocks[i]);
        if (tokenPredictor->failed() || treePredictor->failed())
            return false;
        // The rebuild ends a meta block that is not the stream's last once
        // its plain data is used up: only its last block may end there.
        if (!isLast && i + 1 < blocks.size() && tokenPredictor->blockEndsData(i))
            return false;
        tokenPredictor->countBlock(counters, i);
        treePredictor->countBlock(counters, i);
        if (handler)
            handler->reportProgress();
    }
    // The converse of the check above: the rebuild stops where the plain data is used up, so the
    // last block has to end there.
    if (!isLast && !blocks.empty() && !tokenPredictor->blockEndsData(blocks.size() - 1))
        return false;
    counters[trailingBits == 0 ? 5 : 6] += 1;
    return true;
}

// Writes a complete trial recipe to a writer of its own, which leaves the shared one untouched and
// so can run on a pool thread. Needs a successful analyze first. Failure gives the largest value,
// so a candidate that can be written beats it.
std::uint64_t DeflateSplitTask::recipeSizeAlone()
{
    RecipeWriter writer;
    std::uint32_t modelIndex = writer.addModel(counters, params);
    PayloadWriter payload;
    if (!writer.openPayload(payload, modelIndex) || !writePayload(payload) ||
        !writer.closePayload(payload, plain.size() - prefixSize) || writer.failed())
        return ~std::uint64_t{0};
    return writer.finish().size();
}

bool DeflateSplitTask::predict()
{
    // A small stream gets a small memLevel from its token count, and with it
    // another hash than its encoder's, most often zlib's default of 8: that
    // one is tried first, and the smaller recipe wins (ties to the first).
    const std::uint8_t estimated = estimateMemLevel(blocks);
    if (estimated >= 8)
        return analyze(estimateDeflateParamsAt(plain, prefixSize, blocks, estimated));
    const DeflateParams candidates[2] = {estimateDeflateParamsAt(plain, prefixSize, blocks, 8),
                                         estimateDeflateParamsAt(plain, prefixSize, blocks, estimated)};
    int best = -1;
    int analysed = -1; // the candidate the predictors now hold
    std::uint64_t bestSize = 0;
    for (int k = 0; k < 2; ++k) {
        analysed = analyze(candidates[k]) ? k : -1;
        if (analysed < 0)
            continue;
        const std::uint64_t size = recipeSizeAlone();
        if (best < 0 || size < bestSize) {
            best = k;
            bestSize = size;
        }
    }
    if (best < 0)
        return false;
    // The predictors hold one candidate at a time. With recipes of 1000 and 1040 bytes candidate 0
    // wins while candidate 1 is loaded, so 0 is analysed again; if 1 wins, its state is still in
    // place.
    return best == analysed || analyze(candidates[best]);
}

bool DeflateSplitTask::writePayload(PayloadWriter& payload)
{
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        tokenPredictor->writeBlock(payload, i);
        treePredictor->writeBlock(payload, i);
        if (tokenPredictor->failed() || treePredictor->failed())
            return false;
        if (isLast) {
            tokenPredictor->writeMoreBlocks(payload, i, i + 1 == blocks.size());
            if (tokenPredictor->failed())
                return false;
        }
    }
    if (isLast) {
        payload.symbol(kPaddingNonZero, trailingBits != 0 ? 1 : 0);
        if (trailingBits != 0) {
            // Padding has at most 7 bits, so its length fits in 3, and the top set bit is implied.
            // For 5 (binary 101) e is 3: the code writes 3, then the low two bits, 01.
            int e = bitLength(trailingBits);
            payload.uniform(static_cast<std::uint32_t>(e), 3);
            if (e > 1)
                payload.uniform(trailingBits & ((1u << (e - 1)) - 1), e - 1);
        }
    }
    return true;
}

// Needs a handler and a successful predict: the counters must be final, because the payload is
// coded with the model stored from them.
bool DeflateSplitTask::writeCorrections()
{
    std::uint32_t modelIndex = handler->storeModel(counters, params);
    PayloadWriter payload;
    if (!handler->openPayload(metaBlockIndex, payload, modelIndex))
        return false;
    if (!writePayload(payload))
        return false;
    return handler->closePayload(metaBlockIndex, payload, plain.size() - prefixSize);
}

bool splitDeflateCore(OutputStream& plainOut, std::vector<std::uint8_t>& recipe, std::uint64_t& consumed,
                      InputStream& in, const ProgressCallback& progress, std::uint64_t metaBlockSize,
                      const MetaBlockObserver& observer)
{
    consumed = 0;
    BitReader bits(in);
    OutputCacheStream cache(plainOut);
    DeflateBlockReader reader(bits, cache);
    const std::uint64_t S = std::clamp<std::uint64_t>(metaBlockSize, 0x40000, 0x7fffffff);
    const std::uint64_t C = (3 * S) >> 1;
    DeflateSplitHandler handler(progress);
    std::atomic<bool> failure{false};
    // Declared after handler and failure, so it is destroyed before them and running jobs never
    // outlive what they refer to.
    FutureQueue inFlight;
    WorkerPool& pool = workerPool();
    // Limits the queue to about 0x4000000 plain bytes at C per task: the smallest S gives 170
    // tasks, or twice the thread count if that is less. A C above the budget gives 0, and all work
    // stays on the calling thread.
    const std::uint64_t L = std::min<std::uint64_t>(0x4000000 / C, 2 * pool.configuredThreadCount());

    std::vector<DeflateTokenBlock> pending;
    std::vector<std::uint64_t> pendingSizes;
    std::uint64_t pendingSum = 0;
    std::uint64_t consumedBits = 0;
    std::uint64_t metaStart = 0;
    std::uint32_t metaIndex = 0;

    auto collectOldest = [&]() {
        auto f = std::move(inFlight.futures.front());
        inFlight.futures.pop_front();
        std::shared_ptr<DeflateSplitTask> task = f.get();
        // After a failure the remaining tasks are still taken off the queue, but nothing more is
        // written.
        if (failure)
            return;
        if (!task || !task->writeCorrections())
            failure = true;
    };

    for (;;) {
        DeflateTokenBlock block;
        bool final = false;
        std::uint64_t before = bits.totalBits();
        if (!reader.readBlock(block, final)) {
            failure = true;
            break;
        }
        consumedBits += bits.totalBits() - before;
        std::uint64_t size = block.plainSize;
        pending.push_back(std::move(block));
        pendingSizes.push_back(size);
        if (progress)
            progress();
        pendingSum += size;

        std::size_t take = 0;
        if (final) {
            take = pending.size();
        } else if (pendingSum >= C) {
            // Cutting waits for C bytes but takes blocks only until S is reached. With S = 262144
            // and blocks of 100000, the fourth block passes C = 393216; three are taken and one
            // stays pending.
            std::uint64_t sum = 0;
            while (take < pending.size() && sum < S)
                sum += pendingSizes[take++];
        } else {
            continue;
        }
        auto task = std::make_shared<DeflateSplitTask>();
        task->handler = &handler;
        task->metaBlockIndex = metaIndex;
        std::uint64_t metaSize = 0;
        for (std::size_t i = 0; i < take; ++i)
            metaSize += pendingSizes[i];
        task->blocks.assign(std::make_move_iterator(pending.begin()),
                            std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(take)));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
        pendingSizes.erase(pendingSizes.begin(), pendingSizes.begin() + static_cast<std::ptrdiff_t>(take));
        task->prefixSize = metaIndex == 0 ? 0 : kPrefix;
        // Cannot go below zero: an earlier meta block has at least S bytes, and S is at least
        // 0x40000.
        std::uint64_t from = metaStart - task->prefixSize;
        task->plain.resize(static_cast<std::size_t>(task->prefixSize + metaSize));
        const std::uint8_t* src = cache.cache().data() + (from - cache.emitted());
        // The task gets its own copy, since the cache moves on while a pool thread may still be
        // reading.
        std::copy(src, src + task->plain.size(), task->plain.begin());
        if (observer)
            observer(task->metaBlockIndex, task->plain, task->prefixSize);
        const bool lastMeta = final;
        task->isLast = lastMeta ? 1 : 0;
        if (lastMeta) {
            // Bits up to the next byte boundary: 21 consumed bits leave 3, and 24 leave none.
            int count = static_cast<int>((8 - consumedBits % 8) % 8);
            task->trailingBits = bits.getBits(count);
            consumedBits += static_cast<std::uint64_t>(count);
        }

        // A stream of one meta block runs directly on this thread. A last meta block behind queued
        // ones must join the queue, or its corrections would be written before theirs.
        bool toPool = !inFlight.futures.empty() || (L != 0 && !lastMeta);
        if (!toPool) {
            if (!task->predict() || !task->writeCorrections())
                failure = true;
        } else {
            while (!failure && inFlight.futures.size() >= L && !inFlight.futures.empty())
                collectOldest();
            if (!failure) {
                inFlight.futures.push_back(pool.addTask([task, &failure]() -> std::shared_ptr<DeflateSplitTask> {
                    if (failure)
                        return nullptr;
                    if (!task->predict())
                        return nullptr;
                    return task;
                }));
            }
        }
        metaStart += metaSize;
        // Holds back the 32 KiB that the next meta block needs as its prefix.
        if (!final && metaStart > kPrefix)
            cache.emitPrefix(metaStart - kPrefix);
        ++metaIndex;
        pendingSum -= metaSize;
        if (failure || lastMeta)
            break;
    }
    while (!inFlight.futures.empty())
        collectOldest();
    cache.emitPrefix(cache.total());
    consumed = (consumedBits + 7) / 8;
    if (failure || handler.writer.failed())
        return false;
    recipe = handler.writer.finish();
    return true;
}

bool splitDeflateStream(InputStream& in, std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& recipe,
                        std::uint64_t& consumed, const ProgressCallback& progress, std::uint64_t metaBlockSize)
{
    MemStream out;
    bool ok = splitDeflateCore(out, recipe, consumed, in, progress, metaBlockSize);
    plain = std::move(out.data());
    return ok;
}

// Also returns false when bytes follow the end of the deflate stream; plain and recipe are filled
// even then.
bool splitDeflate(const std::vector<std::uint8_t>& deflate, std::vector<std::uint8_t>& plain,
                  std::vector<std::uint8_t>& recipe, std::uint64_t metaBlockSize)
{
    MemStream in = MemStream::fromVector(deflate);
    std::uint64_t consumed = 0;
    bool ok = splitDeflateStream(
        in, plain, recipe, consumed, [] {}, metaBlockSize);
    return ok && consumed == deflate.size();
}

} // namespace dova
