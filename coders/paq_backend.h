#pragma once

#include "coders/declining_backend.h"

#include <atomic>
#include <cstdint>

namespace dova {

// The PAQ coder (id 2). Until the context-mixing coder and its worker exist
// it declines every stream and fails every decode.
struct PaqBackend : DecliningBackend {
    CoderId id() const override { return CoderId::Paq; }
};

// The process-wide instance (created on first use, thread-safe).
PaqBackend& getPaqBackend();

// Estimated unpack seconds of a PAQ payload checked against rawLen; false when
// it does not parse (seconds untouched).
bool probePaqUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen,
                        double* seconds);

// PAQ decodes ended by their watchdog; the unpack reads it to word a failure.
extern std::atomic<std::uint32_t> paqTimeoutCount;

} // namespace dova
