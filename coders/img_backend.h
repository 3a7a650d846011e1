#pragma once

#include "coders/backend.h"

#include <cstdint>
#include <vector>

// The image coder (id 3). Until its pixel coder exists it declines every
// stream and fails every decode.
struct ImgBackend : Backend {
    std::uint8_t id() const override { return 3; }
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

// Parses header and region table only; on false, outOfMemory tells whether
// the cause was lack of memory (cleared on entry).
bool probeImgBlock(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen, double* seconds,
                   bool* outOfMemory);
