/*
 * Tests reading DEFLATE streams into block records and writing them back bit for bit. readStream
 * and writeStream wrap the reader and the writer, and expectExactRewrite joins them and compares
 * the result with zlib and with splitDeflate and joinDeflate. Small helpers build block records by
 * hand, so that tests can choose encodings a normal compressor would seldom make. The refusal
 * tests feed in malformed streams and records and check where and how they are turned down.
 */
#include <gtest/gtest.h>

#include "deflate/bit_reader.h"
#include "deflate/bit_writer.h"
#include "deflate/block_reader.h"
#include "deflate/block_writer.h"
#include "deflate/code_lengths.h"
#include "deflate/deflate.h"
#include "deflate/deflate_tables.h"
#include "testdata/deflate_test_data.h"

namespace dova {

using namespace deflate_test;

namespace {

struct ReadResult {
    bool ok = false;
    std::vector<DeflateTokenBlock> blocks;
    Bytes plain;
    std::uint32_t trailingBits = 0;
    int trailingCount = 0;
    std::uint64_t consumedBytes = 0;
};

// Reads blocks up to the one marked final. On a failure ok stays false and the blocks read so far
// are kept, but plain and the trailing fields are not filled in.
ReadResult readStream(const Bytes& stream) {
    ReadResult r;
    MemStream in = MemStream::fromVector(stream);
    BitReader bits(in);
    MemStream out;
    OutputCacheStream cache(out);
    DeflateBlockReader reader(bits, cache);
    bool final = false;
    while (!final) {
        DeflateTokenBlock b;
        if (!reader.readBlock(b, final)) return r;
        r.blocks.push_back(std::move(b));
    }
    // The bits left in the last byte are taken before bytes are counted, so the division below is
    // exact. After 18 bits, for example, 6 remain, and the count comes to 3 bytes.
    r.trailingCount = static_cast<int>((8 - bits.totalBits() % 8) % 8);
    r.trailingBits = bits.getBits(r.trailingCount);
    r.consumedBytes = bits.totalBits() / 8;
    // The cache may still hold plain bytes back, so all of them are pushed to out before its data
    // is taken.
    cache.emitPrefix(cache.total());
    r.plain = out.data();
    r.ok = true;
    return r;
}

// The last block in the list is written as the final one. After a block fails, the ones behind it
// are not tried, and the result goes to ok if the caller asked for it.
Bytes writeStream(const std::vector<DeflateTokenBlock>& blocks, const Bytes& plain, std::uint32_t trailing = 0, int trailingCount = 0,
                  bool* ok = nullptr) {
    MemStream out;
    BitWriter bits(out);
    DeflateBlockWriter writer(bits, plain, 0);
    bool good = true;
    for (std::size_t i = 0; i < blocks.size(); ++i) good = good && writer.writeBlock(blocks[i], i + 1 == blocks.size());
    // Trailing bits fill the rest of the last byte only.
    int room = (8 - bits.bitsIntoByte()) % 8;
    // trailingCount only switches this on; the width is the room left. The two fixed blocks with
    // trailing bits below take 34 + 18 = 52 bits, leaving room for 4, so the value 2 is written as
    // 0010.
    if (trailingCount > 0 && room > 0) bits.putBits(trailing & ((1u << room) - 1), room);
    bits.flush();
    if (ok) *ok = good;
    return out.data();
}

// Reads a stream, writes its records back, and expects the same bytes, the
// same plain data as zlib's inflate, and a split that rebuilds it.
void expectExactRewrite(const Bytes& stream, const char* what) {
    ReadResult r = readStream(stream);
    ASSERT_TRUE(r.ok) << what;
    EXPECT_EQ(r.consumedBytes, stream.size()) << what;
    Bytes rewritten = writeStream(r.blocks, r.plain, r.trailingBits, r.trailingCount);
    EXPECT_EQ(rewritten, stream) << what;
    Bytes inflated;
    EXPECT_TRUE(zlibInflate(stream, inflated)) << what;
    EXPECT_EQ(inflated, r.plain) << what;
    Bytes plain, recipe, rebuilt;
    ASSERT_TRUE(splitDeflate(stream, plain, recipe, kWholeStreamMetaBlock)) << what;
    ASSERT_TRUE(joinDeflate(rebuilt, recipe, plain)) << what;
    EXPECT_EQ(rebuilt, stream) << what;
}

// The header of a dynamic block: lengths run-length coded with zero runs
// either whole (18 up to 138) or cut in halves.
std::vector<std::uint8_t> treeCodeFor(const std::vector<std::uint8_t>& lengths, bool halveZeroRuns, int& hclen) {
    std::vector<std::uint8_t> items;
    std::uint32_t counts[19] = {};
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (lengths[i] == 0 && run >= 3) {
            // Symbol 18 can express 138 zeros at most, so a longer run takes several items.
            std::size_t take = std::min<std::size_t>(run, 138);
            // Halving starts at 22 so that the half is at least 11 and still fits symbol 18. A run
            // of 97 zeros becomes 48, 24, 12 and 13 instead of a single item.
            if (halveZeroRuns && take >= 22) take /= 2;
            int sym = take >= 11 ? 18 : 17;
            items.push_back(static_cast<std::uint8_t>(sym));
            items.push_back(static_cast<std::uint8_t>(take));
            ++counts[sym];
            i += take;
        } else {
            items.push_back(lengths[i]);
            ++counts[lengths[i]];
            ++i;
        }
    }
    std::uint8_t clcl[19];
    // Lengths are limited to 7 bits because the block header stores each in a 3-bit field.
    buildCodeLengths(counts, 19, 7, 0, clcl);
    hclen = predictClclCount(clcl);
    std::vector<std::uint8_t> code;
    for (int i = 0; i < hclen; ++i) code.push_back(clcl[deflate_tables::kCodeLengthOrder[i]]);
    code.insert(code.end(), items.begin(), items.end());
    return code;
}

DeflateTokenBlock dynamicBlock(const std::vector<std::uint8_t>& lit, const std::vector<std::uint8_t>& dist, std::vector<std::uint32_t> tokens,
                               bool halveZeroRuns = false) {
    DeflateTokenBlock b;
    // Record types are 0 for stored, 1 for dynamic and 2 for fixed. The last two are the other way
    // round from the type bits in a DEFLATE stream, where 1 means fixed.
    b.type = 1;
    b.litLenCount = static_cast<std::uint16_t>(lit.size());
    b.distCount = static_cast<std::uint16_t>(dist.size());
    // Both sets are joined before coding, so a zero run can cross from the literal lengths into
    // the distance lengths, as DEFLATE allows. With symbols 258 to 285 unused and distances {0,
    // 1}, that run is 28 + 1 = 29 zeros.
    std::vector<std::uint8_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    int hclen = 0;
    b.treeCode = treeCodeFor(all, halveZeroRuns, hclen);
    b.codeLenCount = static_cast<std::uint16_t>(hclen);
    b.tokens = std::move(tokens);
    return b;
}

// The padding lies between the 3 header bits and the next byte boundary, so its count depends on
// where the block starts in the stream.
DeflateTokenBlock storedBlock(std::uint64_t len, std::uint8_t padBits = 0, std::uint8_t padCount = 0) {
    DeflateTokenBlock b;
    b.type = 0;
    b.plainSize = len;
    b.storedPadBits = padBits;
    b.storedPadCount = padCount;
    return b;
}

DeflateTokenBlock fixedBlock(std::vector<std::uint32_t> tokens) {
    DeflateTokenBlock b;
    b.type = 2;
    b.tokens = std::move(tokens);
    return b;
}

// A literal is a token of length 1 and distance 0 and carries no byte value. The writer takes the
// byte from the plain data at its position, so tokens and plain data must be kept in step.
std::uint32_t lit() { return token::make(1, 0); }
std::uint32_t match(std::uint32_t len, std::uint32_t dist) { return token::make(len, dist); }

// Literal/length lengths giving 'a', 'b', end-of-block and one length code 2 bits each.
std::vector<std::uint8_t> fourCodes(int lengthSymbol, int hlit = 286) {
    std::vector<std::uint8_t> l(static_cast<std::size_t>(hlit), 0);
    l['a'] = l['b'] = l[256] = 2;
    l[static_cast<std::size_t>(lengthSymbol)] = 2;
    return l;
}

Bytes repeatByte(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

}  // namespace

TEST(BlockIo, StoredBlocksKeepPaddingAndExtremeLengths) {
    // A fixed block of 5 bits (1 literal 'a' needs 8 bits) leaves pad bits before the stored header.
    Bytes plain = {'a'};
    Bytes tail = repeatByte('z', 65535);
    plain.insert(plain.end(), tail.begin(), tail.end());
    std::vector<DeflateTokenBlock> blocks = {fixedBlock({lit()}), storedBlock(0, 0x15, 5), storedBlock(65535, 0x3, 2)};
    // Work out the pad count the writer will meet: 3 + 8 + 7 bits of the fixed block, then 3 header bits.
    blocks[1].storedPadCount = static_cast<std::uint8_t>((8 - (3 + 8 + 7 + 3) % 8) % 8);
    // The fixed block and the header make 21 bits, so 3 pad bits remain and 0x15 is cut to 101.
    // This and the count above replace the values given in the list.
    blocks[1].storedPadBits = static_cast<std::uint8_t>((1u << blocks[1].storedPadCount) - 1) & 0x15;
    // A stored block ends on a byte boundary, so the 3 header bits of the next one leave 5 for
    // padding. The value 0x11 sets the first and the last of them.
    blocks[2].storedPadCount = 5;
    blocks[2].storedPadBits = 0x11;
    bool ok = false;
    Bytes stream = writeStream(blocks, plain, 0, 0, &ok);
    ASSERT_TRUE(ok);
    ReadResult r = readStream(stream);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[1].plainSize, 0u);
    EXPECT_EQ(r.blocks[1].storedPadBits, blocks[1].storedPadBits);
    EXPECT_EQ(r.blocks[2].plainSize, 65535u);
    EXPECT_EQ(r.blocks[2].storedPadCount, 5);
    EXPECT_EQ(r.blocks[2].storedPadBits, 0x11);
    expectExactRewrite(stream, "stored");
}

