/*
 * Predicts the next byte as a continuation of a signal, using three least-squares predictors and
 * four fixed extrapolations. At each byte boundary the old predictions are scored and new ones
 * made; map_ then turns them into inputs for every bit.
 */
#include "paq/lpc_model.h"

#include "paq/float_to_int.h"

#include <algorithm>
#include <bit>

namespace dova {

LpcModel::LpcModel(CoderState& state) : state_(state), map_(state, kPredictions, 32, 128)
{
    for (auto& ols : ols_)
        ols = createOlsPredictor(state, 32, 4, std::bit_cast<float>(kLambdaBits), kNu);
}

std::uint32_t LpcModel::context(int k) const
{
    // Error level 0 to 15 and the parity of the block position give a context of 0 to 31.
    const auto level = static_cast<std::uint32_t>(std::min(errors_[k] >> 4, 15));
    return level * 2 + (static_cast<std::uint32_t>(state_.blockPosition) & 1);
}

void LpcModel::update()
{
    const RingBuffer& h = state_.history;
    const auto b = [&](std::uint32_t k) { return static_cast<std::int32_t>(h.back(k)); };
    const std::int32_t b1 = b(1);
    for (int k = 0; k < kPredictions; ++k) {
        // The distance between the low bytes taken as a signed byte: 0 to 128.
        const auto d = static_cast<std::int8_t>(static_cast<std::uint8_t>(b1 - predictions_[k]));
        // A fading sum that must be taken before the predictions are replaced. A steady distance
        // of 10 climbs to 145, which is level 9.
        errors_[k] = (errors_[k] * 15 >> 4) + std::abs(static_cast<std::int32_t>(d));
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        OlsPredictor& ols = *ols_[i];
        // Trains on the byte just seen before the inputs for the next one are added. Predictor i
        // steps back i + 1 bytes at a time, reaching 96 bytes for the last.
        ols.update(static_cast<float>(b1));
        for (std::uint32_t j = 1; j <= 32; ++j)
            ols.add(static_cast<float>(h.back(j * (i + 1))));
        predictions_[i] = static_cast<std::int16_t>(floatToInt(ols.predict(), -32768, 32767));
    }
    predictions_[3] = static_cast<std::int16_t>(2 * b1 - b(2));
    predictions_[4] = static_cast<std::int16_t>(3 * b1 + b(3) - 3 * b(2));
    predictions_[5] = static_cast<std::int16_t>(2 * b(2) - b(4));
    predictions_[6] = static_cast<std::int16_t>(2 * b(3) - b(6));
    for (int k = 0; k < kPredictions; ++k)
        map_.add(static_cast<std::uint32_t>(predictions_[k]), context(k));
}

void LpcModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0)
        update();
    map_.mix(m);
}

} // namespace dova
