/*
 * Checks two context maps bit by bit: select a context, let the map mix its two inputs, then code
 * the bit, which teaches the node just used. The bench returns the inputs given before each bit
 * was learned, so a first pass over a context shows fresh nodes and a second shows what the first
 * taught. A selection lasts for as many bits as the map is deep; mixing beyond that must throw.
 */
#include "paq/core/direct_maps.h"
#include "paq/core/scaled_probability.h"
#include "tests/paq/map_test_bench.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

constexpr int kByte = 0xA5;

// The sign of a stretch input: which bit the map expects.
int expectedBit(int stretchInput) { return stretchInput > 0 ? 1 : 0; }

TEST(PaqDirectHistoryMap, WalksTheBitTreePerContext)
{
    MapTestBench bench(2);
    DirectHistoryMap map(bench.state, 4, 8, 256);
    auto mix = [&](Mixer& m) { map.mix(m); };
    // Empty nodes give nothing.
    for (const auto& bit : bench.codeByte([&] { map.setContext(5); }, mix, kByte)) EXPECT_EQ(bit, (std::vector<int>{0, 0}));

    struct Select {
        const char* name;
        std::function<void()> select;
        bool learned;
    };
    // The map has four context bits, so three calls reach context 5: directly, as 5 + 16 * 3 = 53,
    // whose low four bits are 5, and as a hash whose top four bits are 5, with the ones below
    // having no effect.
    const Select selections[] = {
        {"same context", [&] { map.setContext(5); }, true},
        {"masked context", [&] { map.setContext(5 + 16 * 3); }, true},
        {"hashed context", [&] { map.setHashedContext((std::uint64_t{5} << 60) | 0x0FFFFFFFFFFFFFFFull); }, true},
        {"other context", [&] { map.setContext(6); }, false},
    };
    // Order matters: the learned rows read what the first pass and the rows before them left in
    // context 5, and code kByte again to keep it in agreement.
    for (const auto& s : selections) {
        SCOPED_TRACE(s.name);
        // Code a byte that differs in every bit, so no node learns from it.
        auto inputs = bench.codeByte(s.select, [&](Mixer& m) { map.mix(m); }, s.learned ? kByte : (~kByte & 0xFF));
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(inputs[i].size(), 2u);
            if (!s.learned) {
                // A fresh context: nothing seen on the path.
                EXPECT_EQ(inputs[i], (std::vector<int>{0, 0}));
                continue;
            }
            EXPECT_NE(inputs[i][0], 0);
            EXPECT_EQ(expectedBit(inputs[i][0]), (kByte >> (7 - i)) & 1);
        }
    }
}

TEST(PaqDirectHistoryMap, NibbleTreesAndTheirDepth)
{
    MapTestBench bench(2);
    DirectHistoryMap map(bench.state, 0, 4, 256);
    auto mix = [&](Mixer& m) { map.mix(m); };
    map.setContext(7); // masked to the only context
    for (int i = 0; i < 4; ++i) bench.codeBit(mix, 1);
    EXPECT_THROW(map.mix(*bench.mixer), IntentionalException);
    // With no context bits, even an all-ones hash has to land on the single context, whose root
    // has already learned a 1.
    map.setHashedContext(~std::uint64_t{0});
    auto inputs = bench.codeBit(mix, 1);
    EXPECT_GT(inputs[0], 0);
    map.setScale(0);
    map.setContext(0);
    EXPECT_EQ(bench.codeBit(mix, 1), (std::vector<int>{0, 0}));
}

TEST(PaqDirectProbabilityMap, StartsAtOneHalfAndLearnsPerNode)
{
    const int scale = 512;
    MapTestBench bench(2);
    DirectProbabilityMap map(bench.state, 4, 8, 4, scale);
    auto mix = [&](Mixer& m) { map.mix(m); };
    // A new entry is 0x7FFF; the expected inputs come from its top 12 bits, 0x7FFF >> 4 = 2047.
    const std::vector<int> fresh{scaledStretch(2047, scale), scaledOffset(2047, scale)};
    auto first = bench.codeByte([&] { map.setContext(5); }, mix, kByte);
    for (const auto& bit : first) EXPECT_EQ(bit, fresh);

    // One step at rate 4 from 0x7FFF: (65536 + 8 - 32767) >> 4 = 2048 up, or
    // (8 - 32767) >> 4 = -2048 down (arithmetic shift).
    auto again = bench.codeByte([&] { map.setContext(5 + 32); }, mix, kByte);
    for (int i = 0; i < 8; ++i) {
        // A 1 leaves 34815 >> 4 = 2175 and a 0 leaves 30719 >> 4 = 1919, as each node was visited
        // once.
        int q = ((kByte >> (7 - i)) & 1) ? (0x7FFF + 2048) >> 4 : (0x7FFF - 2048) >> 4;
        EXPECT_EQ(again[i], (std::vector<int>{scaledStretch(q, scale), scaledOffset(q, scale)})) << i;
    }
    for (const auto& bit : bench.codeByte([&] { map.setContext(6); }, mix, kByte)) EXPECT_EQ(bit, fresh);
    map.reset();
    for (const auto& bit : bench.codeByte([&] { map.setContext(5); }, mix, kByte)) EXPECT_EQ(bit, fresh);
}

TEST(PaqDirectProbabilityMap, StaysWithinSixteenBitsAtTheFastestRate)
{
    const int scale = 512;
    MapTestBench bench(2);
    DirectProbabilityMap map(bench.state, 1, 1, 2, scale);
    auto mix = [&](Mixer& m) { map.mix(m); };
    for (int bit : {1, 0}) {
        std::vector<int> last;
        for (int i = 0; i < 200; ++i) {
            // The depth is one bit, so each bit needs a new selection; the bit as context gives
            // each direction its own entry.
            map.setContext(bit);
            last = bench.codeBit(mix, bit);
        }
        // The ends of the 12-bit range: 65535 >> 4 = 4095. An entry that wrapped would read near
        // the opposite end.
        int q = bit ? 4095 : 0;
        EXPECT_EQ(last, (std::vector<int>{scaledStretch(q, scale), scaledOffset(q, scale)})) << bit;
    }
}

TEST(PaqDirectProbabilityMap, RejectsRatesAndDepthsOutOfRange)
{
    MapTestBench bench(2);
    for (int rate : {0, 1, 17}) EXPECT_THROW(DirectProbabilityMap(bench.state, 4, 8, rate, 64), IntentionalException) << rate;
    EXPECT_THROW(DirectProbabilityMap(bench.state, 32, 8, 4, 64), IntentionalException);
    EXPECT_THROW(DirectHistoryMap(bench.state, 4, 0, 64), IntentionalException);
    DirectProbabilityMap map(bench.state, 2, 2, 4, 64);
    map.setContext(3);
    for (int i = 0; i < 2; ++i) bench.codeBit([&](Mixer& m) { map.mix(m); }, 0);
    EXPECT_THROW(map.mix(*bench.mixer), IntentionalException);
}

}  // namespace
}  // namespace dova
