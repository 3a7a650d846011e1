#pragma once

#include "coders/paq_block.h"
#include "format/stream_ids.h"
#include "util/bytes.h"

#include <cstdint>
#include <vector>

// PaqBlocks made by the project's own planner and writer, with a stand-in
// for the context-mixing coder: a chunk's "coded" bytes are its raw bytes in
// coding order, each XOR 0x5A, so a test can decode them again.
namespace dova::paqtest {

inline constexpr std::uint8_t kFakeCodeKey = 0x5A;

// A segment list written compactly, kinds by number: {kind, row bytes, size}.
struct SegmentSpec {
    int kind;
    std::uint32_t rowBytes;
    std::uint64_t size;
};
std::vector<StreamSegment> segs(const std::vector<SegmentSpec>& specs);

// The fake coder's output for the raw bytes of one chunk.
Bytes fakeCode(const Bytes& raw);

// The raw bytes of chunk k of a plan, in coding order.
Bytes chunkBytes(const SegmentPlan& plan, const std::vector<std::uint64_t>& chunkStarts, std::size_t k,
                 const Bytes& input);

// The block of input planned from segments; empty when the writer declines.
Bytes fakeBlock(const Bytes& input, const std::vector<StreamSegment>& segments, int level = 1);

// The block of a given plan over input, with fake coded chunks.
Bytes fakeBlockOfPlan(const Bytes& input, const SegmentPlan& plan, int level = 1);

// A block around a table of the test's own making: header fields as given,
// the table packed with the project's LZMA2 writer, then payload.
struct RawBlock {
    std::uint8_t format = kPaqBlockFormat;
    std::uint8_t level = 1;
    std::uint32_t pieces = 0;
    std::uint32_t chunks = 0;
    Bytes table;
    Bytes payload;
    // Added to the true sizes of the table, before and after packing.
    std::int64_t tableRawDelta = 0;
    std::int64_t tablePackedDelta = 0;
};
Bytes assembleBlock(const RawBlock& raw);

// Deterministic stream contents: plain runs, text and image-like ramps.
Bytes streamBytes(std::uint64_t size, std::uint32_t seed);

} // namespace dova::paqtest