// Writes each case, reads it back and compares records and plain data, then runs the exact rewrite
// on the same stream.
TEST(BlockIo, Table) {
    Bytes text = textLike(3000, 9);
    struct Case {
        const char* name;
        std::vector<DeflateTokenBlock> blocks;
        Bytes plain;
        std::uint32_t trailing;
        int trailingCount;
    };
    std::vector<Case> cases;
    cases.push_back({"empty stream", {fixedBlock({})}, {}, 0, 0});
    // Holds just the end-of-block code. The lone distance code of 1 bit is declared but not used.
    cases.push_back({"empty dynamic block", {dynamicBlock(fourCodes(257), {1}, {})}, {}, 0, 0});
    {
        Bytes p = {'a', 'b'};
        Bytes run = repeatByte('b', 258);
        p.insert(p.end(), run.begin(), run.end());
        // Length 258 has a symbol of its own, 285, without extra bits. Distance 1 repeats the last
        // 'b' for the whole match.
        cases.push_back({"258 as 285", {dynamicBlock(fourCodes(285, 286), {1}, {lit(), lit(), match(258, 1)})}, p, 0, 0});
        // The same length can also be spelled as symbol 284 with extra bits 31, since 227 + 31 =
        // 258. The flag in the token records that spelling, and this set ends at 284, so 285 could
        // not be used.
        cases.push_back({"258 as 284+31",
                         {dynamicBlock(fourCodes(284, 285), {1}, {lit(), lit(), match(258, 1) | token::kIrregular258})}, p, 0, 0});
    }
    {
        std::vector<std::uint8_t> litLengths(286, 0);
        litLengths['a'] = 1;
        litLengths[256] = 2;
        litLengths[257] = 2;
        // Behind 'a' lie 158 zero lengths, written whole as 138 and 20. The case below cuts them
        // into 69, 44, 22, 11 and 12. Both describe the same codes, so treeCode has to record
        // which was used.
        cases.push_back({"zero run as one 18", {dynamicBlock(litLengths, {0, 1}, {lit(), lit()}, false)}, Bytes{'a', 'a'}, 0, 0});
        cases.push_back({"zero run cut in two", {dynamicBlock(litLengths, {0, 1}, {lit(), lit()}, true)}, Bytes{'a', 'a'}, 0, 0});
    }
    {
        // 32768 bytes of text, then a copy of its first 10 bytes: distance 32768 to the first byte.
        Bytes p(text.begin(), text.begin() + 2000);
        while (p.size() < 32768) p.push_back(static_cast<std::uint8_t>(p.size() * 7));
        // One literal for each plain byte so far, so that the match after them starts at 32,768
        // and its distance, the largest DEFLATE has, reaches back to byte 0.
        std::vector<std::uint32_t> tokens(32768, lit());
        tokens.push_back(match(10, 32768));
        Bytes copy(p.begin(), p.begin() + 10);
        p.insert(p.end(), copy.begin(), copy.end());
        cases.push_back({"distance 32768", {fixedBlock(tokens)}, p, 0x5, 3});
    }
    cases.push_back({"fixed only, trailing bits", {fixedBlock({lit(), lit(), lit()}), fixedBlock({lit()})}, Bytes{'x', 'y', 'z', 'w'}, 0x2, 2});
    for (const Case& c : cases) {
        bool ok = false;
        Bytes stream = writeStream(c.blocks, c.plain, c.trailing, c.trailingCount, &ok);
        ASSERT_TRUE(ok) << c.name;
        ReadResult r = readStream(stream);
        ASSERT_TRUE(r.ok) << c.name;
        ASSERT_EQ(r.blocks.size(), c.blocks.size()) << c.name;
        for (std::size_t i = 0; i < r.blocks.size(); ++i) {
            EXPECT_EQ(r.blocks[i].type, c.blocks[i].type) << c.name;
            EXPECT_EQ(r.blocks[i].tokens, c.blocks[i].tokens) << c.name;
            // treeCode has a meaning in dynamic blocks only, so other types are not compared on
            // it.
            if (c.blocks[i].type == 1) {
                EXPECT_EQ(r.blocks[i].treeCode, c.blocks[i].treeCode) << c.name;
            }
        }
        EXPECT_EQ(r.plain, c.plain) << c.name;
        expectExactRewrite(stream, c.name);
    }
}

