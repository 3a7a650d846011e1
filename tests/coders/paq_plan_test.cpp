/*
 * Checks how a stream and its optional segment list become a plan: pieces in stream order, the
 * order in which they are coded, and the number of pieces in each chunk. Small inputs with
 * hand-computed results cover merging, splitting, sorting and chunk filling, and expectWellFormed
 * checks the rules that hold whatever the input. The byte limits derive from paqPieceTarget, so a
 * change to the target moves many of the expected numbers below.
 */
#include "coders/paq_plan.h"
#include "paq_test_blocks.h"
#include "testdata/deflate_test_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dova {
namespace {

constexpr std::uint64_t MiB = 1048576;

// The plan's own promises: the pieces tile the stream in order, every piece
// is a valid request segment, the order is a permutation and the chunks
// cover it front to back.
void expectWellFormed(const SegmentPlan& plan, std::uint64_t n, const std::string& name)
{
    // The sizes must match before the loop indexes offsets by piece. A failed ASSERT leaves this
    // helper but not the test that called it, so the caller's own checks still run.
    ASSERT_EQ(plan.offsets.size(), plan.pieces.size()) << name;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        EXPECT_EQ(plan.offsets[i], offset) << name << " piece " << i;
        EXPECT_TRUE(isValidPaqSegment(plan.pieces[i])) << name << " piece " << i;
        offset += plan.pieces[i].length;
    }
    EXPECT_EQ(offset, n) << name;
    ASSERT_EQ(plan.order.size(), plan.pieces.size()) << name;
    // The order has as many entries as there are pieces; with all of them in range and none
    // repeated, no piece can be missing.
    std::vector<bool> seen(plan.pieces.size(), false);
    for (std::uint32_t piece : plan.order) {
        ASSERT_LT(piece, seen.size()) << name;
        ASSERT_FALSE(seen[piece]) << name;
        seen[piece] = true;
    }
    std::uint64_t counted = 0;
    for (std::uint32_t count : plan.chunkCounts) {
        EXPECT_GT(count, 0u) << name;
        counted += count;
    }
    EXPECT_EQ(counted, plan.order.size()) << name;
}

// The three fields that define a piece, with an equality operator so that whole lists can be
// compared in one check.
struct PieceView {
    std::uint8_t kind;
    std::uint32_t width;
    std::uint64_t length;
    bool operator==(const PieceView&) const = default;
};

std::vector<PieceView> piecesOf(const SegmentPlan& plan)
{
    std::vector<PieceView> out;
    for (const PaqSegment& piece : plan.pieces) {
        out.push_back({piece.kind, piece.width, piece.length});
    }
    return out;
}

// The sum wraps on overflow, so a case whose list overflows has to state its n itself.
std::uint64_t sumOf(const std::vector<StreamSegment>& segments)
{
    std::uint64_t sum = 0;
    for (const StreamSegment& segment : segments) {
        sum += segment.size;
    }
    return sum;
}

TEST(PaqPlan, PieceTargetIsAQuarterWithinBounds)
{
    struct Case {
        std::uint64_t n;
        std::uint64_t target;
    };
    // The target is n / 4 + 1, held between 262,144 and 8,388,608. For 1048572 that is 262143 + 1,
    // exactly the floor. Dividing before adding keeps UINT64_MAX from overflowing.
    const Case cases[] = {
        {0, 262144},
        {100 * 1024, 262144},
        {1048572, 262144},           // a quarter plus one is exactly the floor
        {1048576, 262145},
        {2 * MiB, 524289},
        {32 * MiB - 8, 8388607},
        {32 * MiB - 4, 8388608},     // a quarter plus one is exactly the ceiling
        {100 * MiB, 8388608},
        {UINT64_MAX, 8388608},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paqPieceTarget(c.n), c.target) << c.n;
    }
}

