#pragma once

#include "coders/backend.h"

#include <cstdint>
#include <vector>

namespace dova {

// A coder whose real coding does not exist yet: it declines every stream and
// fails every decode, never for lack of memory.
struct DecliningBackend : Backend {
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override;
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                DecodeBuffer& out) override;
};

} // namespace dova
