/*
 * Pins down the byte layout of a block (an 18-byte header, a packed table, then the coded chunks)
 * by holding the writer, the parser and the header check against one another. Blocks come by two
 * routes: fakeBlock and fakeBlockOfPlan start from a stream and its plan, while assembleBlock
 * joins a RawBlock filled in by hand, which lets a test hold values the writer declines. Many
 * limits are tested as a pair, the last accepted value beside the first refused one, so moving a
 * limit in the coder means moving both numbers here.
 */
#include "coders/backend.h"
#include "coders/decode_observer.h"
#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "paq_test_blocks.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dova {
namespace {

using paqtest::assembleBlock;
using paqtest::fakeBlock;
using paqtest::fakeBlockOfPlan;
using paqtest::RawBlock;
using paqtest::streamBytes;

constexpr std::uint64_t MiB = 1048576;

// Keeps the parser's verdict and drops the parsed result. rawLength comes from outside the block,
// which has no field for it; the parser can hold it only against the sum of the piece lengths in
// the table.
bool parses(const Bytes& block, std::uint64_t rawLength)
{
    ParsedPaqBlock parsed;
    return parsePaqBlock(block.data(), block.size(), rawLength, parsed);
}

TEST(PaqBlock, VarintsAreLeb128)
{
    struct Case {
        std::uint64_t value;
        Bytes bytes;
    };
    // Seven bits go into each byte, lowest group first, with the high bit set while more follow.
    // 300 is 2 * 128 + 44, so it becomes 0x2C with the high bit (0xAC) and then 0x02. Nine bytes
    // carry 63 bits, which is why UINT64_MAX needs a tenth byte holding a single bit.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16384, {0x80, 0x80, 0x01}},
        {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases) {
        // The byte already in the buffer must survive: appendVarint adds to the end, and the
        // tables are built by calling it over and over on one buffer.
        Bytes out{0xEE};
        appendVarint(out, c.value);
        Bytes expected{0xEE};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(out, expected) << c.value;
    }
}

TEST(PaqBlock, HeaderRulesAtTheirBounds)
{
    struct Case {
        std::string name;
        std::uint32_t pieces, chunks, tableRaw, tablePacked;
        std::uint64_t blockLength, rawLength;
        bool ok;
    };
    const std::uint32_t maxPieces = 4194304;
    // The table bounds follow from the counts. A piece takes at least 4 bytes (kind, width,
    // length, order entry) and a chunk at least 2 (piece count, coded size), so 10 pieces and 2
    // chunks need 44. The upper bound of 240 is 10 * 21 + 2 * 15: a kind byte plus varints of up
    // to 5, 10 and 5 bytes for a piece, and of up to 5 and 10 for a chunk. For the chunk rule, 3 *
    // 65536 + 65535 raw bytes give 3 + 16 = 19 chunks. The packed table fits while 18 + 182 = 200.
    const Case cases[] = {
        {"plain", 10, 2, 100, 50, 200, 1000, true},
        {"no raw bytes", 10, 2, 100, 50, 200, 0, false},
        {"no pieces", 0, 2, 100, 50, 200, 1000, false},
        {"a piece per raw byte", 10, 2, 100, 50, 200, 10, true},
        {"more pieces than raw bytes", 11, 2, 100, 50, 200, 10, false},
        {"no chunks", 10, 0, 100, 50, 200, 1000, false},
        {"a chunk per piece", 10, 10, 100, 50, 200, 1000, true},
        {"more chunks than pieces", 10, 11, 100, 50, 200, 1000, false},
        {"most pieces", maxPieces, 1, 4 * maxPieces + 2, 50, 200, 1ull << 40, true},
        {"one piece too many", maxPieces + 1, 1, 4 * maxPieces + 6, 50, 200, 1ull << 40, false},
        {"smallest table of the counts", 10, 2, 44, 44, 200, 1000, true},
        {"one byte below it", 10, 2, 43, 43, 200, 1000, false},
        {"largest table of the counts", 10, 2, 240, 50, 300, 1000, true},
        {"one byte above it", 10, 2, 241, 50, 300, 1000, false},
        {"largest table", maxPieces, 1, 67108864, 50, 200, 1ull << 40, true},
        {"one byte above the largest table", maxPieces, 1, 67108865, 50, 200, 1ull << 40, false},
        {"most chunks for the raw size", 20, 19, 200, 50, 300, 3 * 65536 + 65535, true},
        {"one chunk too many for the raw size", 20, 20, 200, 50, 300, 3 * 65536 + 65535, false},
        {"most chunks for a tiny stream", 16, 16, 200, 50, 300, 65535, true},
        {"one chunk more for a tiny stream", 17, 17, 200, 50, 300, 65535, false},
        {"packed table fills the block", 10, 2, 100, 182, 200, 1000, true},
        {"packed table one past the block", 10, 2, 100, 183, 200, 1000, false},
        {"block shorter than a header", 10, 2, 100, 0, 17, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkPaqBlockHeader(c.pieces, c.chunks, c.tableRaw, c.tablePacked, c.blockLength, c.rawLength), c.ok)
            << c.name;
    }
}

// The chunk rule on blocks: a stream of n bytes may have n / 65,536 + 16
// chunks. The writer declines one more; a block made by hand with it is
// refused.
TEST(PaqBlock, ChunkCountRuleOnWrittenBlocks)
{
    // The stream has as many bytes as chunks, far below 65,536, so the quotient is 0 and the limit
    // is exactly 16.
    for (std::uint32_t chunks : {16u, 17u}) {
        SegmentPlan plan;
        std::vector<Bytes> coded;
        // Builds the plan directly, one piece of one byte per chunk, because planSegments would
        // put pieces this small together into a shared chunk.
        for (std::uint32_t i = 0; i < chunks; ++i) {
            plan.pieces.push_back({static_cast<std::uint8_t>(i % 2), 0, 1});
            plan.offsets.push_back(i);
            plan.order.push_back(i);
            plan.chunkCounts.push_back(1);
            coded.push_back(Bytes{static_cast<std::uint8_t>(i)});
        }
        Bytes written;
        EXPECT_EQ(writePaqBlock(written, 1, chunks, plan, coded), chunks == 16);
        RawBlock raw;
        raw.pieces = chunks;
        raw.chunks = chunks;
        // The second argument lists the coded sizes, one byte for each chunk, matching the
        // one-byte entries in coded.
        raw.table = paqBlockTable(plan, std::vector<std::uint64_t>(chunks, 1));
        for (const Bytes& c : coded) {
            raw.payload.insert(raw.payload.end(), c.begin(), c.end());
        }
        const Bytes block = assembleBlock(raw);
        // At 16 chunks the block made by hand equals the written one byte for byte. That shows the
        // hand-made layout is right, so the refusal at 17 comes from the chunk count and not from
        // a badly assembled block.
        if (chunks == 16) {
            EXPECT_EQ(block, written);
        }
        EXPECT_EQ(parses(block, chunks), chunks == 16);
    }
}

TEST(PaqBlock, OnePlainPieceLayout)
{
    const Bytes input = streamBytes(1000, 1);
    // Without segments the whole input is planned as a single plain piece in a single chunk, which
    // keeps the expected table small enough to count by hand.
    const Bytes block = fakeBlock(input, {});
    ASSERT_FALSE(block.empty());
    // Byte 0 is the format number and byte 1 the level; the four 32-bit counts and sizes start at
    // byte 2 and end the header at byte 18.
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 1);
    ByteReader header(block.data() + 2, 16);
    EXPECT_EQ(header.readU32(), 1u); // pieces
    EXPECT_EQ(header.readU32(), 1u); // chunks
    // kind, width, varint(1000), order entry, piece count, varint(1000) coded
    EXPECT_EQ(header.readU32(), 1u + 1 + 2 + 1 + 1 + 2);
    const std::uint32_t packed = header.readU32();
    EXPECT_EQ(block.size(), kPaqBlockHeaderSize + packed + input.size());
    // The payload is the chunk's coded bytes, right after the table.
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(input.size()), block.end()), paqtest::fakeCode(input));

    ParsedPaqBlock parsed;
    ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), input.size(), parsed));
    EXPECT_EQ(parsed.level, 1);
    // The expected coded size equals the input size, since fakeCode gives back as many bytes as it
    // takes.
    EXPECT_EQ(parsed.codedSizes, (std::vector<std::uint64_t>{1000}));
    // Both lists have one entry more than there are chunks. Chunk k covers the order entries from
    // chunkStarts[k] up to chunkStarts[k + 1], and its payload runs between the matching
    // payloadOffsets, which count from the start of the block and not from the end of the table.
    EXPECT_EQ(parsed.chunkStarts, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(parsed.payloadOffsets, (std::vector<std::uint64_t>{18 + packed, 18 + packed + 1000}));
    EXPECT_DOUBLE_EQ(parsed.seconds, (1 + 1000.0 / 5120) * 0.5);
}

