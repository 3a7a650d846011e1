/*
 * Groups PNG items into chunks and rebuilds each chunk in one worker child process. Planning
 * weighs memory estimates, part sizes and expected work; joining sends the parts as one request,
 * limits the child's time, memory and reply size by those figures, and hands the rebuilt files
 * back to the items. The items are only pointed to, so they must outlive their chunks.
 */
#include "engine/png_chunks.h"

#include "png/png_checks.h"
#include "workers/png_launcher.h"
#include "workers/png_worker_protocol.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace dova {

namespace {

constexpr std::uint64_t kMinChunkTarget = 2097152;
constexpr std::uint64_t kMaxChunkTarget = 67108864;

std::atomic<double> watchdogMargin{30.0};

std::uint64_t partBytesOf(const RebuildItem& item)
{
    return item.slices[0].size + item.slices[1].size + item.slices[2].size + item.slices[3].size;
}

PngRequestFile requestFileOf(const RebuildItem& item)
{
    PngRequestFile file;
    PngWorkerRecord& r = file.record;
    r.header = item.png;
    r.fileSize = item.size;
    // Must follow the order of the slices: skeleton, filters, pixels, recipe.
    std::uint64_t* sizes[4] = {&r.skeletonSize, &r.filtersSize, &r.pixelsSize, &r.recipeSize};
    for (int k = 0; k < 4; ++k) {
        file.parts[k] = {item.slices[k].data, item.slices[k].size};
        *sizes[k] = item.slices[k].size;
    }
    return file;
}

} // namespace

std::uint64_t pngChunkNeed(const PngChunk& chunk)
{
    // Only the largest estimate counts, times four: 10 MiB of parts and a largest estimate of 5
    // MiB need 30 MiB plus the base.
    return chunk.partBytes + 4 * chunk.largestEstimate + kPngChildBaseMemory;
}

std::vector<PngChunk> planPngChunks(const std::vector<RebuildItem*>& pngItems, unsigned rebuildThreads)
{
    const std::uint64_t threads = std::max(1u, rebuildThreads);
    std::uint64_t estimates = 0;
    for (const RebuildItem* item : pngItems)
        estimates += item->memoryEstimate;
    // With 4 threads the sum is divided by 13: 130 MiB gives 10 MiB, while 1300 MiB is cut to 64
    // MiB.
    const std::uint64_t target = std::clamp<std::uint64_t>(estimates / (3 * threads + 1), kMinChunkTarget,
                                                           kMaxChunkTarget);
    std::vector<PngChunk> chunks;
    for (RebuildItem* item : pngItems) {
        const std::uint64_t parts = partBytesOf(*item);
        bool fresh = chunks.empty();
        if (!fresh) {
            const PngChunk& last = chunks.back();
            // The ceiling is tested with the new item included. An item too large by itself still
            // gets a chunk, alone.
            fresh = last.totalEstimate >= target || last.items.size() >= kMaxPngChunkItems
                    || last.partBytes + parts + 4 * std::max(last.largestEstimate, item->memoryEstimate)
                               + kPngChildBaseMemory
                           > kPngChildCeiling;
        }
        if (fresh)
            chunks.emplace_back();
        PngChunk& chunk = chunks.back();
        chunk.items.push_back(item);
        chunk.totalEstimate += item->memoryEstimate;
        chunk.largestEstimate = std::max(chunk.largestEstimate, item->memoryEstimate);
        chunk.partBytes += parts;
        const double s = static_cast<double>(item->size);
        // Grows faster than the size: 65536 bytes count as 65536, four times as many bytes as
        // about ten times that.
        chunk.work += s * std::pow(s / 65536.0, 0.65);
    }
    return chunks;
}

ChildResult joinPngChunk(PngChunk& chunk)
{
    std::vector<PngRequestFile> files;
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity = 0;
    for (const RebuildItem* item : chunk.items) {
        files.push_back(requestFileOf(*item));
        sizes.push_back(item->size);
        capacity += item->size + kPngReplyHeaderSize;
    }
    PngWorkerRequest request;
    buildPngWorkerRequest(files, request);
    CappedSink out(capacity, true);  // the reply, up to what the chunk's files allow
    // 2000000 units of work allow 20 seconds; the cap of 1800 is reached at 180000000.
    const double seconds = std::min(1800.0, chunk.work * 20.0 / 2000000.0);
    const ChildResult result =
        runPngWorker(kPngWorkerSwitch, request.spans, seconds, pngChunkNeed(chunk), out, nullptr, watchdogMargin.load());
    if (result != ChildResult::Ok)
        return result;
    std::vector<ByteSpan> rebuilt;
    // No item is touched before the whole reply has been accepted, so a failed chunk leaves none
    // marked done.
    if (!readPngWorkerReplies(out.bytes.data(), out.bytes.size(), sizes, rebuilt))
        return ChildResult::Failed;
    for (std::size_t k = 0; k < chunk.items.size(); ++k) {
        RebuildItem& item = *chunk.items[k];
        const ByteSpan& file = rebuilt[k];
        // An item with a target buffer is filled in place; otherwise it keeps the file in its own
        // output.
        if (item.out) {
            if (file.size != 0)
                std::memcpy(item.out, file.data, static_cast<std::size_t>(file.size));
        } else {
            item.output.assign(file.data, file.data + file.size);
        }
        item.done = true;
    }
    return ChildResult::Ok;
}

void setPngWatchdogMargin(double seconds)
{
    watchdogMargin.store(seconds);
}

} // namespace dova
