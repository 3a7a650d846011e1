/*
 * Checks the building blocks of the deflate code one at a time: bit streams, length and distance
 * tables, canonical codes, the arithmetic coder with its symbol models, and code-length building.
 * The stream tests mostly write through a BitWriter into a MemStream, flush it, and open a
 * BitReader on the resulting bytes. Arithmetic-coded data that is to be decoded also needs
 * finish() before that flush. A decoder has to ask for the same widths and models in the same
 * order as the encoder used them.
 */
#include <gtest/gtest.h>

#include "deflate/arith_coder.h"
#include "deflate/bit_reader.h"
#include "deflate/bit_utils.h"
#include "deflate/bit_writer.h"
#include "deflate/code_lengths.h"
#include "deflate/deflate_tables.h"
#include "deflate/huffman.h"
#include "deflate/streams.h"
#include "deflate/symbol_model.h"
#include "testdata/deflate_test_data.h"

namespace dova {

using deflate_test::Bytes;

// Fields fill a byte from its low bit up: three 1 bits and five zeros of padding make 0x07, where
// the opposite order would make 0xE0.
TEST(BitStreams, FlushPadsThePartialByteWithZeros) {
    MemStream out;
    BitWriter w(out);
    w.putBits(0x7, 3);
    w.flush();
    EXPECT_EQ(out.data(), Bytes{0x07});
}

// A group fills the rest of the current byte, one bit of it saying whether another group follows.
// Going on to a further group also takes one off the remainder, so no value has two spellings.
// With 3 bits left, one group holds 4 values and two hold 4 + 4 * 128 = 516, which is why 516 is
// the first to need three.
TEST(BitStreams, VarCountGroupsFollowTheByteBoundary) {
    struct Case {
        int offset;
        std::uint64_t value;
        std::size_t bytes;  // total bytes after the offset bits
    };
    // 31 at 5 bits left needs two groups; at a boundary 127 fits one byte and 128 needs two;
    // 1000 with 3 bits left: 100b, 0xF9, 0x00; a value above 515 with 3 bits left needs three.
    const Case cases[] = {{3, 31, 2}, {0, 127, 1}, {0, 128, 2}, {5, 1000, 3}, {5, 516, 3}, {5, 700, 3}, {7, 0, 1}, {1, std::uint64_t{1} << 40, 6}};
    for (const Case& c : cases) {
        MemStream out;
        BitWriter w(out);
        // The value is wider than the field, so putBits must drop the upper bits: offset 3 keeps
        // 0x55 & 7 = 5, and offset 0 writes nothing.
        w.putBits(0x55, c.offset);
        w.putVarCount(c.value);
        EXPECT_EQ(w.bitsIntoByte(), 0) << c.value;
        // A marker after the count shows up a reader that takes too many or too few bits for it.
        w.putBits(0x3C, 8);
        w.flush();
        EXPECT_EQ(out.data().size(), c.bytes + 1) << c.offset << " " << c.value;
        MemStream in = MemStream::fromVector(out.data());
        BitReader r(in);
        EXPECT_EQ(r.getBits(c.offset), 0x55u & ((1u << c.offset) - 1));
        EXPECT_EQ(r.getVarCount(), c.value);
        EXPECT_EQ(r.getBits(8), 0x3Cu);
    }
    MemStream out;
    BitWriter w(out);
    w.putBits(0, 5);
    // 1000 gives its low two bits, 00, and a continuation bit to the three free bits: 0x80. The
    // rest is 250 - 1 = 249, whose low seven bits are 121, so 0xF9 with continuation. Then 249 >>
    // 7 = 1, less one, is 0x00.
    w.putVarCount(1000);
    w.flush();
    EXPECT_EQ(out.data(), (Bytes{0x80, 0xF9, 0x00}));
    MemStream out2;
    BitWriter w2(out2);
    w2.putBits(0, 3);
    // Five bits are free: the low four bits of 31 are all ones, and with the continuation bit they
    // make 0xF8. The rest, 1 - 1 = 0, takes the second byte.
    w2.putVarCount(31);
    w2.flush();
    EXPECT_EQ(out2.data(), (Bytes{0xF8, 0x00}));
}

TEST(BitStreams, LongMixedWritesReadBack) {
    // Many pieces' worth of fields of every width 0..32, with byte runs and
    // flushes between them, read back field by field.
    MemStream out;
    BitWriter w(out);
    struct Field {
        std::uint32_t value;
        int n;
    };
    std::vector<Field> fields;
    std::uint32_t s = 77;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    for (int i = 0; i < 60000; ++i) {
        int n = static_cast<int>(next() % 33);
        std::uint32_t v = next();
        // Happens seven times, first at i = 4500. The varying length gives both odd and even runs,
        // and the read loop uses that to choose how to read them.
        if (i % 9000 == 4500) {
            // putBytes follows a flush so that the run starts on a byte boundary.
            w.flush();
            Bytes run(3000 + static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i));
            w.putBytes(run.data(), run.size());
            // A negative n marks a byte run of that length, with value holding the repeated byte.
            fields.push_back({static_cast<std::uint8_t>(i), -static_cast<int>(run.size())});
            continue;
        }
        w.putBits(v, n);
        // The full 32-bit v went to putBits, so what should come back is its low n bits. Width 32
        // is apart because shifting a 32-bit value by 32 is undefined.
        fields.push_back({n == 32 ? v : v & ((1u << n) - 1), n});
    }
    w.flush();
    MemStream in = MemStream::fromVector(out.data());
    BitReader r(in);
    int fieldsRead = 0;
    for (const Field& f : fields) {
        if (f.n < 0) {
            // Skips the padding the flush wrote: 3 bits into a byte skips 5, and on a boundary the
            // outer modulo makes it 0 rather than 8.
            r.getBits(static_cast<int>((8 - r.totalBits() % 8) % 8));
            // Half the runs come back through the reader's byte copy.
            if ((-f.n) % 2) {
                MemStream run;
                ASSERT_EQ(r.copyBytes(run, static_cast<std::uint64_t>(-f.n)), static_cast<std::uint64_t>(-f.n));
                EXPECT_EQ(run.data(), Bytes(static_cast<std::size_t>(-f.n), static_cast<std::uint8_t>(f.value)));
                continue;
            }
            for (int k = 0; k < -f.n; ++k) ASSERT_EQ(r.getBits(8), f.value);
            continue;
        }
        ASSERT_EQ(r.getBits(f.n), f.value) << fieldsRead;
        ++fieldsRead;
    }
    // Only the padding of the last flush, at most 7 bits, may remain unread.
    EXPECT_EQ((r.totalBits() + 7) / 8, out.data().size());
}

