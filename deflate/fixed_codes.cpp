/*
 * Builds the readers and writers for deflate's fixed codes from one shared set of code lengths.
 * Each is a function-local static, built on its first call and returned by reference after that.
 */
#include "deflate/fixed_codes.h"

namespace dova {

namespace {

struct FixedLengths {
    std::uint8_t litLen[288];
    std::uint8_t dist[32];
    FixedLengths()
    {
        // 152 codes of 8 bits, 112 of 9 and 24 of 7 fill the code space exactly, so all 288
        // symbols are needed for a complete set.
        for (int i = 0; i < 288; ++i)
            litLen[i] = i < 144 ? 8 : (i < 256 ? 9 : (i < 280 ? 7 : 8));
        for (int i = 0; i < 32; ++i)
            dist[i] = 5;
    }
};

const FixedLengths& lengths()
{
    static const FixedLengths l;
    return l;
}

} // namespace

const HuffmanReader& fixedLitLenReader()
{
    static const HuffmanReader r = [] {
        HuffmanReader h;
        h.build(lengths().litLen, 288, 1, 15);
        return h;
    }();
    return r;
}

const HuffmanReader& fixedDistReader()
{
    static const HuffmanReader r = [] {
        HuffmanReader h;
        h.build(lengths().dist, 32, 1, 15);
        return h;
    }();
    return r;
}

const HuffmanWriter& fixedLitLenWriter()
{
    static const HuffmanWriter w = [] {
        HuffmanWriter h;
        h.build(lengths().litLen, 288, 1);
        return h;
    }();
    return w;
}

const HuffmanWriter& fixedDistWriter()
{
    static const HuffmanWriter w = [] {
        HuffmanWriter h;
        h.build(lengths().dist, 32, 1);
        return h;
    }();
    return w;
}

} // namespace dova
