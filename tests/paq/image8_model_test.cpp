/*
 * Checks the 8-bit image model from the inside out: the mirror scan of a row against a slow
 * reference, the arithmetic predictions on hand-made neighbourhoods, the model itself, and its
 * set-up through the block selector. ImageBench drives the model directly: setup once per image,
 * then mix, a copy of the inputs and finish for each bit, with a callback at a pixel's first bit.
 * The images of one bench go into one history ring, so where an image starts decides what the next
 * one can use.
 */
#include "paq/byte_encoder.h"
#include "paq/core/byte_file.h"
#include "paq/image8_model.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace dova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The row scan as plainly described: for each i from the left, every j from
// the right end down; the fast scan must give the same table.
std::vector<std::int16_t> referenceMirrors(const Bytes& R)
{
    // e is the row length, at most kColumns, and h the highest start of a four-byte group that is
    // still tried.
    const int e = static_cast<int>(R.size());
    std::vector<std::int16_t> table(MirrorTable::kColumns, 0);
    int i = 0, h = e - 4;
    do {
        for (int j = h; j >= i + 4; --j) {
            if (R[i] == R[j + 3] && R[i + 1] == R[j + 2] && R[i + 2] == R[j + 1] && R[i + 3] == R[j]) {
                int done = 0;
                // The span runs from i to j + 3, so this visits up to (j - i + 4) / 2 pairs from
                // the outside in. The first four are known to match. In an odd span the middle
                // gets no entry: 31 bytes give 15 pairs and column 15 stays 0.
                for (int k = 0; k <= (j - i + 2) / 2; ++k) {
                    if (k > 3 && R[i + k] != R[j + 3 - k]) break;
                    // A left column stores the distance to its partner minus e, a right column the
                    // plain distance. With e = 16, columns 0 and 15 get 15 - 16 = -1 and 15. The
                    // distance lies between 1 and e - 1, so a paired column is never 0.
                    table[i + k] = static_cast<std::int16_t>((j + 3 - k) - (i + k) - e);
                    table[j + 3 - k] = static_cast<std::int16_t>((j + 3 - k) - (i + k));
                    ++done;
                }
                // Both ends move in by the pairs found, and the ++i below skips one column more.
                // In the row of two mirrors (e = 34) the first match takes h from 30 to 20, so the
                // second mirror, which needs j = 30, stays unpaired; the fast scan must agree on
                // that too.
                i += done;
                h -= done;
                break;
            }
        }
        ++i;
    } while (i <= h && i + 4 < e);
    return table;
}

// The peak value appears twice, so the row has 2 * half bytes and column x mirrors column 2 * half
// - 1 - x: palindrome(3, 1) is 1 2 3 3 2 1.
Bytes palindrome(int half, int offset)
{
    Bytes row;
    for (int v = 0; v < half; ++v) row.push_back(static_cast<std::uint8_t>(offset + v));
    for (int v = half - 1; v >= 0; --v) row.push_back(static_cast<std::uint8_t>(offset + v));
    return row;
}

