#pragma once

#include "coders/backend.h"
#include "util/bytes.h"

#include <cstdint>
#include <vector>

namespace dova {

inline constexpr std::uint64_t kLzma2DictionarySize = 268435456; // 256 MiB
inline constexpr std::uint64_t kLzma2BlockSize = 268435456;      // 256 MiB
inline constexpr int kLzma2Level = 9;

// The Normal coder (id 1): payload = LZMA2 property byte + LZMA2 stream.
struct Lzma2Backend : Backend {
    CoderId id() const override { return CoderId::Normal; }
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override;
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                DecodeBuffer& out) override;
    bool decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                   bool* outOfMemory) override;
};

// The Normal payload of input, or empty on stop, failure or lack of memory.
// The input is cut into blocks of blockSize that the encoder codes in
// parallel, two threads per block; blocks are the same whatever the thread
// count. Only tests pass a blockSize other than the default.
Bytes lzma2Encode(const Bytes& input, unsigned threads, std::uint64_t dictionary,
                  std::uint64_t blockSize = kLzma2BlockSize);

// Number of 256 MiB blocks of a stream; 1 for an empty one.
std::uint64_t lzma2BlockCount(std::uint64_t size);

// Memory one block encoder with its match-finder thread needs for a stream of
// this size.
std::uint64_t lzma2EncodeMemory(std::uint64_t size);

} // namespace dova
