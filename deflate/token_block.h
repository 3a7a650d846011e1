#pragma once

#include <cstdint>
#include <vector>

namespace dova {

// One deflate block as a record. A token packs a literal or a match:
// bits 0-8 length (1 = literal), bit 9 the irregular-258 flag (length 258
// sent as code 284 with extra bits 31), bits 16-31 the distance.
struct DeflateTokenBlock {
    std::uint32_t type = 0; // 0 stored, 1 dynamic Huffman, 2 fixed Huffman
    std::uint64_t plainStart = 0;
    std::uint64_t plainSize = 0;
    std::int32_t reachBack = 0;
    std::uint16_t litLenCount = 0;
    std::uint16_t distCount = 0;
    std::uint16_t codeLenCount = 0;
    std::uint8_t storedPadCount = 0;
    std::uint8_t storedPadBits = 0;
    std::vector<std::uint8_t> treeCode;
    std::vector<std::uint32_t> tokens;
};

namespace token {

constexpr std::uint32_t kIrregular258 = 1u << 9;

inline std::uint32_t make(std::uint32_t length, std::uint32_t distance)
{
    return length | (distance << 16);
}
inline std::uint32_t length(std::uint32_t t)
{
    return t & 0x1FFu;
}
inline std::uint32_t distance(std::uint32_t t)
{
    return t >> 16;
}
inline bool irregular(std::uint32_t t)
{
    return (t & kIrregular258) != 0;
}

} // namespace token

} // namespace dova
