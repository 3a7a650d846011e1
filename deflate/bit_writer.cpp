/*
 * Gathers bits into bytes and bytes into fixed-size pieces for the output stream, with flush
 * forcing out whatever is left.
 */
#include "deflate/bit_writer.h"

namespace dova {

void BitWriter::init(OutputStream& stream)
{
    stream_ = &stream;
    fill_ = 0;
    acc_ = 0;
    bitCount_ = 0;
}

void BitWriter::spillPiece()
{
    stream_->write(buffer_, kPiece);
    // Bytes past the piece move to the front so that they open the next one.
    std::memmove(buffer_, buffer_ + kPiece, fill_ - kPiece);
    fill_ -= kPiece;
}

void BitWriter::flush()
{
    // Draining first leaves fewer than 8 bits, which fit one zero-padded byte.
    drain();
    if (bitCount_ > 0) {
        buffer_[fill_++] = static_cast<std::uint8_t>(acc_);
        acc_ = 0;
        bitCount_ = 0;
    }
    if (fill_ > 0)
        stream_->write(buffer_, fill_);
    fill_ = 0;
}

void BitWriter::putBytes(const std::uint8_t* bytes, std::uint64_t n)
{
    flush();
    if (n > 0)
        stream_->write(bytes, static_cast<std::size_t>(n));
}

void BitWriter::putVarCount(std::uint64_t value)
{
    int w = 8 - bitsIntoByte();
    while (value >= (std::uint64_t{1} << (w - 1))) {
        std::uint64_t low = value & ((std::uint64_t{1} << (w - 1)) - 1);
        putBits(static_cast<std::uint32_t>(low | (std::uint64_t{1} << (w - 1))), w);
        // The 1 taken off is implied by the further group. With w = 1 the group is only a flag: 0
        // ends, 1 passes on value - 1.
        value = (value >> (w - 1)) - 1;
        w = 8;
    }
    putBits(static_cast<std::uint32_t>(value), w);
}

} // namespace dova
