/*
 * Checks the coder's fixed tables and small helpers against rules and formulas written out again
 * in the tests. Where the input range is small, as for squash, stretch and the bit-history states,
 * the loops cover it whole; chosen values cover the logarithm, hash and random helpers. The state
 * checks build on one another: counts first, then transitions, then the random slowing of long
 * runs.
 */
#include "paq/core/coder_tables.h"
#include "paq/core/tracked_array.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dova {
namespace {

TEST(PaqTables, SquashAndStretchMatchTheirSinglePrecisionFormulas)
{
    for (int i = -2047; i <= 2047; ++i) {
        float e = std::exp(static_cast<float>(-i) / 256.0f);
        float q = 1.0f / (e + 1.0f);
        // The order of float and double steps is part of the expected value, since rounding at
        // another point can move a result by one.
        int v = static_cast<int>(std::round(static_cast<float>(static_cast<double>(q) * 4096.0)));
        // Keeps the probability within 1 to 4095, so neither bit value is ever held to be
        // impossible.
        v = v > 4095 ? 4095 : v == 0 ? 1 : v;
        ASSERT_EQ(squash(i), v) << i;
    }
    for (int i = 0; i < 4096; ++i) {
        // Input 0 is treated as 1 to keep the logarithm finite, which is why stretch(0) equals
        // stretch(1) below.
        float a = static_cast<float>(i < 1 ? 1 : i) / 4096.0f;
        int v = static_cast<int>(std::round(std::log(a / (1.0f - a)) * 256.0f));
        // The limit is reached at the ends: for 4095 the ratio is 4095, and ln(4095) * 256 is
        // about 2129, cut to 2047.
        v = v > 2047 ? 2047 : v < -2047 ? -2047 : v;
        ASSERT_EQ(stretch(i), v) << i;
    }
    // Single precision, not double (which gives -1, 1, 2).
    EXPECT_EQ(stretch(2046), 0);
    EXPECT_EQ(stretch(2050), 0);
    EXPECT_EQ(stretch(2054), 1);
}

TEST(PaqTables, SquashAndStretchEdges)
{
    EXPECT_EQ(squash(0), 2048);
    EXPECT_EQ(squash(-2048), 1);
    EXPECT_EQ(squash(2048), 4095);
    EXPECT_EQ(squash(-100000), 1);
    EXPECT_EQ(stretch(2048), 0);
    EXPECT_EQ(stretch(4095), 2047);
    EXPECT_EQ(stretch(0), stretch(1));
    // The pair inverts each other closely only in the middle.
    for (int x = -1269; x <= 1269; ++x) EXPECT_LE(std::abs(stretch(squash(x)) - x), 8) << x;
}

TEST(PaqTables, Log2Table)
{
    EXPECT_EQ(Log2Table::lookup(0), 0);
    EXPECT_EQ(Log2Table::lookup(1), 0);
    // Results count sixteenths of a power of two: 256 is 2^8, which gives 8 * 16 = 128.
    EXPECT_EQ(Log2Table::lookup(2), 16);
    EXPECT_EQ(Log2Table::lookup(4), 32);
    EXPECT_EQ(Log2Table::lookup(256), 128);
    EXPECT_EQ(Log2Table::lookup(62759), 255);
    EXPECT_LT(Log2Table::lookup(62758), 255);
    // Larger values are shifted into the 16-bit table and the shift is added back: 0x1000000 >> 16
    // is 0x100, so the result is 128 + 16 * 16 = 384. Just below that limit, the shift is only 8
    // and adds 128.
    EXPECT_EQ(Log2Table::log2Of(0x1000000), Log2Table::lookup(0x100) + 256);
    EXPECT_EQ(Log2Table::log2Of(0xFFFFFF), Log2Table::lookup(0xFFFF) + 128);
    EXPECT_EQ(Log2Table::log2Of(0xFFFF), Log2Table::lookup(0xFFFF));
}

// The state table against the rules its rows follow.
TEST(PaqTables, StateTableFollowsItsRules)
{
    // States 0..14: complete histories of up to three bits.
    for (int s = 0; s < 15; ++s) EXPECT_EQ(StateTable::nZeros(s) + StateTable::nOnes(s), s == 0 ? 0 : s < 3 ? 1 : s < 7 ? 2 : 3) << s;
    // 15..148: totals 4 to 15, falling zeros within a total.
    for (int s = 15; s < 148; ++s) {
        int t = StateTable::nZeros(s) + StateTable::nOnes(s), t2 = StateTable::nZeros(s + 1) + StateTable::nOnes(s + 1);
        // Either the total stays and the zeros do not rise, or the next state starts the following
        // total.
        EXPECT_TRUE(t2 == t ? StateTable::nZeros(s + 1) <= StateTable::nZeros(s) : t2 == t + 1) << s;
        EXPECT_GE(t, 4);
        EXPECT_LE(t, 15);
    }
    // 149..252: long runs in groups of four.
    for (int k = 0; k < 26; ++k) {
        int s = 149 + 4 * k;
        EXPECT_EQ(StateTable::nZeros(s), 16 + k);
        EXPECT_EQ(StateTable::nOnes(s), 0);
        EXPECT_EQ(StateTable::nZeros(s + 1), 15 + k);
        EXPECT_EQ(StateTable::nOnes(s + 1), 1);
        EXPECT_EQ(StateTable::nOnes(s + 2), 15 + k);
        EXPECT_EQ(StateTable::nOnes(s + 3), 16 + k);
        // A bit against the run leads to one fixed state whatever the length, so 16 zeros and 41
        // zeros are forgotten alike.
        EXPECT_EQ(StateTable::next(s, 1), 95);
        EXPECT_EQ(StateTable::next(s + 1, 1), 69);
        EXPECT_EQ(StateTable::next(s + 2, 0), 80);
        EXPECT_EQ(StateTable::next(s + 3, 0), 100);
        // The last group has no longer run to go to, so it stays in place: the count stops at 41.
        int run = k == 25 ? s : s + 4;
        EXPECT_EQ(StateTable::next(s, 0), run);
        EXPECT_EQ(StateTable::next(s + 3, 1), run + 3);
        EXPECT_EQ(StateTable::priority(s), 2 * (16 + k) - 1);
        EXPECT_EQ(StateTable::priority(s + 1), 2 * (15 + k) - 2);
    }
    // A bit leads to counts that lean further toward it (or discounted ones).
    for (int s = 0; s < 253; ++s) {
        int z = StateTable::nZeros(s), o = StateTable::nOnes(s);
        int n0 = StateTable::next(s, 0), n1 = StateTable::next(s, 1);
        // Compares the two ratios of zeros to ones by cross-multiplying, which avoids dividing by
        // a count of zero.
        if (s < 249) EXPECT_GT(StateTable::nZeros(n0) * (o + 1), (z) * (StateTable::nOnes(n0))) << s;
        EXPECT_LE(StateTable::nOnes(n0), o) << s;
        EXPECT_LE(StateTable::nZeros(n1), z) << s;
        EXPECT_LT(StateTable::group(s), 32);
    }
    for (int s = 253; s < 256; ++s) {
        EXPECT_EQ(StateTable::next(s, 0), 1);
        EXPECT_EQ(StateTable::next(s, 1), 2);
        EXPECT_EQ(StateTable::priority(s), 0);
    }
    // Telling rows of the prose.
    const int rows[][5] = {{15, 31, 33, 4, 0}, {16, 32, 35, 3, 1}, {20, 34, 37, 2, 2}, {30, 38, 40, 0, 4},
                           {41, 53, 43, 6, 0}, {72, 44, 59, 5, 3}, {83, 93, 69, 9, 0}, {88, 48, 99, 2, 7},
                           {133, 143, 95, 14, 0}, {142, 100, 148, 0, 14}, {143, 149, 95, 15, 0}, {144, 150, 107, 14, 1},
                           {147, 108, 151, 1, 14}, {148, 100, 152, 0, 15}};
    for (const auto& r : rows)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(StateTable::next(r[0], c), r[c + 1]) << r[0];
    EXPECT_EQ(StateTable::priority(249), 81);
    EXPECT_EQ(StateTable::priority(252), 81);
    EXPECT_EQ(StateTable::group(143), 19);
    EXPECT_EQ(StateTable::group(148), 16);
}

TEST(PaqTables, LongRunsAreCountedAtHalfSpeed)
{
    RandomGenerator random;
    int moved = 0;
    for (int i = 0; i < 1000; ++i) {
        // State 201 is 149 + 4 * 13, a run of 29 zeros whose next state is 205. The generator is
        // shared by all rounds, so about half of them should move.
        std::uint8_t s = 201;
        StateTable::update(s, 0, random);
        EXPECT_TRUE(s == 201 || s == 205);
        moved += s == 205;
    }
    EXPECT_GT(moved, 400);
    EXPECT_LT(moved, 600);
    // Fifteen zeros, just below the long runs: this step to 149 is taken at once.
    std::uint8_t s = 143;
    StateTable::update(s, 0, random);
    EXPECT_EQ(s, 149);
}

TEST(PaqTables, CharClassOfWholeTopBits)
{
    // The lowest bit is shifted out, so neighbours share a class: 'Z' and '[' do, as do 'z' and
    // '{'. The index runs from 126 for byte 0 to 253 for byte 254.
    auto classOf = [](int byte) { return kCharClassTable[(byte >> 1) + 128 - 2]; };
    for (int b = 0; b < 256; b += 2) {
        int expected = b < 0x20 ? 0 : (b <= 0x21 || (b >= 0x3A && b <= 0x3B)) ? 7 : (b >= 0x30 && b <= 0x39) ? 9
                     : (b >= 0x2C && b <= 0x2F) || (b >= 0x3E && b <= 0x3F) ? 5 : (b >= 0x40 && b <= 0x5B) ? 2
                     : (b >= 0x60 && b <= 0x7B) ? 3 : b >= 0x80 ? 10 : 8;
        EXPECT_EQ(classOf(b), expected) << b;
    }
}

TEST(PaqTables, HashRandomAndTextTypes)
{
    EXPECT_EQ(hashValues(0), kHashMultipliers[0]);
    // Each argument is raised by 1 before it is multiplied, so a zero still adds its multiplier
    // and the number of arguments affects the hash.
    EXPECT_EQ(hashValues(1, 2), 2 * kHashMultipliers[0] + 3 * kHashMultipliers[1]);
    EXPECT_EQ(hashValues(0, 0, 0, 0, 0, 0, 0, 0), kHashMultipliers[0] + kHashMultipliers[1] + kHashMultipliers[2] + kHashMultipliers[3] +
                                                       kHashMultipliers[4] + kHashMultipliers[5] + kHashMultipliers[6] + kHashMultipliers[7]);
    RandomGenerator r;
    EXPECT_EQ(r.next(64 - 32), static_cast<std::uint32_t>(0x9E3779B97F4A7C15ull >> 32));
    std::uint64_t seed = r.seed;
    // The subtracted constant is the multiplier's negative modulo 2^64, so subtracting it adds the
    // multiplier once more; this holds for any seed.
    EXPECT_EQ(seed * 0x9E3779B97F4A7C15ull - 0x61C8864680B583EBull, (seed + 1) * 0x9E3779B97F4A7C15ull);
    for (int t : {20, 21, 26}) EXPECT_TRUE(isTextBlock(t));
    for (int t : {0, 5, 6, 7, 8}) EXPECT_FALSE(isTextBlock(t));
    EXPECT_EQ(kReciprocalTable[0], 1u << 29);
}

}  // namespace
}  // namespace dova