// The parser gives back exactly the plan the writer was given.
TEST(PaqBlock, WrittenPlansParseBack)
{
    // The lists cover no segments at all, plain around text, images that the plan reorders, pieces
    // spread over several chunks, and segments large enough to be split.
    const std::vector<std::vector<paqtest::SegmentSpec>> lists{
        {},
        {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}},
        {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
        {{1, 0, 200000}, {0, 0, 200000}, {1, 0, 100000}},
        {{3, 3000, 1000000}, {4, 300, 600000}, {1, 0, 700000}},
    };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::uint64_t n = 0;
        for (const paqtest::SegmentSpec& s : lists[i]) {
            n += s.size;
        }
        // The empty list has no sizes to add up, so it gets 5000 bytes, which the plan takes as
        // one plain piece. The list index is passed as the second argument, so the lists get
        // different ones.
        const Bytes input = streamBytes(n == 0 ? 5000 : n, static_cast<std::uint32_t>(i));
        SegmentPlan plan;
        planSegments(plan, input.size(), paqtest::segs(lists[i]));
        for (int level = 1; level <= 4; ++level) {
            const Bytes block = fakeBlockOfPlan(input, plan, level);
            ParsedPaqBlock parsed;
            ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), input.size(), parsed)) << i;
            EXPECT_EQ(parsed.level, level);
            ASSERT_EQ(parsed.plan.pieces.size(), plan.pieces.size()) << i;
            for (std::size_t p = 0; p < plan.pieces.size(); ++p) {
                EXPECT_EQ(parsed.plan.pieces[p].kind, plan.pieces[p].kind);
                EXPECT_EQ(parsed.plan.pieces[p].width, plan.pieces[p].width);
                EXPECT_EQ(parsed.plan.pieces[p].length, plan.pieces[p].length);
            }
            // The offsets are not fields of the table. The parser has to rebuild them from the
            // piece lengths, so this compares derived values, unlike the kinds, widths and order.
            EXPECT_EQ(parsed.plan.offsets, plan.offsets) << i;
            EXPECT_EQ(parsed.plan.order, plan.order) << i;
            EXPECT_EQ(parsed.plan.chunkCounts, plan.chunkCounts) << i;
            EXPECT_EQ(parsed.chunkStarts, paqChunkStarts(plan)) << i;
            // The last offset is the end of the final chunk, and it must meet the end of the block
            // with no byte left over.
            EXPECT_EQ(parsed.payloadOffsets.back(), block.size()) << i;
            // Each chunk's payload is where the table says.
            const std::vector<std::uint64_t> starts = paqChunkStarts(plan);
            // Codes the chunk's bytes again, gathered in plan order, and looks for them at the
            // parsed offset. A block whose chunks were written in another order would keep valid
            // sizes but fail here.
            for (std::size_t k = 0; k < plan.chunkCounts.size(); ++k) {
                const Bytes coded = paqtest::fakeCode(paqtest::chunkBytes(plan, starts, k, input));
                ASSERT_EQ(parsed.codedSizes[k], coded.size());
                EXPECT_TRUE(std::equal(coded.begin(), coded.end(),
                                       block.begin() + static_cast<std::ptrdiff_t>(parsed.payloadOffsets[k])))
                    << i << " chunk " << k;
            }
        }
    }
}

