#include "coders/img_mixer.h"

#include <algorithm>
#include <atomic>

namespace dova {

namespace {

std::atomic<bool> useScalar{false};

std::int16_t sat16(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

int finishDot(std::uint32_t sum)
{
    return std::clamp(static_cast<std::int32_t>(sum) >> 13, -2047, 2047);
}

} // namespace

bool setImageMixerScalar(bool scalar)
{
    return useScalar.exchange(scalar);
}

int imageMixerDotScalar(const std::int16_t* inputs, const std::int16_t* weights)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < kImageMixerInputs; ++i) {
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(inputs[i]) * weights[i]);
    }
    return finishDot(sum);
}

void imageMixerTrainScalar(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    for (int i = 0; i < kImageMixerInputs; ++i) {
        std::int32_t doubled = sat16(2 * static_cast<std::int32_t>(inputs[i]));
        std::int32_t high = (doubled * err) >> 16;
        std::int32_t d = sat16(high + 1) >> 1;
        weights[i] = sat16(weights[i] + d);
    }
}

bool imageMixerScalarSelected()
{
    return useScalar.load();
}

int imageMixerDot(const std::int16_t* inputs, const std::int16_t* weights)
{
    return useScalar.load(std::memory_order_relaxed) ? imageMixerDotScalar(inputs, weights)
                                                     : imageMixerDotPacked(inputs, weights);
}

void imageMixerTrain(const std::int16_t* inputs, std::int16_t* weights, std::int16_t err)
{
    if (useScalar.load(std::memory_order_relaxed)) {
        imageMixerTrainScalar(inputs, weights, err);
    } else {
        imageMixerTrainPacked(inputs, weights, err);
    }
}

} // namespace dova
