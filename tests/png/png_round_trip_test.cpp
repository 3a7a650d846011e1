/*
 * Builds PNG files from a spec, splits each into parts and checks that the join gives the same
 * bytes back. checkRoundTrip does the shared work: it splits a file with and without unfiltering,
 * runs the size and header checks on the parts, works out from the spec which form and which
 * constant channels must come out, and turns unfiltered parts back into filtered ones. The tests
 * that call it differ in the specs they feed it. A parameterized test runs a similar round trip
 * over installed PNG files, shared out over eight slices, and is skipped when none are found.
 */
#include "png/png_checks.h"
#include "png/png_join.h"
#include "png/png_split.h"
#include "testdata/png_idat.h"
#include "support/png_builder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dova {
namespace {

using testsupport::PngSpec;

// What a split of spec must look like, beside the identical join.
void checkRoundTrip(const PngSpec& spec)
{
    // A failed ASSERT below returns from this function only, so a caller's loop goes on with its
    // next spec; the traces name the spec and the mode in the report.
    SCOPED_TRACE(spec.name());
    const Bytes file = testsupport::buildPng(spec);
    for (bool allowUnfilter : {false, true}) {
        SCOPED_TRACE(allowUnfilter ? "unfilter allowed" : "filtered only");
        PngParts parts;
        ASSERT_TRUE(dova::splitPng(file, parts, allowUnfilter));
        EXPECT_EQ(dova::joinPng(parts), file);
        EXPECT_TRUE(dova::checkPngParts(parts));
        EXPECT_TRUE(dova::fitsPngChildCeiling(parts, file.size()));
        EXPECT_TRUE(dova::checkPngHeader(parts.channels, parts.bitDepth, parts.colorType, parts.width, parts.height,
                                         parts.skeleton.size(), parts.filters.size(), parts.pixels.size(),
                                         parts.recipe.size(), file.size()));
        // Unfiltered parts are expected for 8-bit images without interlacing, palette ones
        // included. A 16-bit or interlaced spec must give filtered parts even when unfiltering is
        // allowed.
        const bool canUnfilter = allowUnfilter && !spec.interlaced && spec.bitDepth == 8;
        EXPECT_EQ(parts.unfiltered, canUnfilter ? 1 : 0);
        if (!parts.unfiltered) {
            EXPECT_EQ(parts.constantMask, 0);
            EXPECT_TRUE(parts.filters.empty());
            continue;
        }
        const unsigned channels = parts.channels;
        const bool alphaType = spec.colorType == 4 || spec.colorType == 6;
        // With one pixel each channel holds a single value, so the whole mask is set: 7 for the
        // three channels of colour type 2. Types 0 and 3 have one channel and must keep it in
        // pixels.
        if (spec.width * spec.height == 1 && spec.colorType != 0 && spec.colorType != 3) {
            EXPECT_EQ(parts.constantMask, (1u << channels) - 1);
        } else if (alphaType && spec.constantAlpha) {
            EXPECT_EQ(parts.constantMask, 1u << (channels - 1));
            EXPECT_EQ(parts.constantValue[channels - 1], 255);
        } else {
            EXPECT_EQ(parts.constantMask, 0);
        }
        // Constant channels are left out of pixels. A 20 by 9 image of colour type 6 with constant
        // alpha has mask 8, so 3 channels are stored and pixels holds 20 x 9 x 3 = 540 bytes.
        const unsigned stored = channels - static_cast<unsigned>(std::popcount(parts.constantMask));
        EXPECT_EQ(parts.pixels.size(), std::uint64_t{spec.width} * spec.height * stored);
        EXPECT_EQ(parts.filters.size(), spec.height);

        // The filtered form of the unfiltered parts is the filtered split.
        PngParts filteredSplit;
        ASSERT_TRUE(dova::splitPng(file, filteredSplit, false));
        PngParts converted;
        ASSERT_TRUE(dova::toFilteredPng(parts, converted));
        EXPECT_EQ(converted.pixels, filteredSplit.pixels);
        EXPECT_EQ(converted.skeleton, filteredSplit.skeleton);
        EXPECT_EQ(converted.recipe, filteredSplit.recipe);
        EXPECT_EQ(converted.unfiltered, 0);
        EXPECT_EQ(converted.constantMask, 0);
        EXPECT_TRUE(converted.filters.empty());
        EXPECT_EQ(dova::joinPng(converted), file);
    }
}

TEST(PngRoundTrip, ZlibLevelsAndStrategies)
{
    for (int level : {1, 6, 9, -1}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
            PngSpec spec;
            spec.width = 40;
            spec.height = 30;
            spec.level = level;
            spec.strategy = strategy;
            checkRoundTrip(spec);
        }
    }
}