TEST(PaqBlock, SecondsAreHalfASecondPerChunkPlusHalfTheRateSum)
{
    // Two chunks of 25,600 bytes at 5,120 bytes a second: rate sum 10.
    const Bytes input = streamBytes(51200, 3);
    SegmentPlan plan;
    // Filled in by hand to get two chunks: planSegments would put two pieces of 25,600 bytes into
    // one, and the half second per chunk would then count once.
    plan.pieces = {{0, 0, 25600}, {1, 0, 25600}};
    plan.offsets = {0, 25600};
    plan.order = {0, 1};
    plan.chunkCounts = {1, 1};
    const Bytes block = fakeBlockOfPlan(input, plan);
    ParsedPaqBlock parsed;
    ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), input.size(), parsed));
    // Two chunks at half a second make 1, and half the rate sum of 10 makes 5.
    EXPECT_DOUBLE_EQ(parsed.seconds, 6.0);
    double seconds = 0;
    EXPECT_TRUE(probePaqUnpackTime(block.data(), block.size(), input.size(), &seconds));
    EXPECT_DOUBLE_EQ(seconds, 6.0);
}

// Changes of the bytes around a good block: header fields, lengths and the
// raw size the archive claims.
TEST(PaqBlock, HeaderAndLengthFaultsAreRefused)
{
    const Bytes input = streamBytes(300000, 4);
    // 100000 % 300 is 100, so the image keeps 99,900 bytes, which is 333 whole rows, and the last
    // plain piece takes the remaining 100. The sizes add up to the full 300,000; otherwise the
    // plan would drop the list and make one plain piece.
    const Bytes good = fakeBlock(input, paqtest::segs({{0, 0, 100000}, {1, 0, 100000}, {4, 300, 100000 - 100000 % 300},
                                                        {0, 0, 100000 % 300}}));
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(parses(good, input.size()));
    struct Case {
        std::string name;
        std::size_t at;
        std::uint8_t value;
        bool ok;
    };
    // The numbers in the header are little-endian: pieces at 2, chunks at 6, table size at 10,
    // packed size at 14. Adding 1 to the first byte of a field changes its lowest byte, and 0x80
    // at byte 17 sets the top bit of the packed size, which makes it at least 2,147,483,648.
    const Case cases[] = {
        {"format 2", 0, 2, false},
        {"format 0", 0, 0, false},
        {"level 0", 1, 0, false},
        {"level 4", 1, 4, true},
        {"level 5", 1, 5, false},
        {"pieces + 1", 2, static_cast<std::uint8_t>(good[2] + 1), false},
        {"chunks + 1", 6, static_cast<std::uint8_t>(good[6] + 1), false},
        {"table size + 1", 10, static_cast<std::uint8_t>(good[10] + 1), false},
        {"table size - 1", 10, static_cast<std::uint8_t>(good[10] - 1), false},
        {"packed size + 1", 14, static_cast<std::uint8_t>(good[14] + 1), false},
        {"packed size - 1", 14, static_cast<std::uint8_t>(good[14] - 1), false},
        {"packed size huge", 17, 0x80, false},
    };
    for (const Case& c : cases) {
        Bytes block = good;
        block[c.at] = c.value;
        EXPECT_EQ(parses(block, input.size()), c.ok) << c.name;
    }
    EXPECT_FALSE(parses(good, input.size() - 1)) << "pieces one byte more than the raw size";
    EXPECT_FALSE(parses(good, input.size() + 1)) << "pieces one byte short of the raw size";
    EXPECT_FALSE(parses(good, 0)) << "no raw size";
    EXPECT_FALSE(parses(Bytes(good.begin(), good.begin() + 17), input.size())) << "17 bytes";
    // The coded sizes must add up to the payload exactly, so a missing byte and an extra one are
    // both refused.
    EXPECT_FALSE(parses(Bytes(good.begin(), good.end() - 1), input.size())) << "payload one byte short";
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(parses(longer, input.size())) << "payload one byte long";
    EXPECT_FALSE(parses(Bytes{}, input.size())) << "nothing";
}

