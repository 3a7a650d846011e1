#pragma once

#include <cstdint>

#include "deflate/streams.h"

// LSB-first bit writer over an OutputStream; bytes reach the stream in
// pieces of 1024.
class BitWriter {
public:
    BitWriter() = default;
    explicit BitWriter(OutputStream& stream) { init(stream); }
    void init(OutputStream& stream);

    void putBits(std::uint32_t value, int n) {
        if (bitCount_ + static_cast<std::uint32_t>(n) >= 64) drain();
        acc_ |= (static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << n) - 1)) << bitCount_;
        bitCount_ += static_cast<std::uint32_t>(n);
    }
    void drain();
    void flush();
    void putBytes(const std::uint8_t* bytes, std::uint64_t n);
    void putVarCount(std::uint64_t value);

    // Bits pending past the last whole byte (0..7).
    int bitsIntoByte() const { return static_cast<int>(bitCount_ % 8); }
    // Zero bits up to the next byte boundary.
    void alignToByte() {
        int r = bitsIntoByte();
        if (r) putBits(0, 8 - r);
    }

private:
    static constexpr std::uint32_t kPiece = 1024;

    OutputStream* stream_ = nullptr;
    std::uint8_t buffer_[kPiece + 64] = {};
    std::uint32_t fill_ = 0;
    std::uint64_t acc_ = 0;
    std::uint32_t bitCount_ = 0;
};