TEST(PngRoundTrip, EveryFilterTypeAndMixed)
{
    for (int filter = -1; filter <= 4; ++filter) {
        for (std::uint8_t colorType : {0, 2, 6}) {
            PngSpec spec;
            spec.width = 33;
            spec.height = 17;
            spec.colorType = colorType;
            spec.filter = filter;
            checkRoundTrip(spec);
        }
    }
}

TEST(PngRoundTrip, ColourTypesAndDepths)
{
    struct Case {
        std::uint8_t colorType;
        std::uint8_t bitDepth;
    };
    // The 15 pairs that PNG allows. A width of 27 makes rows below 8 bits end inside a byte: at
    // depth 1, 27 bits take 4 bytes and 5 bits are padding.
    const Case cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {3, 1}, {3, 2}, {3, 4},
                          {3, 8}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const Case& c : cases) {
        PngSpec spec;
        spec.width = 27;
        spec.height = 13;
        spec.colorType = c.colorType;
        spec.bitDepth = c.bitDepth;
        checkRoundTrip(spec);
    }
}

TEST(PngRoundTrip, InterlacedStaysFiltered)
{
    for (std::uint8_t colorType : {2, 6}) {
        // A 1 by 3 image has pixels in just three of the seven interlace passes, so empty passes
        // are covered too.
        for (std::uint32_t side : {1u, 5u, 19u}) {
            PngSpec spec;
            spec.width = side;
            spec.height = side + 2;
            spec.colorType = colorType;
            spec.interlaced = true;
            checkRoundTrip(spec);
        }
    }
}

TEST(PngRoundTrip, ConstantChannels)
{
    PngSpec rgba;
    rgba.width = 20;
    rgba.height = 9;
    rgba.colorType = 6;
    rgba.constantAlpha = true;
    checkRoundTrip(rgba);
    PngSpec greyAlpha = rgba;
    greyAlpha.colorType = 4;
    checkRoundTrip(greyAlpha);
    PngSpec onePixel;
    onePixel.width = 1;
    onePixel.height = 1;
    onePixel.colorType = 2;
    checkRoundTrip(onePixel);
    PngParts parts;
    ASSERT_TRUE(dova::splitPng(testsupport::buildPng(onePixel), parts, true));
    EXPECT_TRUE(parts.pixels.empty());
}

TEST(PngRoundTrip, PaletteAndGreyGetNoConstantChannels)
{
    for (std::uint8_t colorType : {0, 3}) {
        PngSpec spec;
        spec.width = 1;
        spec.height = 1;
        spec.colorType = colorType;
        PngParts parts;
        const Bytes file = testsupport::buildPng(spec);
        ASSERT_TRUE(dova::splitPng(file, parts, true));
        EXPECT_EQ(parts.unfiltered, 1);
        EXPECT_EQ(parts.constantMask, 0);
        EXPECT_EQ(parts.pixels.size(), 1u);
    }
}

// The real PNG files of two Debian packages, when installed.
std::vector<std::filesystem::path> realPngFiles()
{
    return png_idat::listPngFiles({"/usr/share/icons/Adwaita", "/usr/share/games/neverball"});
}

bool quickMode()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return std::getenv("DOVA_TEST_QUICK") || std::getenv("WINEPREFIX") || std::getenv("WINELOADER");
#endif
}

// Eight slices of the files, so the test shards share them.
class RealPngFiles : public testing::TestWithParam<int> {};

TEST_P(RealPngFiles, SplitAndJoin)
{
    const std::vector<std::filesystem::path> all = realPngFiles();
    if (all.empty())
        GTEST_SKIP() << "adwaita-icon-theme and neverball-data are not installed";
    // 97 x 8 is a multiple of 8, so quick mode stays inside the slice: slice 3 takes files 3, 779,
    // 1555. The slices stay disjoint as long as the list has the same order on each call.
    const std::size_t step = quickMode() ? 97 * 8 : 8;
    std::size_t split = 0;
    std::size_t tried = 0;
    for (std::size_t k = static_cast<std::size_t>(GetParam()); k < all.size(); k += step) {
        std::ifstream in(all[k], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(all[k].string());
        ++tried;
        PngParts parts;
        if (!splitPng(file, parts, true)) {
            ADD_FAILURE() << "does not split";
            continue;
        }
        ++split;
        ASSERT_EQ(joinPng(parts), file);
        // True for one visited file in eight: slice 3 meets k = 3, 11, 19 and so on, and of these
        // 3, 67 and 131 pass.
        if (parts.unfiltered && k % 64 < 8) {
            PngParts filtered;
            PngParts converted;
            ASSERT_TRUE(splitPng(file, filtered, false));
            ASSERT_TRUE(toFilteredPng(parts, converted));
            EXPECT_EQ(converted.pixels, filtered.pixels);
            EXPECT_EQ(joinPng(filtered), file);
        }
    }
    std::printf("%zu of %zu real PNG files split\n", split, tried);
}

INSTANTIATE_TEST_SUITE_P(Slices, RealPngFiles, testing::Range(0, 8));

} // namespace
} // namespace dova
