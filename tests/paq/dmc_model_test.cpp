/*
 * Tests a bitwise prediction graph by its node count, clone threshold and predictions. A graph is
 * built on a CoderState and is not handed the coded bit directly: predict comes first, then
 * state.update passes the bit on. The growth of top() over kInitialNodes is the number of clones
 * so far, which the threshold tests rely on.
 */
#include "paq/dmc_model.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

struct GraphBench {
    CoderState state;
    GraphBench()
    {
        state.init(1, 0);
        state.reset();
    }
    // Predicts and codes each bit of the bytes; returns the last prediction.
    int feed(DmcGraph& g, const std::vector<std::uint8_t>& bytes)
    {
        int last = 0;
        for (std::uint8_t byte : bytes)
            for (int i = 7; i >= 0; --i) {
                last = g.predict();
                state.update((byte >> i) & 1, 1u << 30, false);
            }
        return last;
    }
};

std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 1;
    // Nine letters repeat while a generator flips the lowest bit of some, so 'a' comes out as 0x61
    // or 0x60: the stream is the same on each run but not exactly periodic.
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<std::uint8_t>("abcabdabe"[i % 9] ^ ((x >> 28) & 1));
    }
    return v;
}

TEST(PaqDmc, NodeTotalsPerLevel)
{
    // The steps between levels nearly double: 248618, 497234, 994470.
    const std::uint64_t expected[4] = {901414, 1150032, 1647266, 2641736};
    for (int level = 1; level <= 4; ++level) {
        CoderState state;
        state.init(level, 1 << 16);
        DmcEnsemble dmc(state, state.memoryUnit);
        std::uint64_t total = 0;
        for (int i = 0; i < DmcEnsemble::kGraphs; ++i) total += dmc.graph(i).capacity();
        EXPECT_EQ(total, expected[level - 1]) << level;
    }
}

TEST(PaqDmc, FreshGraphsGiveZeroInputs)
{
    ModelBench b(8);
    DmcEnsemble dmc(b.state, b.state.memoryUnit);
    dmc.mix(*b.mixer);
    ASSERT_EQ(b.recorder.inputs.size(), 6u);
    for (int v : b.recorder.inputs) EXPECT_EQ(v, 0);
    EXPECT_TRUE(b.recorder.selections.empty());
    b.finish(1);
}

// Fresh nodes hold 2048 per count: every threshold below that clones on the
// first visit; the larger graphs start from 512 and wait.
TEST(PaqDmc, FirstVisitClonesBelowTheStartingCounts)
{
    struct Row {
        std::uint32_t threshold;
        bool clones;
    };
    for (Row row : {Row{2, true}, Row{256, true}, Row{1024, false}, Row{1536, false}}) {
        GraphBench b;
        // The size leaves room to clone, so a row that stays at the initial nodes does so because
        // of its threshold.
        DmcGraph g(b.state, 1000, row.threshold);
        ASSERT_EQ(g.top(), DmcGraph::kInitialNodes);
        g.predict();
        b.state.update(1, 1u << 30, false);
        EXPECT_EQ(g.top() > DmcGraph::kInitialNodes, row.clones) << row.threshold;
    }
}

TEST(PaqDmc, ThresholdRisesEvery2048ClonesUpTo8192)
{
    {
        GraphBench b;
        DmcGraph g(b.state, 1 << 20, 2);
        std::vector<std::uint8_t> data = pattern(3000);
        for (std::size_t i = 0; i < data.size(); i += 100) {
            b.feed(g, std::vector<std::uint8_t>(data.begin() + i, data.begin() + i + 100));
            const std::uint32_t clones = g.top() - DmcGraph::kInitialNodes;
            // Integer division makes the steps: 2047 clones still give 2, and 2048 give 3.
            ASSERT_EQ(g.threshold(), 2 + clones / 2048) << clones;
        }
        // Above 4 takes at least 3 * 2048 = 6144 clones, so three rises were seen.
        EXPECT_GT(g.threshold(), 4u);
    }
    {
        // Just below the cap: it rises once, then stays.
        GraphBench b;
        DmcGraph g(b.state, 1 << 20, 8191);
        std::vector<std::uint8_t> data = pattern(200000);
        // The target of 4200 clones lies past the second multiple of 2048, where an uncapped
        // threshold would reach 8193.
        for (std::size_t i = 0; i < data.size() && g.top() - DmcGraph::kInitialNodes < 4200; i += 1000) {
            b.feed(g, std::vector<std::uint8_t>(data.begin() + i, data.begin() + i + 1000));
            const std::uint32_t clones = g.top() - DmcGraph::kInitialNodes;
            ASSERT_EQ(g.threshold(), clones < 2048 ? 8191u : 8192u) << clones;
        }
        // Without this, the test could pass on data that ran out before the second rise was due.
        EXPECT_GE(g.top() - DmcGraph::kInitialNodes, 4096u);
        EXPECT_EQ(g.threshold(), 8192u);
    }
}

TEST(PaqDmc, AFullGraphStillPredicts)
{
    GraphBench b;
    DmcGraph g(b.state, 0, 2); // no room beyond the initial graph
    ASSERT_EQ(g.top(), g.capacity());
    b.feed(g, std::vector<std::uint8_t>(4000, 0xA5));
    EXPECT_EQ(g.top(), g.capacity());
    // The counts still learn: 0xA5 starts with a 1, then a 0.
    EXPECT_GT(g.predict(), 500);
    // The feed ended on a byte boundary, so coding the expected 1 moves the graph on to the byte's
    // second bit.
    b.state.update(1, 1u << 30, false);
    EXPECT_LT(g.predict(), -500);
    b.state.update(0, 1u << 30, false);
}

}  // namespace
}  // namespace dova
