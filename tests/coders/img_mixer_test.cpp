#include "coders/img_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dova {
namespace {

// The packed kernels and their scalar twins agree on every input, the
// saturating and wrapping corners included.
TEST(ImageMixer, PackedAndScalarKernelsAgree)
{
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::int16_t corners[] = {-32768, -32767, -1, 0, 1, 2047, -2047, 32767};
    for (int round = 0; round < 2000; ++round) {
        alignas(16) std::int16_t inputs[kImageMixerInputs];
        alignas(16) std::int16_t weights[kImageMixerInputs];
        for (int i = 0; i < kImageMixerInputs; ++i) {
            const bool corner = round % 3 == 0;
            inputs[i] = corner ? corners[next() % 8] : static_cast<std::int16_t>(next());
            weights[i] = corner ? corners[next() % 8] : static_cast<std::int16_t>(next());
        }
        EXPECT_EQ(imageMixerDot(inputs, weights), imageMixerDotScalar(inputs, weights)) << round;
        const std::int16_t err = round % 5 == 0 ? corners[next() % 8] : static_cast<std::int16_t>(next());
        alignas(16) std::int16_t packed[kImageMixerInputs];
        alignas(16) std::int16_t scalar[kImageMixerInputs];
        std::copy(weights, weights + kImageMixerInputs, packed);
        std::copy(weights, weights + kImageMixerInputs, scalar);
        imageMixerTrain(inputs, packed, err);
        imageMixerTrainScalar(inputs, scalar, err);
        for (int i = 0; i < kImageMixerInputs; ++i) {
            ASSERT_EQ(packed[i], scalar[i]) << round << " " << i;
        }
    }
}

// The kernels that take a bit's three weight sets at once give what three
// scalar calls give.
TEST(ImageMixer, ThreeSetKernelsAgreeWithScalarCalls)
{
    std::uint32_t state = 777;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int16_t>(state >> 8);
    };
    const std::int16_t corners[] = {-32768, -32767, -1, 0, 1, 32767};
    for (int round = 0; round < 500; ++round) {
        alignas(16) std::int16_t inputs[kImageMixerInputs];
        alignas(16) std::int16_t packed[3 * kImageMixerInputs];
        alignas(16) std::int16_t scalar[3 * kImageMixerInputs];
        const bool corner = round % 4 == 0;
        for (int i = 0; i < kImageMixerInputs; ++i) {
            inputs[i] = corner ? corners[static_cast<std::uint16_t>(next()) % 6] : next();
        }
        for (int i = 0; i < 3 * kImageMixerInputs; ++i) {
            packed[i] = scalar[i] = corner ? corners[static_cast<std::uint16_t>(next()) % 6] : next();
        }
        std::int16_t* const sets[3] = {packed, packed + kImageMixerInputs, packed + 2 * kImageMixerInputs};
        int dots[3];
        imageMixerDot3Packed(inputs, sets, dots);
        const std::int16_t errors[3] = {next(), corner ? corners[round % 6] : next(), next()};
        imageMixerTrain3Packed(inputs, sets, errors);
        for (int k = 0; k < 3; ++k) {
            std::int16_t* set = scalar + k * kImageMixerInputs;
            EXPECT_EQ(dots[k], imageMixerDotScalar(inputs, set)) << round << " " << k;
            imageMixerTrainScalar(inputs, set, errors[k]);
        }
        for (int i = 0; i < 3 * kImageMixerInputs; ++i) {
            ASSERT_EQ(packed[i], scalar[i]) << round << " " << i;
        }
    }
}

} // namespace
} // namespace dova
