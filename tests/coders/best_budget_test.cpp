#include "coders/best_budget.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

constexpr std::uint64_t MiB = 1048576;

TEST(UnpackTimeBudget, FloorSlopeAndCeiling)
{
    struct Case {
        std::uint64_t bytes;
        double budget;
        double workLimit;
    };
    const Case cases[] = {
        {0, 5, 20},           {5 * MiB, 5, 20},        {5 * MiB + MiB / 2, 5.5, 22},      {100 * MiB, 100, 400},
        {900 * MiB, 900, 3600}, {1024 * MiB, 900, 3600}, {~std::uint64_t{0}, 900, 3600},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(unpackTimeBudget(c.bytes), c.budget) << c.bytes;
        EXPECT_DOUBLE_EQ(unpackWorkLimit(c.bytes), c.workLimit) << c.bytes;
    }
}

TEST(PaqDecodeTime, RatesByKind)
{
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Plain, 0, 51200}}, 51200), 5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({}, 51200), 5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Text, 0, 51200}}, 51200), 5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Palette8, 100, 30720}}, 30720), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Grey8, 100, 30720}}, 30720), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Rgb24, 300, 11264}}, 11264), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Rgba32, 400, 11264}}, 11264), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{static_cast<SegmentKind>(9), 0, 5120}}, 5120), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({}, 0), 0);
    // Mixed kinds add up.
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Text, 0, 5120}, {SegmentKind::Palette8, 10, 30720}, {SegmentKind::Rgb24, 30, 11264}}, 5120 + 30720 + 11264), 1.5);
}

TEST(PaqDecodeTime, SegmentsThatDoNotCoverTheStreamCountAsText)
{
    // The image segment would say 0.5 s; the 30,720 bytes at the text rate say 3 s.
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Palette8, 100, 30000}}, 30720), 3);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Palette8, 100, 30720}, {SegmentKind::Palette8, 100, 1}}, 30720), 3);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Plain, 0, ~std::uint64_t{0}}, {SegmentKind::Plain, 0, 5121}}, 5120), 0.5);
}

// Seconds worked out by hand: one slice per image here, its work the image
// bytes plus 4,096, at 819,200 work bytes per second, times 2.
TEST(ImgDecodeTime, OneImage)
{
    // 300 x 200 x 3 = 180,000 bytes: 184,096 / 819,200 x 2.
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Rgb24, 900, 180000}}, 180000), 0.449453125);
    // 64 x 64 x 4 = 16,384 bytes between plain and text segments: 20,480 / 409,600.
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Plain, 0, 100}, {SegmentKind::Rgba32, 256, 16384}, {SegmentKind::Text, 0, 7}}, 100 + 16384 + 7), 0.05);
}

TEST(ImgDecodeTime, NothingForTheImageCoder)
{
    EXPECT_EQ(imgDecodeTime({}, 0), 0);
    EXPECT_EQ(imgDecodeTime({}, 1000), 0);
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 30, 300}}, 301), 0);        // lengths do not add up
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Palette8, 30, 300}}, 300), 0);        // 8-bit image
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 0, 300}}, 300), 0);         // no row bytes
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 31, 310}}, 310), 0);        // row not whole pixels
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgba32, 30, 300}}, 300), 0);        // 30 is not a multiple of 4
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 30, 301}}, 301), 0);        // not whole rows
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 30, 0}}, 0), 0);            // no rows
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 3 * 65537, 3 * 65537}}, 3 * 65537), 0); // too wide
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgb24, 3, 3 * 65537}}, 3 * 65537), 0);         // too tall
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgba32, 4096, 64 * MiB + 4096}}, 64 * MiB + 4096), 0); // above 64 MiB
}

TEST(ImgDecodeTime, LimitsOfAnImage)
{
    const std::uint64_t widest = 3 * 65536;
    EXPECT_GT(imgDecodeTime({{SegmentKind::Rgb24, widest, widest}}, widest), 0);
    EXPECT_GT(imgDecodeTime({{SegmentKind::Rgb24, 3, 3 * 65536}}, 3 * 65536), 0);
    // 67,108,864 + 4,096 = 67,112,960 work bytes: 163.85 s.
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Rgba32, 4096, 64 * MiB}}, 64 * MiB), 163.85);
}

