/*
 * Checks how a stream with a segment list is cut into image and raw regions, and how the images
 * are then spread over slices and given an earlier image as reference. Data runs from a byte
 * buffer and its StreamSegment list through findImageRegions to a vector of ImageRegion, which
 * groupImages then fills in place with slice and reference numbers. The steps behind this are also
 * called directly with small tables of cases. windowImage and Stream build inputs whose pairwise
 * overlap is known in advance, so the expected references follow from arithmetic.
 */
#include "coders/img_regions.h"
#include "coders/img_threads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dova {
namespace {

constexpr std::uint64_t MiB = 1048576;
using K = SegmentKind;

// The size cases sit on both sides of each limit: 65536 pixels a side passes and 65537 fails, 64
// MiB passes and one more row of 4096 bytes fails. Width is the row bytes divided by the channels,
// 4096 / 4 = 1024, and height is the length divided by the row bytes, 64 MiB / 4096 = 16384. Both
// divisions must leave no remainder.
TEST(ImageRegions, WhichSegmentsAreImages)
{
    struct Case {
        const char* name;
        StreamSegment segment;
        bool image;
        ImageShape shape;
    };
    const Case cases[] = {
        {"rgb", {K::Rgb24, 30, 300}, true, {10, 10, 3}},
        {"rgba", {K::Rgba32, 40, 400}, true, {10, 10, 4}},
        {"one pixel", {K::Rgb24, 3, 3}, true, {1, 1, 3}},
        {"widest", {K::Rgb24, 3 * 65536, 3 * 65536}, true, {65536, 1, 3}},
        {"tallest", {K::Rgba32, 4, 4 * 65536}, true, {1, 65536, 4}},
        {"64 MiB", {K::Rgba32, 4096, 64 * MiB}, true, {1024, 16384, 4}},
        {"8-bit image", {K::Palette8, 30, 300}, false, {}},
        {"plain", {K::Plain, 30, 300}, false, {}},
        {"no row bytes", {K::Rgb24, 0, 300}, false, {}},
        {"row not whole pixels", {K::Rgb24, 31, 310}, false, {}},
        {"rgba row of 30 bytes", {K::Rgba32, 30, 300}, false, {}},
        {"not whole rows", {K::Rgb24, 30, 301}, false, {}},
        {"no rows", {K::Rgb24, 30, 0}, false, {}},
        {"too wide", {K::Rgb24, 3 * 65537, 3 * 65537}, false, {}},
        {"too tall", {K::Rgb24, 3, 3 * 65537}, false, {}},
        {"above 64 MiB", {K::Rgba32, 4096, 64 * MiB + 4096}, false, {}},
    };
    for (const Case& c : cases) {
        ImageShape shape;
        EXPECT_EQ(imageSegmentShape(c.segment, &shape), c.image) << c.name;
        // The shape is compared for accepted segments alone; what a refusal leaves in it is not
        // pinned down here.
        if (c.image) {
            EXPECT_EQ(shape.width, c.shape.width) << c.name;
            EXPECT_EQ(shape.height, c.shape.height) << c.name;
            EXPECT_EQ(shape.channels, c.shape.channels) << c.name;
        }
    }
}

// "I<size>@<offset> <w>x<h>x<c>" or "R<size>@<offset>" per region.
std::string describe(const std::vector<ImageRegion>& regions)
{
    std::string out;
    for (const ImageRegion& r : regions) {
        out += (r.isImage ? "I" : "R") + std::to_string(r.size) + "@" + std::to_string(r.offset);
        if (r.isImage) {
            out += " " + std::to_string(r.width) + "x" + std::to_string(r.height) + "x" + std::to_string(r.channels);
        }
        // Fresh regions carry reference -1 and slice 0. Another value puts a "!" before the
        // separator, so the plain strings expected from findImageRegions also prove that both
        // fields are still unset.
        out += r.reference == -1 && r.slice == 0 ? ";" : "!;";
    }
    return out;
}

// Segments that cannot be used as images join their raw neighbours in one region: 20 + 310 + 10
// bytes give R340@0, and the image after them starts at 340. A list whose lengths do not add up to
// the input size yields one raw region for the whole input. In the overflow case the 64-bit sum
// wraps, (2^64 - 1) + 101 = 100, which equals the input size, so comparing the plain sum would not
// catch it.
TEST(ImageRegions, FindImageRegionsMergesRawBytes)
{
    struct Case {
        const char* name;
        std::uint64_t size;
        std::vector<StreamSegment> segments;
        const char* regions;
    };
    const Case cases[] = {
        {"no segment list", 100, {}, "R100@0;"},
        {"lengths do not add up", 100, {{K::Rgb24, 30, 90}}, "R100@0;"},
        {"lengths overflow", 100, {{K::Rgb24, 30, ~std::uint64_t{0}}, {K::Plain, 0, 101}}, "R100@0;"},
        {"one image", 300, {{K::Rgb24, 30, 300}}, "I300@0 10x10x3;"},
        {"raw around an image", 350, {{K::Plain, 0, 20}, {K::Rgba32, 40, 320}, {K::Text, 0, 10}}, "R20@0;I320@20 10x8x4;R10@340;"},
        {"bad rows merge with raw", 400,
         {{K::Plain, 0, 20}, {K::Rgb24, 31, 310}, {K::Text, 0, 10}, {K::Rgb24, 30, 60}},
         "R340@0;I60@340 10x2x3;"},
        {"not whole rows merge", 130, {{K::Rgb24, 30, 61}, {K::Plain, 0, 9}, {K::Rgb24, 30, 60}}, "R70@0;I60@70 10x2x3;"},
        {"zero-length segments skipped", 120, {{K::Rgb24, 30, 60}, {K::Plain, 0, 0}, {K::Rgb24, 30, 0}, {K::Rgba32, 12, 60}},
         "I60@0 10x2x3;I60@60 3x5x4;"},
        {"raw between raws", 30, {{K::Plain, 0, 10}, {K::Grey8, 5, 10}, {K::Palette8, 5, 10}}, "R30@0;"},
    };
    for (const Case& c : cases) {
        const Bytes input(c.size, 0);
        EXPECT_EQ(describe(findImageRegions(input, c.segments)), c.regions) << c.name;
    }
}

// The number of images caps the count, as 3 MiB in 2 images gives 2 slices. Small totals count
// whole MiB, so one byte above 3 MiB still gives 3. The result is 4 at both 4 MiB and 320 MiB, and
// one byte more makes it 5.
TEST(ImageRegions, SliceCounts)
{
    struct Case {
        std::uint64_t total;
        std::uint64_t images;
        std::uint32_t slices;
    };
    const Case cases[] = {
        {0, 0, 1},           {500 * 1024, 5, 1},      {3 * MiB, 3, 3},         {3 * MiB, 2, 2},
        {3 * MiB + 1, 9, 3}, {4 * MiB, 100, 4},       {320 * MiB, 100, 4},     {320 * MiB + 1, 100, 5},
        {2048 * MiB, 100, 16}, {2048 * MiB, 7, 7},    {MiB, 1, 1},             {10 * MiB, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageSliceCount(c.total, c.images), c.slices) << c.total << " " << c.images;
    }
}

TEST(ImageRegions, CountEqualPixels)
{
    Bytes a(4 * 10, 0);
    Bytes b = a;
    // Changing just the fourth byte shows that a pixel counts as equal only if its last channel
    // matches too. The changed bytes are 7, 11 and 31.
    for (int p : {1, 2, 7}) {
        b[p * 4 + 3] = 9;
    }
    EXPECT_EQ(countEqualPixels(a.data(), b.data(), 10, 4, 0), 7u);
    EXPECT_EQ(countEqualPixels(a.data(), b.data(), 9, 4, 0), 6u);   // odd count: the last pixel alone
    EXPECT_EQ(countEqualPixels(a.data(), b.data(), 10, 4, 10), 7u); // samples >= pixels: all
    // Five samples: pixels 0, 2, 4, 6, 8.
    EXPECT_EQ(countEqualPixels(a.data(), b.data(), 10, 4, 5), 4u);
    // Reading the same buffers as 3-byte pixels shifts the pixel borders; 13 pixels take 39 of the
    // 40 bytes, so the read stays in bounds.
    EXPECT_EQ(countEqualPixels(a.data(), b.data(), 13, 3, 0), 10u); // bytes 7, 11 and 31: pixels 2, 3 and 10
}

// Images of 4-byte pixels: equal to a shared base image on the pixel range
// [from, to) (in parts of the pixel count), unique to the image elsewhere.
Bytes windowImage(std::uint64_t pixels, std::uint8_t id, double from, double to)
{
    Bytes image(pixels * 4);
    for (std::uint64_t p = 0; p < pixels; ++p) {
        // The bounds are truncated to whole pixels: with 262144 pixels, a window that ends at 0.7
        // stops before pixel 183500.
        const bool shared = p >= static_cast<std::uint64_t>(from * pixels) && p < static_cast<std::uint64_t>(to * pixels);
        // Ids must be non-zero and differ between images. Two images then match exactly on the
        // pixels where both windows overlap.
        image[p * 4] = shared ? 0 : id;
        // The other three bytes hold the pixel index, so the pixels of one image all differ as
        // long as there are no more than 2^24 of them.
        image[p * 4 + 1] = static_cast<std::uint8_t>(p);
        image[p * 4 + 2] = static_cast<std::uint8_t>(p >> 8);
        image[p * 4 + 3] = static_cast<std::uint8_t>(p >> 16);
    }
    return image;
}

// add keeps the segment lengths equal to the input size in total; without that, findImageRegions
// would return one raw region and no images.
struct Stream {
    Bytes input;
    std::vector<StreamSegment> segments;
    void add(const Bytes& pixels, std::uint32_t rowBytes, SegmentKind kind = SegmentKind::Rgba32)
    {
        input.insert(input.end(), pixels.begin(), pixels.end());
        segments.push_back({kind, rowBytes, pixels.size()});
    }
};

TEST(ImageRegions, GroupingCutsGroupsAndPicksReferencesInTheSlice)
{
    // Four 1 MiB images of one shape: 4 slices of 1 MiB target. B, C and D
    // all link back, so the group is cut into [A, B] and [C, D].
    const std::uint64_t pixels = 512 * 512;
    Stream stream;
    stream.add(windowImage(pixels, 1, 0.0, 1.0), 2048); // A: the base
    stream.add(windowImage(pixels, 2, 0.0, 0.8), 2048); // B: 80% like A
    stream.add(windowImage(pixels, 3, 0.5, 1.0), 2048); // C: 50% like A, 30% like B
    stream.add(windowImage(pixels, 4, 0.0, 0.7), 2048); // D: 70% like A and B, 20% like C
    std::vector<ImageRegion> regions = findImageRegions(stream.input, stream.segments);
    // The stream has no raw bytes between the images, so region indexes and image numbers are the
    // same here.
    const std::vector<std::vector<ReferenceCandidate>> candidates =
        findReferenceCandidates(stream.input, regions, {0, 1, 2, 3});
    ASSERT_EQ(candidates[3].size(), 3u);
    // Equal counts prefer the later image.
    EXPECT_EQ(candidates[3][0].image, 1u);
    EXPECT_EQ(candidates[3][1].image, 0u);
    EXPECT_EQ(candidates[3][2].image, 2u);
    // The windows of C and D overlap from pixel 131072 up to 183500, which is 52428 pixels, the
    // same as 0.2 * 262144 truncated.
    EXPECT_EQ(candidates[3][2].equal, static_cast<std::uint64_t>(0.2 * pixels) + 0);
    EXPECT_TRUE(candidates[0].empty());

    // Returns the number of slices used, here fewer than the target of 4, and writes slice and
    // reference into the regions.
    EXPECT_EQ(groupImages(stream.input, regions), 2u);
    EXPECT_EQ(regions[0].slice, 0u);
    EXPECT_EQ(regions[1].slice, 0u);
    EXPECT_EQ(regions[2].slice, 1u);
    EXPECT_EQ(regions[3].slice, 1u);
    EXPECT_EQ(regions[0].reference, -1);
    EXPECT_EQ(regions[1].reference, 0);
    EXPECT_EQ(regions[2].reference, -1); // its candidates A and B are in slice 0
    EXPECT_EQ(regions[3].reference, 2);  // B is in slice 0; C is the first in its own
}

// The limit itself counts: 1 equal pixel of 100 and 2 of 200 give a reference, while 1 of 200 is
// half a percent and gives none.
TEST(ImageRegions, ReferencesNeedOnePercent)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t equalPixels;
        std::int64_t reference;
    };
    for (const Case c : {Case{10, 0, -1}, Case{10, 1, 0}, Case{20, 1, -1}, Case{20, 2, 0}}) {
        const std::uint64_t pixels = c.width * 10;
        // The small addition keeps windowImage from truncating to one pixel too few when the
        // division rounds down.
        const double share = static_cast<double>(c.equalPixels) / static_cast<double>(pixels) + 1e-9;
        Stream stream;
        stream.add(windowImage(pixels, 1, 0, 1), c.width * 4);
        stream.add(windowImage(pixels, 2, 0, share), c.width * 4);
        stream.add(windowImage(pixels / 2, 3, 0, 1), c.width * 2); // another shape: never a candidate
        std::vector<ImageRegion> regions = findImageRegions(stream.input, stream.segments);
        ASSERT_EQ(regions.size(), 3u);
        EXPECT_EQ(groupImages(stream.input, regions), 1u);
        EXPECT_EQ(regions[1].reference, c.reference) << c.width << " " << c.equalPixels;
        EXPECT_EQ(regions[2].reference, -1);
    }
}