TEST(PaqImage8Mirrors, TheFastScanMatchesThePlainOne)
{
    std::uint32_t seed = 7;
    auto next = [&seed] {
        // The fixed seed gives the same rows on each run. The shift drops the low bits, which have
        // short periods in such a generator: % 2 on the raw value would just alternate.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    struct Row {
        const char* name;
        Bytes bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"palindrome", palindrome(20, 3)});
    rows.push_back({"odd palindrome", [] {
                        Bytes r = palindrome(15, 9);
                        r.insert(r.begin() + 15, 200);
                        return r;
                    }()});
    rows.push_back({"constant", Bytes(300, 42)});
    for (std::uint32_t alphabet : {2u, 3u, 256u}) {
        Bytes r(500);
        for (auto& b : r) b = static_cast<std::uint8_t>(next() % alphabet);
        rows.push_back({"random", r});
    }
    {
        // Mirrored runs inside noise, and two mirrors side by side.
        Bytes r(200);
        for (auto& b : r) b = static_cast<std::uint8_t>(next());
        Bytes p = palindrome(12, 50);
        std::copy(p.begin(), p.end(), r.begin() + 30);
        std::copy(p.begin(), p.end(), r.begin() + 120);
        rows.push_back({"runs in noise", r});
        rows.push_back({"two mirrors", [] {
                            Bytes a = palindrome(10, 1), b = palindrome(7, 100);
                            a.insert(a.end(), b.begin(), b.end());
                            return a;
                        }()});
    }
    for (int e : {9, 10, 13}) {
        Bytes r(static_cast<std::size_t>(e));
        for (auto& b : r) b = static_cast<std::uint8_t>(next() % 2);
        rows.push_back({"short", r});
    }
    {
        Bytes r(MirrorTable::kColumns);
        for (auto& b : r) b = static_cast<std::uint8_t>(next() % 4);
        rows.push_back({"widest, four values", r});
    }
    MemoryTracker tracker;
    MirrorTable table(&tracker);
    for (const Row& row : rows) {
        table.clear();
        table.scan(row.bytes.data(), static_cast<std::uint32_t>(row.bytes.size()));
        std::vector<std::int16_t> expected = referenceMirrors(row.bytes);
        for (std::uint32_t x = 0; x < MirrorTable::kColumns; ++x)
            ASSERT_EQ(table.at(x), expected[x]) << row.name << " at " << x;
    }
    // A full palindrome of 16: every column knows its partner.
    table.clear();
    Bytes p = palindrome(8, 1);
    table.scan(p.data(), 16);
    // Column 3 pairs with column 12 at distance 9: the left entry is 9 - 16 = -7 = -(1 + 2 * 3),
    // the right one 2 * 12 - 15 = 9.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(table.at(static_cast<std::uint32_t>(x)), x < 8 ? -(1 + 2 * x) : 2 * x - 15) << x;
    table.clear();
    for (std::uint32_t x = 0; x < MirrorTable::kColumns; ++x) ASSERT_EQ(table.at(x), 0);
}

// Codes 8-bit images straight through the model, as the coder would: each
// image after the first follows a separator byte.
struct ImageBench {
    ModelBench bench{600, 2400, 8};
    Image8Model model{bench.state, 4 * bench.state.memoryUnit};
    std::vector<int> lastInputs;

    // Writes zero bytes straight into the history without coding them, so neither the mixer nor
    // the model runs.
    void gap(int bytes = 1)
    {
        RingBuffer& h = bench.state.history;
        for (int i = 0; i < bytes; ++i) h.bytes[h.pos++ & h.mask] = 0;
    }
    // Calls onPixel(x) after the first bit of every pixel.
    template <typename F>
    void image(std::uint32_t width, bool grey, const Bytes& pixels, F onPixel)
    {
        model.setup(width, grey);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            for (int b = 7; b >= 0; --b) {
                model.mix(*bench.mixer);
                // The copy is needed because finish clears the recorder. The callback runs between
                // mix and finish, so it sees the model before any bit of pixel i is known.
                lastInputs = bench.recorder.inputs;
                if (b == 7) onPixel(i);
                bench.finish((pixels[i] >> b) & 1);
            }
        }
    }
    void image(std::uint32_t width, bool grey, const Bytes& pixels)
    {
        image(width, grey, pixels, [](std::size_t) {});
    }
};

Bytes gradient(std::uint32_t width, std::uint32_t rows, int slope)
{
    Bytes out;
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x) out.push_back(static_cast<std::uint8_t>(10 + x * slope + y * 3));
    return out;
}

