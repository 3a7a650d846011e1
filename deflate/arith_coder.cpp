/*
 * Writes and reads arithmetic code by narrowing a 31-bit interval and shifting out the leading
 * bits that are settled. Writer and reader apply the same steps to low and high, so their
 * intervals stay equal symbol by symbol; the reader also shifts its code value along. When the
 * interval straddles the middle, the writer only counts pending bits, whose value the next settled
 * bit decides.
 */
#include "deflate/arith_coder.h"

#include "deflate/bit_utils.h"

namespace dova {

void ArithWriter::putCodeBits(std::uint32_t bits, int n)
{
    while (n > 0) {
        int k = n > 16 ? 16 : n;
        std::uint32_t piece = (bits >> (n - k)) & ((1u << k) - 1);
        out_.putBits(bitReverse(piece, k), k);
        n -= k;
    }
}

void ArithWriter::putRepeated(std::uint32_t bit, std::uint32_t n)
{
    std::uint32_t pattern = bit ? 0xFFFFu : 0u;
    while (n > 0) {
        int k = n > 16 ? 16 : static_cast<int>(n);
        out_.putBits(pattern, k);
        n -= static_cast<std::uint32_t>(k);
    }
}

void ArithWriter::normalise()
{
    std::uint32_t low = low_;
    std::uint32_t high = high_;
    if (((low ^ high) & 0x40000000u) == 0) {
        // Counts the equal bits below the top one. With low 0x50000000 and high 0x57FFFFFF, d is
        // 3: the bits 1, 0, 1, 0 go out and the interval becomes the full 0 to 0x7FFFFFFF.
        int d = countLeadingZeros(((high & ~low) << 2) | 3u);
        std::uint32_t top = (low >> 30) & 1u;
        putCodeBits(top, 1);
        // Bits held back by a straddle are the opposite of the bit that settles it, and must
        // follow it directly.
        putRepeated(top ^ 1u, pending_);
        pending_ = 0;
        if (d > 0)
            putCodeBits((low >> (30 - d)) & ((1u << d) - 1), d);
        low = (low << (d + 1)) & 0x7FFFFFFFu;
        high = (((high + 1) << (d + 1)) - 1) & 0x7FFFFFFFu;
    }
    if ((low & 0x20000000u) && !(high & 0x20000000u)) {
        // Counts the places where low has 1 and high has 0. Low 0x30000000 and high 0x47FFFFFF
        // give s = 2 and become 0 and 0x5FFFFFFF.
        int s = countLeadingZeros(((~low | high) << 2) | 3u);
        pending_ += static_cast<std::uint32_t>(s);
        low = (low << s) & 0x3FFFFFFFu;
        high = ((((high + 1) << s) - 1) & 0x3FFFFFFFu) | 0x40000000u;
    }
    low_ = low;
    high_ = high;
}

void ArithWriter::finish()
{
    // Picks a code value inside the interval: 0x40000000 here, or 0x20000000 below. The first
    // leaves out its zero tail, pending bits included, and relies on the reader giving zeros past
    // the end.
    if (low_ >= 0x20000000u) {
        putCodeBits(1, 1);
    } else {
        putCodeBits(0, 1);
        putRepeated(1, pending_ + 1);
    }
    pending_ = 0;
    low_ = 0;
    high_ = 0x7FFFFFFF;
}

ArithReader::ArithReader(BitReader& in) : in_(in)
{
    value_ = takeCodeBits(31);
}

void ArithReader::normalise()
{
    // Works on locals: storing the halves and reading them back together
    // would stall on store forwarding. Each step runs only when its own
    // condition holds, so no separate check is needed first.
    std::uint32_t low = low_;
    std::uint32_t high = high_;
    std::uint32_t value = value_;
    if (((low ^ high) & 0x40000000u) == 0) {
        int d = countLeadingZeros(((high & ~low) << 2) | 3u);
        value = ((value << (d + 1)) | takeCodeBits(d + 1)) & 0x7FFFFFFFu;
        low = (low << (d + 1)) & 0x7FFFFFFFu;
        high = (((high + 1) << (d + 1)) - 1) & 0x7FFFFFFFu;
    }
    if ((low & 0x20000000u) && !(high & 0x20000000u)) {
        int s = countLeadingZeros(((~low | high) << 2) | 3u);
        // One subtraction serves for any s, as the higher terms vanish modulo 2^31.
        value = (((value << s) | takeCodeBits(s)) - 0x40000000u) & 0x7FFFFFFFu;
        low = (low << s) & 0x3FFFFFFFu;
        high = ((((high + 1) << s) - 1) & 0x3FFFFFFFu) | 0x40000000u;
    }
    low_ = low;
    high_ = high;
    value_ = value;
}

std::uint32_t ArithReader::decodeUniform(int n)
{
    if (n == 0)
        return 0;
    if (n > 29) {
        corrupt_ = true;
        return 0;
    }
    std::uint32_t low = low_;
    // After normalising, the range is above 2^29, so r is at least 1 for n up to 29 and the
    // division is defined.
    std::uint32_t r = (high_ - low + 1) >> n;
    std::uint32_t v = (value_ - low) / r;
    if ((v >> n) != 0) {
        // Only a damaged payload gets here; keep the coder in range.
        corrupt_ = true;
        v = (1u << n) - 1;
    }
    low += v * r;
    low_ = low;
    high_ = low + r - 1;
    normalise();
    return v;
}

} // namespace dova
