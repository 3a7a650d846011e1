#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "case_catalogue.h"
#include "util/sha256.h"

namespace dova {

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

// One test over the whole catalogue of zlib-made streams, so that a sharded
// run splits them once:
// - every stream splits (the flag itself is checked: a refused split would
//   otherwise go unseen) and rebuilds bit for bit;
// - default-strategy streams of 1 MiB of input or more need at most 0.1% of
//   the stream: a predictor that follows zlib needs only a few bytes;
// - the SHA-256 of every recipe matches the manifest kept in the tree (the
//   Linux build and the Windows build both reproduce it);
// - no recipe grows by more than a small tolerance over its baseline size.
// DOVA_PRINT_MANIFEST=1 prints the current lines of both tables.
TEST(ZlibStreams, SplitRebuildAndMatchTheManifest) {
    const bool print = std::getenv("DOVA_PRINT_MANIFEST") != nullptr;
    std::map<std::string, std::string> manifest;
    for (const ManifestLine& l : kManifest) manifest[l.name] = l.sha256;
    std::map<std::string, std::size_t> baseline;
    for (const BaselineLine& l : kBaseline) baseline[l.name] = l.recipeBytes;
    const auto& cases = streamCases();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const StreamCase& c = cases[i];
        const SplitResult& r = splitResult(i);
        EXPECT_TRUE(r.split) << c.name;
        EXPECT_TRUE(r.joined) << c.name;
        EXPECT_TRUE(r.identical) << c.name;
        if (!r.split) continue;
        if (c.large && c.defaultStrategy) {
            EXPECT_LE(r.recipe.size() * 1000, c.stream.size()) << c.name << ": " << r.recipe.size() << " of " << c.stream.size();
        }
        const std::string h = hex(r.recipe);
        if (print) std::printf("manifest {\"%s\", \"%s\"},\nbaseline {\"%s\", %zu},\n", c.name.c_str(), h.c_str(), c.name.c_str(), r.recipe.size());
        auto m = manifest.find(c.name);
        if (m == manifest.end()) {
            // The quick run shrinks some inputs; their names are not listed.
            EXPECT_TRUE(quickMode()) << c.name << " is not in the manifest";
        } else {
            EXPECT_EQ(h, m->second) << c.name;
            ++compared;
        }
        auto b = baseline.find(c.name);
        if (b != baseline.end()) {
            EXPECT_LE(r.recipe.size(), b->second + b->second / 20 + 4) << c.name;
        }
    }
    EXPECT_GT(compared, cases.size() / 2);
}

} // namespace dova
