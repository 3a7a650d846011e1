/*
 * Checks the recipe format at bit level and how the rebuild behaves when the recipe or the plain
 * data is wrong. Some recipes come from RecipeWriter or a real split, others are put together bit
 * by bit to reach values the writer is not asked for here. They are then read by RecipeReader,
 * which needs the total plain size from outside, or given to joinDeflate. Refused headers must
 * leave the output empty.
 */
#include <gtest/gtest.h>

#include "deflate/bit_writer.h"
#include "deflate/deflate.h"
#include "deflate/recipe.h"
#include "testdata/deflate_test_data.h"

namespace dova {

using namespace deflate_test;

namespace {

// The starting point for the tests. With usesLevelTable set, a model's header holds just level,
// memLevel and windowBits, so the other fields can keep their defaults.
DeflateParams levelTableParams() {
    DeflateParams p;
    p.usesLevelTable = 1;
    p.compLevel = 6;
    p.memLevel = 8;
    p.windowBits = 15;
    return p;
}

// Each payload is opened and closed with no correction in between and all counters zero. The
// result has a valid header and plain sizes but describes no real stream, so it suits reader tests
// only.
Bytes recipeOf(const std::vector<std::pair<DeflateParams, std::uint64_t>>& metaBlocks) {
    RecipeWriter w;
    for (const auto& [params, plainSize] : metaBlocks) {
        CorrectionCounters zero{};
        std::uint32_t model = w.addModel(zero, params);
        PayloadWriter payload;
        EXPECT_TRUE(w.openPayload(payload, model));
        EXPECT_TRUE(w.closePayload(payload, plainSize));
    }
    return w.finish();
}

// Header bits in a BitWriter, for hand-made recipes.
Bytes headerBits(std::vector<std::pair<std::uint32_t, int>> fields, const Bytes& tail = {}) {
    // The flush ends the header on a whole byte, so the tail starts where a payload would.
    MemStream out;
    BitWriter w(out);
    for (auto [v, n] : fields) w.putBits(v, n);
    w.flush();
    Bytes b = out.data();
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Two all-default meta blocks (the first of 256 KiB) with the given separator.
Bytes twoMetaBlocks(std::uint32_t separator) {
    MemStream out;
    BitWriter w(out);
    w.putBits(0, 1);
    w.putBits(1, 1);
    // The count is stored less two, so 0 stands for two meta blocks.
    w.putVarCount(0);
    w.putBits(0, 1);
    w.putBits(6, 4);
    w.putBits(8, 4);
    w.putBits(7, 3);
    w.putVarCount(1);
    w.putVarCount(0x40000);
    // The tests expect 3 to be accepted here and 1 and 2 to be refused.
    w.putBits(separator, 2);
    // The last meta block stores no plain size. It takes what is left: 10 bytes when the reader is
    // given 0x40000 + 10.
    w.putBits(0, 1);
    w.putBits(6, 4);
    w.putBits(8, 4);
    w.putBits(7, 3);
    w.flush();
    Bytes b = out.data();
    b.push_back(0);
    b.push_back(0);
    return b;
}

}  // namespace

TEST(RecipeFormat, AllDefaultMetaBlockHasAFourteenBitHeader) {
    Bytes r = recipeOf({{levelTableParams(), 100}});
    ASSERT_GE(r.size(), 3u);
    // reserved 0, single meta block 0, customModel 0, level 6, memLevel 8, windowBits 15 - 8.
    const std::uint32_t header = r[0] | (r[1] << 8);
    // The widths 1 + 1 + 1 + 4 + 4 + 3 make 14 bits, lowest first: 48 + 1024 + 14336 = 0x3C30. The
    // two bits left over are zero padding, which puts the payload at byte 2.
    EXPECT_EQ(header & 0x3FFF, (0u) | (0u << 1) | (0u << 2) | (6u << 3) | (8u << 7) | (7u << 11));
    EXPECT_EQ(header >> 14, 0u);
    RecipeReader reader(r, 100);
    ASSERT_FALSE(reader.failed());
    ASSERT_EQ(reader.metaBlockCount(), 1u);
    EXPECT_EQ(reader.metaBlock(0).payloadOffset, 2u);
    EXPECT_EQ(reader.metaBlock(0).plainSize, 100u);
}

TEST(RecipeFormat, ModelSectionIsWrittenWithoutTheLevelTable) {
    DeflateParams p = levelTableParams();
    // Without the level table the model's own fields have to travel in the recipe, so the values 1
    // and 5 set below must come back from openPayload.
    p.usesLevelTable = 0;
    p.fullWindowMatches = 1;
    p.chainDepthLog2 = 5;
    Bytes r = recipeOf({{p, 0x40000}, {levelTableParams(), 20}});
    RecipeReader reader(r, 0x40000 + 40);
    ASSERT_FALSE(reader.failed());
    ASSERT_EQ(reader.metaBlockCount(), 2u);
    PayloadReader payload;
    DeflateParams back;
    ASSERT_TRUE(reader.openPayload(payload, 0, back));
    EXPECT_EQ(back.usesLevelTable, 0);
    EXPECT_EQ(back.fullWindowMatches, 1);
    EXPECT_EQ(back.chainDepthLog2, 5);
    EXPECT_EQ(reader.metaBlock(1).plainOffset, 0x40000u);
    // The writer was told 20, but the reader was given 0x40000 + 40 in total, so the last meta
    // block gets the remaining 40.
    EXPECT_EQ(reader.metaBlock(1).plainSize, 40u);
}

TEST(RecipeFormat, DamagedHeadersAreRefused) {
    const Bytes good = recipeOf({{levelTableParams(), 0x40000}, {levelTableParams(), 20}});
    // Both undamaged forms must be readable first; otherwise the refusals below could have some
    // other cause than the damaged field.
    ASSERT_FALSE(RecipeReader(good, 0x40000 + 20).failed());
    ASSERT_FALSE(RecipeReader(twoMetaBlocks(3), 0x40000 + 10).failed());
    // The split never cuts a meta block below 256 KiB.
    const Bytes tiny = recipeOf({{levelTableParams(), 0x3FFFF}, {levelTableParams(), 20}});
    struct Case {
        const char* name;
        Bytes recipe;
        std::uint64_t plainSize;
    };
    // Fields: reserved, multiple, [count - 2], then per meta block [separator], custom, level, memLevel, windowBits - 8.
    std::vector<Case> cases = {
        {"empty recipe", {}, 10},
        {"reserved bit set", headerBits({{1, 1}, {0, 1}, {0, 1}, {6, 4}, {8, 4}, {7, 3}}, {0, 0}), 10},
        {"separator 1", twoMetaBlocks(1), 0x40000 + 10},
        {"separator 2", twoMetaBlocks(2), 0x40000 + 10},
        {"plain size past the plain data", good, 0x40000 - 1},
        {"meta block below 256 KiB", tiny, 0x40000 + 20},
        {"memLevel 0", headerBits({{0, 1}, {0, 1}, {0, 1}, {6, 4}, {0, 4}, {7, 3}}, {0}), 10},
        {"memLevel 10", headerBits({{0, 1}, {0, 1}, {0, 1}, {6, 4}, {10, 4}, {7, 3}}, {0}), 10},
        {"windowBits 8", headerBits({{0, 1}, {0, 1}, {0, 1}, {6, 4}, {8, 4}, {0, 3}}, {0}), 10},
        {"model section cut short", headerBits({{0, 1}, {0, 1}, {1, 1}, {6, 4}, {8, 4}, {7, 3}, {0, 1}, {0, 1}, {0, 1}, {0, 4}, {100, 8}}, {1, 2}), 10},
        {"huge meta-block count", headerBits({{0, 1}, {1, 1}, {0xFF, 8}, {0xFF, 8}, {0x7F, 8}}), 10},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RecipeReader(c.recipe, c.plainSize).failed()) << c.name;
        Bytes out;
        // The plain data has exactly the size given to the reader, so joinDeflate meets the same
        // mismatch.
        Bytes plain(static_cast<std::size_t>(c.plainSize), 'a');  // up to 256 KiB
        EXPECT_FALSE(joinDeflate(out, c.recipe, plain)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

// Other plain data than the split's may give another valid stream, but any
// stream a rebuild accepts inflates to exactly the plain data it was given:
// every token is checked against that data.
TEST(RecipeFormat, RebuildWithOtherPlainDataStaysTrueToIt) {
    const Bytes input = mixed(40000, 3);
    const Bytes stream = zlibDeflate(input, ZlibSettings{});
    Bytes plain, recipe;
    ASSERT_TRUE(splitDeflate(stream, plain, recipe, kWholeStreamMetaBlock));
    std::vector<Bytes> others;
    // The variants are 1000 bytes shorter, 500 bytes longer, changed at every 997th byte, and
    // wholly different data of the same length.
    others.emplace_back(plain.begin(), plain.end() - 1000);
    others.push_back(plain);
    others.back().resize(plain.size() + 500, 'x');
    others.push_back(plain);
    for (std::size_t i = 0; i < plain.size(); i += 997) others.back()[i] ^= 0x5A;
    others.push_back(mixed(40000, 4));
    for (const Bytes& other : others) {
        Bytes out, inflated;
        // A refusal is a correct outcome here; only an accepted stream has to prove itself by
        // inflating to the data given.
        if (!joinDeflate(out, recipe, other)) continue;
        ASSERT_TRUE(zlibInflate(out, inflated));
        EXPECT_EQ(inflated, other);
    }
    // A payload cut away: the rebuild stops well past its end instead of reading zeros for ever.
    Bytes out;
    // Two bytes hold the whole header of a single meta block that uses the level table, so nothing
    // remains for the payload while 4 MiB of plain data asks for tokens.
    Bytes header(recipe.begin(), recipe.begin() + 2);
    Bytes bigPlain(4u << 20, 0);
    EXPECT_FALSE(joinDeflate(out, header, bigPlain));
}

TEST(RecipeFormat, MultiMetaBlockRecipeNeedsAllItsPlainData) {
    const Bytes input = mixed(900 * 1024, 8);
    const Bytes stream = zlibDeflate(input, ZlibSettings{});
    Bytes plain, recipe, out;
    ASSERT_TRUE(splitDeflate(stream, plain, recipe, 0));
    RecipeReader reader(recipe, plain.size());
    // At least two meta blocks are needed, since the cut below is made where the second one
    // starts.
    ASSERT_GE(reader.metaBlockCount(), 2u);
    // The earlier meta blocks claim more plain data than there is.
    Bytes cut(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(reader.metaBlock(1).plainOffset));
    // The first meta block still has all its data, so checking its size alone would not reveal the
    // cut.
    EXPECT_TRUE(RecipeReader(recipe, cut.size()).failed());
    EXPECT_FALSE(joinDeflate(out, recipe, cut));
    EXPECT_TRUE(out.empty());
    // The same out is used again after the refusal, and must now hold exactly the original stream.
    EXPECT_TRUE(joinDeflate(out, recipe, plain));
    EXPECT_EQ(out, stream);
}

} // namespace dova
