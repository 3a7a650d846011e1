#include "coders/best_budget.h"
#include "coders/paq_backend.h"
#include "coders/paq_rates.h"
#include "paq_test_blocks.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// Values worked out by hand from the rates: 5,120 bytes a second for text,
// plain and unknown kinds, 30,720 for 8-bit images, 11,264 for 24- and
// 32-bit images; half a second per chunk and half the rate sum.
TEST(PaqRates, RatesAndEstimates)
{
    const double rates[] = {5120, 5120, 30720, 30720, 11264, 11264, 5120, 5120};
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        EXPECT_EQ(paqRate(static_cast<SegmentKind>(kind)), rates[kind]) << int(kind);
    }
    EXPECT_EQ(paqRate(static_cast<SegmentKind>(255)), 5120);
    EXPECT_DOUBLE_EQ(paqRateSeconds(SegmentKind::Rgb24, 22528), 2.0);
    EXPECT_DOUBLE_EQ(paqRateSeconds(1, 10240), 2.0);
    EXPECT_DOUBLE_EQ(paqRateSeconds(3, 61440), 2.0);
    EXPECT_DOUBLE_EQ(paqRateSeconds(5, 5632), 0.5);
    EXPECT_DOUBLE_EQ(paqBlockSeconds(2, 10), 6.0);
    EXPECT_DOUBLE_EQ(paqBlockSeconds(1, 0), 0.5);
    // A decoded chunk of rate sum 3 adds (3 + 1) x 0.5 x 1.3.
    EXPECT_DOUBLE_EQ(paqChunkProgressWork(3), 2.6);
}

// The probe of written blocks against seconds worked out by hand.
TEST(PaqRates, ProbeOfWrittenBlocks)
{
    struct Case {
        const char* name;
        std::vector<paqtest::SegmentSpec> segments;
        double seconds;
    };
    const Case cases[] = {
        // one chunk: (1 + 51200 / 5120) / 2
        {"plain 51,200", {{0, 0, 51200}}, 5.5},
        // one chunk: (1 + 10240 / 5120 + 61440 / 30720 + 22528 / 11264) / 2
        {"text, grey image, 24-bit image", {{1, 0, 10240}, {3, 64, 61440}, {4, 30, 22528}}, 3.5},
        // 1,048,576 bytes at a 262,145-byte target: four pieces, four chunks,
        // (4 + 1048576 / 5120) / 2
        {"one MiB plain", {{0, 0, 1048576}}, 104.4},
    };
    for (const Case& c : cases) {
        std::uint64_t n = 0;
        for (const paqtest::SegmentSpec& s : c.segments) {
            n += s.size;
        }
        const Bytes input = paqtest::streamBytes(n, 7);
        const std::vector<StreamSegment> segments = paqtest::segs(c.segments);
        const Bytes block = paqtest::fakeBlock(input, segments);
        double seconds = -1;
        ASSERT_TRUE(probePaqUnpackTime(block.data(), block.size(), n, &seconds)) << c.name;
        EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.name;
        // Before coding the same stream was estimated at half its rate sum,
        // without the chunks' starting second.
        SegmentPlan plan;
        planSegments(plan, n, segments);
        EXPECT_DOUBLE_EQ(paqDecodeTime(segments, n), c.seconds - 0.5 * static_cast<double>(plan.chunkCounts.size()))
            << c.name;
    }
    double seconds = 7;
    const Bytes damaged(40, 1);
    EXPECT_FALSE(probePaqUnpackTime(damaged.data(), damaged.size(), 1000, &seconds));
    EXPECT_EQ(seconds, 7);
}

} // namespace
} // namespace dova
