#pragma once

#include <cstdint>
#include <vector>

#include "deflate/bit_writer.h"
#include "deflate/huffman.h"
#include "deflate/token_block.h"

// Writes DeflateTokenBlock records back as deflate bits, taking literal and
// stored bytes from the plain data. Keeps its first error and refuses every
// later block.
class DeflateBlockWriter {
public:
    enum Error : std::uint32_t { kNone = 0, kPlainExhausted = 1, kHeaderCounts = 2, kCodeLengthCode = 3, kTreeCode = 4, kBlockType = 5 };

    DeflateBlockWriter(BitWriter& out, const std::vector<std::uint8_t>& plain, std::uint64_t startPosition)
        : out_(out), plain_(plain), position_(startPosition) {}
    bool writeBlock(const DeflateTokenBlock& block, bool final);
    std::uint32_t error() const { return error_; }
    std::uint64_t position() const { return position_; }

private:
    bool writeDynamicHeader(const DeflateTokenBlock& block);
    bool writeTokens(const DeflateTokenBlock& block);

    BitWriter& out_;
    const std::vector<std::uint8_t>& plain_;
    std::uint64_t position_;
    std::uint32_t error_ = kNone;
    const HuffmanWriter* litLen_ = nullptr;
    const HuffmanWriter* dist_ = nullptr;
    HuffmanWriter dynLitLen_;
    HuffmanWriter dynDist_;
};
