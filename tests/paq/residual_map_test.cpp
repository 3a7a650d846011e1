#include "paq/core/residual_map.h"
#include "paq/core/scaled_probability.h"
#include "tests/paq/map_test_bench.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// With scale 512 the second input of an input pair is q - 2048 exactly.
constexpr int kScale = 512;

struct ResidualBench {
    explicit ResidualBench(std::uint32_t inputs, std::uint32_t contexts)
        : bench(2 * inputs), map(bench.state, inputs, contexts, kScale)
    {
    }
    // Codes one byte with the given inputs; returns each bit's inputs.
    std::vector<std::vector<int>> code(int byte, const std::function<void()>& select)
    {
        return bench.codeByte(select, [&](Mixer& m) { map.mix(m); }, byte);
    }
    // Learns one byte, mixing only its last bit (where the map subscribes).
    void learn(int byte, std::uint32_t expected, std::uint32_t context)
    {
        map.add(expected, context);
        for (int i = 7; i >= 1; --i) bench.state.update((byte >> i) & 1, 1u << 30, false);
        bench.codeBit([&](Mixer& m) { map.mix(m); }, byte & 1);
    }
    MapTestBench bench;
    ResidualMap map;
};

int probabilityOf(const std::vector<int>& pair) { return pair[1] + 2048; }

TEST(PaqResidualMap, PredictsTheExpectedByteWithGrowingConfidence)
{
    struct Case {
        const char* name;
        int coded;
        int expected;
    };
    // Coded bytes near 255 against an expected 0 give residuals near 191, so
    // their ranges wrap past 255.
    const Case cases[] = {{"equal", 0x41, 0x41}, {"wrapping", 0xFF, 0x00}, {"wrapping below", 0xFD, 0x00}, {"above", 0x10, 0xF0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResidualBench r(1, 1);
        std::vector<int> firstConfidence, lastConfidence;
        for (int round = 0; round < 30; ++round) {
            auto inputs = r.code(c.coded, [&] { r.map.add(c.expected, 0); });
            for (int i = 0; i < 8; ++i) {
                int q = probabilityOf(inputs[i]);
                EXPECT_EQ(inputs[i][0], scaledStretch(q, kScale));
                int bit = (c.coded >> (7 - i)) & 1;
                int confidence = bit ? q - 2048 : 2048 - q;
                if (round == 0) {
                    EXPECT_EQ(q, 2048) << i; // nothing seen yet
                }
                if (round == 1) firstConfidence.push_back(confidence);
                if (round == 29) lastConfidence.push_back(confidence);
            }
        }
        for (int i = 0; i < 8; ++i) {
            EXPECT_GT(firstConfidence[i], 0) << i;
            EXPECT_GT(lastConfidence[i], firstConfidence[i]) << i;
        }
    }
}

TEST(PaqResidualMap, LearnsResidualsNotBytes)
{
    // Coded 0xFF against expected 0x00 is residual 191; against an expected
    // 0x10 the same residual predicts 0x0F.
    ResidualBench r(1, 1);
    for (int i = 0; i < 50; ++i) r.learn(0xFF, 0x00, 0);
    auto inputs = r.code(0x0F, [&] { r.map.add(0x10, 0); });
    for (int i = 0; i < 8; ++i) {
        int q = probabilityOf(inputs[i]);
        EXPECT_EQ(q > 2048, ((0x0F >> (7 - i)) & 1) == 1) << i;
    }
}

TEST(PaqResidualMap, InputsAndContextsKeepApartRows)
{
    struct Case {
        const char* name;
        std::function<void(ResidualMap&)> select;
        std::vector<bool> learned; // per input
    };
    const Case cases[] = {
        {"as learned", [](ResidualMap& m) { m.add(0x30, 1); m.add(0x30, 1); m.add(0x30, 0); }, {true, false, true}},
        {"contexts swapped", [](ResidualMap& m) { m.add(0x30, 0); m.skip(); m.add(0x30, 1); }, {false, false, false}},
        {"only some given", [](ResidualMap& m) { m.skip(); m.add(0x30, 0); }, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResidualBench r(3, 2);
        for (int i = 0; i < 20; ++i) {
            r.map.add(0x30, 1); // input 0, context 1
            r.map.skip();       // input 1 has nothing this byte
            r.map.add(0x30, 0); // input 2, context 0
            for (int b = 7; b >= 1; --b) r.bench.state.update((0x30 >> b) & 1, 1u << 30, false);
            r.bench.codeBit([&](Mixer& m) { r.map.mix(m); }, 0);
        }
        c.select(r.map);
        auto inputs = r.bench.codeBit([&](Mixer& m) { r.map.mix(m); }, 0);
        ASSERT_EQ(inputs.size(), 6u);
        for (int k = 0; k < 3; ++k) {
            // An unseen row or no row at all: exactly one half.
            int q = probabilityOf({inputs[2 * k], inputs[2 * k + 1]});
            EXPECT_EQ(q != 2048, c.learned[k]) << k;
            if (c.learned[k]) {
                EXPECT_LT(q, 2048) << k;
            }
        }
    }
}

TEST(PaqResidualMap, ProductNeedsSixtyFourBitsAndRowsHalve)
{
    ResidualBench r(1, 1);
    // 1023 equal bytes: N = ones = 1023, the largest counts without scaling.
    for (int i = 0; i < 1023; ++i) r.learn(0xFF, 0xFF, 0);
    auto inputs = r.code(0xFF, [&] { r.map.add(0xFF, 0); });
    std::uint64_t product = std::uint64_t{kReciprocalTable[1023]} * (std::uint64_t{1024} << 12);
    EXPECT_GT(product, 0xFFFFFFFFull);
    EXPECT_EQ(probabilityOf(inputs[0]), static_cast<int>(product >> 30));

    // Up to 65535 observations the row halves: then as many other bytes as
    // the halved count bring the first bit back to about one half.
    for (int i = 1024; i < 65535; ++i) r.learn(0xFF, 0xFF, 0);
    for (int i = 0; i < 32768; ++i) r.learn(0x00, 0xFF, 0);
    inputs = r.code(0x00, [&] { r.map.add(0xFF, 0); });
    EXPECT_NEAR(probabilityOf(inputs[0]), 2048, 8);
}

TEST(PaqResidualMap, RejectsInputsAndContextsPastItsRange)
{
    ResidualBench r(2, 3);
    EXPECT_THROW(r.map.add(0, 3), IntentionalException);
    r.map.add(0, 2);
    r.map.skip();
    EXPECT_THROW(r.map.add(0, 0), IntentionalException);
    EXPECT_THROW(r.map.skip(), IntentionalException);
    MapTestBench bench(2);
    EXPECT_THROW(ResidualMap(bench.state, 1u << 16, 1u << 8, kScale), IntentionalException);
}

}  // namespace
}  // namespace dova