TEST(BlockIo, Refusals) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    // Packs value and width pairs, lowest bit first. The streams start with the final flag in 1
    // bit and the block type in 2.
    auto bits = [](std::vector<std::pair<std::uint32_t, int>> fields) {
        MemStream out;
        BitWriter w(out);
        for (auto [v, n] : fields) w.putBits(v, n);
        w.flush();
        return out.data();
    };
    // Fixed-code symbols: 286/287 are the 8-bit codes 11000110/11000111 (sent bit-reversed).
    auto fixedCode = [](int sym) -> std::pair<std::uint32_t, int> {
        std::uint32_t code;
        int len;
        if (sym < 144) { code = 0x30 + static_cast<std::uint32_t>(sym); len = 8; }
        else if (sym < 256) { code = 0x190 + static_cast<std::uint32_t>(sym - 144); len = 9; }
        else if (sym < 280) { code = static_cast<std::uint32_t>(sym - 256); len = 7; }
        else { code = 0xC0 + static_cast<std::uint32_t>(sym - 280); len = 8; }
        std::uint32_t r = 0;
        // Huffman codes are sent from their highest bit, while the bit writer sends the lowest
        // first, so the code is reversed. For symbol 286, 11000110 turns into 01100011.
        for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
        return {r, len};
    };
    // Fixed distance codes are plain 5-bit numbers but are sent from the highest bit as well: 30,
    // or 11110, is passed on as 01111.
    auto rev5 = [](std::uint32_t d) {
        std::uint32_t r = 0;
        for (int i = 0; i < 5; ++i) r |= ((d >> i) & 1u) << (4 - i);
        return r;
    };
    // Apart from the fault it is named for, a case is kept well formed. The distance code cases
    // put three literals in front, and the stored case has NLEN 0x1234 where LEN 4 needs 0xFFFB.
    std::vector<Case> cases = {
        {"BTYPE 3", bits({{1, 1}, {3, 2}})},
        {"NLEN mismatch", bits({{1, 1}, {0, 2}, {0, 5}, {4, 16}, {0x1234, 16}, {0, 32}})},
        {"symbol 286", bits({{1, 1}, {1, 2}, fixedCode(286), fixedCode(256)})},
        {"symbol 287", bits({{1, 1}, {1, 2}, fixedCode(287), fixedCode(256)})},
        {"distance code 30", bits({{1, 1}, {1, 2}, fixedCode('a'), fixedCode('a'), fixedCode('a'), fixedCode(257), {rev5(30), 5}, fixedCode(256)})},
        {"distance code 31", bits({{1, 1}, {1, 2}, fixedCode('a'), fixedCode('a'), fixedCode('a'), fixedCode(257), {rev5(31), 5}, fixedCode(256)})},
        {"distance before the start", bits({{1, 1}, {1, 2}, fixedCode('a'), fixedCode(257), {rev5(1), 5}, fixedCode(256)})},
        {"distance 1 at the first byte", bits({{1, 1}, {1, 2}, fixedCode(257), {rev5(0), 5}, fixedCode(256)})},
        {"truncated", bits({{0, 1}, {1, 2}, fixedCode('a'), fixedCode('b')})},
        {"empty input", {}},
    };
    for (const Case& c : cases) {
        ReadResult r = readStream(c.stream);
        EXPECT_FALSE(r.ok) << c.name;
        Bytes plain, recipe;
        EXPECT_FALSE(splitDeflate(c.stream, plain, recipe, kWholeStreamMetaBlock)) << c.name;
    }
    // A byte after the final block: the stream reads, but the split refuses it.
    Bytes stream = bits({{1, 1}, {1, 2}, fixedCode('a'), fixedCode(256)});
    // The block takes 3 + 8 + 7 = 18 bits and so fills 3 bytes; this is a fourth. readStream does
    // not compare the bytes consumed with the stream size, which is why it succeeds.
    stream.push_back(0);
    EXPECT_TRUE(readStream(stream).ok);
    Bytes plain, recipe;
    EXPECT_FALSE(splitDeflate(stream, plain, recipe, kWholeStreamMetaBlock));
}

