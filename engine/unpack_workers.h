#pragma once

#include "coders/backend.h"
#include "format/archive_format.h"
#include "engine/unpack_progress.h"
#include "engine/unpack_records.h"
#include "util/log.h"
#include "util/memory_budget.h"

#include <atomic>
#include <cstdint>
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
};

// Shared by the threads of one batch's rebuild phase.
struct RebuildContext {
    std::atomic<std::uint64_t>* nextJob = nullptr;
    std::uint64_t jobCount = 0;
    std::atomic<bool>* failed = nullptr;
    Log* log = nullptr;
    MemoryBudget* joinBudget = nullptr;
    ProgressModel* progress = nullptr;  // none in verify mode
    std::atomic<int>* failureCode = nullptr;  // 0, or 2 when memory ran out
    const std::vector<RebuildItem*>* joins = nullptr;
};

// Decodes streams by job number and checks their digests until none is left
// or the phase stops; leaves flags, never text.
void decompressPartsWorker(DecodeContext& context);
// Rebuilds files by job number until none is left or the phase fails.
void joinTaskWorker(RebuildContext& context);
// Rebuilds one non-PNG file or POD member from its slices; sets done on success.
void rebuildFile(RebuildItem& item);

} // namespace dova
