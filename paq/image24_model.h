#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"
#include "paq/core/residual_map.h"
#include "paq/ols_predictor.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dova {

// 24-bit and 32-bit pixels (block types 7 and 8). Follows the image byte by
// byte (column, row, colour plane), reads the neighbourhood of each byte in
// its own plane, predicts it 128 ways (122 arithmetic predictors and six
// least-squares kinds per plane) and codes it through residual maps, a run
// and byte-history map and a per-bit hashed map. The geometry and the
// predictor bank live in image24_model.cpp, the contexts, classes and mixer
// selections in image24_contexts.cpp.
class Image24Model {
public:
    static constexpr int kPredictions = 128;
    static constexpr int kArithmetic = 122;
    static constexpr int kOlsKinds = 6;
    static constexpr int kByteContexts = 31;
    static constexpr int kBitContexts = 40;
    // A padding byte at a row end (width not a multiple of the pixel size).
    static constexpr int kPaddingPlane = 4;
    // A prediction slot whose value means "none".
    static constexpr std::int32_t kNoPrediction = 0x7FFF;

    Image24Model(CoderState& state, std::uint64_t sizeBytes);
    // At every block start: the row width in bytes and whether pixels carry
    // alpha. The geometry restarts at the block's first byte.
    void setup(std::uint32_t width, bool alpha);
    // Once per bit, before anything else of the bit.
    void update();
    void mix(Mixer& m);

    int plane() const { return plane_; }

    // Read-only views for tests.
    std::uint32_t column() const { return x_; }
    std::uint32_t line() const { return line_; }
    int stride() const { return stride_; }
    int errorClass() const { return errorClass_; }
    // The neighbourhood of the current byte as read at its first bit.
    int X(int dx, int dy) const { return xs_[dy][dx + kLeft]; }
    int P(int dx, int dy) const { return ps_[dy][dx + kPqLeft]; }
    int Q(int dx, int dy) const { return qs_[dy][dx + kPqLeft]; }
    std::uint32_t prediction(int j) const { return predictions_[j]; }
    int smoothedResidual(int j) const { return smoothed_[j]; }
    // The residual of prediction j at the image byte judged last.
    int residual(int j) const { return residualRing_.back(1 + static_cast<std::uint32_t>(j)); }
    // Bytes appended to each ring since the model was built.
    std::uint32_t residualRingPosition() const { return residualRing_.pos; }
    std::uint32_t errorRingPosition() const { return errorRing_.pos; }
    std::uint32_t bestRingPosition() const { return bestRing_.pos; }

private:
    // v mod 256 read as a signed 8-bit number.
    static int s8(int v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

    static constexpr int kLeft = 6, kRight = 7, kRows = 7;
    static constexpr int kPqLeft = 3, kPqRight = 2, kPRows = 4, kQRows = 3;

    // image24_model.cpp
    void geometryStep();
    void byteStep();
    int readNeighbour(int dx, int dy, int e) const;
    void readNeighbourhood();
    void computeNeighbourErrorSum();
    void judgePredictions();
    void computeSmoothedResiduals();
    void predictArithmetic();
    void computeErrorClass();
    int olsInputs(int kind, int* out) const;
    void feedResidualMaps();
    int ringBack(const RingBuffer& ring, std::uint32_t back, bool valid) const;

    // image24_contexts.cpp
    void computeEdges();
    void computeClasses();
    void setByteContexts();
    void prepareBitContexts();
    std::uint64_t bitContextHash(int i, std::uint32_t c0) const;
    void setBitContexts();
    void prepareSelections();
    void publish();

    CoderState& state_;
    RunHistoryContextMap byteMap_;
    ResidualMap rm0_, rm1_, rm2_, rm3_, rm4_;
    HashedProbabilityMap bitMap_;
    RingBuffer residualRing_, errorRing_, bestRing_;
    std::array<std::unique_ptr<OlsPredictor>, kOlsKinds * 4> ols_;

    std::uint32_t errorSum_ = 0;
    std::uint32_t neighbourErrorSum_ = 0;
    int errorClass_ = 0;
    std::uint32_t pixelClass_ = 0;
    std::uint32_t gradientClass_ = 0;
    int edgeDirection_ = 0;
    int edgeStrength_ = 0;

    int alpha_ = 0;
    int plane_ = 0;
    int stride_ = 3;
    std::uint32_t padding_ = 0;
    std::uint32_t x_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t line_ = 0;
    std::uint32_t lastPos_ = 0;

    std::uint8_t xs_[kRows][kLeft + kRight + 1] = {};
    std::uint8_t ps_[kPRows][kPqLeft + kPqRight + 1] = {};
    std::uint8_t qs_[kQRows][kPqLeft + kPqRight + 1] = {};
    std::array<std::uint32_t, kPredictions> predictions_ = {};
    std::array<int, kPredictions> smoothed_ = {};

    // The bit contexts' hashes without their per-bit part.
    std::array<std::uint64_t, kBitContexts> bitContextRest_ = {};
    // Selections fixed for the whole byte.
    int bestW_ = 0, bestN_ = 0, bestResiduals_ = 0, bestDiagonals_ = 0, spread_ = 0, pq_ = 0;
    int predictedFlags_[4] = {};
};

} // namespace dova
