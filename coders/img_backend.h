#pragma once

#include "coders/declining_backend.h"

#include <cstdint>

namespace dova {

// The image coder (id 3). Until its pixel coder exists it declines every
// stream and fails every decode.
struct ImgBackend : DecliningBackend {
    CoderId id() const override { return CoderId::Image; }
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

} // namespace dova
