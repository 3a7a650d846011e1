/*
 * Compares the vector kernels of the image mixer with their scalar versions, which serve as the
 * reference. Inputs come from a small generator with a fixed seed, so a failing round can be
 * repeated, and some rounds draw from extreme values instead. Each round checks the dot product
 * first and then trains copies of the same weights and compares them element by element.
 */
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
        // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after a
        // short period, so the lowest eight are dropped.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // -32768 squared is 2^30, and two such products add up to 2^31, one more than a 32-bit int can
    // hold.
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
        // Corner errors come every fifth round and corner inputs every third, so rounds such as 0
        // and 15 combine them.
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

// The kernels that take a bit's three weight sets at once, SSE2 and (where
// the processor has it) AVX2, give what three scalar calls give, on the
// 48-wide layout the model keeps: the padding stays 0.
TEST(ImageMixer, ThreeSetKernelsAgreeWithScalarCalls)
{
    const std::int16_t corners[] = {-32768, -32767, -1, 0, 1, 32767};
    for (ImageKernels kernels : {ImageKernels::Sse2, ImageKernels::Avx2}) {
        // Running a set the processor lacks would stop the test with an illegal instruction.
        if (!imageKernelsRunHere(kernels)) {
            continue;
        }
        // Restarted for each kernel set, so both see the same numbers.
        std::uint32_t state = 777;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<std::int16_t>(state >> 8);
        };
        for (int round = 0; round < 500; ++round) {
            // At 48 values of two bytes a set takes 96 bytes, so the sets at 0, 96 and 192 all
            // keep the 32-byte alignment.
            alignas(32) std::int16_t inputs[kImageMixerStride] = {};
            alignas(32) std::int16_t packed[3 * kImageMixerStride] = {};
            alignas(32) std::int16_t scalar[3 * kImageMixerStride] = {};
            const bool corner = round % 4 == 0;
            for (int i = 0; i < kImageMixerInputs; ++i) {
                // next() can be negative here, and so would be its remainder; the cast keeps the
                // index in 0 to 5.
                inputs[i] = corner ? corners[static_cast<std::uint16_t>(next()) % 6] : next();
            }
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < kImageMixerInputs; ++i) {
                    packed[k * kImageMixerStride + i] = scalar[k * kImageMixerStride + i] =
                        corner ? corners[static_cast<std::uint16_t>(next()) % 6] : next();
                }
            }
            // Sets 0 and 1 side by side, as neighbouring contexts may be.
            std::int16_t* const sets[3] = {packed + kImageMixerStride, packed, packed + 2 * kImageMixerStride};
            int dots[3];
            // Corner rounds are multiples of 4, so round % 6 is 0, 4 or 2 and the middle error is
            // -32768, 1 or -1.
            const std::int16_t errors[3] = {next(), corner ? corners[round % 6] : next(), next()};
            if (kernels == ImageKernels::Sse2) {
                imageMixerDot3Packed(inputs, sets, dots);
                imageMixerTrain3Packed(inputs, sets, errors);
            } else {
                imageMixerDot3Avx2(inputs, sets, dots);
                imageMixerTrain3Avx2(inputs, sets, errors);
            }
            for (int k = 0; k < 3; ++k) {
                // Finds the scalar copy of the same set: sets[0] starts at 48, so k = 0 uses
                // scalar + 48.
                std::int16_t* set = scalar + (sets[k] - packed);
                EXPECT_EQ(dots[k], imageMixerDotScalar(inputs, set)) << round << " " << k;
                imageMixerTrainScalar(inputs, set, errors[k]);
            }
            // Runs over the whole stride, so a kernel that wrote into the padding is caught.
            for (int i = 0; i < 3 * kImageMixerStride; ++i) {
                ASSERT_EQ(packed[i], scalar[i]) << round << " " << i;
            }
        }
    }
}

} // namespace
} // namespace dova
