/*
 * Builds repeatable inputs for the LZMA2 tests, a hand-framed stream, and conversions between
 * dictionary sizes and property bytes.
 */
#include "lzma2_test_data.h"

#include <cstring>
#include <iterator>
#include <random>

namespace dova {

namespace coderstest {

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes data(size);
    for (auto& b : data) {
        // The standard fixes the raw output of mt19937 but not that of its distributions, so the
        // top byte is taken directly.
        b = static_cast<std::uint8_t>(gen() >> 24);
    }
    return data;
}

Bytes textBytes(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"the",   "castle", "rock",  "field", "king",   "texture", "model",
                                        "of",    "and",    "a",     "level", "stone",  "tower",   "gate",
                                        "wall",  "bridge", "river", "knight", "banner", "road",   "Rockfield"};
    std::mt19937 gen(seed);
    Bytes data;
    // The loop overshoots by at most 9 bytes (a nine-letter word plus separator), so the buffer
    // never regrows.
    data.reserve(size + 16);
    while (data.size() < size) {
        const char* word = words[gen() % std::size(words)];
        data.insert(data.end(), word, word + std::strlen(word));
        // A second draw per word; adding or reordering draws changes all later text for a seed.
        data.push_back(gen() % 11 == 0 ? '\n' : ' ');
    }
    data.resize(size);
    return data;
}

Bytes storedLzma2Stream(const Bytes& data)
{
    Bytes out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t n = std::min<std::size_t>(65536, data.size() - pos);
        out.push_back(pos == 0 ? 0x01 : 0x02);
        // The chunk size is stored minus one, high byte first: 65536 becomes FF FF.
        out.push_back(static_cast<std::uint8_t>((n - 1) >> 8));
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    out.push_back(0x00);
    return out;
}

std::uint64_t lzma2DictionaryOf(std::uint8_t property)
{
    // The low bit picks 2 or 3 as mantissa: property 1 gives 3 << 11, or 6144.
    return (std::uint64_t{2} | (property & 1u)) << (property / 2 + 11);
}

std::uint8_t lzma2PropertyFor(std::uint64_t dictionary)
{
    std::uint8_t property = 0;
    // Sizes above property 39's dictionary end at 40; 65537 gives 9 (98304).
    while (property < 40 && lzma2DictionaryOf(property) < dictionary) {
        ++property;
    }
    return property;
}

} // namespace coderstest

} // namespace dova
