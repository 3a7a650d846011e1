#include "paq/ols_predictor.h"

#include <cmath>

namespace dova {

PlainOlsPredictor::PlainOlsPredictor(std::size_t n, std::size_t interval, float lambda, float nu)
    : n_(n),
      stride_((n + 3) & ~std::size_t{3}),
      interval_(interval),
      lambda_(lambda),
      nu_(nu),
      x_(stride_),
      w_(stride_),
      b_(stride_),
      c_(n * stride_),
      l_(n * stride_)
{
}

void PlainOlsPredictor::add(float value)
{
    // Inputs beyond n have no slot; dropping them keeps a miscounting caller
    // from writing past the array (and keeps the padding at 0).
    if (cursor_ < n_) {
        x_[cursor_] = value;
    }
    ++cursor_;
}

float PlainOlsPredictor::predict()
{
    cursor_ = 0;
    float sum = 0.0f;
    for (std::size_t i = 0; i < n_; ++i) {
        sum += x_[i] * w_[i];
    }
    return sum;
}

void PlainOlsPredictor::update(float target)
{
    const float keep = lambda_;
    const float learn = 1.0f - lambda_;
    for (std::size_t i = 0; i < n_; ++i) {
        float* row = &c_[i * stride_];
        const float a = learn * x_[i];
        for (std::size_t j = 0; j <= i; ++j) {
            row[j] = keep * row[j] + a * x_[j];
        }
    }
    for (std::size_t i = 0; i < stride_; ++i) {
        b_[i] = keep * b_[i] + learn * target * x_[i];
    }
    ++counter_;
    if (counter_ >= interval_) {
        // A failed factorisation (too little or collinear data) keeps the
        // weights as they were.
        if (factor()) {
            solve();
        }
        counter_ = 0;
    }
}

bool PlainOlsPredictor::factor()
{
    for (std::size_t i = 0; i < n_; ++i) {
        const float* from = &c_[i * stride_];
        float* to = &l_[i * stride_];
        for (std::size_t j = 0; j < i; ++j) {
            to[j] = from[j];
        }
        to[i] = from[i] + nu_;
    }
    for (std::size_t i = 0; i < n_; ++i) {
        float* row = &l_[i * stride_];
        for (std::size_t j = 0; j < i; ++j) {
            const float* other = &l_[j * stride_];
            float sum = 0.0f;
            for (std::size_t k = 0; k < j; ++k) {
                sum += row[k] * other[k];
            }
            row[j] = (row[j] - sum) / other[j];
        }
        float sum = 0.0f;
        for (std::size_t k = 0; k < i; ++k) {
            sum += row[k] * row[k];
        }
        const float diagonal = row[i] - sum;
        // Written so that NaN fails too.
        if (!(diagonal > 1e-8f)) {
            return false;
        }
        row[i] = std::sqrt(diagonal);
    }
    return true;
}

void PlainOlsPredictor::solve()
{
    // Forward substitution L y = b, y kept in w.
    for (std::size_t j = 0; j < n_; ++j) {
        const float* row = &l_[j * stride_];
        float sum = 0.0f;
        for (std::size_t k = 0; k < j; ++k) {
            sum += row[k] * w_[k];
        }
        w_[j] = (b_[j] - sum) / row[j];
    }
    // Back substitution L^T w = y.
    for (std::size_t i = n_; i-- > 0;) {
        float sum = 0.0f;
        for (std::size_t j = i + 1; j < n_; ++j) {
            sum += l_[j * stride_ + i] * w_[j];
        }
        w_[i] = (w_[i] - sum) / l_[i * stride_ + i];
    }
}

std::unique_ptr<OlsPredictor> createOlsPredictor(int /*simdLevel*/, std::size_t n, std::size_t interval,
                                                 float lambda, float nu)
{
    return std::make_unique<PlainOlsPredictor>(n, interval, lambda, nu);
}

}  // namespace dova
