/*
 * Supplies bits from an input stream in two stages: fetch loads blocks into a byte area, and
 * refill moves whole bytes from there into a 64-bit accumulator. Buffered bits therefore come
 * before the bytes at readIndex_, an order that copyBytes keeps when it hands out raw bytes. Once
 * the input has ended, refill adds nothing and the missing bits read as zero.
 */
#include "deflate/bit_reader.h"

#include <cstring>

#include "util/byte_order.h"

namespace dova {

void BitReader::init(InputStream& stream)
{
    stream_ = &stream;
    readIndex_ = kTail;
    fillEnd_ = kTail;
    ended_ = false;
    acc_ = 0;
    bitCount_ = 0;
    totalBits_ = 0;
}

void BitReader::fetch()
{
    if (ended_ || stream_ == nullptr) {
        ended_ = true;
        return;
    }
    std::uint32_t tail = fillEnd_ - readIndex_;
    if (tail > kTail)
        tail = kTail; // never happens: fetch runs only once the area is used up
    std::memmove(buffer_ + kTail - tail, buffer_ + readIndex_, tail);
    readIndex_ = kTail - tail;
    std::size_t got = stream_->read(buffer_ + kTail, kArea);
    fillEnd_ = kTail + static_cast<std::uint32_t>(got);
    // A short read is taken as the end and the stream is not asked again, so it must fill the area
    // whenever it has enough bytes left.
    if (got != kArea)
        ended_ = true;
}

void BitReader::refill()
{
    // With 8 bytes at hand, one load tops the buffer up to 56..63 bits;
    // bits above the count stay zero, as the byte loop leaves them.
    if (bitCount_ <= 56 && fillEnd_ - readIndex_ >= 8) {
        const std::uint64_t v = loadLittleEndian64(buffer_ + readIndex_);
        // With 13 bits held, count is 13 | 56 = 61, so 48 bits, or 6 bytes, are taken. The mask
        // drops the loaded bits beyond them, which the next refill loads again.
        const std::uint32_t count = bitCount_ | 56u;
        acc_ = (acc_ | (v << bitCount_)) & ((std::uint64_t{1} << count) - 1);
        readIndex_ += (count - bitCount_) >> 3;
        bitCount_ = count;
        return;
    }
    while (bitCount_ <= 56) {
        if (readIndex_ >= fillEnd_) {
            if (ended_)
                return;
            fetch();
            if (readIndex_ >= fillEnd_)
                return;
        }
        acc_ |= static_cast<std::uint64_t>(buffer_[readIndex_++]) << bitCount_;
        bitCount_ += 8;
    }
}

bool BitReader::exhaustedAfterFetch()
{
    // Input that ends exactly with a full area is not yet known to have ended; only another read
    // shows it.
    if (!ended_)
        fetch();
    return readIndex_ >= fillEnd_;
}

std::uint64_t BitReader::copyBytes(OutputStream& out, std::uint64_t n)
{
    if (bitCount_ % 8 != 0)
        return 0;
    std::uint64_t copied = 0;
    // Buffered bytes go first. If more are wanted afterwards, the accumulator is empty, as its
    // count was a multiple of 8, and the area can be copied directly.
    while (copied < n && bitCount_ >= 8) {
        std::uint8_t b = static_cast<std::uint8_t>(acc_);
        if (out.write(&b, 1) != 1)
            return copied;
        acc_ >>= 8;
        bitCount_ -= 8;
        totalBits_ += 8;
        ++copied;
    }
    while (copied < n) {
        if (readIndex_ >= fillEnd_) {
            if (ended_)
                break;
            fetch();
            if (readIndex_ >= fillEnd_)
                break;
        }
        std::uint64_t k = fillEnd_ - readIndex_;
        if (k > n - copied)
            k = n - copied;
        std::size_t w = out.write(buffer_ + readIndex_, static_cast<std::size_t>(k));
        // Advances only by what the output accepted, so after a short write the rest can still be
        // read.
        readIndex_ += static_cast<std::uint32_t>(w);
        copied += w;
        totalBits_ += 8 * static_cast<std::uint64_t>(w);
        if (w != k)
            break;
    }
    return copied;
}

std::uint64_t BitReader::getVarCount()
{
    // The first group runs to the next byte boundary of the stream.
    int w = static_cast<int>(bitCount_ % 8);
    if (w == 0)
        w = 8;
    int s = 0;
    std::uint64_t value = 0;
    std::uint64_t offset = 0;
    for (;;) {
        std::uint64_t g = getBits(w);
        if ((g >> (w - 1)) == 0)
            return offset + value + (g << s);
        // The top bit of a group says that another follows; the rest is payload, lowest part
        // first. The bytes 172 and 1 give 44, then offset 128, then 1 << 7, in all 300.
        value += (g & ((std::uint64_t{1} << (w - 1)) - 1)) << s;
        s += w - 1;
        if (s > 56)
            return ~std::uint64_t{0}; // only corrupt input gets here; callers bound the result
        offset += std::uint64_t{1} << s;
        w = 8;
    }
}

} // namespace dova
