/*
 * Checks that SseStage refines probabilities separately for each group of block types, so that
 * learning on one group leaves the others unchanged. The run helper fills CoderState from the step
 * number, asks the stage for a probability, then sets the coded bit and broadcasts it so the stage
 * can learn. Runs over the same steps can therefore be compared value by value.
 */
#include "paq/sse_stage.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// Drives a stage bit by bit with the context fields set from the step number,
// so two stages can be given identical contexts whatever came before.
std::vector<std::uint32_t> run(CoderState& state, SseStage& stage, int blockType, int from, int to)
{
    std::vector<std::uint32_t> out;
    for (int i = from; i < to; ++i) {
        state.blockType = blockType;
        state.bitPosition = static_cast<std::uint8_t>(i & 7);
        // A leading 1 followed by the low bits of the step: step 13 has bit position 5, so c0 is
        // 32 | 13 = 45.
        state.c0 = static_cast<std::uint8_t>((1 << (i & 7)) | (i & ((1 << (i & 7)) - 1)));
        state.c1 = static_cast<std::uint8_t>(i * 7);
        state.c4 = static_cast<std::uint32_t>(i) * 2654435761u;
        state.misses = static_cast<std::uint32_t>(i * 40503);
        state.matchState = static_cast<std::uint8_t>(i % 4);
        state.expectedByte = static_cast<std::uint16_t>(i % 257);
        state.orderConfidence = static_cast<std::uint8_t>(i % 8);
        state.matchLengthClass = static_cast<std::uint8_t>(i % 8);
        int pr = 1 + (i * 37) % 4095;
        out.push_back(stage.p(pr));
        // The bit is set after the prediction and before the broadcast that hands it on; three
        // steps in five give 1.
        state.y = static_cast<std::uint8_t>((i * 13) % 5 < 3);
        state.updateList.broadcast();
    }
    return out;
}

TEST(PaqSseStage, FreshGroupsGiveAboutTheInput)
{
    CoderState state;
    SseStage stage(state);
    for (int type : {0, 5, 6, 7, 20}) {
        state.blockType = type;
        for (int pr : {50, 1000, 2048, 3000, 4000}) {
            // The result carries 19 more fraction bits than the 12-bit input, so dividing by 2^19
            // makes the two comparable.
            EXPECT_NEAR(static_cast<double>(stage.p(pr)) / 524288.0, pr, 120) << type << " " << pr;
            state.updateList.broadcast();
        }
    }
}

TEST(PaqSseStage, AGroupKeepsItsStateAcrossOtherTypes)
{
    CoderState a, b, c;
    SseStage sa(a), sb(b), sc(c);
    // a: type 0, then text, then type 0 again; b: the type-0 parts only;
    // c: the text part only.
    auto a1 = run(a, sa, 0, 0, 400);
    auto a2 = run(a, sa, 20, 400, 800);
    auto a3 = run(a, sa, 0, 800, 1200);
    auto b1 = run(b, sb, 0, 0, 400);
    auto b3 = run(b, sb, 0, 800, 1200);
    auto c2 = run(c, sc, 20, 400, 800);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, c2);
    EXPECT_EQ(a3, b3);
    // The same steps under type 0 must give other values, or the equalities above would say
    // nothing about separate groups.
    EXPECT_NE(a2, run(b, sb, 0, 400, 800));
}

TEST(PaqSseStage, GroupsOfBlockTypes)
{
    EXPECT_EQ(SseStage::groupOf(20), SseStage::Text);
    EXPECT_EQ(SseStage::groupOf(21), SseStage::Text);
    EXPECT_EQ(SseStage::groupOf(0), SseStage::Default);
    // Type 26 belongs to the default group even though isTextBlock counts it as text.
    EXPECT_EQ(SseStage::groupOf(26), SseStage::Default);
    EXPECT_EQ(SseStage::groupOf(5), SseStage::PaletteImage);
    EXPECT_EQ(SseStage::groupOf(6), SseStage::GreyImage);
    EXPECT_EQ(SseStage::groupOf(7), SseStage::ColourImage);
    EXPECT_EQ(SseStage::groupOf(8), SseStage::ColourImage);
}

}  // namespace
}  // namespace dova