TEST(PaqPlan, RecordsPiecesOrderAndChunks)
{
    struct Case {
        std::string name;
        std::uint64_t n; // 0 here: the sum of the segments
        std::vector<paqtest::SegmentSpec> segments;
        std::vector<PieceView> pieces;
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> chunks;
    };
    // The smallest target, in force for inputs up to 1,048,572 bytes. A chunk may then hold one
    // and a half targets, 393,216 bytes.
    const std::uint64_t t = 262144;
    // In the overflowing list UINT64_MAX + 101 wraps to exactly 100, the input size, so comparing
    // the wrapped sum alone would accept it. For the image of width 3000, 87 rows fit under
    // 262,144, giving pieces of 261,000 and a rest of 217,000. In the shared-chunk case the plain
    // 200,000 comes first; adding the text's 200,000 would pass 393,216, so a new chunk starts and
    // also takes the last 100,000.
    const Case cases[] = {
        {"three bytes without a list", 3, {}, {{0, 0, 3}}, {0}, {1}},
        {"list one byte short of the input", 100, {{1, 0, 99}}, {{0, 0, 100}}, {0}, {1}},
        {"list one byte past the input", 100, {{1, 0, 50}, {1, 0, 51}}, {{0, 0, 100}}, {0}, {1}},
        {"list whose sum overflows", 100, {{1, 0, UINT64_MAX}, {1, 0, 101}}, {{0, 0, 100}}, {0}, {1}},
        {"plain text plain: no merging across the text, plain coded first",
         0,
         {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}},
         {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}},
         {0, 2, 1},
         {3}},
        {"adjacent texts merge, adjacent images of one width do not",
         0,
         {{1, 0, 5}, {1, 0, 6}, {4, 30, 60}, {4, 30, 90}},
         {{1, 0, 11}, {4, 30, 60}, {4, 30, 90}},
         {0, 1, 2},
         {3}},
        {"broken image and text with a width become plain and merge",
         0,
         {{0, 0, 7}, {1, 1, 8}, {4, 4, 40}, {9, 0, 5}},
         {{0, 0, 60}},
         {0},
         {1}},
        {"image narrower than a row, or wider than the limit, becomes plain",
         0,
         {{3, 10, 9}, {2, 262145, 262145}},
         {{0, 0, 262154}},
         {0},
         {1}},
        {"empty segments are skipped",
         0,
         {{1, 0, 4}, {0, 0, 0}, {1, 0, 6}, {2, 3, 0}},
         {{1, 0, 10}},
         {0},
         {1}},
        {"images by kind, width and length; equal keys in stream order",
         0,
         {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
         {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
         {7, 6, 3, 5, 1, 4, 2, 0},
         {8}},
        {"20 MiB plain at an 8 MiB target: 8 MiB and the 12 MiB rest",
         0,
         {{0, 0, 20 * MiB}, {1, 0, 20 * MiB}},
         {{0, 0, 8 * MiB}, {0, 0, 12 * MiB}, {1, 0, 8 * MiB}, {1, 0, 12 * MiB}},
         {0, 1, 2, 3},
         {1, 1, 1, 1}},
        {"2 MiB plain: four pieces of the target, four chunks",
         2 * MiB,
         {},
         {{0, 0, 524289}, {0, 0, 524289}, {0, 0, 524289}, {0, 0, 524285}},
         {0, 1, 2, 3},
         {1, 1, 1, 1}},
        {"image of width 3000 below one and a half pieces stays whole",
         0,
         {{3, 3000, 10000}},
         {{3, 3000, 10000}},
         {0},
         {1}},
        {"image pieces are whole rows of the largest multiple under the target",
         0,
         {{3, 3000, 1000000}},
         {{3, 3000, 261000}, {3, 3000, 261000}, {3, 3000, 261000}, {3, 3000, 217000}},
         {0, 1, 2, 3},
         {1, 1, 1, 1}},
        {"a tail shorter than a row joins the piece before it",
         0,
         {{3, 200000, 350000}},
         {{3, 200000, 350000}},
         {0},
         {1}},
        {"a tail of at least a row is a piece of its own",
         0,
         {{3, 200000, 450000}},
         {{3, 200000, 200000}, {3, 200000, 250000}},
         {0, 1},
         {1, 1}},
        {"small pieces share a chunk up to one and a half targets",
         0,
         {{1, 0, 200000}, {0, 0, 200000}, {1, 0, 100000}},
         {{1, 0, 200000}, {0, 0, 200000}, {1, 0, 100000}},
         {1, 0, 2},
         {1, 2}},
        {"a chunk fills to exactly the limit",
         0,
         {{0, 0, t}, {1, 0, t / 2}, {2, 1, 1}},
         {{0, 0, t}, {1, 0, t / 2}, {2, 1, 1}},
         {0, 1, 2},
         {2, 1}},
        {"empty input", 0, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<StreamSegment> segments = paqtest::segs(c.segments);
        // An n of 0 together with a list means the sum of its sizes. Cases with a mismatched list,
        // or with none, give n directly.
        const std::uint64_t n = c.n != 0 || segments.empty() ? c.n : sumOf(segments);
        SegmentPlan plan;
        plan.chunkCounts = {99}; // a reused plan starts afresh
        planSegments(plan, n, segments);
        expectWellFormed(plan, n, c.name);
        EXPECT_EQ(piecesOf(plan), c.pieces) << c.name;
        EXPECT_EQ(plan.order, c.order) << c.name;
        EXPECT_EQ(plan.chunkCounts, c.chunks) << c.name;
    }
}

TEST(PaqPlan, SamePlanTwice)
{
    // The three equal images have the same sort key, so their places in the order depend on how
    // ties are settled.
    const std::vector<StreamSegment> segments = paqtest::segs({{4, 30, 3000}, {0, 0, 700000}, {4, 30, 3000}, {1, 0, 900000},
                                              {3, 64, 640000}, {4, 30, 3000}});
    SegmentPlan first;
    SegmentPlan second;
    planSegments(first, sumOf(segments), segments);
    planSegments(second, sumOf(segments), segments);
    expectWellFormed(first, sumOf(segments), "mixed");
    EXPECT_EQ(piecesOf(first), piecesOf(second));
    EXPECT_EQ(first.order, second.order);
    EXPECT_EQ(first.chunkCounts, second.chunkCounts);
}

// A chunk closes at the request's segment limit even below its byte limit:
// the 8 MiB pieces of a 32 MiB plain record, then 4,194,305 one-byte images.
TEST(PaqPlan, ChunkClosesAtTheSegmentLimit)
{
    if (deflate_test::quickMode()) {
        GTEST_SKIP() << "four million segments take a minute under sanitizers and wine";
    }
    // Images of one width do not merge even when adjacent, so these stay separate one-byte pieces
    // and can reach the segment limit.
    std::vector<StreamSegment> segments(std::size_t{kPaqMaxSegments} + 1, StreamSegment{SegmentKind::Palette8, 1, 1});
    segments.insert(segments.begin(), StreamSegment{SegmentKind::Plain, 0, 32 * MiB});
    SegmentPlan plan;
    planSegments(plan, sumOf(segments), segments);
    expectWellFormed(plan, sumOf(segments), "segment limit");
    EXPECT_EQ(plan.pieces.size(), 4u + kPaqMaxSegments + 1);
    // Two 8 MiB pieces would pass the 12 MiB chunk limit, so the first three stand alone. The
    // fourth is joined by 4,194,303 images, which fills the segment limit one byte short of 12
    // MiB, and the last 2 images go into a chunk of their own.
    EXPECT_EQ(plan.chunkCounts, (std::vector<std::uint32_t>{1, 1, 1, kPaqMaxSegments, 2}));
}

} // namespace
} // namespace dova