// Each further writer starts without the error of the one before, though they share one bit
// writer. The bits they leave there are not examined.
TEST(BlockIo, WriterRefusesAndStaysRefused) {
    Bytes plain = {'a'};
    MemStream out;
    BitWriter bits(out);
    DeflateBlockWriter writer(bits, plain, 0);
    // The first literal uses up the single plain byte, so the second one fails.
    EXPECT_FALSE(writer.writeBlock(fixedBlock({lit(), lit()}), false));
    EXPECT_EQ(writer.error(), DeflateBlockWriter::kPlainExhausted);
    // An empty final block needs no plain data, so only the earlier error can make this fail.
    EXPECT_FALSE(writer.writeBlock(fixedBlock({}), true));

    DeflateBlockWriter second(bits, plain, 0);
    DeflateTokenBlock unknown;
    unknown.type = 3;
    EXPECT_FALSE(second.writeBlock(unknown, true));

    // Padding that would not fit before the byte boundary (3 header bits leave 5).
    DeflateBlockWriter padded(bits, plain, 0);
    EXPECT_FALSE(padded.writeBlock(storedBlock(1, 0x41, 7), true));

    DeflateBlockWriter third(bits, plain, 0);
    DeflateTokenBlock bad = dynamicBlock(fourCodes(257), {1}, {lit()});
    // The code before this already describes all lengths, and 19 lies past the code-length
    // symbols, which run from 0 to 18.
    bad.treeCode.push_back(19);
    EXPECT_FALSE(third.writeBlock(bad, true));
}

