#include "coders/paq_block.h"
#include "support/hex_digest.h"
#include "paq_test_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

// A PaqBlock is a function of the stream's bytes and segment list alone: the
// Linux and the Windows build write the same bytes. The coder's output is
// stood in for by the fake coder, so these pin the planner, the table, its
// LZMA2 packing and the layout.
namespace dova {
namespace {

struct GoldenCase {
    std::string name;
    std::uint64_t size;
    std::vector<paqtest::SegmentSpec> segments;
    int level;
};

std::vector<GoldenCase> goldenCases()
{
    return {
        {"one plain piece", 1000, {}, 1},
        {"plain text plain", 60, {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}}, 2},
        {"images sorted",
         435,
         {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
         3},
        {"two MiB in four chunks", 2097152, {}, 4},
        {"grey image in rows", 1000000, {{3, 3000, 1000000}}, 1},
        {"mixed stream",
         1903000,
         {{1, 0, 300000}, {4, 300, 600000}, {0, 0, 3000}, {4, 300, 600000}, {5, 64, 400000}},
         1},
    };
}

// SHA-256 of each case's block.
const std::map<std::string, std::string> kManifest = {
#include "paq_block_manifest.inc"
};

TEST(PaqBlockGolden, BlocksArePinned)
{
    const bool write = std::getenv("DOVA_PAQ_BLOCK_WRITE_MANIFEST") != nullptr;
    std::uint32_t seed = 1;
    for (const GoldenCase& c : goldenCases()) {
        const Bytes input = paqtest::streamBytes(c.size, seed++);
        const Bytes block = paqtest::fakeBlock(input, paqtest::segs(c.segments), c.level);
        ASSERT_FALSE(block.empty()) << c.name;
        const std::string digest = testsupport::hexDigest(block);
        if (write) {
            std::printf("{\"%s\", \"%s\"},\n", c.name.c_str(), digest.c_str());
            continue;
        }
        auto it = kManifest.find(c.name);
        ASSERT_NE(it, kManifest.end()) << c.name << " is not in the manifest";
        EXPECT_EQ(digest, it->second) << c.name;
    }
}

} // namespace
} // namespace dova
