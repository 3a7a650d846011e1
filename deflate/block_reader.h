#pragma once

#include "deflate/bit_reader.h"
#include "deflate/huffman.h"
#include "deflate/streams.h"
#include "deflate/token_block.h"

namespace dova {

// Reads raw deflate blocks into DeflateTokenBlock records and writes the
// decoded bytes to an output cache, from which matches are copied.
class DeflateBlockReader {
public:
    DeflateBlockReader(BitReader& in, OutputCacheStream& out) : in_(in), out_(out) {}
    bool readBlock(DeflateTokenBlock& block, bool& final);
    std::uint32_t error() const { return error_; }

private:
    bool readDynamicHeader(DeflateTokenBlock& block);
    bool readHuffmanData(DeflateTokenBlock& block);

    BitReader& in_;
    OutputCacheStream& out_;
    std::uint32_t error_ = 0;
    const HuffmanReader* litLen_ = nullptr;
    const HuffmanReader* dist_ = nullptr;
    HuffmanReader dynLitLen_;
    HuffmanReader dynDist_;
};

} // namespace dova
