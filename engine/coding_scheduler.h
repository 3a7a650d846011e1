#pragma once

#include "splitters/stream_set.h"
#include "util/bytes.h"
#include "util/log.h"
#include "util/system_info.h"

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace dova {

// Codes every stream of every layout and fills each layout's coded stream
// table. Every stream gets an LZMA2 payload; in a layout with useBest set the
// image and PAQ coders are offered streams within the unpack-time budget and
// replace the LZMA2 payload only when they save enough bytes per second of
// unpack time. Shared streams are copied from their owner. log must accept
// calls from several threads at once; progress runs from `from` to `to`.
// False when coding failed or the job was stopped; no failure line is written.
bool codeStreams(const std::vector<StreamSet*>& layouts, unsigned threads, Log& log, double from, double to);

// Hardware threads (logical processors over all processor groups), at least 1.
unsigned workerThreadCount();

// Byte limit of the LZMA2 memory gate: three quarters of the available
// memory (3 GiB when unknown), less 3 GiB while Best coders run beside the
// LZMA2 jobs, at least 1 GiB.
std::uint64_t codingMemoryBudget(bool bestCodersRun);
// The same for a given memory status; totalPhysical 0 means unknown.
std::uint64_t codingMemoryBudgetFor(const MemoryStatus& status, bool bestCodersRun);

// Joins every joinable thread and empties the vector.
void joinThreads(std::vector<std::thread>& threads);

// Thread arithmetic of the LZMA2 jobs: at most three jobs run at once, each
// with 2 to 16 threads; a job codes k blocks in parallel with two encoder
// threads per block, fewer when k blocks' memory would pass the gate's limit.
unsigned normalJobCount(std::size_t normalTasks);
unsigned lzma2JobThreads(unsigned threads, unsigned jobs);
std::uint64_t lzma2ParallelBlocks(unsigned jobThreads, std::uint64_t streamSize, std::uint64_t budgetLimit);

// Test seams. The Normal encoder as the scheduler calls it: the configured
// dictionary goes to backendFor(CoderId::Normal), smaller ones to lzma2Encode. The unpack
// probe of a Best payload (CoderId::Paq or CoderId::Image). Null restores the default; each
// returns the previous override.
using NormalEncoder = Bytes (*)(const Bytes& input, unsigned threads, std::uint64_t dictionary);
using UnpackProbe = bool (*)(CoderId coder, const std::uint8_t* payload, std::uint64_t payloadLength,
                             std::uint64_t rawSize, double* seconds);
NormalEncoder setNormalEncoderOverride(NormalEncoder encoder);
UnpackProbe setUnpackProbeOverride(UnpackProbe probe);

} // namespace dova
