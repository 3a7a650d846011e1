#pragma once

#include "util/bytes.h"

#include <cstdint>

namespace dova {

Digest sha256(const std::uint8_t* data, std::size_t length);
Digest sha256(const Bytes& data);

// The digest of bytes that arrive in pieces: the same as sha256 over the
// pieces joined. finish ends it; update after finish is not allowed.
class Sha256 {
public:
    Sha256();
    void update(const std::uint8_t* data, std::size_t length);
    Digest finish();

private:
    std::uint32_t state_[8];
    std::uint8_t pending_[64];
    std::size_t pendingLength_ = 0;
    std::uint64_t totalLength_ = 0;
};

} // namespace dova
