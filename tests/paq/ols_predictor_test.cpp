#include "paq/float_to_int.h"
#include "paq/ols_predictor.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dova {
namespace {

// A small fixed generator, so the sequences are the same on every build.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // A float in -range..range with 1/256 steps, exact in single precision.
    float value(int range) { return static_cast<float>(static_cast<int>(next() % (512u * range + 1)) - 256 * range) / 256.0f; }

private:
    std::uint32_t state_;
};

std::string hex(const Digest& digest)
{
    std::string out;
    char digits[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

TEST(OlsPredictor, PredictsZeroUntilTheFirstSolve)
{
    auto ols = createOlsPredictor(1, 3, 4, 0.9f, 0.001f);
    Lcg random(7);
    for (int step = 0; step < 4; ++step) {
        const float a = random.value(10);
        const float b = random.value(10);
        const float c = random.value(10);
        ols->add(a);
        ols->add(b);
        ols->add(c);
        EXPECT_EQ(ols->predict(), 0.0f) << "step " << step;
        ols->update(a + 2.0f * b - c);
    }
    ols->add(1.0f);
    ols->add(2.0f);
    ols->add(3.0f);
    EXPECT_NE(ols->predict(), 0.0f);
}

TEST(OlsPredictor, SingularInputsKeepTheWeightsWithoutRegularisation)
{
    // Two equal inputs give a covariance of rank 1. lambda = 0.75 and inputs
    // of 2 make every value exact: C is all 1, so the second pivot is exactly
    // 0 and the factorisation fails.
    for (const float nu : {0.0f, 0.001f}) {
        PlainOlsPredictor ols(2, 1, 0.75f, nu);
        ols.add(2.0f);
        ols.add(2.0f);
        EXPECT_EQ(ols.predict(), 0.0f);
        ols.update(5.0f);
        EXPECT_EQ(ols.factor(), nu > 0.0f) << "nu " << nu;
        ols.add(2.0f);
        ols.add(2.0f);
        const float prediction = ols.predict();
        if (nu == 0.0f) {
            EXPECT_EQ(ols.weights()[0], 0.0f);
            EXPECT_EQ(ols.weights()[1], 0.0f);
            EXPECT_EQ(prediction, 0.0f);
        } else {
            EXPECT_NEAR(prediction, 5.0f, 0.01f);
        }
    }
}

TEST(OlsPredictor, ExactLinearTargetConverges)
{
    // Interval 1 and 4 (solve every observation or every fourth), 3 and 5
    // inputs (with and without padding).
    struct Case {
        std::size_t n;
        std::size_t interval;
    };
    for (const Case c : {Case{3, 1}, Case{3, 4}, Case{5, 4}, Case{4, 2}}) {
        auto ols = createOlsPredictor(1, c.n, c.interval, 0.998f, 0.0001f);
        Lcg random(11);
        float worst = 0.0f;
        for (int step = 0; step < 600; ++step) {
            float target = 0.0f;
            for (std::size_t i = 0; i < c.n; ++i) {
                const float x = random.value(100);
                ols->add(x);
                target += x * (static_cast<float>(i) - 1.5f);
            }
            const float prediction = ols->predict();
            if (step >= 500) {
                worst = std::max(worst, std::fabs(prediction - target));
            }
            ols->update(target);
        }
        EXPECT_LT(worst, 0.05f) << "n " << c.n << " interval " << c.interval;
    }
}

// The predictions of two fixed runs, hashed as float bits: one with the
// linear-prediction model's parameters (32 inputs, interval 4, lambda given by
// its bits) and one with an image model's (13 inputs, interval 1). The Linux
// and the Windows build must both give these digests; a change means coded
// streams change too.
TEST(OlsPredictor, PredictionsAreFixedAcrossBuilds)
{
    struct Run {
        std::size_t n;
        std::size_t interval;
        float lambda;
        const char* digest;
    };
    const Run runs[] = {
        {32, 4, std::bit_cast<float>(0x3F7E6B75u), "b76f2cfcd88742f91bbafe098e50b93fcbba24e1adbc3cb6b08952c315b12351"},
        {13, 1, 0.994f, "8ef5e3505ebd8e610cf1cc788e15b182759eefe1f271c5cb95e0152a38177211"},
    };
    for (const Run& run : runs) {
        auto ols = createOlsPredictor(1, run.n, run.interval, run.lambda, 0.001f);
        // A noisy sawtooth signal of bytes; inputs are the previous n values.
        Lcg random(3);
        std::vector<float> history(run.n, 0.0f);
        Sha256 hash;
        for (int step = 0; step < 3000; ++step) {
            for (float v : history) {
                ols->add(v);
            }
            const float prediction = ols->predict();
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(prediction);
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                           static_cast<std::uint8_t>(bits >> 16),
                                           static_cast<std::uint8_t>(bits >> 24)};
            hash.update(bytes, 4);
            const float value = static_cast<float>((step * 7 % 200) + static_cast<int>(random.next() % 17));
            ols->update(value);
            history.insert(history.begin(), value);
            history.pop_back();
        }
        EXPECT_EQ(hex(hash.finish()), run.digest) << "n " << run.n;
    }
}

TEST(OlsPredictor, NonFiniteWeightsEndInTheHelper)
{
    // Inputs whose squares overflow single precision make the statistics
    // infinite and the weights NaN; the predictions then go through the
    // helper, which gives defined integers (this test runs under UBSan).
    auto ols = createOlsPredictor(1, 2, 1, 0.9f, 0.001f);
    bool sawNonFinite = false;
    for (int step = 0; step < 8; ++step) {
        const float big = step % 2 == 0 ? 1e20f : -3e25f;
        ols->add(big);
        ols->add(1.0f);
        const float prediction = ols->predict();
        const std::int32_t value = floatToInt(prediction, -32768, 32767);
        EXPECT_GE(value, -32768);
        EXPECT_LE(value, 32767);
        if (!std::isfinite(prediction)) {
            sawNonFinite = true;
            if (std::isnan(prediction)) {
                EXPECT_EQ(value, 0);
            }
        }
        ols->update(big);
    }
    EXPECT_TRUE(sawNonFinite);
}

}  // namespace
}  // namespace dova
