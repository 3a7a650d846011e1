/*
 * Checks the arithmetic that decides which streams get the slow PAQ coder. An unpacking budget in
 * seconds follows from the total size, paqDecodeTime and imgDecodeTime estimate what streams cost,
 * and paqStreamOrder ranks the candidates. choosePaqStreams brings these together: it goes through
 * the candidates in rank order and takes each one that still fits after the time the image coder
 * uses. The expected seconds follow from fixed byte rates, so a changed rate or limit shows up
 * here as a different number.
 */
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
    };
    // One second for each MiB, but at least 5 and at most 900: 5.5 MiB gives 5.5, and 1024 MiB is
    // cut to 900. The largest 64-bit size must hit the ceiling as well.
    const Case cases[] = {
        {0, 5},           {5 * MiB, 5},   {5 * MiB + MiB / 2, 5.5}, {100 * MiB, 100},
        {900 * MiB, 900}, {1024 * MiB, 900}, {~std::uint64_t{0}, 900},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(unpackTimeBudget(c.bytes), c.budget) << c.bytes;
        EXPECT_DOUBLE_EQ(unpackWorkLimit(c.bytes), 4 * c.budget) << c.bytes;
    }
    EXPECT_DOUBLE_EQ(unpackWorkLimit(0), 20);
    EXPECT_DOUBLE_EQ(unpackWorkLimit(1024 * MiB), 3600);
}

TEST(PaqDecodeTime, RatesByKind)
{
    // Plain and text run at 10240 bytes a second, so 51200 bytes take 5 s. The 8-bit images below
    // run at 61440 and the colour images at 22528.
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Plain, 0, 51200}}, 51200), 5);
    // Without segments the whole stream is charged at the text rate.
    EXPECT_DOUBLE_EQ(paqDecodeTime({}, 51200), 5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Text, 0, 51200}}, 51200), 5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Palette8, 100, 30720}}, 30720), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Grey8, 100, 30720}}, 30720), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Rgb24, 300, 11264}}, 11264), 0.5);
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Rgba32, 400, 11264}}, 11264), 0.5);
    // A kind outside the enum is charged like text: 5120 / 10240 = 0.5.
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
    // The two lengths add up to 5120 when the 64-bit sum wraps, just the stream's length. The
    // overflow has to be noticed, or the huge first segment would be charged.
    EXPECT_DOUBLE_EQ(paqDecodeTime({{SegmentKind::Plain, 0, ~std::uint64_t{0}}, {SegmentKind::Plain, 0, 5121}}, 5120), 0.5);
}

TEST(ImgDecodeTime, OneImage)
{
    const std::uint64_t bytes = 300 * 200 * 3;
    // Each image costs its bytes plus 4096: 184096 / 819200 * 2 is about 0.45 s.
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Rgb24, 900, bytes}}, bytes), (bytes + 4096.0) / 819200 * 2);
    const std::uint64_t rgba = 64 * 64 * 4;
    // The plain and text segments around the image add no time but must be listed, because the
    // lengths have to cover the stream.
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Plain, 0, 100}, {SegmentKind::Rgba32, 256, rgba}, {SegmentKind::Text, 0, 7}}, 100 + rgba + 7),
                     (rgba + 4096.0) / 819200 * 2);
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
    // 1024 pixels by 16385 rows are within the limits for width and height, so only the size limit
    // can refuse this one.
    EXPECT_EQ(imgDecodeTime({{SegmentKind::Rgba32, 4096, 64 * MiB + 4096}}, 64 * MiB + 4096), 0); // above 64 MiB
}

// The limits themselves are allowed: 65536 pixels wide, 65536 rows, and 64 MiB.
TEST(ImgDecodeTime, LimitsOfAnImage)
{
    const std::uint64_t widest = 3 * 65536;
    EXPECT_GT(imgDecodeTime({{SegmentKind::Rgb24, widest, widest}}, widest), 0);
    EXPECT_GT(imgDecodeTime({{SegmentKind::Rgb24, 3, 3 * 65536}}, 3 * 65536), 0);
    EXPECT_DOUBLE_EQ(imgDecodeTime({{SegmentKind::Rgba32, 4096, 64 * MiB}}, 64 * MiB), (64 * MiB + 4096.0) / 819200 * 2);
}