// Tables of the test's own making around a fixed payload: one text piece of
// 100 bytes and one plain of 50, coded as two chunks of 7 and 9 bytes.
struct TableCase {
    std::string name;
    Bytes table;
    bool ok;
    // The defaults describe the good table, with 7 + 9 = 16 payload bytes and 100 + 50 = 150 raw
    // bytes. A case gives only the members that differ, in this order.
    std::uint32_t pieces = 2;
    std::uint32_t chunks = 2;
    std::uint64_t payload = 16;
    std::uint64_t raw = 150;
};

// Writes the fields as given and checks nothing, so a test can encode values that break the rules.
// The kind is a bare byte; width and length are varints. The rest holds the order entries, then
// the pieces per chunk, then the coded sizes.
Bytes tableOf(std::initializer_list<std::uint64_t> pieceFields, std::initializer_list<std::uint64_t> rest)
{
    // pieceFields: kind, width, length triples; rest: varints.
    Bytes table;
    std::vector<std::uint64_t> fields(pieceFields);
    // Stops before an incomplete triple, so leftover fields at the end would be dropped without a
    // word.
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        table.push_back(static_cast<std::uint8_t>(fields[i]));
        appendVarint(table, fields[i + 1]);
        appendVarint(table, fields[i + 2]);
    }
    for (std::uint64_t v : rest) {
        appendVarint(table, v);
    }
    return table;
}

