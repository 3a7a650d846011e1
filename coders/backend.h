#pragma once

#include "format/stream_ids.h"
#include "util/bytes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dova {

// The output of a decode: an owned array of exactly the raw size (one byte
// when the raw size is 0).
struct DecodeBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint64_t size = 0;
};

// What the engine sees of a coder; one process-wide instance per id.
struct Backend {
    virtual ~Backend() = default;
    virtual std::uint8_t id() const = 0;
    // out receives the coded payload; empty means declined or failed.
    virtual void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                        unsigned threads) = 0;
    virtual bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                        DecodeBuffer& out) = 0;
    virtual bool decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen,
                           DecodeBuffer& out, bool* outOfMemory)
    {
        *outOfMemory = false;
        return decode(src, srcLen, rawLen, out);
    }
};

// The instance of a coder id: 1 Normal (LZMA2), 2 PAQ, 3 image; null otherwise.
Backend* backendFor(std::uint8_t id);

// Test seam: while an override is set for id 1, 2 or 3, backendFor returns it
// instead of the built-in instance; null removes it. Returns the previous
// override (null when none). Other ids are ignored and give null. The
// override must outlive every call that can reach it.
Backend* setBackendOverride(std::uint8_t id, Backend* backend);

} // namespace dova
