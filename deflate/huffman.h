#pragma once

#include <cstdint>
#include <vector>

#include "deflate/bit_reader.h"
#include "deflate/bit_writer.h"

namespace dova {

// Canonical code assignment (RFC 1951). Returns false for a set that is not
// a complete code (a single code of nonzero length also counts as valid).
// codes[i] receives the canonical (not reversed) code of symbol i.
bool canonicalFirstCodes(const std::uint8_t* lengths, int count, int minLength, std::uint32_t* codes);

// Table-driven decoder. Every length this library builds tables from is at
// most 15, so one level of 2^tableBits entries always holds the whole code.
class HuffmanReader {
public:
    void build(const std::uint8_t* lengths, int count, int minLength, int maxFirstBits);
    bool error() const { return error_; }

    // Next symbol, or -1 for bits that no code covers.
    int decode(BitReader& in) const
    {
        std::uint32_t bits = in.peekBits(tableBits_);
        std::int16_t e = table_[bits];
        if (e < 0)
            return -1;
        in.skipBits(e & 15);
        return e >> 4;
    }

private:
    int tableBits_ = 0;
    std::vector<std::int16_t> table_{std::int16_t{-1}};
    bool error_ = true;
};

class HuffmanWriter {
public:
    void build(const std::uint8_t* lengths, int count, int minLength);
    bool error() const { return error_; }
    bool hasCode(int symbol) const { return (entry(symbol) & 31u) != 0; }
    // The reversed code shifted left by 5 over its length; 0 for a symbol
    // without a code, including one past the end of the set.
    std::uint32_t entry(int symbol) const
    {
        return static_cast<std::size_t>(symbol) < codes_.size() ? codes_[static_cast<std::size_t>(symbol)] : 0u;
    }
    void put(BitWriter& out, int symbol) const
    {
        std::uint32_t c = codes_[static_cast<std::size_t>(symbol)];
        out.putBits(c >> 5, static_cast<int>(c & 31u));
    }
    // Writes the symbol's code; false, writing nothing, when it has none.
    bool putChecked(BitWriter& out, int symbol) const
    {
        std::uint32_t c = entry(symbol);
        if ((c & 31u) == 0)
            return false;
        out.putBits(c >> 5, static_cast<int>(c & 31u));
        return true;
    }

private:
    std::vector<std::uint32_t> codes_;
    bool error_ = true;
};

} // namespace dova