TEST(PaqImage8Model, MirrorsOnlyAboveEightColumns)
{
    for (std::uint32_t width : {8u, 9u, 16u}) {
        ImageBench b;
        Bytes rows;
        for (int y = 0; y < 3; ++y) {
            Bytes r = palindrome(static_cast<int>(width / 2), 1 + y);
            // An odd width gets a middle byte without a partner: 9 columns pair 8, so the two
            // counted rows give 16 entries, while 16 columns give 32.
            if (width % 2) r.insert(r.begin() + width / 2, 99);
            rows.insert(rows.end(), r.begin(), r.end());
        }
        int nonzero = 0;
        b.image(width, false, rows, [&](std::size_t i) {
            if (b.model.column() == 0 && b.model.row() > 0)
                for (std::uint32_t x = 0; x < width; ++x) nonzero += b.model.mirrors().at(x) != 0;
            (void)i;
        });
        if (width <= 8)
            EXPECT_EQ(nonzero, 0) << width;
        else
            EXPECT_EQ(nonzero, static_cast<int>(2 * (width - width % 2))) << width;  // both rows after the first
    }
}

TEST(PaqImage8Model, APreviousImageOfTheSameWidthCountsWhenItStartedAfterZero)
{
    // The history maps' ten inputs come last.
    auto historyInputsZero = [](const std::vector<int>& inputs) {
        return std::all_of(inputs.end() - 10, inputs.end(), [](int v) { return v == 0; });
    };
    struct Case {
        const char* name;
        int lead;  // bytes in the history before the first image
        std::uint32_t secondWidth;
        bool expectPrevious;
    };
    // The first image has 72 bytes. With lead 0 it covers positions 0 to 71 and the second starts
    // at 73; with lead 5 it covers 5 to 76 and the second starts at 78.
    const Case cases[] = {
        {"first image at 0", 0, 12, false},
        {"first image later", 5, 12, true},
        {"other width", 5, 13, false},
    };
    for (const Case& c : cases) {
        ImageBench b;
        b.gap(c.lead);
        bool anyPrevious = false, allZero = true;
        b.image(12, true, gradient(12, 6, 2), [&](std::size_t) {
            anyPrevious |= b.model.hasPreviousImage();
            allZero &= historyInputsZero(b.lastInputs);
        });
        EXPECT_FALSE(anyPrevious) << c.name;
        EXPECT_TRUE(allZero) << c.name;
        b.gap();
        // Both flags end up false if the answer changes within the image, and then one of the two
        // checks below fails whatever is expected.
        bool every = true, none = true;
        b.image(c.secondWidth, true, gradient(c.secondWidth, 6, 2), [&](std::size_t) {
            every &= b.model.hasPreviousImage();
            none &= !b.model.hasPreviousImage();
        });
        EXPECT_EQ(every, c.expectPrevious) << c.name;
        EXPECT_EQ(none, !c.expectPrevious) << c.name;
    }
}

TEST(PaqImage8Model, HistoryMapsLearnWhileTheyAddZeros)
{
    ImageBench b;
    const Bytes pixels = gradient(12, 4, 2);
    std::vector<int> firstBit;
    // Images 1 and 2 have no previous image (the first started at 0): zeros.
    for (int image = 0; image < 3; ++image) {
        // Each image has 48 pixels, so the three start at positions 0, 49 and 98; the third is the
        // first to follow an image that did not start at 0.
        if (image > 0) b.gap();
        bool first = true;
        b.image(12, true, pixels, [&](std::size_t) {
            if (first && image == 2) firstBit = b.lastInputs;
            if (image < 2) {
                for (auto it = b.lastInputs.end() - 10; it != b.lastInputs.end(); ++it) ASSERT_EQ(*it, 0);
            }
            first = false;
        });
    }
    // Image 3 has one; the position map learnt at its first pixel during
    // the first two images, so it speaks at once.
    ASSERT_EQ(firstBit.size(), static_cast<std::size_t>(Image8Model::kGreyInputs));
    EXPECT_NE(firstBit[Image8Model::kGreyInputs - 6], 0);
}

