#pragma once

#include "format/coder_ids.h"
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
    virtual CoderId id() const = 0;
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

// The process-wide instance of a coder.
Backend* backendFor(CoderId id);
// The instance of a coder id as an archive stores it; null for a byte that
// names no coder.
Backend* backendForStored(std::uint8_t stored);

// Test seam: while an override is set for a coder, backendFor returns it
// instead of the built-in instance; null removes it. Returns the previous
// override (null when none). The override must outlive every call that can
// reach it.
Backend* setBackendOverride(CoderId id, Backend* backend);

} // namespace dova
