#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "case_catalogue.h"
#include "deflate/deflate.h"
#include "deflate/recipe.h"
#include "deflate/worker_pool.h"
#include "util/sha256.h"

using namespace deflate_test;

namespace {

struct ManifestLine {
    const char* name;
    const char* sha256;
};
const ManifestLine kManifest[] = {
#include "recipe_manifest.inc"
};

struct BaselineLine {
    const char* name;
    std::size_t recipeBytes;
};
const BaselineLine kBaseline[] = {
#include "recipe_baseline.inc"
};

std::string hex(const Bytes& data) {
    Digest d = sha256(data);
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

// The SHA-256 of every test recipe is kept in the tree; the Linux build and
// the Windows build must both reproduce it. DOVA_PRINT_MANIFEST=1 prints the
// current lines for both tables.
TEST(Determinism, RecipesMatchTheManifest) {
    const bool print = std::getenv("DOVA_PRINT_MANIFEST") != nullptr;
    std::map<std::string, std::string> expected;
    for (const ManifestLine& l : kManifest) expected[l.name] = l.sha256;
    const auto& cases = streamCases();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SplitResult& r = splitResult(i);
        ASSERT_TRUE(r.split) << cases[i].name;
        std::string h = hex(r.recipe);
        if (print) std::printf("{\"%s\", \"%s\"},\n", cases[i].name.c_str(), h.c_str());
        auto it = expected.find(cases[i].name);
        if (it == expected.end()) {
            // The quick run shrinks some inputs; their recipes are not listed.
            EXPECT_TRUE(quickMode()) << cases[i].name << " is not in the manifest";
            continue;
        }
        EXPECT_EQ(h, it->second) << cases[i].name;
        ++compared;
    }
    EXPECT_GT(compared, cases.size() / 2);
}

// Recipe sizes of every case may not grow by more than a small tolerance.
TEST(Determinism, RecipeSizesStayWithinTheBaseline) {
    const bool print = std::getenv("DOVA_PRINT_MANIFEST") != nullptr;
    std::map<std::string, std::size_t> baseline;
    for (const BaselineLine& l : kBaseline) baseline[l.name] = l.recipeBytes;
    const auto& cases = streamCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SplitResult& r = splitResult(i);
        if (print) std::printf("{\"%s\", %zu},\n", cases[i].name.c_str(), r.recipe.size());
        auto it = baseline.find(cases[i].name);
        if (it == baseline.end()) continue;
        EXPECT_LE(r.recipe.size(), it->second + it->second / 20 + 4) << cases[i].name;
    }
}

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
