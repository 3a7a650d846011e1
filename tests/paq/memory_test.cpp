#include "paq/paq_request.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// A forced allocation failure at any point ends the run through fatalError
// and releases every table; a coder built afterwards is unaffected.
TEST(PaqMemory, AFailedAllocationReleasesEverything)
{
    PaqCase c = makePaqCase("fail", 1, {{PaqSegment{1, 0, 200}, PaqContent::Text}, {PaqSegment{4, 30, 300}, PaqContent::Photo}});
    PaqRequestResult clean = codeRequest(true, 1, c.segments, c.data);
    ASSERT_EQ(clean.end, PaqRunEnd::Done);
    // About 290 allocations in all; the later ones are the models built at
    // the first bit of each variant, after the coder itself.
    for (std::int64_t n : {0, 1, 5, 20, 60, 90, 120, 150, 170, 190, 210, 230, 250, 270}) {
        PaqRequestOptions options;
        options.failAfterAllocations = n;
        PaqRequestResult r = codeRequest(true, 1, c.segments, c.data, options);
        if (r.end == PaqRunEnd::Done) {
            EXPECT_EQ(r.bytes, clean.bytes) << n; // n beyond the allocations made
            continue;
        }
        EXPECT_EQ(r.end, PaqRunEnd::FatalError) << n;
        EXPECT_EQ(r.reason, "Out of memory.") << n;
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_EQ(r.trackedLeft, 0u) << n;
    }
    PaqCase pinned = paqManifestCases().front();
    PaqRequestResult again = codeRequest(true, pinned.level, pinned.segments, pinned.data);
    ASSERT_EQ(again.end, PaqRunEnd::Done);
    EXPECT_EQ(hexDigest(again.bytes), "bbdf74256ef7a786447b31a16de7761a5506d6d37f272733db5858177eb440a7");
}

// Random data stays within the backend's output cap: n + n/16 + 65,536.
TEST(PaqMemory, RandomDataStaysWithinTheOutputCap)
{
    for (std::uint8_t kind : {0, 1, 3, 4}) {
        PaqSegment s{kind, kind >= 2 ? 3u * 50 : 0u, 3 * 50 * 200};
        PaqCase c = makePaqCase("random", 1, {{s, PaqContent::Random}});
        PaqRequestResult r = codeRequest(true, 1, c.segments, c.data);
        ASSERT_EQ(r.end, PaqRunEnd::Done);
        EXPECT_LE(r.bytes.size(), c.data.size() + c.data.size() / 16 + 65536) << int(kind);
        EXPECT_GT(r.bytes.size(), c.data.size() * 99 / 100) << int(kind);
    }
}

// The tables a coder holds depend only on the level and the kinds coded.
TEST(PaqMemory, TrackedMemoryGrowsWithLevelAndKinds)
{
    PaqCase plain = makePaqCase("p", 1, {{PaqSegment{0, 0, 100}, PaqContent::Csv}});
    PaqCase both = makePaqCase("pt", 1, {{PaqSegment{0, 0, 100}, PaqContent::Csv}, {PaqSegment{1, 0, 100}, PaqContent::Text}});
    std::uint64_t p1 = codeRequest(true, 1, plain.segments, plain.data).trackedPeak;
    std::uint64_t p4 = codeRequest(true, 4, plain.segments, plain.data).trackedPeak;
    std::uint64_t b1 = codeRequest(true, 1, both.segments, both.data).trackedPeak;
    EXPECT_GT(p4, p1);
    EXPECT_GT(b1, p1);
    // The generic mixer's layer-1 weights alone are about 300 MiB.
    EXPECT_GT(p1, 300u << 20);
    EXPECT_LT(p1, 600u << 20);
}

}  // namespace
}  // namespace dova
