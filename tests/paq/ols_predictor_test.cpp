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
    CoderState state;
    auto ols = createOlsPredictor(state, 3, 4, 0.9f, 0.001f);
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
    CoderState state;
    // Two equal inputs give a covariance of rank 1. lambda = 0.75 and inputs
    // of 2 make every value exact: C is all 1, so the second pivot is exactly
    // 0 and the factorisation fails.
    for (const float nu : {0.0f, 0.001f}) {
        PlainOlsPredictor ols(state, 2, 1, 0.75f, nu);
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
    CoderState state;
    // Interval 1 and 4 (solve every observation or every fourth), 3 and 5
    // inputs (with and without padding).
    struct Case {
        std::size_t n;
        std::size_t interval;
    };
    for (const Case c : {Case{3, 1}, Case{3, 4}, Case{5, 4}, Case{4, 2}}) {
        auto ols = createOlsPredictor(state, c.n, c.interval, 0.998f, 0.0001f);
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
    CoderState state;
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
        auto ols = createOlsPredictor(state, run.n, run.interval, run.lambda, 0.001f);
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

// The textbook row-by-row solver, one accumulator per sum: the predictor
// keeps its tables by columns and runs many sums side by side, and must give
// the same float bits, also for more inputs than its sums run at once.
class RowOrderOls {
public:
    RowOrderOls(std::size_t n, float lambda, float nu) : n_(n), lambda_(lambda), nu_(nu), x_(n), w_(n), b_(n), c_(n * n), l_(n * n) {}
    void add(std::size_t i, float v) { x_[i] = v; }
    float predict() const
    {
        float sum = 0.0f;
        for (std::size_t i = 0; i < n_; ++i) sum += x_[i] * w_[i];
        return sum;
    }
    void update(float target)
    {
        const float keep = lambda_, learn = 1.0f - lambda_;
        for (std::size_t i = 0; i < n_; ++i) {
            const float a = learn * x_[i];
            for (std::size_t j = 0; j <= i; ++j) c_[i * n_ + j] = keep * c_[i * n_ + j] + a * x_[j];
        }
        for (std::size_t i = 0; i < n_; ++i) b_[i] = keep * b_[i] + learn * target * x_[i];
        l_ = c_;
        for (std::size_t i = 0; i < n_; ++i) l_[i * n_ + i] = c_[i * n_ + i] + nu_;
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < j; ++k) sum += l_[i * n_ + k] * l_[j * n_ + k];
                if (j < i) {
                    l_[i * n_ + j] = (l_[i * n_ + j] - sum) / l_[j * n_ + j];
                } else {
                    const float diagonal = l_[i * n_ + i] - sum;
                    if (!(diagonal > 1e-8f)) return;
                    l_[i * n_ + i] = std::sqrt(diagonal);
                }
            }
        }
        for (std::size_t j = 0; j < n_; ++j) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < j; ++k) sum += l_[j * n_ + k] * w_[k];
            w_[j] = (b_[j] - sum) / l_[j * n_ + j];
        }
        for (std::size_t i = n_; i-- > 0;) {
            float sum = 0.0f;
            for (std::size_t j = i + 1; j < n_; ++j) sum += l_[j * n_ + i] * w_[j];
            w_[i] = (w_[i] - sum) / l_[i * n_ + i];
        }
    }

private:
    std::size_t n_;
    float lambda_, nu_;
    std::vector<float> x_, w_, b_, c_, l_;
};

TEST(OlsPredictor, ColumnOrderGivesTheRowOrderBits)
{
    CoderState state;
    for (std::size_t n : {1, 5, 32, 70, 130}) {
        SCOPED_TRACE(n);
        PlainOlsPredictor ols(state, n, 1, 0.97f, 0.001f);
        RowOrderOls reference(n, 0.97f, 0.001f);
        Lcg random(static_cast<std::uint32_t>(n));
        std::vector<float> inputs(n);
        int differences = 0;
        for (int step = 0; step < 300; ++step) {
            // Correlated inputs (a smooth signal plus noise) keep the
            // factorisation busy; some steps fail it and keep the weights.
            const float base = static_cast<float>(step % 50);
            for (std::size_t i = 0; i < n; ++i) {
                inputs[i] = base + static_cast<float>(i % 7) + random.value(2);
                ols.add(inputs[i]);
                reference.add(i, inputs[i]);
            }
            if (std::bit_cast<std::uint32_t>(ols.predict()) != std::bit_cast<std::uint32_t>(reference.predict())) ++differences;
            const float target = base + random.value(4);
            ols.update(target);
            reference.update(target);
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST(OlsPredictor, NonFiniteWeightsEndInTheHelper)
{
    CoderState state;
    // Inputs whose squares overflow single precision make the statistics
    // infinite and the weights NaN; the predictions then go through the
    // helper, which gives defined integers (this test runs under UBSan).
    auto ols = createOlsPredictor(state, 2, 1, 0.9f, 0.001f);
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

TEST(OlsPredictor, ArraysAreTheCodersAlignedTables)
{
    CoderState state;
    {
        PlainOlsPredictor ols(state, 5, 1, 0.9f, 0.001f);
        // Five arrays of 8 (x, w, b) or 5 x 8 (C, L) floats, each with its
        // alignment slack.
        EXPECT_EQ(state.tracker.inUse, (3 * 8 + 2 * 40) * sizeof(float) + 5 * 31);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ols.weights()) % 32, 0u);
    }
    EXPECT_EQ(state.tracker.inUse, 0u);
    // Any of the five allocations failing ends the coder, releasing the
    // arrays made before it.
    for (std::int64_t failAfter = 0; failAfter < 5; ++failAfter) {
        state.tracker.failAfter = failAfter;
        try {
            createOlsPredictor(state, 5, 1, 0.9f, 0.001f);
            ADD_FAILURE() << "no failure after " << failAfter;
        } catch (const IntentionalException& e) {
            EXPECT_STREQ(e.what(), "Out of memory.");
        }
        EXPECT_EQ(state.tracker.inUse, 0u);
    }
}

}  // namespace
}  // namespace dova
