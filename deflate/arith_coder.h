#pragma once

#include <cstdint>

#include "deflate/bit_reader.h"
#include "deflate/bit_utils.h"
#include "deflate/bit_writer.h"

namespace dova {

// Whether an interval is narrow enough that the coder must shift out bits:
// its top bits agree, or it straddles the middle within the centre half.
// Checked inline; most symbols leave the interval wide enough.
inline bool arithNeedsNormalise(std::uint32_t low, std::uint32_t high)
{
    return ((low ^ high) & 0x40000000u) == 0 || (low >= 0x20000000u && high < 0x60000000u);
}

// Multi-symbol arithmetic coder over power-of-two totals, 31-bit intervals.
// Code bits go out most significant first, each as the next LSB-first bit.
class ArithWriter {
public:
    explicit ArithWriter(BitWriter& out) : out_(out) {}

    // Codes [cumLow, cumHigh) of a total of 2^shift (shift <= 29).
    void encode(std::uint32_t cumLow, std::uint32_t cumHigh, int shift)
    {
        std::uint32_t r = (high_ - low_ + 1) >> shift;
        std::uint32_t high = low_ + r * cumHigh - 1;
        std::uint32_t low = low_ + r * cumLow;
        high_ = high;
        low_ = low;
        if (arithNeedsNormalise(low, high))
            normalise();
    }
    void encodeUniform(std::uint32_t v, int n)
    {
        if (n == 0)
            return;
        if (n > 29 || (v >> n) != 0) {
            bad_ = true;
            return;
        }
        encode(v, v + 1, n);
    }
    void finish();
    // Set when asked to code something that the reader could not decode.
    void markBad() { bad_ = true; }
    bool bad() const { return bad_; }

private:
    void normalise();                            // a no-op unless arithNeedsNormalise holds
    void putCodeBits(std::uint32_t bits, int n); // n code bits, most significant first
    void putRepeated(std::uint32_t bit, std::uint32_t n);

    BitWriter& out_;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0x7FFFFFFF;
    std::uint32_t pending_ = 0;
    bool bad_ = false;
};

class ArithReader {
public:
    explicit ArithReader(BitReader& in);

    std::uint32_t range() const { return high_ - low_ + 1; }
    std::uint32_t low() const { return low_; }
    std::uint32_t value() const { return value_; }
    // Narrows to the chosen interval after a symbol decode.
    void narrow(std::uint32_t r, std::uint32_t cumLow, std::uint32_t cumHigh)
    {
        std::uint32_t high = low_ + r * cumHigh - 1;
        std::uint32_t low = low_ + r * cumLow;
        high_ = high;
        low_ = low;
        if (arithNeedsNormalise(low, high))
            normalise();
    }
    std::uint32_t decodeUniform(int n);
    // Set once a decoded value could not have been written by a writer.
    void markCorrupt() { corrupt_ = true; }
    bool corrupt() const { return corrupt_; }

private:
    void normalise();
    // n <= 31 code bits in one read; past the end the reader gives zeros.
    std::uint32_t takeCodeBits(int n) { return bitReverse(in_.getBits(n), n); }

    BitReader& in_;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0x7FFFFFFF;
    std::uint32_t value_ = 0;
    bool corrupt_ = false;
};

} // namespace dova