TEST(PaqImage8Model, PaletteTablesStartEmptyAfterAWidthChange)
{
    ImageBench b;
    Bytes art;
    // The values run from 1 to 5 and are never 0, so a nonzero table entry is one that a pixel was
    // stored in.
    for (int i = 0; i < 10 * 8; ++i) art.push_back(static_cast<std::uint8_t>(1 + (i * 7) % 5));
    auto filled = [&b] {
        int n = 0;
        for (int t = 0; t < 4; ++t)
            for (std::uint32_t e = 0; e < 65536; ++e) n += b.model.lastValue(t, e) != 0;
        return n;
    };
    b.image(10, false, art);
    const int afterFirst = filled();
    // More than 8 keeps the two outcomes below apart: kept tables must show at least 9 - 4 = 5
    // entries, cleared ones at most 4.
    EXPECT_GT(afterFirst, 8);
    struct Step {
        std::uint32_t width;
        bool kept;
    };
    for (Step step : {Step{10, true}, Step{12, false}}) {
        b.gap();
        int atStart = -1;
        b.image(step.width, false, Bytes(1, 1), [&](std::size_t) { atStart = filled(); });
        // The first pixel stores W (the separator, 0) under each of the four
        // cursors.
        if (step.kept)
            EXPECT_GE(atStart, afterFirst - 4) << step.width;
        else
            EXPECT_LE(atStart, 4) << step.width;
    }
}

TEST(PaqImage8Model, FirstRowContextsAndThePredictionThatIsZero)
{
    ImageBench b;
    const std::uint32_t width = 12;
    bool sawQuieter = false;
    b.image(width, true, gradient(width, 5, 2), [&](std::size_t i) {
        if (i == 0) {
            for (int j = 0; j < Image8Model::kPredictions; ++j) EXPECT_EQ(b.model.errorContext(j), 31) << j;
        }
        if (b.model.row() == 0)
            EXPECT_EQ(b.model.noiseSum(), 639u) << i;
        else if (b.model.row() >= 2 && b.model.noiseSum() < 639)
            sawQuieter = true;
        EXPECT_EQ(b.model.prediction(73).value, 0);
        EXPECT_EQ(b.model.prediction(73).spread, 0);
        EXPECT_EQ(b.bench.state.imageNeighbourSum, b.model.noiseSum());
        EXPECT_EQ(b.lastInputs.size(), static_cast<std::size_t>(Image8Model::kGreyInputs));
    });
    EXPECT_TRUE(sawQuieter);
}

// The first image here starts at history position 1, right after the last
// position the model starts from (0): it is still an image start.
TEST(PaqImage8Model, RingsFollowTheWidthAndKeepTheirAllocation)
{
    ImageBench b;
    struct Step {
        std::uint32_t width;
        std::uint64_t coding, pixel;
    };
    std::uint64_t peak = 0;
    // The coding sizes are the smallest powers of two not below 4 * width (48 gives 64, 400 gives
    // 512, 4 gives 4), and the pixel sizes are 64 times those. Going back from 100 to 12 shrinks
    // the rings but must not lower the tracked memory.
    for (Step s : {Step{12, 64, 4096}, Step{100, 512, 32768}, Step{12, 64, 4096}, Step{1, 4, 256}}) {
        b.gap();
        b.image(s.width, s.width % 2 == 0, Bytes(s.width, 7));
        EXPECT_EQ(b.model.codingErrorRingSize(), s.coding) << s.width;
        EXPECT_EQ(b.model.pixelErrorRingSize(), s.pixel) << s.width;
        EXPECT_GE(b.bench.state.tracker.inUse, peak) << s.width;
        peak = std::max(peak, b.bench.state.tracker.inUse);
    }
}

