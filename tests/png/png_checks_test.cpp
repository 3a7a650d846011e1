/*
 * Runs the PNG size and consistency checks over tables of inputs, one table per check. The record
 * check works on whole PngParts, which two builders supply in accepted form and the rows then
 * alter. The header and pixel checks take plain numbers and also return the inflated size they
 * worked out, so the loops compare both verdict and size. The last test holds the memory estimate
 * to its ceiling. Several rows sit one step past a limit, so moving a limit means moving its rows
 * too.
 */
#include "png/png_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace dova {
namespace {


// A consistent unfiltered RGBA record of 3x2 pixels, alpha constant.
PngParts unfilteredRgba()
{
    PngParts p;
    p.channels = 4;
    p.bitDepth = 8;
    p.colorType = 6;
    p.width = 3;
    p.height = 2;
    p.unfiltered = 1;
    // Bit 3 marks alpha as constant, so its value sits in constantValue[3] and pixels keeps only
    // the other three channels: 3 x 2 x 3 = 18 bytes.
    p.constantMask = 8;
    p.constantValue[3] = 255;
    // One filter type per row, so the count must equal the height; 4 is the highest type accepted.
    p.filters = {0, 4};
    p.pixels.assign(3 * 2 * 3, 7);
    return p;
}

// A filtered record keeps its scanlines whole, filter bytes included, and leaves filters and
// constantMask unset: two rows of 1 + 3 bytes make the 8 bytes of pixels.
PngParts filteredGrey()
{
    PngParts p;
    p.channels = 1;
    p.bitDepth = 8;
    p.colorType = 0;
    p.width = 3;
    p.height = 2;
    p.pixels.assign(8, 0);
    return p;
}

TEST(PngChecks, CheckPngParts)
{
    struct Case {
        const char* name;
        PngParts (*base)();
        std::function<void(PngParts&)> change;
        bool ok;
    };
    // The first two rows show that the bases pass unaltered, so a refusal further down comes from
    // the change. Mask 16 is bit 4, the first one past four channels. The 1 GiB + 1 row really
    // resizes its vector, so the test needs that much memory.
    const Case cases[] = {
        {"unfiltered RGBA", unfilteredRgba, [](PngParts&) {}, true},
        {"filtered grey", filteredGrey, [](PngParts&) {}, true},
        {"unknown colour type", filteredGrey, [](PngParts& p) { p.colorType = 5; }, false},
        {"channels not the type's", filteredGrey, [](PngParts& p) { p.channels = 2; }, false},
        {"depth 3", filteredGrey, [](PngParts& p) { p.bitDepth = 3; }, false},
        {"palette of depth 16", filteredGrey, [](PngParts& p) { p.colorType = 3, p.bitDepth = 16; }, false},
        {"RGB of depth 4", unfilteredRgba, [](PngParts& p) { p.bitDepth = 4; }, false},
        {"mask on a filtered record", filteredGrey, [](PngParts& p) { p.constantMask = 1; }, false},
        {"mask bit at channels", unfilteredRgba, [](PngParts& p) { p.constantMask = 16; }, false},
        {"mask on a grey image", filteredGrey,
         [](PngParts& p) {
             // The rest is made to agree: two filters for two rows, and no pixel bytes because the
             // only channel is constant. That leaves the mask on a one-channel image as the thing
             // to refuse.
             p.unfiltered = 1;
             p.constantMask = 1;
             p.filters = {0, 0};
             p.pixels.clear();
         },
         false},
        {"depth 16 unfiltered", unfilteredRgba, [](PngParts& p) { p.bitDepth = 16; }, false},
        {"filters on a filtered record", filteredGrey, [](PngParts& p) { p.filters = {0}; }, false},
        {"filtered pixels of 1 GiB + 1", filteredGrey, [](PngParts& p) { p.pixels.resize(0x40000001); }, false},
        {"filter count not height", unfilteredRgba, [](PngParts& p) { p.filters.push_back(0); }, false},
        {"pixels one byte short", unfilteredRgba, [](PngParts& p) { p.pixels.pop_back(); }, false},
        {"filter type 5", unfilteredRgba, [](PngParts& p) { p.filters[1] = 5; }, false},
        {"width zero", unfilteredRgba, [](PngParts& p) { p.width = 0; }, false},
        {"height above 2^28", unfilteredRgba, [](PngParts& p) { p.height = 0x10000001; }, false},
        {"rows above 1 GiB", unfilteredRgba,
         [](PngParts& p) {
             // 2^26 pixels of four bytes are 2^28 bytes a row. Four rows make exactly 1 GiB, and
             // their filter bytes take it past.
             p.width = 0x4000000;
             p.height = 4;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so a change cannot reach the next case.
        PngParts p = c.base();
        c.change(p);
        EXPECT_EQ(dova::checkPngParts(p), c.ok);
    }
}

TEST(PngChecks, CheckPngHeader)
{
    struct Case {
        const char* name;
        std::uint8_t channels, depth, type;
        std::uint32_t width, height;
        std::uint64_t skeleton, filters, pixels, recipe, file;
        bool ok;
        std::uint64_t implied;
    };
    // The implied size is height x (1 + row bytes), here 10 x (1 + 30) = 310. Most refusals give
    // 0, but an image too large for its file still gives its size. That bound is 1032 x file + 1
    // MiB: a 10-byte file allows 1058896, which 529448 rows of two bytes reach exactly and one
    // more row exceeds by 2.
    const Case cases[] = {
        {"plain RGB", 3, 8, 2, 10, 10, 100, 0, 310, 20, 400, true, 310},
        {"unknown type", 3, 8, 5, 10, 10, 100, 0, 310, 20, 400, false, 0},
        {"channels not the type's", 4, 8, 2, 10, 10, 100, 0, 310, 20, 400, false, 0},
        {"depth 3", 3, 3, 2, 10, 10, 100, 0, 310, 20, 400, false, 0},
        {"width zero", 3, 8, 2, 0, 10, 100, 0, 310, 20, 400, false, 0},
        {"file far larger than its parts", 3, 8, 2, 10, 10, 100, 0, 310, 20, 100 + 20 + 5 * 310 + 65537, false, 0},
        {"row bytes times height past 2^64", 4, 16, 6, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, false, 0},
        {"implied-inflated: tiny file, huge image", 4, 8, 6, 100000, 100000, 50, 0, 0, 10, 100, false,
         100000ull * 400001},
        {"implied at its bound", 1, 8, 0, 1, (1032 * 10 + 1048576) / 2, 0, 0, 0, 0, 10, true, 1032 * 10 + 1048576},
        {"implied past its bound", 1, 8, 0, 1, (1032 * 10 + 1048576) / 2 + 1, 0, 0, 0, 0, 10, false,
         1032 * 10 + 1048576 + 2},
        {"sizes that would wrap", 3, 8, 2, 10, 10, ~0ull, ~0ull, ~0ull, ~0ull, 400, true, 310},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects this start value, so the comparison fails if the check returns without
        // writing its result.
        std::uint64_t implied = 12345;
        EXPECT_EQ(dova::checkPngHeader(c.channels, c.depth, c.type, c.width, c.height, c.skeleton, c.filters,
                                       c.pixels, c.recipe, c.file, &implied),
                  c.ok);
        EXPECT_EQ(implied, c.implied);
    }
}

TEST(PngChecks, CheckPngPixelSizes)
{
    // Adam7 of a 5x3 RGB image at depth 8: passes of widths 1,1,2,1,3,2,5 and
    // heights 1,1,0,1,1,2,1 (pass 3 has no rows).
    const std::uint64_t adam7 = 1 * 4 + 1 * 4 + 0 + 1 * 4 + 1 * 10 + 2 * 7 + 1 * 16;
    struct Case {
        const char* name;
        bool unfiltered;
        std::uint8_t mask, channels, depth;
        std::uint32_t width, height;
        std::uint64_t skeleton, filters, pixels, file;
        bool ok;
        std::uint64_t inflated;
    };
    // A filtered record may hold the progressive size, 3 x (1 + 15) = 48, or the Adam7 size, 52;
    // 47 is neither. Unfiltered pixels hold no filter bytes: 3 x 5 x 3 = 45, or 30 with one
    // channel constant, yet both report 48 inflated. Mask 8 is bit 3, past three channels, and is
    // ignored here, while checkPngParts refuses such a bit.
    const Case cases[] = {
        {"progressive", false, 0, 3, 8, 5, 3, 50, 0, 48, 100, true, 48},
        {"Adam7", false, 0, 3, 8, 5, 3, 50, 0, adam7, 100, true, adam7},
        {"neither", false, 0, 3, 8, 5, 3, 50, 0, 47, 100, false, 0},
        {"Adam7 of a 1x1 grey image at depth 1", false, 0, 1, 1, 1, 1, 50, 0, 2, 100, true, 2},
        {"filters on a filtered record", false, 0, 3, 8, 5, 3, 50, 1, 48, 100, false, 0},
        {"unfiltered", true, 0, 3, 8, 5, 3, 50, 3, 45, 100, true, 48},
        {"unfiltered, one channel constant", true, 2, 3, 8, 5, 3, 50, 3, 30, 100, true, 48},
        {"unfiltered, mask bit past channels ignored", true, 8, 3, 8, 5, 3, 50, 3, 45, 100, true, 48},
        {"unfiltered, filters not height", true, 0, 3, 8, 5, 3, 50, 2, 45, 100, false, 0},
        {"unfiltered, pixels wrong", true, 0, 3, 8, 5, 3, 50, 3, 44, 100, false, 0},
        {"five channels", false, 0, 5, 8, 5, 3, 50, 0, 48, 100, false, 0},
        {"side above 2^28", false, 0, 1, 8, 0x10000001, 1, 50, 0, 0x10000002, 100, false, 0},
        {"file too large", false, 0, 3, 8, 5, 3, 50, 0, 48, 48 + 12 + 50 + 65537, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t inflated = 12345;
        EXPECT_EQ(dova::checkPngPixelSizes(c.unfiltered, c.mask, c.channels, c.depth, c.width, c.height, c.skeleton,
                                           c.filters, c.pixels, c.file, &inflated),
                  c.ok);
        EXPECT_EQ(inflated, c.inflated);
    }
}

TEST(PngChecks, ChildCeiling)
{
    // E = size + 2 x inflated + parts; need = recipe + 4E + other parts + 256 MiB.
    const std::uint64_t inflated = 96ull << 20;
    // 96 MiB gives E = 192 MiB, and 4E + 256 MiB is exactly 1 GiB, which still fits. One byte more
    // does not.
    EXPECT_TRUE(dova::pngFitsChildCeiling(0, inflated, 0, 0, 0, 0));
    EXPECT_FALSE(dova::pngFitsChildCeiling(1, inflated, 0, 0, 0, 0));
    // Wrapping arithmetic would turn E into 2^64 - 2 and the need into 2^28 - 8, which would fit,
    // so the sums must not wrap.
    EXPECT_FALSE(dova::pngFitsChildCeiling(0, ~0ull, 0, 0, 0, 0));
    // This is E alone: 10 + 2 x 20 + (1 + 2 + 3 + 4) = 60.
    EXPECT_EQ(dova::pngMemoryEstimate(10, 20, 1, 2, 3, 4), 10u + 40 + 10);
}

} // namespace
} // namespace dova
