#include "deflate/arith_coder.h"

#include "deflate/bit_utils.h"

namespace {

inline bool needsNormalise(std::uint32_t low, std::uint32_t high) {
    return ((low ^ high) & 0x40000000u) == 0 || (low >= 0x20000000u && high < 0x60000000u);
}

}  // namespace

void ArithWriter::putCodeBits(std::uint32_t bits, int n) {
    while (n > 0) {
        int k = n > 16 ? 16 : n;
        std::uint32_t piece = (bits >> (n - k)) & ((1u << k) - 1);
        out_.putBits(bitReverse(piece, k), k);
        n -= k;
    }
}

void ArithWriter::putRepeated(std::uint32_t bit, std::uint32_t n) {
    std::uint32_t pattern = bit ? 0xFFFFu : 0u;
    while (n > 0) {
        int k = n > 16 ? 16 : static_cast<int>(n);
        out_.putBits(pattern, k);
        n -= static_cast<std::uint32_t>(k);
    }
}

void ArithWriter::normalise() {
    if (!needsNormalise(low_, high_)) return;
    if (((low_ ^ high_) & 0x40000000u) == 0) {
        int d = countLeadingZeros(((high_ & ~low_) << 2) | 3u);
        std::uint32_t top = (low_ >> 30) & 1u;
        putCodeBits(top, 1);
        putRepeated(top ^ 1u, pending_);
        pending_ = 0;
        if (d > 0) putCodeBits((low_ >> (30 - d)) & ((1u << d) - 1), d);
        low_ = (low_ << (d + 1)) & 0x7FFFFFFFu;
        high_ = (((high_ + 1) << (d + 1)) - 1) & 0x7FFFFFFFu;
    }
    if ((low_ & 0x20000000u) && !(high_ & 0x20000000u)) {
        int s = countLeadingZeros(((~low_ | high_) << 2) | 3u);
        pending_ += static_cast<std::uint32_t>(s);
        low_ = (low_ << s) & 0x3FFFFFFFu;
        high_ = ((((high_ + 1) << s) - 1) & 0x3FFFFFFFu) | 0x40000000u;
    }
}

void ArithWriter::finish() {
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

ArithReader::ArithReader(BitReader& in) : in_(in) { value_ = takeCodeBits(31); }


void ArithReader::normalise() {
    if (!needsNormalise(low_, high_)) return;
    if (((low_ ^ high_) & 0x40000000u) == 0) {
        int d = countLeadingZeros(((high_ & ~low_) << 2) | 3u);
        value_ = ((value_ << (d + 1)) | takeCodeBits(d + 1)) & 0x7FFFFFFFu;
        low_ = (low_ << (d + 1)) & 0x7FFFFFFFu;
        high_ = (((high_ + 1) << (d + 1)) - 1) & 0x7FFFFFFFu;
    }
    if ((low_ & 0x20000000u) && !(high_ & 0x20000000u)) {
        int s = countLeadingZeros(((~low_ | high_) << 2) | 3u);
        value_ = (((value_ << s) | takeCodeBits(s)) - 0x40000000u) & 0x7FFFFFFFu;
        low_ = (low_ << s) & 0x3FFFFFFFu;
        high_ = ((((high_ + 1) << s) - 1) & 0x3FFFFFFFu) | 0x40000000u;
    }
}

std::uint32_t ArithReader::decodeUniform(int n) {
    if (n == 0) return 0;
    if (n > 29) {
        corrupt_ = true;
        return 0;
    }
    std::uint32_t r = (high_ - low_ + 1) >> n;
    std::uint32_t v = (value_ - low_) / r;
    if ((v >> n) != 0) {
        // Only a damaged payload gets here; keep the coder in range.
        corrupt_ = true;
        v = (1u << n) - 1;
    }
    low_ = low_ + v * r;
    high_ = low_ + r - 1;
    normalise();
    return v;
}
