#pragma once

#include "paq/core/coder_state.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dova {

// Online least-squares linear predictor in single precision: predicts a value
// as the weighted sum of n inputs, keeps exponentially decayed covariance
// statistics and solves for new weights by a Cholesky factorisation every
// `interval` observations. Per observation the owner calls add() n times,
// predict(), and update() once the true value is known.
//
// The float results reach coded bytes, so every sum (predict, factor, solve)
// adds its terms in index order into one accumulator, with nothing but
// + - * / and sqrt; the build forbids FMA contraction and fast math. Encoder
// and decoder then agree on every machine and on both targets.
class OlsPredictor {
public:
    virtual ~OlsPredictor() = default;

    virtual void add(float value) = 0;
    virtual float predict() = 0;
    virtual void update(float target) = 0;
    virtual bool factor() = 0;
    virtual void solve() = 0;
};

// The plain single-precision predictor, the only class this program runs.
class PlainOlsPredictor final : public OlsPredictor {
public:
    // lambda is the per-observation decay (0 < lambda < 1), nu the
    // regularisation added to the diagonal before factorising. Callers whose
    // lambda is given as a bit pattern pass std::bit_cast<float>(bits).
    // The arrays are the coder's tables, counted by its tracker.
    PlainOlsPredictor(CoderState& state, std::size_t n, std::size_t interval, float lambda, float nu);

    void add(float value) override;
    float predict() override;
    void update(float target) override;
    bool factor() override;
    void solve() override;

    std::size_t inputs() const { return n_; }
    const float* weights() const { return w_.data(); }

private:
    std::size_t n_;
    std::size_t stride_;  // n rounded up to a multiple of 4
    std::size_t interval_;
    float lambda_;
    float nu_;
    // Zero-filled and aligned for vector loops; released in reverse order.
    TrackedArray<float, 32> x_;  // stride
    TrackedArray<float, 32> w_;  // stride
    TrackedArray<float, 32> b_;  // stride
    TrackedArray<float, 32> c_;  // n x stride, lower triangle by columns
    TrackedArray<float, 32> l_;  // n x stride, lower triangle by columns
    std::size_t counter_ = 0;
    std::size_t cursor_ = 0;
};

// Every SIMD level gets the plain class: the vector and double-precision
// classes are never selected by this program, and one class for all levels
// keeps a stream decodable wherever it was coded.
std::unique_ptr<OlsPredictor> createOlsPredictor(CoderState& state, std::size_t n, std::size_t interval, float lambda,
                                                 float nu);

}  // namespace dova
