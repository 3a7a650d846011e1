/*
 * Encodes requests with codeRequest, decodes the result with the same level and segment list, and
 * demands the input back byte for byte. Most tests describe their data as a PaqCase, built by
 * makePaqCase or by hand, and pass it to expectRoundTrip. The last two call codeRequest directly:
 * one shows that decoding with another level or list does not restore the data, the other that
 * encoding is repeatable. In quick mode the tests shrink their inputs, drop cases or skip
 * altogether.
 */
#include "paq/paq_request.h"
#include "testdata/deflate_test_data.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dova {
namespace {

// Encodes and decodes with two separate coders in one process.
void expectRoundTrip(const PaqCase& c)
{
    PaqRequestResult encoded = codeRequest(true, c.level, c.segments, c.data);
    // A failed ASSERT returns from this helper only, so a caller looping over cases still runs the
    // remaining ones.
    ASSERT_EQ(encoded.end, PaqRunEnd::Done) << c.name << ": " << encoded.reason;
    PaqRequestResult decoded = codeRequest(false, c.level, c.segments, encoded.bytes);
    ASSERT_EQ(decoded.end, PaqRunEnd::Done) << c.name << ": " << decoded.reason;
    ASSERT_EQ(decoded.bytes.size(), c.data.size()) << c.name;
    // Comparing inside EXPECT_TRUE keeps the failure message to the case name instead of printing
    // both byte vectors.
    EXPECT_TRUE(decoded.bytes == c.data) << c.name;
    EXPECT_EQ(encoded.trackedLeft, 0u) << c.name;
    EXPECT_EQ(decoded.trackedLeft, 0u) << c.name;
}

TEST(PaqRoundTrip, EveryKindAndContentAtLevelOne)
{
    const PaqContent contents[] = {PaqContent::Zeros, PaqContent::Random, PaqContent::Text, PaqContent::Csv,
                                   PaqContent::Gradient, PaqContent::Noise, PaqContent::Photo};
    // Odd widths for the images; 1-byte rows for the 8-bit kinds.
    const PaqSegment kinds[] = {{0, 0, 3001}, {1, 0, 2999}, {2, 37, 37 * 41}, {3, 1, 1500}, {4, 3 * 29, 3 * 29 * 17}, {5, 4 * 23, 4 * 23 * 19}};
    // Sanitizer and wine runs take shorter segments and every third content.
    const bool quick = deflate_test::quickMode();
    // Counts across all kinds without a restart. As 7 contents are not a multiple of 3, the quick
    // selection shifts from kind to kind: the first kind takes contents 0, 3 and 6, the second 2
    // and 5, the third 1 and 4, so three kinds together cover all seven.
    int n = 0;
    for (PaqSegment kind : kinds) {
        // The maximum keeps at least one full row, as an image shorter than its width is not a
        // valid segment. A sixth need not end on a row: 37 * 41 = 1517 becomes 252, which is six
        // rows of 37 and 30 bytes of a seventh.
        if (quick) kind.length = std::max<std::uint64_t>(kind.width, kind.length / 6);
        for (PaqContent content : contents)
            if (!quick || n++ % 3 == 0)
                expectRoundTrip(makePaqCase("kind" + std::to_string(kind.kind) + "-" + paqContentName(content), 1, {{kind, content}}));
    }
}

TEST(PaqRoundTrip, HigherLevels)
{
    if (deflate_test::quickMode()) GTEST_SKIP() << "levels 2 to 4 run natively only";
    for (int level = 2; level <= 4; ++level) {
        expectRoundTrip(makePaqCase("text", level, {{PaqSegment{1, 0, 4000}, PaqContent::Text}}));
        expectRoundTrip(makePaqCase("rgb", level, {{PaqSegment{4, 3 * 45, 3 * 45 * 20}, PaqContent::Photo}}));
    }
    expectRoundTrip(makePaqCase("grey", 3, {{PaqSegment{3, 77, 77 * 30}, PaqContent::Noise}}));
    expectRoundTrip(makePaqCase("plain", 4, {{PaqSegment{0, 0, 5000}, PaqContent::Csv}}));
}

// Signals for the linear-prediction and match models, as plain segments (one
// also as text), in one request per level.
TEST(PaqRoundTrip, SignalsAtEveryLevel)
{
    const bool quick = deflate_test::quickMode();
    const std::uint64_t n = quick ? 300 : 1000;
    // All six segments go through one coder, so each later signal starts from whatever state the
    // earlier ones left. The level also serves as the seed.
    for (int level = 1; level <= (quick ? 1 : 4); ++level)
        expectRoundTrip(makePaqCase("signals", level,
                                    {{PaqSegment{0, 0, n}, PaqContent::Ramp},
                                     {PaqSegment{0, 0, n}, PaqContent::Wave},
                                     {PaqSegment{0, 0, n / 2}, PaqContent::Square},
                                     {PaqSegment{0, 0, n / 2}, PaqContent::AllBytes},
                                     {PaqSegment{0, 0, 2 * n}, PaqContent::Runs},
                                     {PaqSegment{1, 0, n / 2}, PaqContent::Wave}},
                                    static_cast<std::uint32_t>(level)));
}

TEST(PaqRoundTrip, TextFamiliesAndHostileText)
{
    const bool quick = deflate_test::quickMode();
    const std::uint64_t length = quick ? 800 : 2000;
    // Each family is coded first as a text segment and then, at half the length, as a plain one in
    // the same request.
    for (PaqContent content : kPaqTextContents)
        expectRoundTrip(makePaqCase(std::string("text-") + paqContentName(content), 1,
                                    {{PaqSegment{1, 0, length}, content}, {PaqSegment{0, 0, length / 2}, content}}));
    // '+' line-feed joins after a long letter run: each join reads back only
    // the letters a word keeps, so the decode stays linear in its length (the
    // model test runs a 1 MiB letter run).
    PaqCase joins;
    joins.name = "joins-after-long-run";
    joins.level = 1;
    joins.data = makeJoinAfterLongRun(quick ? 8192 : 32768, quick ? 100 : 500);
    // The segment lengths must add up to the data size or the request is refused, so the length is
    // taken from the generated data.
    joins.segments = {PaqSegment{1, 0, joins.data.size()}};
    expectRoundTrip(joins);
}

TEST(PaqRoundTrip, RecordsPeriodsAndCode)
{
    const bool quick = deflate_test::quickMode();
    for (int level = 1; level <= (quick ? 1 : 4); ++level) {
        PaqCase c;
        c.name = "structured-L" + std::to_string(level);
        c.level = level;
        // Appends a segment and its bytes together, which keeps the list and the data in step. The
        // width is fixed at 0, so it suits only kinds 0 and 1; the image kinds need a width.
        auto add = [&](std::uint8_t kind, std::vector<std::uint8_t> bytes) {
            c.segments.push_back(PaqSegment{kind, 0, bytes.size()});
            c.data.insert(c.data.end(), bytes.begin(), bytes.end());
        };
        // Gives widths 16, 29, 42 and 55 for levels 1 to 4; 16 is the least that makeRecords
        // takes.
        add(0, makeRecords(level * 13 + 3, quick ? 700 : 1500, 1));
        for (std::uint32_t period : {2u, 3u, 16u, 200u}) add(0, makePeriodic(period, quick ? 300 : 600, period));
        add(0, makeInstructionStream(quick ? 1200 : 2500, 3));
        add(1, makeInstructionStream(quick ? 300 : 600, 4));
        expectRoundTrip(c);
    }
}

TEST(PaqRoundTrip, SystemExecutableCode)
{
    if (deflate_test::quickMode()) GTEST_SKIP() << "the executable runs natively only";
    std::vector<std::uint8_t> code = readSystemCodeSection(12 << 10);
    if (code.empty()) GTEST_SKIP() << "no ELF executable with a code section here";
    // The level is left at its default of 1.
    PaqCase c;
    c.name = "system-code";
    c.data = code;
    c.segments = {PaqSegment{0, 0, code.size()}};
    expectRoundTrip(c);
}

TEST(PaqRoundTrip, OneByteSegmentsAndMixedLists)
{
    expectRoundTrip(makePaqCase("single", 1, {{PaqSegment{0, 0, 1}, PaqContent::Random}}));
    // Width 1 makes a single byte a complete image for kinds 2 and 3. Kinds 4 and 5 cannot join
    // in, as their rows take at least 3 and 4 bytes.
    expectRoundTrip(makePaqCase("ones", 1,
                                {{PaqSegment{0, 0, 1}, PaqContent::Random},
                                 {PaqSegment{1, 0, 1}, PaqContent::Text},
                                 {PaqSegment{2, 1, 1}, PaqContent::Random},
                                 {PaqSegment{3, 1, 1}, PaqContent::Random},
                                 {PaqSegment{0, 0, 1}, PaqContent::Random}}));
    // Holds each of the six kinds once. The opening image gets no separator byte in the history,
    // while the three later images get one each, and the decoder has to place them identically to
    // stay in step.
    expectRoundTrip(makePaqCase("mixed", 1,
                                {{PaqSegment{4, 3 * 9, 3 * 9 * 5}, PaqContent::Photo},
                                 {PaqSegment{1, 0, 1000}, PaqContent::Text},
                                 {PaqSegment{5, 4 * 7, 4 * 7 * 6}, PaqContent::Gradient},
                                 {PaqSegment{2, 13, 13 * 4}, PaqContent::Noise},
                                 {PaqSegment{0, 0, 700}, PaqContent::Csv},
                                 {PaqSegment{3, 11, 11 * 9}, PaqContent::Photo}}));
}

TEST(PaqRoundTrip, EightBitImages)
{
    // Sanitizer and wine runs take a third of the rows and fewer widths.
    const bool quick = deflate_test::quickMode();
    // Turns a row count into a byte length, multiplying in 64 bits. Quick mode divides the rows by
    // 3, so 37 by 30 becomes 10 rows or 370 bytes; the maximum would save an image of fewer than 3
    // rows from becoming empty.
    auto image = [quick](std::uint8_t kind, std::uint32_t width, std::uint32_t rows) {
        return PaqSegment{kind, width, std::uint64_t{width} * std::max<std::uint32_t>(1, quick ? rows / 3 : rows)};
    };
    const PaqSegment art = image(2, 37, 30), ramp = image(3, 64, 20);
    std::vector<PaqCase> cases = {
        makePaqCase("palette-art", 1, {{art, PaqContent::PaletteArt}}),
        makePaqCase("grey-gradient", 1, {{ramp, PaqContent::Gradient}}),
        makePaqCase("grey-extremes", 1, {{image(3, 45, 40), PaqContent::Extremes}}),
        // Images of one width: from the second on they lean on the one before.
        makePaqCase("grey-thrice", 1,
                    {{image(3, 40, 12), PaqContent::Photo}, {image(3, 40, 12), PaqContent::Photo}, {image(3, 40, 12), PaqContent::Photo}}),
        makePaqCase("palette-twice", 1, {{art, PaqContent::PaletteArt}, {art, PaqContent::PaletteArt}}),
        // Width changes, palette to grey and back.
        makePaqCase("width-change", 1,
                    {{image(2, 20, 10), PaqContent::PaletteArt},
                     {image(2, 33, 10), PaqContent::PaletteArt},
                     {image(3, 33, 10), PaqContent::Gradient},
                     {image(3, 52, 8), PaqContent::Photo},
                     {image(2, 52, 8), PaqContent::Noise}}),
        makePaqCase("after-text", 1,
                    {{PaqSegment{1, 0, quick ? 500u : 1500u}, PaqContent::Text},
                     {image(3, 30, 15), PaqContent::Photo},
                     {PaqSegment{0, 0, 500}, PaqContent::Csv},
                     {image(2, 30, 15), PaqContent::PaletteArt}}),
    };
    // Around the narrow edges: one column, and no mirror scan up to 8.
    const std::vector<std::uint32_t> widths = quick ? std::vector<std::uint32_t>{1, 8, 9} : std::vector<std::uint32_t>{1, 3, 4, 8, 9};
    // Both images of a case share the width, so the grey one follows a palette image with rows of
    // the same length.
    for (std::uint32_t width : widths)
        cases.push_back(makePaqCase("width-" + std::to_string(width), 1,
                                    {{image(2, width, 40), PaqContent::PaletteArt}, {image(3, width, 40), PaqContent::Photo}}));
    if (!quick) {
        for (int level = 2; level <= 4; ++level)
            cases.push_back(makePaqCase("eight-bit-L" + std::to_string(level), level,
                                        {{art, PaqContent::PaletteArt}, {ramp, PaqContent::Gradient}, {ramp, PaqContent::Photo}}));
        // Rows as wide as the mirror scan reaches, and one byte wider.
        cases.push_back(makePaqCase("mirror-widest", 1,
                                    {{PaqSegment{2, 32768, 32768 * 3}, PaqContent::PaletteArt},
                                     {PaqSegment{3, 32769, 32769 * 2}, PaqContent::Noise}}));
    }
    for (const PaqCase& c : cases) expectRoundTrip(c);
}

// The widest rows, one test each so that they fall into different shards.
TEST(PaqRoundTrip, WidestGreyRow)
{
    if (deflate_test::quickMode()) GTEST_SKIP() << "the widest rows run natively only";
    // 262144 is the widest row a grey segment may have. The extra 1000 bytes begin a second row,
    // so the coder also works with a complete row of that width above it.
    expectRoundTrip(makePaqCase("wide-grey", 1, {{PaqSegment{3, 262144, 262144 + 1000}, PaqContent::Gradient}}));
}

TEST(PaqRoundTrip, WidestRgbRow)
{
    if (deflate_test::quickMode()) GTEST_SKIP() << "the widest rows run natively only";
    // Rows of kind 4 must be a multiple of 3 bytes: 262143 is 3 * 87381, the largest such width
    // below 262144. This image is exactly one row.
    expectRoundTrip(makePaqCase("wide-rgb", 1, {{PaqSegment{4, 262143, 262143}, PaqContent::Noise}}));
}

TEST(PaqRoundTrip, OtherLevelOrListDoesNotGiveTheInputBack)
{
    PaqCase c = makePaqCase("text", 1, {{PaqSegment{1, 0, 3000}, PaqContent::Text}});
    PaqRequestResult encoded = codeRequest(true, 1, c.segments, c.data);
    ASSERT_EQ(encoded.end, PaqRunEnd::Done);
    // A mismatch is not reported as an error: the decoder runs to Done and returns as many bytes
    // as the list asks for, only with different content. Callers therefore have to keep the level
    // and list along with the coded bytes.
    PaqRequestResult otherLevel = codeRequest(false, 2, c.segments, encoded.bytes);
    ASSERT_EQ(otherLevel.end, PaqRunEnd::Done);
    EXPECT_EQ(otherLevel.bytes.size(), c.data.size());
    EXPECT_FALSE(otherLevel.bytes == c.data);
    std::vector<PaqSegment> otherList = {PaqSegment{0, 0, 3000}};
    PaqRequestResult otherKind = codeRequest(false, 1, otherList, encoded.bytes);
    ASSERT_EQ(otherKind.end, PaqRunEnd::Done);
    EXPECT_FALSE(otherKind.bytes == c.data);
    // The total is still 3000 bytes and the first half is still text; only the second half is
    // declared differently, as 150 grey rows of 10.
    std::vector<PaqSegment> split = {PaqSegment{1, 0, 1500}, PaqSegment{3, 10, 1500}};
    PaqRequestResult otherSplit = codeRequest(false, 1, split, encoded.bytes);
    ASSERT_EQ(otherSplit.end, PaqRunEnd::Done);
    EXPECT_FALSE(otherSplit.bytes == c.data);
}

TEST(PaqRoundTrip, SameRequestTwiceGivesTheSameBytes)
{
    PaqCase c = makePaqCase("csv", 2, {{PaqSegment{0, 0, 4000}, PaqContent::Csv}, {PaqSegment{4, 30, 600}, PaqContent::Photo}});
    // Two runs in one process must agree, so nothing left over from the first may influence the
    // second.
    PaqRequestResult a = codeRequest(true, c.level, c.segments, c.data);
    PaqRequestResult b = codeRequest(true, c.level, c.segments, c.data);
    ASSERT_EQ(a.end, PaqRunEnd::Done);
    EXPECT_TRUE(a.bytes == b.bytes);
}

}  // namespace
}  // namespace dova