TEST(DeflateTables, EveryLengthAndDistanceFindsItsCode) {
    using namespace deflate_tables;
    for (int l = 3; l <= 258; ++l) {
        // The range check comes first because the code indexes the tables below.
        int c = lengthCode(l);
        ASSERT_TRUE(c >= 0 && c < 29) << l;
        EXPECT_GE(l, kLengthBase[c]) << l;
        // The offset from the base must fit the extra bits: 257 has code 27, and 257 - 227 = 30 is
        // below 1 << 5.
        EXPECT_LT(l - kLengthBase[c], 1 << kLengthExtra[c]) << l;
    }
    // 258 has its own code without extra bits, though 227 + 31 reaches it too.
    EXPECT_EQ(lengthCode(258), 28);
    EXPECT_EQ(lengthCode(257), 27);
    for (int d = 1; d <= 32768; ++d) {
        int c = distanceCode(d);
        ASSERT_TRUE(c >= 0 && c < 30) << d;
        ASSERT_GE(d, kDistBase[c]) << d;
        ASSERT_LT(d - kDistBase[c], 1 << kDistExtra[c]) << d;
    }
    // 256 is the last distance of code 15 and 257 the first of code 16, so an off-by-one in the
    // lookup shows here.
    EXPECT_EQ(distanceCode(256), 15);
    EXPECT_EQ(distanceCode(257), 16);
}

TEST(BitStreams, ReadingPastTheEndGivesZerosAndCounts) {
    MemStream in = MemStream::fromVector(Bytes{0xFF});
    BitReader r(in);
    EXPECT_EQ(r.getBits(8), 0xFFu);
    EXPECT_EQ(r.getBits(12), 0u);
    // Counts the bits asked for, 8 + 12, not the 8 that existed.
    EXPECT_EQ(r.totalBits(), 20u);
    EXPECT_TRUE(r.exhausted());
}

TEST(BitStreams, MemStreamRanges) {
    Bytes v = {1, 2, 3, 4};
    // A start past the end gives an empty stream, and a length past the end is cut to what
    // remains.
    EXPECT_TRUE(MemStream::fromRange(v, 9, 2).data().empty());
    EXPECT_EQ(MemStream::fromRange(v, 2, 9).data(), (Bytes{3, 4}));
    MemStream s = MemStream::fromVector(v);
    EXPECT_EQ(s.seek(10), 0u);
    EXPECT_TRUE(s.atEnd());
}

