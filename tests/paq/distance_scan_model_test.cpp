/*
 * Tests a model that scans recent history for the distance at which the data best repeat. The
 * first test checks the shape of what it gives the mixer for each bit, and the second what its two
 * scanners settle on after a whole stream. The last drives scanners directly, without the model,
 * to hold two kernels to identical results.
 */
#include "paq/distance_scan_model.h"
#include "tests/paq/model_bench.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace dova {
namespace {

std::string asText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(PaqDistanceScan, InputsAndSelections)
{
    ModelBench b(DistanceScanModel::kInputs, 4096, 8);
    DistanceScanModel model(b.state, b.state.memoryUnit);
    for (int i = 0; i < 80; ++i) {
        model.mix(*b.mixer);
        ASSERT_EQ(static_cast<int>(b.recorder.inputs.size()), DistanceScanModel::kInputs);
        ASSERT_EQ(b.recorder.selections.size(), 4u);
        const int ranges[4] = {96, 6, 96, 6};
        for (int k = 0; k < 4; ++k) {
            // A selection is an index paired with the size of its set, so the index has to stay
            // below that size.
            EXPECT_EQ(b.recorder.selections[k].second, ranges[k]);
            EXPECT_LT(b.recorder.selections[k].first, ranges[k]);
        }
        // A one at every fifth bit drifts across the bit positions of a byte, so the 80 bits give
        // varied bytes.
        b.finish(i % 5 == 0);
    }
}

// Equal sums go to the smaller period, so a period-P stream settles on P
// rather than a multiple, and its summed mean falls to 0.
TEST(PaqDistanceScan, PerfectlyPeriodicStreamSettlesOnItsPeriod)
{
    for (std::uint32_t period : {3u, 5u, 7u, 12u}) {
        ModelBench b(DistanceScanModel::kInputs, 4096, 8);
        DistanceScanModel model(b.state, b.state.memoryUnit);
        b.feed(model, asText(makePeriodic(period, 2500, period)));
        for (int s = 0; s < 2; ++s) {
            const DistanceScanner& scanner = model.scanner(s);
            EXPECT_EQ(scanner.period(), period) << period << " scanner " << s;
            EXPECT_EQ(scanner.periodMean(), 0) << period << " scanner " << s;
            // Bit 0 goes with a zero mean: set here, clear for the noise below.
            EXPECT_EQ(scanner.selectionB() & 1, 1) << period << " scanner " << s;
            EXPECT_EQ(scanner.smallest(0).mean, 0u);
            // For period 5 the distances 5, 10 and 15 all have mean 0, so the smallest single mean
            // may sit at any multiple and only divisibility is checked. The index counts from the
            // window's start, hence the subtraction.
            EXPECT_EQ((DistanceScanModel::windowOfLevel(1) - scanner.smallest(0).index) % period, 0u);
        }
    }
    // Noise has no period worth a zero mean.
    ModelBench b(DistanceScanModel::kInputs, 4096, 8);
    DistanceScanModel model(b.state, b.state.memoryUnit);
    b.feed(model, asText(makePaqContent(PaqContent::Random, 2000, 0, 1)));
    EXPECT_GT(model.scanner(0).periodMean(), 0);
    EXPECT_EQ(model.scanner(0).selectionB() & 1, 0);
}

// The one-pass kernel and the ring-reading kernel give the same means and
// the same two smallest: on a photo, and on periodic and constant data,
// whose equal means test which entry wins a tie.
TEST(PaqDistanceScan, BothKernelsAgree)
{
    const std::vector<std::uint8_t> sets[] = {makePaqContent(PaqContent::Photo, 1 << 12, 61, 5), makePeriodic(7, 1 << 12, 3),
                                              std::vector<std::uint8_t>(1 << 12, 0x41)};
    for (std::size_t set = 0; set < std::size(sets); ++set) {
        const std::vector<std::uint8_t>& data = sets[set];
        CoderState state;
        state.init(1, 1 << 12);
        state.reset();
        const std::uint32_t w = 768;
        // Each kernel fills its own pair, built with equal parameters, so both results can be
        // compared after a step.
        DistanceScanner a1(state, w, 1, 1 << 12, 192), a2(state, w, 7, 1 << 12, 96);
        DistanceScanner b1(state, w, 1, 1 << 12, 192), b2(state, w, 7, 1 << 12, 96);
        // One kernel reads the history and the other the array; equal positions let one start
        // serve both.
        for (std::uint32_t i = 0; i < data.size(); ++i) state.history.bytes[i] = data[i];
        // The first window is bytes 0 to 767, with byte 768 as last. Steps of 37 vary its
        // alignment, and the bound keeps it inside the 4096 bytes.
        for (std::uint32_t end = w + 1; end < 4000; end += 37) {
            const std::uint32_t start = end - 1 - w;
            const std::uint8_t last = data[end - 1];
            scanDistances(a1, a2, data.data() + start, w, last);
            scanDistancesPartial(b1, state.history, start, w, w, last);
            scanDistancesPartial(b2, state.history, start, w, w, last);
            for (int s = 0; s < 2; ++s) {
                EXPECT_EQ(a1.smallest(s).index, b1.smallest(s).index) << set;
                EXPECT_EQ(a1.smallest(s).mean, b1.smallest(s).mean) << set;
                EXPECT_EQ(a2.smallest(s).index, b2.smallest(s).index) << set;
                EXPECT_EQ(a2.smallest(s).mean, b2.smallest(s).mean) << set;
            }
            for (std::uint32_t d = 1; d <= w; ++d) {
                ASSERT_EQ(a1.meanAt(d), b1.meanAt(d)) << set;
                ASSERT_EQ(a2.meanAt(d), b2.meanAt(d)) << set;
            }
        }
    }
}

}  // namespace
}  // namespace dova
