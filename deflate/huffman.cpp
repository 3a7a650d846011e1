/*
 * Turns a list of code lengths into canonical codes, and those into a decoding table or a list of
 * ready-to-write codes. Both build methods go through canonicalFirstCodes, which refuses
 * incomplete and oversubscribed sets. A refused set leaves the object with error() true and no
 * usable code.
 */
#include "deflate/huffman.h"

#include "deflate/bit_utils.h"

namespace dova {

bool canonicalFirstCodes(const std::uint8_t* lengths, int count, int minLength, std::uint32_t* codes)
{
    if (count < 1 || count > 1023)
        return false;
    std::uint32_t perLength[26] = {};
    int longest = 0;
    int entries = 0;
    for (int i = 0; i < count; ++i) {
        int l = lengths[i];
        if (l > 25)
            return false;
        if (l < minLength || l == 0)
            continue;
        ++perLength[l];
        ++entries;
        if (l > longest)
            longest = l;
    }
    // Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for lengths 1 to 3, so the symbols get 10, 0,
    // 110 and 111. The set is complete because 6 + 2 equals 1 << 3.
    std::uint32_t first[27] = {};
    for (int l = 2; l <= 25; ++l)
        first[l] = (first[l - 1] + perLength[l - 1]) << 1;
    bool complete = longest > 0 &&
                    static_cast<std::uint64_t>(first[longest]) + perLength[longest] == (std::uint64_t{1} << longest);
    // A lone code is accepted when it is the only entry (any length) or when
    // it has length 1, as inflaters accept a single one-bit distance code.
    if (!complete && !(entries == 1 && (count == 1 || longest == 1)))
        return false;
    std::uint32_t next[26];
    for (int l = 0; l <= 25; ++l)
        next[l] = first[l];
    for (int i = 0; i < count; ++i) {
        int l = lengths[i];
        codes[i] = (l >= minLength && l > 0) ? next[l]++ : 0;
    }
    return true;
}

void HuffmanReader::build(const std::uint8_t* lengths, int count, int minLength, int maxFirstBits)
{
    std::vector<std::uint32_t> codes(static_cast<std::size_t>(count > 0 ? count : 1));
    int longest = 0;
    for (int i = 0; i < count; ++i)
        if (lengths[i] >= minLength && lengths[i] > longest)
            longest = lengths[i];
    // The one-entry table with zero index bits makes decode return -1 without consuming input.
    if (!canonicalFirstCodes(lengths, count, minLength, codes.data()) || longest > 15 || longest > maxFirstBits) {
        error_ = true;
        tableBits_ = 0;
        table_.assign(1, std::int16_t{-1});
        return;
    }
    error_ = false;
    tableBits_ = longest;
    // Entries that no code reaches (only possible with a lone code) stay -1.
    table_.assign(std::size_t{1} << tableBits_, std::int16_t{-1});
    for (int s = 0; s < count; ++s) {
        int l = lengths[s];
        if (l < minLength || l == 0)
            continue;
        // The reader peeks the first stream bit as the lowest bit, so the code is reversed before
        // it serves as an index. Bits above the code belong to later symbols, hence the entry is
        // repeated at steps of 1 << l: in an 8-entry table the code 10 becomes 01 and fills slots
        // 1 and 5.
        std::uint32_t c = bitReverse(codes[static_cast<std::size_t>(s)], l);
        std::int16_t e = static_cast<std::int16_t>((s << 4) | l);
        for (std::uint32_t k = c; k < table_.size(); k += (1u << l))
            table_[k] = e;
    }
}

void HuffmanWriter::build(const std::uint8_t* lengths, int count, int minLength)
{
    codes_.assign(static_cast<std::size_t>(count > 0 ? count : 1), 0);
    // canonicalFirstCodes refuses more than 1023 symbols before writing any.
    std::uint32_t codes[1024];
    if (!canonicalFirstCodes(lengths, count, minLength, codes)) {
        error_ = true;
        std::fill(codes_.begin(), codes_.end(), 0u);
        return;
    }
    error_ = false;
    for (int s = 0; s < count; ++s) {
        int l = lengths[s];
        if (l < minLength || l == 0)
            continue;
        // The low 5 bits hold the length; a zero there marks a symbol without a code.
        codes_[static_cast<std::size_t>(s)] = (bitReverse(codes[s], l) << 5) | static_cast<std::uint32_t>(l);
    }
}

} // namespace dova