TEST(Huffman, CodeSetValidity) {
    std::uint32_t codes[4];
    const std::uint8_t both[] = {1, 1};
    const std::uint8_t loneOfTwo[] = {1, 0};
    const std::uint8_t single[] = {1};
    const std::uint8_t zeros[] = {0, 0, 0};
    const std::uint8_t over[] = {1, 1, 1};
    const std::uint8_t loneLong[] = {0, 3};
    // Two one-bit codes fill the code space exactly. The refused sets below are empty, overfull at
    // three halves, or filled to just one eighth.
    EXPECT_TRUE(canonicalFirstCodes(both, 2, 1, codes));
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[1], 1u);
    // A lone one-bit code is accepted, as inflaters accept a single distance code.
    EXPECT_TRUE(canonicalFirstCodes(loneOfTwo, 2, 1, codes));
    EXPECT_TRUE(canonicalFirstCodes(single, 1, 1, codes));
    EXPECT_FALSE(canonicalFirstCodes(zeros, 3, 1, codes));
    EXPECT_FALSE(canonicalFirstCodes(over, 3, 1, codes));
    EXPECT_FALSE(canonicalFirstCodes(loneLong, 2, 1, codes));
}

TEST(ArithCoder, EdgeCasesAndRoundTrip) {
    {
        MemStream out;
        BitWriter w(out);
        ArithWriter a(w);
        a.finish();
        w.flush();
        EXPECT_EQ(out.data(), Bytes{0x02});  // the bits 0, 1
    }
    {
        MemStream out;
        BitWriter w(out);
        ArithWriter a(w);
        // A zero-bit value adds nothing, whatever number is passed. The one-bit value after it
        // picks the upper half, which settles a 1 bit without finish().
        a.encodeUniform(5, 0);
        a.encodeUniform(1, 1);
        w.flush();
        EXPECT_EQ(out.data(), Bytes{0x01});  // one settled 1 bit
    }
    // Mixed uniform values and model symbols read back exactly.
    std::uint32_t counts[6] = {1, 50, 3, 0, 700, 20};
    SymbolModel m;
    m.build(counts, 6, 5);
    MemStream out;
    BitWriter w(out);
    ArithWriter a(w);
    // Uniform values are stored as -n - 1, so even width 0 becomes -1 and can't be mistaken for
    // symbol 0. Width 16 becomes -17 and decodes back to 16.
    std::vector<std::pair<int, std::uint32_t>> written;
    std::uint32_t s = 12345;
    for (int i = 0; i < 5000; ++i) {
        s = s * 1103515245u + 12345u;
        if (i % 3 == 0) {
            int n = static_cast<int>((s >> 8) % 17);
            std::uint32_t v = n == 0 ? 0 : (s >> 3) & ((1u << n) - 1);
            a.encodeUniform(v, n);
            written.push_back({-n - 1, v});
        } else {
            int sym = static_cast<int>((s >> 12) % 6);
            // Symbol 3 was built with a count of 0, so its draws go to symbol 4 instead.
            if (sym == 3) sym = 4;
            m.encode(a, sym);
            written.push_back({sym, 0});
        }
    }
    a.finish();
    w.flush();
    EXPECT_FALSE(a.bad());
    MemStream in = MemStream::fromVector(out.data());
    BitReader r(in);
    ArithReader d(r);
    for (auto [kind, v] : written) {
        if (kind < 0)
            ASSERT_EQ(d.decodeUniform(-kind - 1), v);
        else
            ASSERT_EQ(m.decode(d), kind);
    }
    EXPECT_FALSE(d.corrupt());
}

TEST(SymbolModels, BuildEdgeCases) {
    SymbolModel m;
    // With no counts at all, the model must still come out usable, as the default one.
    std::uint32_t zero[2] = {0, 0};
    m.build(zero, 2, 0);
    EXPECT_TRUE(m.isDefault());
    EXPECT_TRUE(m.isCertain());
    EXPECT_EQ(m.shift(), 0);

    std::uint32_t five[2] = {5, 0};
    m.build(five, 2, 0);
    // Symbols are ordered by rising count, so the unused symbol 0 comes before symbol 1.
    EXPECT_EQ(m.order(0), 1);
    EXPECT_EQ(m.order(1), 0);
    EXPECT_EQ(m.bound(2), 0x10000u);
    EXPECT_TRUE(m.isDefault());
    EXPECT_TRUE(m.isCertain());

    std::uint32_t skew[2] = {1, 1000000};
    m.build(skew, 2, 0);
    // An exact share would be 65536 / 1000001, below one, but a symbol that occurs keeps at least
    // 1 so it can be coded. Here and in the even case, 0x10000 >> shift equals the smaller share.
    EXPECT_EQ(m.bound(1), 1u);
    EXPECT_EQ(m.shift(), 16);

    std::uint32_t even[2] = {3, 3};
    m.build(even, 2, 0);
    // Equal counts keep symbol order, and each symbol gets half of 0x10000.
    EXPECT_EQ(m.order(0), 0);
    EXPECT_EQ(m.bound(1), 0x8000u);
    EXPECT_EQ(m.shift(), 1);
}

