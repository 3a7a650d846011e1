/*
 * Codes bits by splitting an interval, with middle as the one split rule for both directions; an
 * instance serves a single direction, since bitBuffer_ and bitCount_ fill up when encoding and
 * drain when decoding.
 */
#pragma once

#include "paq/core/byte_file.h"

#include <cstdint>

namespace dova {

// The 32-bit binary arithmetic coder; p is the 31-bit probability of a 1.
class ArithmeticCoder {
public:
    explicit ArithmeticCoder(ByteFile* file) : file_(file) {}

    void encodeBit(std::uint32_t p, int bit);
    int decodeBit(std::uint32_t p);
    void flush();
    void prefetch();

private:
    static std::uint32_t middle(std::uint32_t x1, std::uint32_t x2, std::uint32_t p)
    {
        if (p == 0) p = 1;
        // The product needs 64 bits; with x1 < x2, p below 2^31 keeps the result under x2, so a 0
        // also has room.
        return x1 + static_cast<std::uint32_t>((std::uint64_t{x2 - x1} * p) >> 31);
    }
    void emit(int bit);
    void emitWithPending(int bit);
    int inputBit();

    std::uint32_t x1_ = 0;
    std::uint32_t x2_ = 0xFFFFFFFF;
    std::uint32_t x_ = 0;
    std::uint32_t pending_ = 0;
    std::uint8_t bitBuffer_ = 0;
    std::uint32_t bitCount_ = 0;
    ByteFile* file_;
};

}  // namespace dova
