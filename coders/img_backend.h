#pragma once

#include "coders/backend.h"

#include <cstdint>
#include <vector>

namespace dova {

// The image coder (id 3): raw 24- and 32-bit images of a stream go through
// the pixel coder in parallel slices, everything else is packed with LZMA2;
// the result is one ImgBlock. Holds no state between calls.
struct ImgBackend : Backend {
    CoderId id() const override { return CoderId::Image; }
    // Declines (empty out) when the stream has no codable image or anything
    // fails.
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override;
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                DecodeBuffer& out) override;
    bool decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                   bool* outOfMemory) override;
};

// The process-wide instance (created on first use, thread-safe).
ImgBackend& getImgBackend();

// Estimated unpack seconds of an image payload checked against rawLen; false
// when it does not parse (seconds untouched).
bool probeImgUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen,
                        double* seconds);

// Parses header and region table only; true also when the block's only fault
// is asking for more than the time limit, so the caller can say so. On false,
// outOfMemory tells whether the cause was lack of memory (cleared on entry).
bool probeImgBlock(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen, double* seconds,
                   bool* outOfMemory);

} // namespace dova
