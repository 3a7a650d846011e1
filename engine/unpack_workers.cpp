#include "engine/unpack_workers.h"

#include "engine/following_hasher.h"
#include "splitters/bin_splitter.h"
#include "splitters/tga_splitter.h"
#include "util/scoped_override.h"

#include <cstring>
#include <new>
#include <span>

namespace dova {

namespace {

// Streams from this size on are hashed while they decode.
constexpr std::uint64_t kFollowedStreamSize = 16777216;

// Sets this thread's decode observer for one decode and puts the previous back.
std::span<const std::uint8_t> view(const Slice& slice)
{
    return {slice.data, static_cast<std::size_t>(slice.size)};
}

void stopDecoding(DecodeContext& context)
{
    context.stop->store(true);
    context.budget->abort();
}

void failRebuild(RebuildContext& context)
{
    context.failed->store(true);
    context.joinBudget->abort();
}

// Places a rebuilt file: into its POD buffer, or as the item's own output.
void placeRebuilt(RebuildItem& item, Bytes&& bytes)
{
    if (bytes.empty() || bytes.size() != item.size) {
        return;
    }
    if (item.out) {
        std::memcpy(item.out, bytes.data(), bytes.size());
    } else {
        item.output = std::move(bytes);
    }
    item.done = true;
}

} // namespace

void decompressPartsWorker(DecodeContext& context)
{
    const std::vector<StreamEntry>& streams = *context.streams;
    for (;;) {
        std::uint64_t i = context.nextJob->fetch_add(1);
        if (i >= streams.size() || context.stop->load()) {
            return;
        }
        try {
            if (context.log->cancelled()) {
                stopDecoding(context);
                return;
            }
            const StreamEntry& entry = streams[i];
            BudgetReservation reservation = context.budget->acquire(entry.rawSize);
            if (!reservation.granted()) {
                return;
            }
            bool outOfMemory = false;
            DecodeBuffer& buffer = (*context.decoded)[i];
            Backend* backend = backendFor(entry.coder);
            FollowingHasher hasher;
            bool ok = false;
            if (backend != nullptr) {
                const ScopedOverride observing(setDecodeObserver, entry.rawSize >= kFollowedStreamSize ? &hasher : nullptr);
                ok = backend->decodeOom(context.archive + entry.payloadOffset, entry.packedSize, entry.rawSize,
                                        buffer, &outOfMemory);
            }
            ok = ok && buffer.size == entry.rawSize && hasher.finish(buffer.data.get(), buffer.size) == entry.sha256;
            reservation.release();
            if (!ok) {
                if (outOfMemory) {
                    context.outOfMemory->store(true);
                }
                stopDecoding(context);
                return;
            }
        } catch (const std::bad_alloc&) {
            context.outOfMemory->store(true);
            stopDecoding(context);
            return;
        } catch (...) {
            stopDecoding(context);
            return;
        }
    }
}

void joinTaskWorker(RebuildContext& context)
{
    for (;;) {
        std::uint64_t i = context.nextJob->fetch_add(1);
        if (i >= context.jobCount || context.failed->load()) {
            return;
        }
        try {
            if (context.log->cancelled()) {
                failRebuild(context);
                return;
            }
            RebuildItem& item = *(*context.joins)[i];
            BudgetReservation reservation = context.joinBudget->acquire(item.memoryEstimate);
            if (!reservation.granted()) {
                return;
            }
            rebuildFile(item);
            reservation.release();
            if (!item.done) {
                failRebuild(context);
                return;
            }
        } catch (const std::bad_alloc&) {
            context.failureCode->store(2);  // ChildResult NoMemory
            failRebuild(context);
            return;
        } catch (...) {
            failRebuild(context);
            return;
        }
    }
}

void rebuildFile(RebuildItem& item)
{
    item.done = false;
    switch (item.type) {
    case Plain:
    case BinWhole:
    case Jpeg:
    case Txt:
        // A top-level file goes to the sink straight from its stream.
        if (item.out && item.slices[0].size != 0) {
            std::memcpy(item.out, item.slices[0].data, static_cast<std::size_t>(item.slices[0].size));
        }
        item.done = true;
        return;
    case Tga:
        placeRebuilt(item, joinTga(view(item.slices[0]), view(item.slices[1]), view(item.slices[2]), item.rle));
        return;
    case BinSplit: {
        BinPartViews parts{view(item.slices[0]), view(item.slices[1]), view(item.slices[2]),
                           view(item.slices[3]), view(item.slices[4]), view(item.slices[5])};
        placeRebuilt(item, joinBinModel(parts));
        return;
    }
    default:
        return;
    }
}

} // namespace dova
