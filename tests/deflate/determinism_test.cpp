#include <gtest/gtest.h>

#include "deflate/deflate.h"
#include "deflate/recipe.h"
#include "deflate/worker_pool.h"
#include "test_data.h"

using namespace deflate_test;

// The smallest meta-block size cuts a multi-MiB stream into several meta
// blocks; the split gives the same recipe whether its meta blocks run on the
// pool or inline, and the recipe rebuilds the stream.
TEST(Determinism, PoolAndInlineGiveTheSameMultiMetaBlockRecipe) {
    const Bytes input = mixed(quickMode() ? 1200 * 1024 : 2560 * 1024, 77);
    const Bytes stream = zlibDeflate(input, ZlibSettings{});
    WorkerPool& pool = workerPool();
    const std::uint64_t threads = pool.configuredThreadCount();
    Bytes plainPool, recipePool, plainInline, recipeInline;
    pool.setConfiguredThreadCount(threads == 0 ? 2 : threads);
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
    pool.setConfiguredThreadCount(threads);
    EXPECT_EQ(rebuiltInline, stream);
    EXPECT_EQ(rebuiltPool, stream);
}
