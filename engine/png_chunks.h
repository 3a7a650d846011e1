#pragma once

#include "engine/unpack_records.h"
#include "workers/child_process.h"

#include <cstdint>
#include <vector>

namespace dova {

// PNG files of one batch that one PNG worker child rebuilds.
struct PngChunk {
    std::vector<RebuildItem*> items;  // in the order planned, at most 512
    std::uint64_t totalEstimate = 0;
    std::uint64_t largestEstimate = 0;
    std::uint64_t partBytes = 0;  // skeleton + filters + pixels + recipe of every item
    double work = 0.0;            // sum of s * (s / 65536)^0.65 over the file sizes s
};

inline constexpr std::size_t kMaxPngChunkItems = 512;

// The chunk's memory need: its reservation from the chunk budget and its
// child's memory limit.
std::uint64_t pngChunkNeed(const PngChunk& chunk);

// Groups a batch's PNG items into chunks, about three per rebuild thread.
std::vector<PngChunk> planPngChunks(const std::vector<RebuildItem*>& pngItems, unsigned rebuildThreads);

// Rebuilds the chunk's files in one PNG worker child; on Ok every item holds
// its file and has done set.
ChildResult joinPngChunk(PngChunk& chunk);

// Seconds the watchdog adds to a chunk's time allowance (30; tests shorten it).
void setPngWatchdogMargin(double seconds);

} // namespace dova
