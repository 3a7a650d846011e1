#include "paq/gapped_match_model.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

#include <string>

namespace dova {
namespace {

struct GappedBench : ModelBench {
    GappedMatchModel model{state, state.memoryUnit};
    GappedBench() : ModelBench(64, 256 + 8192, 4) {}
};

TEST(PaqGappedMatch, FifteenInputsAndTwoSelectionsEveryBit)
{
    GappedBench b;
    const std::string bytes = "abcabcabcabcabcabc";
    for (unsigned char byte : bytes)
        for (int i = 7; i >= 0; --i) {
            b.model.mix(*b.mixer);
            ASSERT_EQ(b.recorder.inputs.size(), 15u);
            ASSERT_EQ(b.recorder.selections.size(), 2u);
            EXPECT_EQ(b.recorder.selections[0].second, 256);
            EXPECT_EQ(b.recorder.selections[1].second, 8192);
            b.finish((byte >> i) & 1);
        }
    EXPECT_GT(b.model.length(), 5u);
}

TEST(PaqGappedMatch, MatchSurvivesLetterCaseUnderConfigurationZero)
{
    GappedBench b;
    const std::string lower = "the quick brown fox jumps over the lazy dog; ";
    std::string upper = lower;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    b.feed(b.model, lower);
    b.feed(b.model, upper.substr(0, 8));
    ASSERT_EQ(b.model.config(), 0u);
    const std::uint32_t started = b.model.length();
    ASSERT_GT(started, 0u);
    b.feed(b.model, upper.substr(8));
    // Every later byte only differs in case from the one it predicts.
    EXPECT_EQ(b.model.config(), 0u);
    EXPECT_EQ(b.model.length(), started + static_cast<std::uint32_t>(upper.size() - 8));
    EXPECT_EQ(b.model.firstConfig(), 0);
}

TEST(PaqGappedMatch, LowNibbleMatchIgnoresTheHighNibbleAndMovesToFront)
{
    GappedBench b;
    // Same low nibbles, other high nibbles: only configuration 3 verifies.
    b.feed(b.model, "abcdefghijklmno");
    b.feed(b.model, "!\"#$%&");
    ASSERT_EQ(b.model.config(), 3u);
    ASSERT_GE(b.model.length(), 1u);
    EXPECT_EQ(b.model.firstConfig(), 3);
    // Bits 7 to 4 do not count: the match goes on and its own inputs are 0
    // there, but not on the low nibble.
    const std::string rest = "'()*+,-";
    for (unsigned char byte : rest)
        for (int i = 7; i >= 0; --i) {
            const std::uint32_t before = b.model.length();
            b.model.mix(*b.mixer);
            if (before > 1 || b.model.length() > 1) {
                const bool highNibble = i >= 4;
                EXPECT_EQ(b.recorder.inputs[0] == 0, highNibble) << int(byte) << " bit " << i;
            }
            b.finish((byte >> i) & 1);
        }
    EXPECT_EQ(b.model.config(), 3u);
    EXPECT_GE(b.model.length(), 7u);
}

TEST(PaqGappedMatch, PositionZeroIsNeverFollowed)
{
    // The first byte's contexts are stored at position 0, which is also what
    // an unused entry holds; the second byte finds it and must not follow.
    GappedBench b;
    b.feed(b.model, std::string(1, '\0'));
    b.model.mix(*b.mixer);
    EXPECT_EQ(b.model.length(), 0u);
    EXPECT_EQ(b.model.pointer(), 0u);
    b.finish(0);
    for (int i = 0; i < 7; ++i) {
        b.model.mix(*b.mixer);
        b.finish(0);
    }
    // The third byte finds position 1 and follows it.
    b.model.mix(*b.mixer);
    EXPECT_EQ(b.model.length(), 1u);
    EXPECT_EQ(b.model.pointer(), 1u);
    b.finish(0);
}

TEST(PaqGappedMatch, LengthSaturates)
{
    GappedBench b;
    b.feed(b.model, std::string(66000, 'z'));
    EXPECT_EQ(b.model.length(), GappedMatchModel::kMaxLength);
}

} // namespace
} // namespace dova
