#pragma once

#include <cstdint>

#include "deflate/streams.h"

namespace dova {

// LSB-first bit reader over an InputStream. Bits past the end of the input
// read as zero; the total of consumed bits still advances.
class BitReader {
public:
    BitReader() = default;
    explicit BitReader(InputStream& stream) { init(stream); }
    void init(InputStream& stream);

    std::uint32_t getBits(int n)
    {
        if (bitCount_ < static_cast<std::uint32_t>(n))
            refill();
        std::uint32_t v = static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
        acc_ >>= n;
        bitCount_ -= bitCount_ < static_cast<std::uint32_t>(n) ? bitCount_ : static_cast<std::uint32_t>(n);
        totalBits_ += static_cast<std::uint32_t>(n);
        return v;
    }
    // The low n bits without consuming them (n <= 31); refills as needed.
    std::uint32_t peekBits(int n)
    {
        if (bitCount_ < static_cast<std::uint32_t>(n))
            refill();
        return static_cast<std::uint32_t>(acc_ & ((std::uint64_t{1} << n) - 1));
    }
    void skipBits(int n)
    {
        acc_ >>= n;
        bitCount_ -= bitCount_ < static_cast<std::uint32_t>(n) ? bitCount_ : static_cast<std::uint32_t>(n);
        totalBits_ += static_cast<std::uint32_t>(n);
    }
    void refill();
    void fetch();
    std::uint64_t copyBytes(OutputStream& out, std::uint64_t n);
    std::uint64_t getVarCount();

    std::uint64_t totalBits() const { return totalBits_; }
    std::uint32_t bufferedBits() const { return bitCount_; }
    // No buffered bits and no input bytes left.
    bool exhausted()
    {
        if (bitCount_ != 0 || readIndex_ < fillEnd_)
            return false;
        return exhaustedAfterFetch();
    }

private:
    bool exhaustedAfterFetch();

    static constexpr std::uint32_t kArea = 1024;
    static constexpr std::uint32_t kTail = 16;

    InputStream* stream_ = nullptr;
    std::uint8_t buffer_[kTail + kArea] = {};
    std::uint32_t readIndex_ = kTail;
    std::uint32_t fillEnd_ = kTail;
    bool ended_ = false;
    std::uint64_t acc_ = 0;
    std::uint32_t bitCount_ = 0;
    std::uint64_t totalBits_ = 0;
};

} // namespace dova