TEST(PaqImage8Predictions, FlatAndPlanarNeighbourhoods)
{
    PixelWindow flat, plane;
    for (int r = 0; r < PixelWindow::kRows; ++r)
        for (int c = -PixelWindow::kLeft; c <= PixelWindow::kRight; ++c) {
            flat.set(r, c, 100);
            // The pixel to predict, (0, 0), would be 100. With (0, -1) at 97, (1, 0) at 105 and
            // (1, -1) at 102, a gradient gives 97 + 105 - 102 = 100. One column makes a difference
            // of 3, one row 5, both together 8 and two rows 10, the spreads expected below.
            plane.set(r, c, static_cast<std::uint8_t>(100 + 3 * c + 5 * r));
        }
    Image8Prediction p[kImage8ArithmeticPredictions];
    arithmeticPredictions(flat, p);
    for (int j = 0; j < kImage8ArithmeticPredictions; ++j) {
        EXPECT_EQ(p[j].value, j == 73 ? 0 : 100) << j;
        EXPECT_EQ(p[j].spread, 0) << j;
    }
    // On a plane the gradient predictions are exact; their spreads are the
    // distances of the pairs they lean on.
    arithmeticPredictions(plane, p);
    struct Expect {
        int j, value, spread;
    };
    for (Expect e : {Expect{2, 100, 5}, Expect{5, 100, 8}, Expect{9, 100, 10}, Expect{43, 100, 3}, Expect{45, 100, 5},
                     Expect{64, 100, 0}, Expect{40, 97, 0}, Expect{41, 105, 0}, Expect{73, 0, 0}}) {
        EXPECT_EQ(p[e.j].value, e.value) << e.j;
        EXPECT_EQ(p[e.j].spread, e.spread) << e.j;
    }
}

TEST(PaqImage8Predictions, QuantisedDifferences)
{
    const int expected[] = {0, 1, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7};
    for (int d = 0; d < 25; ++d) EXPECT_EQ(quantiseDifference(d), expected[d]) << d;
    EXPECT_EQ(quantiseDifference(255), 7);
    // The difference of 4 gives 3 either way round, and 8 is added when the second value is
    // larger.
    EXPECT_EQ(quantisedPair(10, 14), 3 + 8);
    EXPECT_EQ(quantisedPair(14, 10), 3);
    // The difference wraps to a signed byte before its magnitude is taken: 0 - 255 = -255 becomes
    // 1, and -128 gives 128.
    EXPECT_EQ(signedByteDistance(0, 255), 1);
    EXPECT_EQ(signedByteDistance(0, 128), 128);
}

// The selector gives the model the width (block info's low 24 bits) and the
// path, and a grey segment after a palette one switches the mixer's scales.
TEST(PaqImage8Model, TheSelectorSetsUpEachImageBlock)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    Predictor predictor(state);
    VectorFile file(Bytes{});
    ByteEncoder encoder(state, predictor, ByteEncoder::Mode::Compress, file);
    BlockModelSelector& selector = predictor.selector();
    struct Step {
        int type;
        int info;
        int bytes;
        std::uint32_t column;
    };
    bool first = true;
    // Each column is that of the last byte coded: (23 - 1) % 10 = 2; 0x7000010 keeps 0x10 = 16, so
    // (21 - 1) % 16 = 4; and (3 - 1) % 7 = 2. The last step returns to type 5 to see the scales
    // switch back.
    for (Step s : {Step{5, 10, 23, 2}, Step{6, 0x7000010, 21, 4}, Step{5, 7, 3, 2}}) {
        // A separator byte between images, as the request driver puts it.
        if (!first) state.history.bytes[state.history.pos++ & state.history.mask] = 0;
        first = false;
        encoder.setBlockType(s.type, s.info);
        for (int i = 0; i < s.bytes; ++i) encoder.compressByte(i * 5);
        ASSERT_NE(selector.image8Variant(), nullptr);
        EXPECT_EQ(selector.image8Variant()->scalesType(), s.type);
        EXPECT_EQ(selector.registry().image8Model().column(), s.column) << s.type;
    }
}

}  // namespace
}  // namespace dova