TEST(ImgDecodeTime, SeveralImagesSpreadOverSlices)
{
    // Ten 1 MiB images in 4 slices, each given (10,485,760 + 40,960) / 4 =
    // 2,631,680 work bytes; a quarter of the sum is that too: 6.425 s.
    std::vector<StreamSegment> segments(10, StreamSegment{SegmentKind::Rgba32, 4096, MiB});
    EXPECT_DOUBLE_EQ(imgDecodeTime(segments, 10 * MiB), 6.425);
    // One image of 3,000,000 bytes and two of 300 in 2 slices of
    // (3,000,600 + 12,288) / 2 = 1,506,444; slice 0 is raised to the big
    // image's 3,004,096, which decides: 7.33421875 s.
    std::vector<StreamSegment> uneven{{SegmentKind::Rgb24, 3000, 3000 * 1000}, {SegmentKind::Rgb24, 30, 300},
                                      {SegmentKind::Rgb24, 30, 300}};
    EXPECT_DOUBLE_EQ(imgDecodeTime(uneven, 3000 * 1000 + 600), 7.33421875);
}

StreamCandidate candidate(std::uint8_t id, std::uint64_t size, const std::vector<StreamSegment>* segments)
{
    return StreamCandidate{id, size, segments};
}

TEST(PaqStreamOrder, ClassesThenSize)
{
    std::vector<StreamSegment> image{{SegmentKind::Plain, 0, 10}, {SegmentKind::Palette8, 10, 100}};
    std::vector<StreamSegment> text{{SegmentKind::Text, 0, 10}};
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 10}};
    EXPECT_TRUE(paqStreamOrder(candidate(1, 10, &image), candidate(2, 999, &text)));
    EXPECT_FALSE(paqStreamOrder(candidate(2, 999, &text), candidate(1, 10, &image)));
    EXPECT_TRUE(paqStreamOrder(candidate(1, 10, &text), candidate(2, 999, &plain)));
    EXPECT_TRUE(paqStreamOrder(candidate(1, 11, &plain), candidate(2, 10, &plain)));
    EXPECT_FALSE(paqStreamOrder(candidate(1, 10, &plain), candidate(2, 10, &plain)));
    EXPECT_TRUE(paqStreamOrder(candidate(1, 10, &plain), candidate(2, 0, nullptr)));
}

TEST(ChoosePaqStreams, SkipsWhatDoesNotFitAndTriesLaterOnes)
{
    // Budget 10 s: image 8 s, text 6 s, plain 1 s.
    std::vector<StreamSegment> image{{SegmentKind::Rgb24, 300, 8 * 11264 * 2}};
    std::vector<StreamSegment> text{{SegmentKind::Text, 0, 6 * 5120 * 2}};
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 1 * 5120 * 2}};
    std::vector<StreamCandidate> candidates{candidate(1, 6 * 5120 * 2, &text), candidate(2, 5120 * 2, &plain),
                                            candidate(7, 8 * 11264 * 2, &image)};
    std::vector<std::size_t> chosen = choosePaqStreams(candidates, 10 * MiB, 0);
    EXPECT_EQ(chosen, (std::vector<std::size_t>{2, 1}));
    // What the image coder already uses comes off the budget.
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 3), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 1), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 2), (std::vector<std::size_t>{2}));
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 9.5), (std::vector<std::size_t>{}));
}

TEST(ChoosePaqStreams, ExactFitIsTaken)
{
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 10 * 5120}};
    std::vector<StreamCandidate> candidates{candidate(2, 10 * 5120, &plain)}; // 5 s
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0), (std::vector<std::size_t>{0}));
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0.001), (std::vector<std::size_t>{}));
}

TEST(ChoosePaqStreams, EmptyCandidatesAndOverspentBudget)
{
    std::vector<StreamSegment> none;
    std::vector<StreamCandidate> candidates{candidate(3, 0, &none)};
    EXPECT_EQ(choosePaqStreams(candidates, 0, 5), (std::vector<std::size_t>{0}));
    EXPECT_EQ(choosePaqStreams(candidates, 0, 6), (std::vector<std::size_t>{}));
    EXPECT_TRUE(choosePaqStreams({}, 100, 0).empty());
}

TEST(ChoosePaqStreams, EqualCandidatesKeepTheirOrder)
{
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 100}};
    std::vector<StreamCandidate> candidates{candidate(5, 100, &plain), candidate(2, 100, &plain),
                                            candidate(9, 100, &plain)};
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0), (std::vector<std::size_t>{0, 1, 2}));
}

} // namespace

} // namespace dova
