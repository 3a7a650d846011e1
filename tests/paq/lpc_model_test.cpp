/*
 * Feeds the model byte runs through ModelBench and reads its seven predictions and their contexts:
 * on a ramp the predictions must be exact, on noise the contexts must come near their cap without
 * passing it. The forgetting factor is pinned by its bit pattern.
 */
#include "paq/lpc_model.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

namespace dova {
namespace {

TEST(PaqLpcModel, ForgettingFactorIsTheGivenFloat)
{
    EXPECT_EQ(std::bit_cast<std::uint32_t>(0.99382716f), LpcModel::kLambdaBits);
    EXPECT_EQ(std::bit_cast<float>(LpcModel::kLambdaBits), 0.99382716f);
}

TEST(PaqLpcModel, ARampIsPredictedExactly)
{
    for (int step : {1, 2}) {
        ModelBench b(LpcModel::kInputs);
        LpcModel model(b.state);
        std::string ramp;
        // The ramp stops short of 256 so that no byte wraps: step 1 gives 248 bytes ending in 247,
        // step 2 gives 120 ending in 238.
        const int n = 256 / step - 8;
        for (int i = 0; i < n; ++i)
            ramp.push_back(static_cast<char>(step * i));
        b.feed(model, ramp);
        // The model has read every byte but the last: all seven predictions
        // give the last byte.
        for (int k = 0; k < LpcModel::kPredictions; ++k) {
            EXPECT_EQ(model.prediction(k), step * (n - 1)) << "step " << step << " prediction " << k;
            // Errors decay toward 0: the best context by now.
            EXPECT_EQ(model.context(k) >> 1, 0u) << "step " << step << " prediction " << k;
        }
    }
}

TEST(PaqLpcModel, ContextsSaturateOnNoise)
{
    ModelBench b(LpcModel::kInputs);
    LpcModel model(b.state);
    std::uint32_t x = 7;
    std::uint32_t highest = 0;
    for (int i = 0; i < 600; ++i) {
        x = x * 1103515245u + 12345u;
        const int byte = static_cast<int>(x >> 23) & 0xFF;
        for (int bit = 7; bit >= 0; --bit) {
            model.mix(*b.mixer);
            // Two inputs for each of the seven predictions.
            ASSERT_EQ(b.recorder.inputs.size(), 14u);
            b.finish((byte >> bit) & 1);
        }
        for (int k = 0; k < LpcModel::kPredictions; ++k) {
            ASSERT_LE(model.context(k), 31u);
            highest = std::max(highest, model.context(k));
        }
    }
    // Without this lower bound, contexts stuck at 0 would pass the check against 31.
    EXPECT_GE(highest, 30u);
}

} // namespace
} // namespace dova