TEST(BlockIo, WriterRefusesTheFirstTokenItCannotWrite) {
    // Tokens go out up to the case's bad one: the block fails there with the
    // case's error, and the position stays just before it.
    Bytes plain(300, 'a');
    // The plain data alternates 'a' and 'b', both of which have codes in fourCodes. The 'c' at
    // index 6 has none and makes the seventh literal fail in one case.
    for (std::size_t i = 1; i < plain.size(); i += 2) plain[i] = 'b';
    plain[6] = 'c';
    struct Case {
        const char* name;
        DeflateTokenBlock block;
        std::uint32_t error;
        std::uint64_t position;
    };
    // Two literals come first, so distances 1 and 2 are within reach and the position before the
    // bad token is 2. The literal behind it must not be written.
    auto after = [](std::uint32_t t) { return std::vector<std::uint32_t>{lit(), lit(), t, lit()}; };
    // Lengths and distances outside DEFLATE's range are reported with this error too, not only a
    // shortage of plain bytes.
    const std::uint32_t plainEnd = DeflateBlockWriter::kPlainExhausted;
    const std::uint32_t noCode = DeflateBlockWriter::kTreeCode;
    // With 300 plain bytes, two literals and a match of 258 reach 260, so 40 are left and a match
    // of 41 fails. In the code cases the needed symbol is either given length 0 or lies past the
    // set: length 11 needs symbol 265, but a set of 259 ends at 258.
    std::vector<Case> cases = {
        {"length 2", fixedBlock(after(match(2, 2))), plainEnd, 2},
        {"length 259", fixedBlock(after(match(259, 2))), plainEnd, 2},
        {"length 511", fixedBlock(after(match(511, 2))), plainEnd, 2},
        {"distance 0", fixedBlock(after(match(3, 0))), plainEnd, 2},
        {"distance 32769", fixedBlock(after(match(3, 32769))), plainEnd, 2},
        {"match past the plain end", fixedBlock({lit(), lit(), match(258, 2), match(41, 2)}), plainEnd, 260},
        {"literal past the plain end", fixedBlock(std::vector<std::uint32_t>(301, lit())), plainEnd, 300},
        {"literal without a code", dynamicBlock(fourCodes(257), {1}, std::vector<std::uint32_t>(7, lit())), noCode, 6},
        {"length without a code", dynamicBlock(fourCodes(257), {1, 1}, after(match(4, 2))), noCode, 2},
        {"length symbol past the set", dynamicBlock(fourCodes(258, 259), {1, 1}, after(match(11, 2))), noCode, 2},
        {"258 as 284+31 without 284", dynamicBlock(fourCodes(285), {1, 1}, after(match(258, 2) | token::kIrregular258)), noCode, 2},
        {"distance without a code", dynamicBlock(fourCodes(257), {0, 1, 0, 1}, after(match(3, 1))), noCode, 2},
        {"distance code past the set", dynamicBlock(fourCodes(257), {1, 1}, after(match(3, 4))), noCode, 2},
    };
    for (const Case& c : cases) {
        // A new output and writer for each case, because an error would make the next block fail
        // as well.
        MemStream out;
        BitWriter bits(out);
        DeflateBlockWriter writer(bits, plain, 0);
        EXPECT_FALSE(writer.writeBlock(c.block, true)) << c.name;
        EXPECT_EQ(writer.error(), c.error) << c.name;
        EXPECT_EQ(writer.position(), c.position) << c.name;
    }
    // Tokens that have what they need go through.
    MemStream out;
    BitWriter bits(out);
    DeflateBlockWriter writer(bits, plain, 0);
    // The position counts plain bytes covered by tokens: 2 + 258 + 1 = 261. The block may end
    // before the plain data does, even as the final one.
    EXPECT_TRUE(writer.writeBlock(dynamicBlock(fourCodes(285), {1, 1}, {lit(), lit(), match(258, 2), lit()}), true));
    EXPECT_EQ(writer.position(), 261u);
}

} // namespace dova
