/*
 * Runs the worker loops that turn an archive's packed streams into checked files. Decode workers
 * take stream numbers from a shared counter, report decoded bytes to the stream board and compare
 * each stream's digest. PNG workers and entry workers wait on that board for the slices they need,
 * so they can start before the whole decode ends. Entry workers also wait on the batch board for
 * PNG files, then verify the entry and post the result there. A failure travels as flags, aborted
 * budgets and woken boards, so that blocked threads can leave.
 */
#include "engine/unpack_workers.h"

#include "engine/following_hasher.h"
#include "splitters/bin_splitter.h"
#include "splitters/tga_splitter.h"
#include "util/scoped_override.h"
#include "util/sha256.h"

#include <cstring>
#include <new>
#include <span>

namespace dova {

namespace {

// Streams from this size on are hashed while they decode.
constexpr std::uint64_t kFollowedStreamSize = 16777216;

std::span<const std::uint8_t> view(const Slice& slice)
{
    return {slice.data, static_cast<std::size_t>(slice.size)};
}

// The flag keeps workers from starting another stream, the abort ends waits for decode memory, and
// the board releases readers waiting for bytes that will not come.
void stopDecoding(DecodeContext& context)
{
    context.stop->store(true);
    context.budget->abort();
    context.board->stop();
}

// Tells the stream board how far one stream has decoded, and passes each
// report on to the stream's hasher when it has one.
class Publisher : public DecodeObserver {
public:
    Publisher(StreamBoard& board, std::size_t stream, DecodeObserver* next)
        : board_(board), stream_(stream), next_(next)
    {
    }
    void decoded(const std::uint8_t* data, std::uint64_t prefix) override
    {
        // The hasher hears of a prefix before the board's readers do; next_ is null for streams
        // below kFollowedStreamSize.
        if (next_) {
            next_->decoded(data, prefix);
        }
        board_.publish(stream_, data, prefix);
    }

private:
    StreamBoard& board_;
    std::size_t stream_;
    DecodeObserver* next_;
};

bool waitForSlices(StreamBoard& streams, const RebuildItem& item)
{
    for (std::size_t k = 0; k < item.sliceCount; ++k) {
        if (!streams.waitFor(item.slices[k])) {
            return false;
        }
    }
    return true;
}

bool waitForChunkParts(RebuildContext& context, const PngChunk& chunk)
{
    for (const RebuildItem* item : chunk.items) {
        if (!waitForSlices(*context.streams, *item)) {
            return false;
        }
    }
    return true;
}

// One PNG chunk in its worker child; false when the phase is to end.
bool rebuildChunk(RebuildContext& context, PngChunk& chunk)
{
    // The reservation covers only the join and is released before the result is examined, so
    // another chunk can use the memory. A refused reservation ends this worker without calling
    // failRebuild.
    BudgetReservation reservation = context.chunkBudget->acquire(pngChunkNeed(chunk));
    if (!reservation.granted())
        return false;
    const ChildResult result = joinPngChunk(chunk);
    reservation.release();
    if (result != ChildResult::Ok) {
        // Only running out of memory and timing out keep their code; other failures store 0. The
        // code is written before failRebuild raises the flag, so a thread that sees the flag finds
        // a code already stored.
        const bool kept = result == ChildResult::NoMemory || result == ChildResult::TimedOut;
        context.failureCode->store(kept ? static_cast<int>(result) : 0);
        failRebuild(context);
        return false;
    }
    context.board->pngsDone(chunk.items);
    if (context.progress) {
        std::uint64_t bytes = 0;
        for (const RebuildItem* item : chunk.items)
            bytes += item->size;
        context.progress->addBytes(bytes);
    }
    return true;
}

// Joins the entry's non-PNG items once their bytes are decoded and waits for
// its PNG files; false when the batch is to end.
bool rebuildEntry(RebuildContext& context, UnpackEntry& entry)
{
    // assemblePod reads the gaps later without a wait of its own, so they must be final here.
    if (entry.isPod && !context.streams->waitFor(entry.gaps)) {
        return false;
    }
    for (RebuildItem& item : entry.items) {
        if (item.type == Png) {
            continue;
        }
        // Memory is reserved only after the slices are final, so a worker waiting for the decode
        // holds none of the join budget.
        if (!waitForSlices(*context.streams, item)) {
            return false;
        }
        BudgetReservation reservation = context.joinBudget->acquire(item.memoryEstimate);
        if (!reservation.granted()) {
            return false;
        }
        rebuildFile(item);
        reservation.release();
        if (!item.done) {
            return false;
        }
    }
    // PNG items were skipped above and are waited for last, so the entry's other joins are not
    // held up by a chunk.
    return context.board->waitForPngs(entry);
}

bool assemblePod(UnpackEntry& entry)
{
    // A head longer than the POD is refused before the copy, which would otherwise write more than
    // entry.size bytes.
    if (entry.head.size > entry.size) {
        return false;
    }
    if (entry.head.size != 0) {
        std::memcpy(entry.podBuffer.get(), entry.head.data, static_cast<std::size_t>(entry.head.size));
    }
    return placePodGaps(entry.podBuffer.get(), entry.size, entry.head.size, entry.directory.placed, entry.gaps.data,
                        entry.gaps.size);
}

// Places a rebuilt file: into its POD buffer, or as the item's own output.
void placeRebuilt(RebuildItem& item, Bytes&& bytes)
{
    // Empty or wrong-sized bytes count as a failed join: done stays false, as rebuildFile set it.
    // The size check also bounds the copy into item.out to item.size bytes.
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
        // fetch_add gives each worker a different stream; the counter may run past the end, which
        // is how the workers learn that none is left.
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
            // Reserves the full decoded size before decoding. A refused reservation means the
            // phase is ending, so the worker leaves without raising the stop itself.
            BudgetReservation reservation = context.budget->acquire(entry.rawSize);
            if (!reservation.granted()) {
                return;
            }
            bool outOfMemory = false;
            DecodeBuffer& buffer = (*context.decoded)[i];
            Backend* backend = backendFor(entry.coder);
            FollowingHasher hasher;
            // A stream of exactly 16777216 bytes is already followed; a smaller one gets no
            // observer here, and finish is given the whole buffer in both cases.
            DecodeObserver* hashing = entry.rawSize >= kFollowedStreamSize ? &hasher : nullptr;
            // Only the Normal coder reports its output buffer itself; others
            // may report the scratch of a decode inside them, so their
            // streams are shown whole, at the end.
            Publisher publisher(*context.board, i, hashing);
            DecodeObserver* observer = entry.coder == CoderId::Normal ? &publisher : hashing;
            bool ok = false;
            if (backend != nullptr) {
                const ScopedOverride observing(setDecodeObserver, observer);
                ok = backend->decodeOom(context.archive + entry.payloadOffset, entry.packedSize, entry.rawSize,
                                        buffer, &outOfMemory);
            }
            // The size is compared first, so a short or failed decode is never hashed.
            ok = ok && buffer.size == entry.rawSize && hasher.finish(buffer.data.get(), buffer.size) == entry.sha256;
            reservation.release();
            if (ok) {
                // Streams of other coders become visible to readers only here, after the digest
                // matched. Normal streams may have been read earlier, before this check, so a
                // mismatch has to stop the readers too.
                context.board->complete(i, buffer.data.get(), buffer.size);
            } else {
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

namespace {

// Takes job numbers from next until count is reached or the batch fails;
// job(i) returns false when this worker is to end (having failed the batch
// itself where that is due). A throw fails the batch, out of memory as such.
template <typename Job>
void takeRebuildJobs(RebuildContext& context, std::atomic<std::uint64_t>& next, std::size_t count, Job job)
{
    for (;;) {
        std::uint64_t i = next.fetch_add(1);
        if (i >= count || context.failed->load()) {
            return;
        }
        try {
            if (!job(static_cast<std::size_t>(i))) {
                return;
            }
        } catch (const std::bad_alloc&) {
            // Stored before failRebuild so the reason is in place when the flag is seen; the
            // general catch below leaves the code as it was.
            context.failureCode->store(static_cast<int>(ChildResult::NoMemory));
            failRebuild(context);
            return;
        } catch (...) {
            failRebuild(context);
            return;
        }
    }
}

} // namespace

void pngChunkWorker(RebuildContext& context)
{
    std::vector<PngChunk>& chunks = *context.chunks;
    takeRebuildJobs(context, *context.nextChunk, chunks.size(), [&context, &chunks](std::size_t i) {
        if (context.log->cancelled() || !waitForChunkParts(context, chunks[i])) {
            failRebuild(context);
            return false;
        }
        return rebuildChunk(context, chunks[i]);
    });
}

void joinTaskWorker(RebuildContext& context)
{
    std::vector<UnpackEntry>& entries = *context.entries;
    takeRebuildJobs(context, *context.nextEntry, entries.size(), [&context, &entries](std::size_t i) {
        if (context.log->cancelled()) {
            failRebuild(context);
            return false;
        }
        UnpackEntry& entry = entries[i];
        VerifiedFile file;
        // A folder has nothing to rebuild and is posted with a default VerifiedFile, whose ok is
        // false and data null. A file whose digest differs is posted with ok false as well,
        // without failing the batch here.
        if (!entry.isFolder) {
            if (!rebuildEntry(context, entry)) {
                failRebuild(context);
                return false;
            }
            file = verifyEntry(entry);
        }
        context.board->entryChecked(i, file);
        return true;
    });
}

// The flag comes first, so a worker woken by a later step finds it set before taking another job.
// Several workers may call this for one failure; each call only repeats the same signals.
// chunkBudget may be null.
void failRebuild(RebuildContext& context)
{
    context.failed->store(true);
    context.joinBudget->abort();
    if (context.chunkBudget)
        context.chunkBudget->abort();
    context.board->fail();
    context.streams->stop();
}

void rebuildFile(RebuildItem& item)
{
    // Cleared first, so that each path that places nothing, including an unhandled type such as
    // Png, reports failure.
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
        // Without item.out nothing is copied, because verifyEntry takes these types directly from
        // their first slice.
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

VerifiedFile verifyEntry(UnpackEntry& entry)
{
    // Static, because the returned pointer outlives this call; it gives an empty file outside a
    // POD a valid address with length 0.
    static const std::uint8_t kNoBytes = 0;
    VerifiedFile file;
    file.data = &kNoBytes;
    bool assembled = true;
    if (entry.isPod) {
        // The POD's members must already be in podBuffer; this adds the head and the gaps around
        // them. The result points into the entry's or the stream's memory, which must stay alive
        // while it is used.
        assembled = assemblePod(entry);
        file.data = entry.podBuffer.get();
        file.length = entry.size;
    } else {
        RebuildItem& item = entry.items[0];
        if (item.type == Plain || item.type == BinWhole || item.type == Jpeg || item.type == Txt) {
            file.data = item.slices[0].data ? item.slices[0].data : &kNoBytes;
            file.length = item.slices[0].size;
        } else {
            file.data = item.output.empty() ? &kNoBytes : item.output.data();
            file.length = item.output.size();
        }
    }
    // A failed assembly or a wrong length skips the hash.
    file.ok = assembled && file.length == entry.size &&
              sha256(file.data, static_cast<std::size_t>(file.length)) == entry.sha256;
    return file;
}

void BatchBoard::pngsDone(const std::vector<RebuildItem*>& items)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (RebuildItem* item : items) {
            // Waiters look at placed, which changes only under this lock, and not at done, which
            // the join sets without it.
            item->placed = item->done;
        }
    }
    changed_.notify_all();
}

bool BatchBoard::waitForPngs(const UnpackEntry& entry)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (const RebuildItem& item : entry.items) {
        if (item.type == Png) {
            changed_.wait(lock, [this, &item] { return failed_ || item.placed; });
            // placed decides even after a failure, so an entry whose PNG files all arrived still
            // succeeds.
            if (!item.placed) {
                return false;
            }
        }
    }
    return true;
}

void BatchBoard::entryChecked(std::size_t k, const VerifiedFile& file)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[k] = file;
        checked_[k] = 1;
    }
    changed_.notify_all();
}

bool BatchBoard::waitForEntry(std::size_t k, VerifiedFile& file)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, k] { return failed_ || checked_[k] != 0; });
    // An entry checked before the batch failed is still handed out; only an unchecked one returns
    // false.
    if (checked_[k] == 0) {
        return false;
    }
    file = files_[k];
    return true;
}

void BatchBoard::fail()
{
    {
        // Without the lock, the flag could change between a waiter's test and its sleep, and the
        // notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    }
    changed_.notify_all();
}

} // namespace dova
