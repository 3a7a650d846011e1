#include "paq/paq_request.h"
#include "testdata/deflate_test_data.h"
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
    for (std::int64_t n : {0, 1, 5, 20, 60, 90, 120, 150}) {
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
    EXPECT_EQ(hexDigest(again.bytes), "8db01c8844302ce47f93c555b94fcde091e2c24d6bf081ec419efba9f4f85a76");
}

// Failures inside the models of a variant first used mid-request (the
// generic variant after a text segment: about the 250th to the 315th
// allocation at the time of writing) release everything as well.
TEST(PaqMemory, AFailureInAModelBuiltMidRequestReleasesEverything)
{
    PaqCase c = makePaqCase("mid", 1, {{PaqSegment{1, 0, 200}, PaqContent::Text}, {PaqSegment{0, 0, 200}, PaqContent::Code}});
    PaqRequestResult clean = codeRequest(true, 1, c.segments, c.data);
    ASSERT_EQ(clean.end, PaqRunEnd::Done);
    int failed = 0;
    for (std::int64_t n = 240; n <= 330; n += deflate_test::quickMode() ? 15 : 7) {
        PaqRequestOptions options;
        options.failAfterAllocations = n;
        PaqRequestResult r = codeRequest(true, 1, c.segments, c.data, options);
        EXPECT_EQ(r.trackedLeft, 0u) << n;
        if (r.end == PaqRunEnd::Done) {
            EXPECT_EQ(r.bytes, clean.bytes) << n;
            continue;
        }
        ++failed;
        EXPECT_EQ(r.end, PaqRunEnd::FatalError) << n;
        EXPECT_EQ(r.reason, "Out of memory.") << n;
    }
    EXPECT_GT(failed, 0);
}

// Random data stays within the backend's output cap: n + n/16 + 65,536.
TEST(PaqMemory, RandomDataStaysWithinTheOutputCap)
{
    // Sanitizer and wine runs take a third of the rows.
    const std::uint64_t rows = deflate_test::quickMode() ? 66 : 200;
    for (std::uint8_t kind : {0, 1, 3, 4}) {
        PaqSegment s{kind, kind >= 2 ? 3u * 50 : 0u, 3 * 50 * rows};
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

// The coder's tables stay within the memory need a chunk reserves for them:
// the coder term (120 memory units) plus the models of the kinds present
// (the data term covers the buffers outside the coder).
TEST(PaqMemory, TrackedTablesStayWithinTheChunkNeed)
{
    const std::uint64_t MiB = 1 << 20;
    struct Row {
        PaqSegment segment;
        PaqContent content;
        std::uint64_t models;
    };
    const Row rows[] = {
        {{1, 0, 300}, PaqContent::Text, 400 * MiB},
        {{0, 0, 300}, PaqContent::Code, 600 * MiB},
        {{3, 20, 300}, PaqContent::Photo, 660 * MiB},
        {{4, 30, 300}, PaqContent::Photo, 400 * MiB + 260 * MiB},
    };
    const bool quick = deflate_test::quickMode();
    for (int level : {1, 2, 3, 4}) {
        if (quick && level != 1 && level != 4) continue;
        const std::uint64_t unit = std::uint64_t{0x10000} << level;
        for (const Row& row : rows) {
            PaqCase c = makePaqCase("need", level, {{row.segment, row.content}});
            PaqRequestResult r = codeRequest(true, level, c.segments, c.data);
            ASSERT_EQ(r.end, PaqRunEnd::Done);
            EXPECT_LE(r.trackedPeak, unit * 120 + row.models) << "level " << level << " kind " << int(row.segment.kind);
        }
    }
}

}  // namespace
}  // namespace dova
