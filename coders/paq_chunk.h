#pragma once

#include "coders/paq_plan.h"
#include "util/bytes.h"

#include <cstdint>
#include <span>
#include <vector>

// One chunk of a planned stream as one worker request: its segment records
// in coding order, the data to send, its estimated seconds and the memory its
// child may take.
namespace dova {

struct PaqChunkRequest {
    bool decode = false;
    int level = 1;
    Bytes records;                                  // PaqSegment records, coding order
    std::vector<std::span<const std::uint8_t>> parts; // request data, concatenated in order
    std::uint64_t rawBytes = 0;                     // raw bytes of the chunk's pieces
    double seconds = 0;                             // rate sum of the pieces: the watchdog's estimate
    std::uint64_t memoryNeed = 0;                   // reservation in the worker gate
};

// The request of the pieces at order positions [first, end) of plan. Encode
// (payload empty): the parts are the pieces' bytes in input. Decode: the one
// part is the chunk's coded payload. Allocation failures leave as exceptions.
PaqChunkRequest paqChunkRequest(const SegmentPlan& plan, std::uint64_t first, std::uint64_t end, int level,
                                const std::uint8_t* input, std::span<const std::uint8_t> payload, bool decode);

// Memory of one chunk's child: the coder's tables at the level, the models of
// the kinds present and the request and reply data.
std::uint64_t paqChunkMemoryNeed(const SegmentPlan& plan, std::uint64_t first, std::uint64_t end, int level,
                                 bool decode, std::uint64_t codedBytes);

// The child's memory limit: a quarter above its need.
std::uint64_t paqChildMemoryLimit(std::uint64_t need);

// The most bytes an encode child may reply for a chunk of raw bytes; a
// larger reply fails the chunk.
std::uint64_t paqEncodeReplyCapacity(std::uint64_t raw);

} // namespace dova
