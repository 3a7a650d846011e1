#include <gtest/gtest.h>

#include <algorithm>

#include "deflate/deflate.h"
#include "deflate/recipe.h"
#include "deflate/streams.h"
#include "deflate/worker_pool.h"
#include "testdata/deflate_test_data.h"
#include "util/scoped_override.h"

namespace dova {

using namespace deflate_test;

// The smallest meta-block size cuts a multi-MiB stream into several meta
// blocks; the split gives the same recipe whether its meta blocks run on the
// pool or inline, and the recipe rebuilds the stream.
TEST(Determinism, PoolAndInlineGiveTheSameMultiMetaBlockRecipe) {
    const Bytes input = mixed(quickMode() ? 1200 * 1024 : 2560 * 1024, 77);
    const Bytes stream = zlibDeflate(input, ZlibSettings{});
    WorkerPool& pool = workerPool();
    const std::uint64_t threads = pool.configuredThreadCount();
    // The pool's thread count is back to what it was however the test ends.
    const ScopedOverride pooled(
        [&pool](std::uint64_t count) {
            const std::uint64_t previous = pool.configuredThreadCount();
            pool.setConfiguredThreadCount(count);
            return previous;
        },
        threads == 0 ? 2 : threads);
    Bytes plainPool, recipePool, plainInline, recipeInline;
    ASSERT_TRUE(splitDeflate(stream, plainPool, recipePool, 0));
    pool.setConfiguredThreadCount(0);
    ASSERT_TRUE(splitDeflate(stream, plainInline, recipeInline, 0));
    EXPECT_EQ(recipePool, recipeInline);
    EXPECT_EQ(plainPool, input);

    RecipeReader reader(recipePool, plainPool.size());
    ASSERT_FALSE(reader.failed());
    ASSERT_GE(reader.metaBlockCount(), 3u);
    for (std::size_t i = 1; i < reader.metaBlockCount(); ++i) {
        // Each meta block after the first starts 256 KiB or more in, so it has
        // its full 32 KiB of history.
        EXPECT_GE(reader.metaBlock(i).plainOffset, 0x40000u * i);
        EXPECT_GE(reader.metaBlock(i).plainSize, 1u);
    }
    Bytes rebuiltInline, rebuiltPool;
    EXPECT_TRUE(joinDeflate(rebuiltInline, recipePool, plainPool));
    pool.setConfiguredThreadCount(threads == 0 ? 2 : threads);
    EXPECT_TRUE(joinDeflate(rebuiltPool, recipePool, plainPool));
    EXPECT_EQ(rebuiltInline, stream);
    EXPECT_EQ(rebuiltPool, stream);
}

namespace {

struct SeenMetaBlock {
    std::uint32_t index;
    Bytes plain;
    std::uint64_t prefixSize;
};

// Each meta block a driver handed out must be its own bytes of the input,
// with exactly the 32 KiB before them as history (none for the first).
void expectExactHistory(const std::vector<SeenMetaBlock>& seen, const RecipeReader& reader, const Bytes& input, const char* side) {
    SCOPED_TRACE(side);
    ASSERT_EQ(seen.size(), reader.metaBlockCount());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const MetaBlockEntry& e = reader.metaBlock(i);
        EXPECT_EQ(seen[i].index, i);
        const std::uint64_t expectedPrefix = i == 0 ? 0 : 0x8000;
        EXPECT_EQ(seen[i].prefixSize, expectedPrefix);
        ASSERT_EQ(seen[i].plain.size(), expectedPrefix + e.plainSize);
        ASSERT_LE(e.plainOffset + e.plainSize, input.size());
        const auto from = input.begin() + static_cast<std::ptrdiff_t>(e.plainOffset - expectedPrefix);
        EXPECT_TRUE(std::equal(seen[i].plain.begin(), seen[i].plain.end(), from));
    }
}

}  // namespace

// With the smallest meta-block size, both drivers give every meta block
// after the first exactly the 32 KiB of plain data before it as history.
TEST(Determinism, LaterMetaBlocksCarryExactly32KiBOfHistory) {
    const Bytes input = mixed(quickMode() ? 1200 * 1024 : 2560 * 1024, 78);
    const Bytes stream = zlibDeflate(input, ZlibSettings{});
    std::vector<SeenMetaBlock> splitSeen, joinSeen;
    const MetaBlockObserver recordSplit = [&](std::uint32_t index, const Bytes& plain, std::uint64_t prefixSize) {
        splitSeen.push_back({index, plain, prefixSize});
    };
    const MetaBlockObserver recordJoin = [&](std::uint32_t index, const Bytes& plain, std::uint64_t prefixSize) {
        joinSeen.push_back({index, plain, prefixSize});
    };

    MemStream in = MemStream::fromVector(stream);
    MemStream plainOut;
    Bytes recipe;
    std::uint64_t consumed = 0;
    ASSERT_TRUE(splitDeflateCore(plainOut, recipe, consumed, in, [] {}, 0, recordSplit));
    EXPECT_EQ(consumed, stream.size());
    ASSERT_EQ(plainOut.data(), input);

    RecipeReader reader(recipe, input.size());
    ASSERT_FALSE(reader.failed());
    ASSERT_GE(reader.metaBlockCount(), 3u);
    expectExactHistory(splitSeen, reader, input, "split");

    MemStream plainIn = MemStream::fromVector(input);
    MemStream rebuilt;
    ASSERT_TRUE(joinDeflateCore(rebuilt, recipe, plainIn, input.size(), [] {}, recordJoin));
    EXPECT_EQ(rebuilt.data(), stream);
    expectExactHistory(joinSeen, reader, input, "rebuild");
}

} // namespace dova
