#pragma once

#include <cstdint>
#include <vector>

#include "deflate/bit_writer.h"
#include "deflate/huffman.h"
#include "deflate/token_block.h"

namespace dova {

// Writes DeflateTokenBlock records back as deflate bits, taking literal and
// stored bytes from the plain data. Keeps its first error and refuses every
// later block.
class DeflateBlockWriter {
public:
    enum Error : std::uint32_t {
        kNone = 0,
        kPlainExhausted = 1,
        kHeaderCounts = 2,
        kCodeLengthCode = 3,
        kTreeCode = 4,
        kBlockType = 5
    };

    DeflateBlockWriter(BitWriter& out, const std::vector<std::uint8_t>& plain, std::uint64_t startPosition)
        : out_(out), plain_(plain), position_(startPosition)
    {
    }
    bool writeBlock(const DeflateTokenBlock& block, bool final);
    std::uint32_t error() const { return error_; }
    std::uint64_t position() const { return position_; }

    // Each token's bits at one lookup: a length with its symbol's code and
    // extra bits, a distance code with the base its extra bits count from.
    struct TokenCodes {
        struct Distance {
            std::uint32_t code = 0;
            std::uint8_t codeLength = 0;
            std::uint8_t bitCount = 0; // code and extra bits; 0 without a code
            std::uint16_t base = 0;
        };
        // Literals 0..255, then at 256 + length the lengths 0..511 (those
        // outside 3..258 cannot be written) and, at 256 + 512, 258 sent as
        // symbol 284 with extra bits 31. Each entry is bits << 5 | count: the
        // symbol's code and, for a length, its extra bits; 0 for a symbol
        // without a code or a length out of range.
        std::uint32_t first[256 + 513];
        Distance distance[30];
        void build(const HuffmanWriter& litLen, const HuffmanWriter& dist);
    };

private:
    bool writeDynamicHeader(const DeflateTokenBlock& block);
    bool writeTokens(const DeflateTokenBlock& block, const TokenCodes& codes);
    bool writeTokenChecked(std::uint32_t t);

    BitWriter& out_;
    const std::vector<std::uint8_t>& plain_;
    std::uint64_t position_;
    std::uint32_t error_ = kNone;
    const HuffmanWriter* litLen_ = nullptr;
    const HuffmanWriter* dist_ = nullptr;
    HuffmanWriter dynLitLen_;
    HuffmanWriter dynDist_;
    TokenCodes dynCodes_;
};

} // namespace dova