TEST(PaqBlock, TableFaultsAreRefused)
{
    // Fixes the two pieces and varies what follows them. {1, 0, 1, 1, 7, 9} reads as order 1, 0,
    // then one piece in each chunk, then coded sizes 7 and 9.
    const auto good = [](std::initializer_list<std::uint64_t> rest) { return tableOf({1, 0, 100, 0, 0, 50}, rest); };
    Bytes trailing = good({1, 0, 1, 1, 7, 9});
    trailing.push_back(0);
    Bytes cutVarint = good({1, 0, 1, 1, 7});
    cutVarint.push_back(0x89); // 9 with the high bit: the table ends inside it
    // Starts with the text piece alone, because tableOf writes lengths in their shortest form and
    // the overlong one has to be added byte by byte. Ten bytes are the most a 64-bit value needs.
    Bytes longVarint = tableOf({1, 0, 100}, {});
    longVarint.push_back(0); // kind 0
    longVarint.push_back(0); // width 0
    for (int i = 0; i < 10; ++i) {
        longVarint.push_back(0x80); // an eleven-byte length
    }
    longVarint.push_back(0x00);
    for (std::uint64_t v : {1, 0, 1, 1, 7, 9}) {
        appendVarint(longVarint, v);
    }
    // The width (1 << 32) + 10 would turn into a valid 10 if it were cut to 32 bits, so its range
    // has to be checked before narrowing. An image piece must hold at least one row but need not
    // end on one: 50 bytes pass at width 3 and fail at width 51.
    const std::vector<TableCase> cases{
        {"good", good({1, 0, 1, 1, 7, 9}), true},
        {"one chunk of both pieces", good({0, 1, 2, 16}), true, 2, 1},
        {"a piece twice in the order", good({1, 1, 1, 1, 7, 9}), false},
        {"an order entry past the pieces", good({1, 2, 1, 1, 7, 9}), false},
        {"chunk counts short of the pieces", good({1, 0, 1, 0, 7, 9}), false},
        {"chunk counts past the pieces", good({1, 0, 1, 2, 7, 9}), false},
        {"coded sizes short of the payload", good({1, 0, 1, 1, 7, 8}), false},
        {"coded sizes past the payload", good({1, 0, 1, 1, 7, 10}), false},
        {"a coded size of 0", good({1, 0, 1, 1, 0, 16}), false},
        {"a byte left over", trailing, false},
        {"a varint cut off by the end", cutVarint, false},
        {"an eleven-byte varint", longVarint, false},
        {"kind 3 with width 0", tableOf({1, 0, 100, 3, 0, 50}, {1, 0, 1, 1, 7, 9}), false},
        {"kind 0 with width 5", tableOf({1, 0, 100, 0, 5, 50}, {1, 0, 1, 1, 7, 9}), false},
        {"kind 6", tableOf({1, 0, 100, 6, 0, 50}, {1, 0, 1, 1, 7, 9}), false},
        {"image width past 32 bits",
         tableOf({1, 0, 100, 2, (1ull << 32) + 10, 50}, {1, 0, 1, 1, 7, 9}), false},
        {"pieces one byte short of the raw size", tableOf({1, 0, 100, 0, 0, 49}, {1, 0, 1, 1, 7, 9}), false},
        {"a piece past the raw size", tableOf({1, 0, 100, 0, 0, 51}, {1, 0, 1, 1, 7, 9}), false},
        {"a piece of 0 bytes", tableOf({1, 0, 150, 0, 0, 0}, {1, 0, 1, 1, 7, 9}), false},
        {"image piece kind 4 of one pixel row", tableOf({1, 0, 100, 4, 3, 50}, {1, 0, 1, 1, 7, 9}), true},
        {"image piece shorter than a row", tableOf({1, 0, 100, 4, 51, 50}, {1, 0, 1, 1, 7, 9}), false},
    };
    // The parser does not decode the payload, so only its length matters here.
    const Bytes payload(16, 0xC3);
    for (const TableCase& c : cases) {
        RawBlock raw;
        raw.pieces = c.pieces;
        raw.chunks = c.chunks;
        raw.table = c.table;
        raw.payload = Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(c.payload));
        const Bytes block = assembleBlock(raw);
        EXPECT_EQ(parses(block, c.raw), c.ok) << c.name;
    }
}

