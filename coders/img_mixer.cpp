/*
 * Selects the kernel set for the pixel mixer and holds the scalar dot and train kernels. A forced
 * set wins over the fastest one the processor runs, and imageMixerDot and imageMixerTrain look the
 * choice up on each call. Both use the 128-bit packed kernels for Sse2 and Avx2 alike. The scalar
 * code repeats the packed saturation steps one by one, so changing either alone makes their
 * results differ.
 */
#include "coders/img_mixer.h"

#include "util/cpu_features.h"

#include <algorithm>
#include <atomic>

namespace dova {

namespace {

ImageKernels fastestHere()
{
    static const ImageKernels fastest = processorHasAvx2() ? ImageKernels::Avx2 : ImageKernels::Sse2;
    return fastest;
}

// Empty until a test forces a set.
std::atomic<int> forced{-1};

std::int16_t sat16(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

int finishDot(std::uint32_t sum)
{
    // The sum is made signed again before the shift so that negative totals keep their sign.
    return std::clamp(static_cast<std::int32_t>(sum) >> 13, -2047, 2047);
}

} // namespace

bool imageKernelsRunHere(ImageKernels kernels)
{
    return kernels != ImageKernels::Avx2 || fastestHere() == ImageKernels::Avx2;
}

ImageKernels imageKernelsSelected()
{
    const int set = forced.load();
    return set < 0 ? fastestHere() : static_cast<ImageKernels>(set);
}

ImageKernels setImageKernels(ImageKernels kernels)
{
    const ImageKernels runnable = imageKernelsRunHere(kernels) ? kernels : ImageKernels::Sse2;
    const ImageKernels previous = imageKernelsSelected();
    forced.store(static_cast<int>(runnable));
    return previous;
}

int imageMixerDotScalar(const std::int16_t* inputs, const std::int16_t* weights)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < kImageMixerInputs; ++i) {
        // Unsigned addition wraps as the packed 32-bit add does; a signed overflow would be
        // undefined.
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(inputs[i]) * weights[i]);
    }
    return finishDot(sum);
}

void imageMixerTrainScalar(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    for (int i = 0; i < kImageMixerInputs; ++i) {
        // Input 1000 with err 500 gives 2000, then 1000000 >> 16 = 15, then 16 >> 1 = 8 added to
        // the weight. An input of 20000 doubles to 32767, not 40000.
        std::int32_t doubled = sat16(2 * static_cast<std::int32_t>(inputs[i]));
        std::int32_t high = (doubled * err) >> 16;
        std::int32_t d = sat16(high + 1) >> 1;
        weights[i] = sat16(weights[i] + d);
    }
}

int imageMixerDot(const std::int16_t* inputs, const std::int16_t* weights)
{
    return imageKernelsSelected() == ImageKernels::Scalar ? imageMixerDotScalar(inputs, weights)
                                                           : imageMixerDotPacked(inputs, weights);
}

void imageMixerTrain(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    if (imageKernelsSelected() == ImageKernels::Scalar) {
        imageMixerTrainScalar(inputs, weights, err);
    } else {
        imageMixerTrainPacked(inputs, weights, err);
    }
}

} // namespace dova
