#include <gtest/gtest.h>

#include "case_catalogue.h"

using namespace deflate_test;

// Every zlib-made stream splits (the flag itself is checked: a refused split
// would otherwise go unseen) and rebuilds bit for bit.
TEST(ZlibRoundTrip, EveryStreamSplitsAndRebuilds) {
    const auto& cases = streamCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SplitResult& r = splitResult(i);
        EXPECT_TRUE(r.split) << cases[i].name;
        EXPECT_TRUE(r.joined) << cases[i].name;
        EXPECT_TRUE(r.identical) << cases[i].name;
    }
}

// A predictor that follows zlib needs only a few bytes: at most 0.1% of the
// stream for default-strategy streams of 1 MiB of input or more.
TEST(ZlibRoundTrip, LargeDefaultStreamsHaveTinyRecipes) {
    if (sanitizerBuild()) GTEST_SKIP() << "large inputs run in the optimised builds";
    const auto& cases = streamCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].large || !cases[i].defaultStrategy) continue;
        const SplitResult& r = splitResult(i);
        ASSERT_TRUE(r.split) << cases[i].name;
        EXPECT_LE(r.recipe.size() * 1000, cases[i].stream.size()) << cases[i].name << ": " << r.recipe.size() << " of " << cases[i].stream.size();
    }
}