// A chunk is one worker request: its pieces together may hold 16 MiB, no
// more; a coded size is bounded the same way.
TEST(PaqBlock, ChunkSizeFaultsAreRefused)
{
    const std::uint64_t limit = 16 * MiB;
    struct Case {
        std::string name;
        std::uint64_t first, second; // two plain pieces of one chunk
        bool ok;
    };
    const Case cases[] = {
        {"16 MiB in one chunk", limit - 1000, 1000, true},
        {"one byte past 16 MiB", limit - 1000, 1001, false},
    };
    for (const Case& c : cases) {
        RawBlock raw;
        raw.pieces = 2;
        raw.chunks = 1;
        // One chunk takes both pieces in order 0, 1 and claims 5 coded bytes. The raw lengths
        // exist only as numbers in the table, so no 16 MiB stream is needed.
        raw.table = tableOf({0, 0, c.first, 1, 0, c.second}, {0, 1, 2, 5});
        raw.payload = Bytes(5, 1);
        EXPECT_EQ(parses(assembleBlock(raw), c.first + c.second), c.ok) << c.name;
    }
    // Coded sizes: the payload is not stored here, so the bound is checked
    // through the header's room for it.
    for (std::uint64_t coded : {limit, limit + 1}) {
        RawBlock raw;
        raw.pieces = 1;
        raw.chunks = 1;
        raw.table = tableOf({0, 0, 100}, {0, 1, coded});
        // The payload is as long as the coded size claims, so the two agree in both rounds and
        // only the 16 MiB bound can tell them apart.
        raw.payload = Bytes(coded, 0);
        EXPECT_EQ(parses(assembleBlock(raw), 100), coded == limit) << coded;
    }
}

