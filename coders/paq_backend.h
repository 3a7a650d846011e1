#pragma once

#include "coders/backend.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace dova {

// The Best coder for streams of every kind (id 2): every chunk of a planned
// stream is coded in its own "--paq-worker" child, as many at once as the
// worker gate admits, and the result is one PaqBlock. Holds no state.
struct PaqBackend : Backend {
    CoderId id() const override { return CoderId::Paq; }
    // Declines (empty out) on any failure; threads is not used, the chunks'
    // parallelism follows the hardware threads.
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override;
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                DecodeBuffer& out) override;
    bool decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                   bool* outOfMemory) override;
};

// The process-wide instance (created on first use, thread-safe).
PaqBackend& getPaqBackend();

// Estimated unpack seconds of a PAQ payload checked against rawLen; false
// when it does not parse (seconds untouched). On false, *outOfMemory (when
// given) tells whether memory ran out on the way.
bool probePaqUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen,
                        double* seconds, bool* outOfMemory = nullptr);

// PAQ chunk decodes ended by their watchdog; the unpack reads it to word a
// failure.
extern std::atomic<std::uint32_t> paqDecodeTimeouts;

} // namespace dova
