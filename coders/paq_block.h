#pragma once

#include "coders/paq_plan.h"
#include "util/bytes.h"

#include <cstdint>
#include <vector>

// The stored form of a PAQ-coded stream: an 18-byte header, the LZMA2-packed
// table of the stream's plan with every chunk's coded size, then the coded
// chunks back to back. A block is a function of the stream's bytes and
// segment list only, the same from every build.
namespace dova {

inline constexpr std::uint8_t kPaqBlockFormat = 1;
inline constexpr std::uint64_t kPaqBlockHeaderSize = 18;
inline constexpr std::uint32_t kPaqMaxTableBytes = 67108864;
inline constexpr std::uint32_t kPaqTableDictionary = 4194304;

// Unsigned LEB128: seven bits a byte, low group first.
void appendVarint(Bytes& out, std::uint64_t value);

// The header rules: counts that a real plan of rawLength bytes can have, a
// table size those counts can give and a packed table inside the block.
bool checkPaqBlockHeader(std::uint32_t pieces, std::uint32_t chunks, std::uint32_t tableRaw,
                         std::uint32_t tablePacked, std::uint64_t blockLength, std::uint64_t rawLength);

// The table before packing: pieces in stream order, the coding order, the
// chunks' piece counts, the chunks' coded sizes.
Bytes paqBlockTable(const SegmentPlan& plan, const std::vector<std::uint64_t>& codedSizes);

// Writes the block of a stream of rawLength bytes planned as plan, whose
// chunks coded into coded (one entry per chunk). False declines the stream
// and leaves out empty: the table does not pack (LZMA2 failed or a stop was
// asked for), or the block would break a rule its reader checks.
bool writePaqBlock(Bytes& out, int level, std::uint64_t rawLength, const SegmentPlan& plan,
                   const std::vector<Bytes>& coded);

struct ParsedPaqBlock {
    int level = 0;
    SegmentPlan plan;
    std::vector<std::uint64_t> codedSizes;
    std::vector<std::uint64_t> chunkStarts;    // chunks + 1 prefix sums of chunkCounts from 0
    std::vector<std::uint64_t> payloadOffsets; // chunks + 1: chunk k's coded bytes start here in the block
    double seconds = 0;                        // estimated decode time
};

// Parses and checks a block against the stream's raw size. False for a block
// that breaks any rule; then *outOfMemory (when given) tells whether memory
// ran out on the way: a block within the header rules may ask for a 64 MiB
// table and 4 M pieces.
bool parsePaqBlock(const std::uint8_t* block, std::uint64_t length, std::uint64_t rawLength, ParsedPaqBlock& out,
                   bool* outOfMemory = nullptr);

} // namespace dova