// The header's table sizes must match what the packed table holds.
TEST(PaqBlock, TableSizeMismatchesAreRefused)
{
    // The deltas change the size written in the header and leave the table itself good, so a size
    // one too small and one too large are both tried.
    for (std::int64_t delta : {-1, 1}) {
        RawBlock raw;
        raw.pieces = 2;
        raw.chunks = 2;
        raw.table = tableOf({1, 0, 100, 0, 0, 50}, {1, 0, 1, 1, 7, 9});
        raw.payload = Bytes(16, 1);
        raw.tableRawDelta = delta;
        EXPECT_FALSE(parses(assembleBlock(raw), 150)) << "raw " << delta;
        // Goes back to 0 so that the packed size is the only mismatch in the second check.
        raw.tableRawDelta = 0;
        raw.tablePackedDelta = delta;
        EXPECT_FALSE(parses(assembleBlock(raw), 150)) << "packed " << delta;
    }
}

// A stream decoded through a block is followed by its thread's decode
// observer; the table inside the block is not part of the stream.
TEST(PaqBlock, TableDecodeIsHiddenFromTheDecodeObserver)
{
    struct Counting : DecodeObserver {
        int calls = 0;
        void decoded(const std::uint8_t*, std::uint64_t) override { ++calls; }
    } observer;
    const Bytes input = streamBytes(20000, 9);
    const Bytes block = fakeBlock(input, {});
    {
        // Holds for the inner scope only, so the observer is no longer set by the time the local
        // object goes away.
        const ScopedOverride follow(setDecodeObserver, static_cast<DecodeObserver*>(&observer));
        EXPECT_TRUE(parses(block, input.size()));
        EXPECT_EQ(decodeObserver(), &observer) << "the parser puts the observer back";
    }
    // Unpacking the table is a decode of its own; if it were reported, an observer following the
    // stream would take in bytes that do not belong to it.
    EXPECT_EQ(observer.calls, 0);
}

TEST(PaqBlock, WriterDeclinesWhatItsReaderRefuses)
{
    const Bytes input = streamBytes(1000, 5);
    SegmentPlan plan;
    // 1000 bytes without segments make one chunk, so the writer expects exactly one coded entry.
    planSegments(plan, input.size(), {});
    // Starts with a byte in it to show that a declined write leaves the output empty instead of
    // keeping old content or half a block.
    Bytes out{9};
    EXPECT_FALSE(writePaqBlock(out, 1, input.size(), plan, {})) << "a chunk without output";
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(writePaqBlock(out, 1, input.size(), plan, {Bytes{}})) << "an empty chunk";
    EXPECT_FALSE(writePaqBlock(out, 1, input.size(), plan, {Bytes(16 * MiB + 1, 0)})) << "a chunk past 16 MiB";
    EXPECT_FALSE(writePaqBlock(out, 0, input.size(), plan, {Bytes(5, 0)})) << "level 0";
    EXPECT_FALSE(writePaqBlock(out, 5, input.size(), plan, {Bytes(5, 0)})) << "level 5";
    EXPECT_FALSE(writePaqBlock(out, 1, input.size() + 1, plan, {Bytes(5, 0)})) << "pieces short of the raw size";
    EXPECT_TRUE(out.empty());
    // Exactly 16 MiB passes although the stream has just 1000 bytes: the bound on a coded size
    // does not depend on the raw size.
    EXPECT_TRUE(writePaqBlock(out, 1, input.size(), plan, {Bytes(16 * MiB, 0)}));
    EXPECT_TRUE(parses(out, input.size()));
}

} // namespace
} // namespace dova
