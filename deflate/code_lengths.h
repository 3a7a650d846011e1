#pragma once

#include <cstdint>

namespace dova {

// Huffman code lengths as zlib's tree builder makes them, limited to
// maxBits (at most 15), for at most 288 symbols; returns
// max(minCount, last used symbol + 1).
int buildCodeLengths(const std::uint32_t* freqs, int symbolCount, int maxBits, int minCount, std::uint8_t* lengths);

// Number of code-length codes sent (HCLEN), at least 4, for the given
// code-length-code lengths indexed by symbol.
int predictClclCount(const std::uint8_t* clclLengths);

} // namespace dova