TEST(ImageRegions, SameResultWithOneSearchThreadOrMany)
{
    // Twelve images of one shape, so the sampled pre-selection runs too.
    Stream stream;
    const std::uint64_t pixels = 64 * 32;
    for (std::uint8_t k = 0; k < 12; ++k) {
        // Windows start at 0 to 0.3 and end at 0.5 to 0.8 of the image, so any two share at least
        // the part from 0.3 to 0.5, about 20% of the pixels.
        stream.add(windowImage(pixels, static_cast<std::uint8_t>(k + 1), (k % 4) * 0.1, 0.5 + (k % 3) * 0.15), 256);
        stream.add(Bytes(17, k), 0, SegmentKind::Plain);
    }
    std::vector<std::vector<ImageRegion>> results;
    for (unsigned threads : {1u, 7u}) {
        // The thread count outlives the call, so the earlier value is put back before the next
        // round and for later tests.
        const unsigned previous = setImageThreadCount(threads);
        std::vector<ImageRegion> regions = findImageRegions(stream.input, stream.segments);
        groupImages(stream.input, regions);
        setImageThreadCount(previous);
        results.push_back(regions);
    }
    EXPECT_EQ(describe(results[0]), describe(results[1]));
    for (std::size_t i = 0; i < results[0].size(); ++i) {
        EXPECT_EQ(results[0][i].reference, results[1][i].reference) << i;
        EXPECT_EQ(results[0][i].slice, results[1][i].slice) << i;
    }
    int withReference = 0;
    for (const ImageRegion& region : results[0]) {
        withReference += region.reference >= 0 ? 1 : 0;
    }
    // Guards against a hollow pass: two results without any references would also be equal.
    EXPECT_GT(withReference, 8);
}

} // namespace
} // namespace dova
