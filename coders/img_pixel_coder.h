#pragma once

#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dova {

// One image of a slice. Pixels are width x height x channels bytes, row by
// row, the channel bytes of a pixel together.
struct ImageJob {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;                 // 3 or 4 (1 works the same way)
    const std::uint8_t* reference = nullptr;   // an earlier image of the same shape, or null
    const std::uint8_t* input = nullptr;       // encoder
    std::uint8_t* output = nullptr;            // decoder
};

// Called at the start of every image row; true stops the coding. May be empty.
using SliceCallback = std::function<bool()>;

// Binary arithmetic coder of the slices, 12-bit probabilities of a 1.
struct SliceEncoder {
    std::uint32_t x1 = 0;
    std::uint32_t x2 = 0xFFFFFFFF;
    Bytes* out = nullptr;

    void code(int bit, int p)
    {
        const std::uint32_t xmid =
            x1 + static_cast<std::uint32_t>((static_cast<std::uint64_t>(x2 - x1) * static_cast<std::uint32_t>(p)) >> 12);
        if (bit) {
            x2 = xmid;
        } else {
            x1 = xmid + 1;
        }
        while (((x1 ^ x2) & 0xFF000000u) == 0) {
            out->push_back(static_cast<std::uint8_t>(x2 >> 24));
            x1 <<= 8;
            x2 = (x2 << 8) | 255;
        }
    }
    void flush()
    {
        out->push_back(static_cast<std::uint8_t>(x1 >> 24));
        out->insert(out->end(), 3, 255);
    }
};

struct SliceDecoder {
    std::uint32_t x1 = 0;
    std::uint32_t x2 = 0xFFFFFFFF;
    std::uint32_t x = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;

    std::uint8_t nextByte() { return position < length ? payload[position++] : 0; }
    // x := the first four payload bytes, zeros for missing ones.
    void prime()
    {
        for (int i = 0; i < 4; ++i) {
            x = (x << 8) | nextByte();
        }
    }
    int code(int p)
    {
        const std::uint32_t xmid =
            x1 + static_cast<std::uint32_t>((static_cast<std::uint64_t>(x2 - x1) * static_cast<std::uint32_t>(p)) >> 12);
        const int bit = x <= xmid ? 1 : 0;
        if (bit) {
            x2 = xmid;
        } else {
            x1 = xmid + 1;
        }
        while (((x1 ^ x2) & 0xFF000000u) == 0) {
            x1 <<= 8;
            x2 = (x2 << 8) | 255;
            x = (x << 8) | nextByte();
        }
        return bit;
    }
};

// Appends the payload of the slice to out. False when stopped or on any
// exception (out then holds a useless partial payload).
bool encodeImageSlice(const std::vector<ImageJob>& jobs, Bytes& out, const SliceCallback& callback);
// Writes every job's pixels to its output. False when stopped or on any
// exception; a damaged payload simply gives other pixels.
bool decodeImageSlice(const std::uint8_t* payload, std::size_t length, const std::vector<ImageJob>& jobs,
                      const SliceCallback& callback);

// The coding loops without priming, flushing or catching.
bool encodeSlicePixels(SliceEncoder& encoder, const std::vector<ImageJob>& jobs, const SliceCallback& callback);
bool decodeSlicePixels(SliceDecoder& decoder, const std::vector<ImageJob>& jobs, const SliceCallback& callback);

} // namespace dova