TEST(SymbolModels, BodiesReadBackAndDamagedBodiesAreRefused) {
    std::uint32_t counts[4] = {9, 0, 40, 2};
    SymbolModel m;
    m.build(counts, 4, 0);
    MemStream out;
    BitWriter w(out);
    ArithWriter a(w);
    m.write(a);
    a.finish();
    w.flush();
    MemStream in = MemStream::fromVector(out.data());
    BitReader r(in);
    ArithReader d(r);
    SymbolModel back;
    ASSERT_TRUE(back.read(d, 4));
    // Four symbols have five bounds, counting both ends.
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(back.bound(k), m.bound(k));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(back.position(s), m.position(s));

    // Hand-made bodies: a repeated symbol, a symbol out of range, bounds past 0x10000.
    auto body = [](std::vector<std::pair<std::uint32_t, int>> values) {
        // Each pair is a value and its width in bits, encoded uniformly, so a body can be spelled
        // out field by field without a model that would refuse to hold it.
        MemStream o;
        BitWriter bw(o);
        ArithWriter aw(bw);
        for (auto [v, n] : values) aw.encodeUniform(v, n);
        aw.finish();
        bw.flush();
        return o.data();
    };
    auto readBack = [](const Bytes& bytes, int n) {
        MemStream i = MemStream::fromVector(bytes);
        BitReader br(i);
        ArithReader ar(br);
        SymbolModel x;
        return x.read(ar, n);
    };
    // N = 3: j = 1, frequency 0x4000 (e = 15, mantissa 0), then order 2, 2.
    EXPECT_FALSE(readBack(body({{1, 2}, {14, 4}, {0, 4}, {2, 2}, {2, 2}}), 3));
    // 3 fits the two-bit field, but the symbols for N = 3 end at 2.
    EXPECT_FALSE(readBack(body({{1, 2}, {14, 4}, {0, 4}, {3, 2}, {0, 2}}), 3));
    // The same j and frequency with two distinct symbols in range are accepted, so the two
    // refusals above come from the order alone.
    EXPECT_TRUE(readBack(body({{1, 2}, {14, 4}, {0, 4}, {2, 0 + 2}, {0, 2}}), 3));
    // N = 3, j = 0: two frequencies of 0x8000 and more make the bounds pass 0x10000.
    EXPECT_FALSE(readBack(body({{0, 2}, {15, 4}, {0, 4}, {15, 4}, {15, 4}, {0, 2}, {1, 2}, {2, 2}}), 3));
    // j beyond the symbol count.
    EXPECT_FALSE(readBack(body({{3, 2}}), 3));
}

TEST(CodeLengths, ZlibStyleTrees) {
    std::uint32_t dist[30] = {};
    std::uint8_t lengths[30];
    // With no distances used, symbols 0 and 1 still get one-bit codes. The result is one past the
    // last symbol that has a length, here 2.
    EXPECT_EQ(buildCodeLengths(dist, 30, 15, 0, lengths), 2);
    EXPECT_EQ(lengths[0], 1);
    EXPECT_EQ(lengths[1], 1);

    std::uint32_t lit[286] = {};
    lit[256] = 1;
    std::uint8_t litLengths[286];
    EXPECT_EQ(buildCodeLengths(lit, 286, 15, 257, litLengths), 257);
    // Symbol 256 alone would make a one-code tree, so symbol 0 joins it although its frequency is
    // 0.
    EXPECT_EQ(litLengths[0], 1);
    EXPECT_EQ(litLengths[256], 1);

    // Fibonacci-like frequencies need more than 7 bits: the limit holds and the code stays complete.
    std::uint32_t f[19] = {};
    // Twelve frequencies 1, 1, 2, 3, 5 up to 144 make a plain Huffman tree a chain 11 levels deep,
    // well past the limit of 7.
    std::uint32_t a = 1, b = 1;
    for (int i = 0; i < 12; ++i) {
        f[i] = a;
        std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::uint8_t cl[19];
    buildCodeLengths(f, 19, 7, 0, cl);
    std::uint32_t kraft = 0;
    for (int i = 0; i < 19; ++i) {
        EXPECT_LE(cl[i], 7);
        // A code of length L covers 1 << (7 - L) of the 128 seven-bit patterns, so a complete code
        // adds up to exactly 128. Unused symbols have length 0 and must not count.
        if (cl[i]) kraft += 1u << (7 - cl[i]);
    }
    EXPECT_EQ(kraft, 128u);
}

} // namespace dova
