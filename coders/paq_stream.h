#pragma once

#include "coders/backend.h"
#include "coders/paq_chunk.h"
#include "coders/paq_reply_sinks.h"
#include "format/stream_ids.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// PAQ coding of a whole stream: plan, code every chunk in its own worker
// request on as many threads as the machine has, and write or read the
// PaqBlock. Who runs a chunk's request is given by the caller: the backend
// starts a worker child, tests run a stand-in.
namespace dova {

// The coder level of every chunk this program codes.
inline constexpr int kPaqLevel = 1;
// A block whose estimated decode time is above this is refused, not tried.
inline constexpr double kPaqMaxDecodeSeconds = 3600.0 * 1.0;

// How one chunk's request ended.
enum class PaqChunkEnd : std::uint8_t {
    Ok = 0,
    Failed = 1,
    NoMemory = 2, // also: the child could not be started
    TimedOut = 3, // ended by its watchdog
};

// Runs one request, handing the reply to the sink as it arrives.
using PaqChunkRunner = std::function<PaqChunkEnd(const PaqChunkRequest& request, PaqReplySink& reply)>;

// Runs chunk(k) for every k below count on min(hardware threads, count)
// threads, which stop taking chunks after the first failure (false or an
// exception). True when every chunk succeeded; false also when no thread
// started, which sets *noThread when given.
bool runPaqChunks(std::size_t count, const std::function<bool(std::size_t)>& chunk, bool* noThread);

// out receives the stream's PaqBlock, or stays empty to decline the stream:
// empty input, too many pieces, a chunk that fails, runs out of memory, times
// out or replies more than its capacity, a stop, a table that does not pack,
// or any exception.
void encodePaqStream(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                     const PaqChunkRunner& run);

// Decodes a PaqBlock into out (exactly rawLength bytes on success). False for
// a block the parser refuses, an estimate above kPaqMaxDecodeSeconds or any
// failing chunk; *outOfMemory is set when memory was the reason (the parser's
// or the output's allocation, a chunk out of memory or not started, no
// thread). A chunk ended by its watchdog adds 1 to paqDecodeTimeouts.
bool decodePaqStream(const std::uint8_t* src, std::uint64_t srcLength, std::uint64_t rawLength, DecodeBuffer& out,
                     bool* outOfMemory, const PaqChunkRunner& run);

} // namespace dova
