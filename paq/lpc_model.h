#pragma once

#include "paq/core/residual_map.h"
#include "paq/ols_predictor.h"

#include <cstdint>
#include <memory>

namespace dova {

// Treats the bytes as a sampled signal: three least-squares predictors over
// the last 32 bytes at steps 1, 2 and 3, and four fixed extrapolations, each
// given to a residual map with how wrong it has been lately.
class LpcModel {
public:
    static constexpr int kPredictions = 7;
    static constexpr int kInputs = 2 * kPredictions;
    // The predictors' forgetting factor, 0.99382716 as a bit pattern so that
    // no decimal conversion can change it.
    static constexpr std::uint32_t kLambdaBits = 0x3F7E6B75;
    static constexpr float kNu = 0.001f;

    explicit LpcModel(CoderState& state);
    void mix(Mixer& m);

    std::int16_t prediction(int k) const { return predictions_[k]; }
    std::int32_t errorAverage(int k) const { return errors_[k]; }
    // The residual map's context of prediction k for this byte.
    std::uint32_t context(int k) const;

private:
    void update();

    CoderState& state_;
    ResidualMap map_;
    std::unique_ptr<OlsPredictor> ols_[3];
    std::int16_t predictions_[kPredictions] = {};
    std::int32_t errors_[kPredictions] = {};
};

} // namespace dova
