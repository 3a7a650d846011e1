#include "paq/ols_predictor.h"

#include <algorithm>
#include <cmath>

namespace dova {

PlainOlsPredictor::PlainOlsPredictor(CoderState& state, std::size_t n, std::size_t interval, float lambda, float nu)
    : n_(n), stride_((n + 3) & ~std::size_t{3}), interval_(interval), lambda_(lambda), nu_(nu)
{
    x_.create(stride_, &state.tracker);
    w_.create(stride_, &state.tracker);
    b_.create(stride_, &state.tracker);
    c_.create(std::uint64_t{n} * stride_, &state.tracker);
    l_.create(std::uint64_t{n} * stride_, &state.tracker);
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

// The covariance and its factor keep their lower triangles by columns:
// entry (i, j), i >= j, sits at j * stride + i. Every sum below still adds
// its terms one at a time in index order into its own accumulator; the
// layout only lets many independent sums (one per row) advance side by side
// over contiguous memory, which the compiler turns into vector code without
// changing a single rounding.
namespace {

constexpr std::size_t kChunk = 64;

}  // namespace

void PlainOlsPredictor::update(float target)
{
    const float keep = lambda_;
    const float learn = 1.0f - lambda_;
    const std::size_t n = n_, s = stride_;
    const float* x = x_.data();
    float* c = c_.data();
    for (std::size_t j = 0; j < n; ++j) {
        float* column = c + j * s;
        const float xj = x[j];
        for (std::size_t i = j; i < n; ++i) {
            column[i] = keep * column[i] + learn * x[i] * xj;
        }
    }
    float* b = b_.data();
    for (std::size_t i = 0; i < s; ++i) {
        b[i] = keep * b[i] + learn * target * x[i];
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
    const std::size_t n = n_, s = stride_;
    const float* c = c_.data();
    float* l = l_.data();
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = j + 1; i < n; ++i) {
            l[j * s + i] = c[j * s + i];
        }
        l[j * s + j] = c[j * s + j] + nu_;
    }
    // Column by column: the diagonal entry, then the entries below it, each
    // from its own sum over the columns before.
    float sums[kChunk];
    for (std::size_t j = 0; j < n; ++j) {
        float* column = l + j * s;
        for (std::size_t first = j; first < n; first += kChunk) {
            const std::size_t count = std::min(kChunk, n - first);
            for (std::size_t i = 0; i < count; ++i) {
                sums[i] = 0.0f;
            }
            for (std::size_t k = 0; k < j; ++k) {
                const float* other = l + k * s + first;
                const float ljk = l[k * s + j];
                for (std::size_t i = 0; i < count; ++i) {
                    sums[i] += other[i] * ljk;
                }
            }
            std::size_t i = 0;
            if (first == j) {
                const float diagonal = column[j] - sums[0];
                // Written so that NaN fails too.
                if (!(diagonal > 1e-8f)) {
                    return false;
                }
                column[j] = std::sqrt(diagonal);
                i = 1;
            }
            const float d = column[j];
            for (; i < count; ++i) {
                column[first + i] = (column[first + i] - sums[i]) / d;
            }
        }
    }
    return true;
}

void PlainOlsPredictor::solve()
{
    const std::size_t n = n_, s = stride_;
    const float* l = l_.data();
    const float* b = b_.data();
    float* w = w_.data();
    // Forward substitution L y = b, y kept in w: each y[k], once known, joins
    // the sums of the rows below it.
    float sums[kChunk];
    for (std::size_t first = 0; first < n; first += kChunk) {
        const std::size_t count = std::min(kChunk, n - first);
        for (std::size_t i = 0; i < count; ++i) {
            sums[i] = 0.0f;
        }
        for (std::size_t k = 0; k < first; ++k) {
            const float* column = l + k * s + first;
            const float yk = w[k];
            for (std::size_t i = 0; i < count; ++i) {
                sums[i] += column[i] * yk;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = first + i;
            const float* column = l + k * s;
            w[k] = (b[k] - sums[i]) / column[k];
            const float yk = w[k];
            for (std::size_t r = i + 1; r < count; ++r) {
                sums[r] += column[first + r] * yk;
            }
        }
    }
    // Back substitution L^T w = y; row i of L^T is column i of L.
    for (std::size_t i = n; i-- > 0;) {
        const float* column = l + i * s;
        float sum = 0.0f;
        for (std::size_t j = i + 1; j < n; ++j) {
            sum += column[j] * w[j];
        }
        w[i] = (w[i] - sum) / column[i];
    }
}

std::unique_ptr<OlsPredictor> createOlsPredictor(CoderState& state, std::size_t n, std::size_t interval, float lambda,
                                                 float nu)
{
    return std::make_unique<PlainOlsPredictor>(state, n, interval, lambda, nu);
}

}  // namespace dova
