#pragma once

#include "paq/paq_segment.h"
#include "format/stream_ids.h"

#include <cstdint>
#include <vector>

// How PAQ codes one stream: the stream cut into typed pieces, the order in
// which they are coded and the chunks of that order, one worker child each.
// Like data lie next to each other in a chunk: plain first, then text, then
// images by kind and row width.
namespace dova {

struct SegmentPlan {
    std::vector<PaqSegment> pieces;     // in stream order
    std::vector<std::uint64_t> offsets; // stream offset of each piece
    std::vector<std::uint32_t> order;   // coding order, a permutation of the piece indices
    std::vector<std::uint32_t> chunkCounts; // chunk k codes the next chunkCounts[k] entries of order
};

// Piece size targets: a quarter of the stream plus one, kept between these.
inline constexpr std::uint64_t kPaqLargestPieceTarget = 8388608;
inline constexpr std::uint64_t kPaqSmallestPieceTarget = 262144;

// The piece size target of a stream of n bytes.
std::uint64_t paqPieceTarget(std::uint64_t n);

// Plans a stream of inputSize bytes with its segment list. A list whose
// lengths do not add up to inputSize is ignored (the stream is one plain
// record). Allocation failures leave as exceptions.
void planSegments(SegmentPlan& plan, std::uint64_t inputSize, const std::vector<StreamSegment>& segments);

// Where each chunk starts in the coding order: chunkCounts.size() + 1 prefix
// sums of the chunk counts from 0.
std::vector<std::uint64_t> paqChunkStarts(const SegmentPlan& plan);

} // namespace dova
