#pragma once

#include "workers/child_process.h"

#include <cstdint>
#include <span>
#include <vector>

// Runs one PAQ worker child for one chunk of a stream.
namespace dova {

enum class PaqRunResult : std::uint8_t {
    Ok = 0,       // request sent in full, whole reply taken, exit code 0
    Failed = 1,   // anything else: a stop and a refused reply included
    NoMemory = 2, // exit 20 or 21, the system's no-memory ends, or not launched
    TimedOut = 3, // ended by its watchdog
};

// The result of an ending of a PAQ child.
PaqRunResult paqRunResultOf(const ChildEnding& ending);

// The watchdog of a child whose coding is estimated at seconds: four times
// the estimate plus a 60 s floor, at most 4,000,000 s.
double paqWatchdogSeconds(double seconds);
// Test seam: the floor in seconds; returns the one it replaced.
double setPaqWatchdogFloorForTest(double seconds);

// Writes the request (header, the packed PaqSegment records, then the parts
// in order) to a new "--paq-worker" child whose memory is limited to
// memoryLimit, streams the reply into sink and maps how the child ended.
// peak (optional) receives the child's peak memory.
PaqRunResult runPaqWorker(std::uint8_t mode, int level, std::span<const std::uint8_t> segments,
                          const std::vector<ByteSpan>& parts, double seconds, std::uint64_t memoryLimit,
                          ChildSink& sink, std::uint64_t* peak = nullptr);

} // namespace dova
