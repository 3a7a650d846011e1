#pragma once

#include <cstdint>
#include <cstring>

#include "util/byte_order.h"

#include "deflate/streams.h"

namespace dova {

// LSB-first bit writer over an OutputStream; bytes reach the stream in
// pieces of kPiece.
class BitWriter {
public:
    BitWriter() = default;
    explicit BitWriter(OutputStream& stream) { init(stream); }
    void init(OutputStream& stream);

    void putBits(std::uint32_t value, int n)
    {
        if (bitCount_ + static_cast<std::uint32_t>(n) >= 64)
            drain();
        acc_ |= (static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << n) - 1)) << bitCount_;
        bitCount_ += static_cast<std::uint32_t>(n);
    }
    // Moves the whole pending bytes to the buffer (fewer than 8 bits stay).
    void drain()
    {
        storeLittleEndian64(buffer_ + fill_, acc_);
        fill_ += bitCount_ >> 3;
        acc_ >>= bitCount_ & 56u;
        bitCount_ &= 7u;
        if (fill_ >= kPiece)
            spillPiece();
    }
    void flush();
    void putBytes(const std::uint8_t* bytes, std::uint64_t n);
    void putVarCount(std::uint64_t value);

    // Bits pending past the last whole byte (0..7).
    int bitsIntoByte() const { return static_cast<int>(bitCount_ % 8); }
    // Zero bits up to the next byte boundary.
    void alignToByte()
    {
        int r = bitsIntoByte();
        if (r)
            putBits(0, 8 - r);
    }

    // The writer's state held in locals by a hot loop, so that it can stay
    // in registers. Starts with fewer than 8 bits pending; after each
    // settle() up to 56 more bits may be added. release() hands the state
    // back before the writer is used directly again.
    class Burst {
    public:
        explicit Burst(BitWriter& w) : w_(w)
        {
            w.drain();
            acc_ = w.acc_;
            count_ = w.bitCount_;
            at_ = w.buffer_ + w.fill_;
            limit_ = w.buffer_ + kPiece;
        }
        // bits has no bit set at or above n.
        void add(std::uint64_t bits, std::uint32_t n)
        {
            acc_ |= bits << count_;
            count_ += n;
        }
        void settle()
        {
            storeLittleEndian64(at_, acc_);
            at_ += count_ >> 3;
            acc_ >>= count_ & 56u;
            count_ &= 7u;
            if (at_ >= limit_) [[unlikely]] {
                release();
                w_.spillPiece();
                at_ = w_.buffer_ + w_.fill_;
            }
        }
        void release()
        {
            w_.acc_ = acc_;
            w_.bitCount_ = count_;
            w_.fill_ = static_cast<std::uint32_t>(at_ - w_.buffer_);
        }

    private:
        BitWriter& w_;
        std::uint64_t acc_;
        std::uint32_t count_;
        std::uint8_t* at_;
        std::uint8_t* limit_;
    };

private:
    static constexpr std::uint32_t kPiece = 8192;

    void spillPiece();

    OutputStream* stream_ = nullptr;
    // Room past a piece for the 8-byte stores of bytes still to come. Left
    // unset: only bytes below fill_ are ever read, and a writer per stream
    // would otherwise clear 8 KiB each time.
    std::uint8_t buffer_[kPiece + 16];
    std::uint32_t fill_ = 0;
    std::uint64_t acc_ = 0;
    std::uint32_t bitCount_ = 0;
};

} // namespace dova