TEST(ImgDecodeTime, SeveralImagesSpreadOverSlices)
{
    // Ten 1 MiB images: 4 slices of (10 MiB + 40,960) / 4 work each; the
    // summed quarter equals one slice, and slice 0 is at least one image.
    std::vector<StreamSegment> segments(10, StreamSegment{SegmentKind::Rgba32, 4096, MiB});
    // 10526720 / 4 = 2631680 without a remainder, which makes 6.425 s.
    const double work = static_cast<double>((10 * MiB + 10 * 4096) / 4);
    EXPECT_DOUBLE_EQ(imgDecodeTime(segments, 10 * MiB), work / 819200 * 2);
    // One big and two tiny images: two slices of the even share, slice 0
    // raised to the big image; the big image decides.
    std::vector<StreamSegment> uneven{{SegmentKind::Rgb24, 3000, 3000 * 1000}, {SegmentKind::Rgb24, 30, 300}, {SegmentKind::Rgb24, 30, 300}};
    const std::uint64_t total = 3000 * 1000 + 600;
    // The even share would be about half of this, but an image is not split between slices, so the
    // tiny ones add nothing to the time.
    EXPECT_DOUBLE_EQ(imgDecodeTime(uneven, total), (3000 * 1000 + 4096.0) / 819200 * 2);
}

// Only the pointer is handed on, so the segment vectors are named locals that outlive the
// candidates.
StreamCandidate candidate(std::uint8_t id, std::uint64_t size, const std::vector<StreamSegment>* segments)
{
    return StreamCandidate{id, size, segments};
}

// Images come before text and text before plain, whatever their sizes. Within a class the larger
// stream comes first.
TEST(PaqStreamOrder, ClassesThenSize)
{
    std::vector<StreamSegment> image{{SegmentKind::Plain, 0, 10}, {SegmentKind::Palette8, 10, 100}};
    std::vector<StreamSegment> text{{SegmentKind::Text, 0, 10}};
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 10}};
    // One image segment is enough to put the whole stream in the image class, even after a plain
    // one.
    EXPECT_TRUE(paqStreamOrder(candidate(1, 10, &image), candidate(2, 999, &text)));
    EXPECT_FALSE(paqStreamOrder(candidate(2, 999, &text), candidate(1, 10, &image)));
    EXPECT_TRUE(paqStreamOrder(candidate(1, 10, &text), candidate(2, 999, &plain)));
    EXPECT_TRUE(paqStreamOrder(candidate(1, 11, &plain), candidate(2, 10, &plain)));
    // Equal class and size compare false although the ids differ, as a strict ordering for sorting
    // needs.
    EXPECT_FALSE(paqStreamOrder(candidate(1, 10, &plain), candidate(2, 10, &plain)));
    // A null segment list is accepted.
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
    // The result holds indices into candidates in the order they were taken. The image brings the
    // total to 8 s, text would make it 14 and is skipped, and plain still fits at 9.
    EXPECT_EQ(chosen, (std::vector<std::size_t>{2, 1}));
    // What the image coder already uses comes off the budget.
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 3), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 1), (std::vector<std::size_t>{2, 1}));
    // 2 + 8 uses up the 10 s, so not even the plain stream fits. With 3 s used, above, the image
    // is skipped and text and plain fill the budget exactly.
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 2), (std::vector<std::size_t>{2}));
    EXPECT_EQ(choosePaqStreams(candidates, 10 * MiB, 9.5), (std::vector<std::size_t>{}));
}

TEST(ChoosePaqStreams, ExactFitIsTaken)
{
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 10 * 5120}};
    std::vector<StreamCandidate> candidates{candidate(2, 10 * 5120, &plain)}; // 5 s
    // Total size 0 still has the 5 s floor as its budget, which this stream fills completely.
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0), (std::vector<std::size_t>{0}));
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0.001), (std::vector<std::size_t>{}));
}

TEST(ChoosePaqStreams, EmptyCandidatesAndOverspentBudget)
{
    std::vector<StreamSegment> none;
    std::vector<StreamCandidate> candidates{candidate(3, 0, &none)};
    // An empty stream costs 0 s and so fits a budget that is just used up, but not one already
    // exceeded.
    EXPECT_EQ(choosePaqStreams(candidates, 0, 5), (std::vector<std::size_t>{0}));
    EXPECT_EQ(choosePaqStreams(candidates, 0, 6), (std::vector<std::size_t>{}));
    EXPECT_TRUE(choosePaqStreams({}, 100, 0).empty());
}

// Indices must stay in input order when class and size are equal. The ids 5, 2, 9 are unsorted so
// that ordering by id would show.
TEST(ChoosePaqStreams, EqualCandidatesKeepTheirOrder)
{
    std::vector<StreamSegment> plain{{SegmentKind::Plain, 0, 100}};
    std::vector<StreamCandidate> candidates{candidate(5, 100, &plain), candidate(2, 100, &plain),
                                            candidate(9, 100, &plain)};
    EXPECT_EQ(choosePaqStreams(candidates, 0, 0), (std::vector<std::size_t>{0, 1, 2}));
}

} // namespace

} // namespace dova
