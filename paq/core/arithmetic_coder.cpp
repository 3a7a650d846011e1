/*
 * Narrows the interval from x1_ to x2_ by each bit's probability and shifts out leading bits once
 * both ends agree on them. The decoder makes the same moves while x_ holds 32 bits of the code, so
 * prefetch must precede the first decodeBit. flush writes out the tail after the last encodeBit.
 */
#include "paq/core/arithmetic_coder.h"

namespace dova {

void ArithmeticCoder::emit(int bit)
{
    bitBuffer_ = static_cast<std::uint8_t>((bitBuffer_ << 1) | bit);
    if (++bitCount_ == 8) {
        file_->putByte(bitBuffer_);
        bitBuffer_ = 0;
        bitCount_ = 0;
    }
}

void ArithmeticCoder::emitWithPending(int bit)
{
    emit(bit);
    for (; pending_ > 0; --pending_) emit(bit ^ 1);
}

void ArithmeticCoder::encodeBit(std::uint32_t p, int bit)
{
    std::uint32_t xmid = middle(x1_, x2_, p);
    if (bit)
        x2_ = xmid;
    else
        x1_ = xmid + 1;
    while (((x1_ ^ x2_) & 0x80000000u) == 0) {
        emitWithPending(static_cast<int>(x2_ >> 31));
        x1_ <<= 1;
        x2_ = (x2_ << 1) | 1;
    }
    // The ends start with 01 and 10, so the next output bit is still open: the second bit is
    // dropped and counted. 0x40000000 to 0xBFFFFFFF widens to the full range.
    while (x1_ >= 0x40000000u && x2_ < 0xC0000000u) {
        ++pending_;
        x1_ = (x1_ & 0x3FFFFFFFu) << 1;
        x2_ = (x2_ << 1) | 0x80000001u;
    }
}

int ArithmeticCoder::inputBit()
{
    if (bitCount_ == 0) {
        int c = file_->getByte();
        // Past the end the code reads as ones, which keeps a flushed tail at or above x1_.
        bitBuffer_ = static_cast<std::uint8_t>(c < 0 ? 0xFF : c);
        bitCount_ = 8;
    }
    --bitCount_;
    return (bitBuffer_ >> bitCount_) & 1;
}

int ArithmeticCoder::decodeBit(std::uint32_t p)
{
    std::uint32_t xmid = middle(x1_, x2_, p);
    int bit;
    if (x_ <= xmid) {
        bit = 1;
        x2_ = xmid;
    } else {
        bit = 0;
        x1_ = xmid + 1;
    }
    while (((x1_ ^ x2_) & 0x80000000u) == 0) {
        x1_ <<= 1;
        x2_ = (x2_ << 1) | 1;
        x_ = (x_ << 1) | static_cast<std::uint32_t>(inputBit());
    }
    while (x1_ >= 0x40000000u && x2_ < 0xC0000000u) {
        x1_ = (x1_ & 0x3FFFFFFFu) << 1;
        x2_ = (x2_ << 1) | 0x80000001u;
        // Flipping the top two bits and shifting keeps the first and drops the second, matching
        // x1_ and x2_.
        x_ = ((x_ ^ 0xC0000000u) << 1) | static_cast<std::uint32_t>(inputBit());
    }
    return bit;
}

void ArithmeticCoder::flush()
{
    do {
        emitWithPending(static_cast<int>(x1_ >> 31));
        x1_ <<= 1;
    } while (bitCount_ != 0);
}

void ArithmeticCoder::prefetch()
{
    for (int i = 0; i < 32; ++i) x_ = (x_ << 1) | static_cast<std::uint32_t>(inputBit());
}

}  // namespace dova
