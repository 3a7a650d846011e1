#pragma once

#include "coders/backend.h"
#include "format/archive_format.h"
#include "engine/png_chunks.h"
#include "engine/unpack_progress.h"
#include "engine/unpack_records.h"
#include "engine/unpack_streams.h"
#include "util/log.h"
#include "util/memory_budget.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace dova {

inline constexpr std::uint64_t kDecodeMemoryLimit = 805306368;    // 768 MiB of raw output in flight
inline constexpr std::uint64_t kFileJoinMemoryLimit = 134217728;  // 128 MiB of join estimates

// Shared by the threads of the decode phase.
struct DecodeContext {
    std::atomic<std::uint64_t>* nextJob = nullptr;
    const std::vector<StreamEntry>* streams = nullptr;
    std::atomic<bool>* stop = nullptr;
    Log* log = nullptr;
    MemoryBudget* budget = nullptr;
    const std::uint8_t* archive = nullptr;
    std::vector<DecodeBuffer>* decoded = nullptr;  // one per stream entry
    std::atomic<bool>* outOfMemory = nullptr;
    StreamBoard* board = nullptr;  // told how far each stream has decoded
};

// Where a rebuilt file's bytes are, and whether they match its digest.
struct VerifiedFile {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    bool ok = false;
};

// What the threads of one batch tell each other: PNG files rebuilt, entries
// checked, or the batch failed.
class BatchBoard {
public:
    explicit BatchBoard(std::size_t entries) : files_(entries), checked_(entries, 0) {}

    // After a chunk's items were given their files.
    void pngsDone(const std::vector<RebuildItem*>& items);
    // Until every PNG item of the entry has its file; false when the batch failed first.
    bool waitForPngs(const UnpackEntry& entry);
    void entryChecked(std::size_t k, const VerifiedFile& file);
    // Until entry k is checked; false when the batch failed first.
    bool waitForEntry(std::size_t k, VerifiedFile& file);
    void fail();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VerifiedFile> files_;
    std::vector<std::uint8_t> checked_;
    bool failed_ = false;
};

// Shared by the threads of one batch: PNG chunks rebuilt in worker children,
// and every entry rebuilt, assembled and checked as soon as its bytes are
// decoded, for the reader's thread to hand on in entry order.
struct RebuildContext {
    std::atomic<std::uint64_t>* nextChunk = nullptr;
    std::atomic<std::uint64_t>* nextEntry = nullptr;
    std::atomic<bool>* failed = nullptr;
    Log* log = nullptr;
    MemoryBudget* joinBudget = nullptr;
    ProgressModel* progress = nullptr;  // none in verify mode
    std::atomic<int>* failureCode = nullptr;  // 0, or ChildResult NoMemory or TimedOut
    std::vector<PngChunk>* chunks = nullptr;
    MemoryBudget* chunkBudget = nullptr;
    std::vector<UnpackEntry>* entries = nullptr;
    StreamBoard* streams = nullptr;
    BatchBoard* board = nullptr;
};

// Decodes streams by job number and checks their digests until none is left
// or the phase stops; leaves flags, never text.
void decompressPartsWorker(DecodeContext& context);
// Rebuilds PNG chunks by job number until none is left or the batch fails.
void pngChunkWorker(RebuildContext& context);
// Rebuilds, assembles and checks entries by job number until none is left
// or the batch fails.
void joinTaskWorker(RebuildContext& context);
// Stops the batch: every wait of its threads ends.
void failRebuild(RebuildContext& context);
// Rebuilds one non-PNG file or POD member from its slices; sets done on success.
void rebuildFile(RebuildItem& item);
// Assembles a POD or finds a file's bytes, and checks them against the entry's digest.
VerifiedFile verifyEntry(UnpackEntry& entry);

} // namespace dova
