#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"
#include "paq/core/residual_map.h"
#include "paq/image8_mirror.h"
#include "paq/image8_predictions.h"
#include "paq/ols_predictor.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dova {

// A byte ring whose size (a power of two) is chosen at every image start;
// its allocation only grows.
class ByteRing {
public:
    // The smallest power of two not below bytes (at least 1), every byte 255,
    // write count 0.
    void reset(std::uint64_t bytes, MemoryTracker* tracker);
    void put(std::uint8_t value) { bytes_[count_++ & mask_] = value; }
    std::uint8_t back(std::uint32_t distance) const { return bytes_[(count_ - distance) & mask_]; }
    std::uint32_t count() const { return count_; }
    std::uint64_t size() const { return std::uint64_t{mask_} + 1; }

private:
    TrackedArray<std::uint8_t> bytes_;
    std::uint32_t mask_ = 0;
    std::uint32_t count_ = 0;
};

// Predicts the pixels of 8-bit images, one byte per pixel in rows of a known
// width: grey images (intensities, from fixed and least-squares predictions
// of the pixel and hashed neighbourhoods) and palette images (colour indices,
// from hashed neighbourhoods and tables of the index that last followed a
// pair of neighbours). Both look at mirror symmetry in the row above and at
// the same place in the previous image when it had the same width.
class Image8Model {
public:
    static constexpr int kGreyContexts = 22;
    static constexpr int kPaletteContexts = 50;
    static constexpr int kPredictions = kImage8ArithmeticPredictions + 5;
    // Inputs per bit: 5 per context, then the grey or palette maps, then the
    // history maps.
    static constexpr int kGreyInputs = 5 * kGreyContexts + 470 + 10;
    static constexpr int kPaletteInputs = 5 * kPaletteContexts + 8 + 10;

    Image8Model(CoderState& state, std::uint64_t sizeBytes);
    ~Image8Model();
    // At every block start of an 8-bit image.
    void setup(std::uint32_t width, bool grey);
    void mix(Mixer& m);

    // Views for tests.
    std::uint32_t column() const { return x_; }
    std::uint32_t row() const { return y_; }
    bool hasPreviousImage() const { return previousStart_ > 0 && previousWidth_ == width_; }
    std::uint32_t noiseSum() const { return noiseSum_; }
    const Image8Prediction& prediction(int j) const { return predictions_[j]; }
    int errorContext(int j) const { return errorContexts_[j]; }
    const MirrorTable& mirrors() const { return mirrors_; }
    std::uint8_t lastValue(int table, std::uint32_t entry) const { return lastValues_[table * 65536u + entry]; }
    std::uint64_t codingErrorRingSize() const { return codingErrors_.size(); }
    std::uint64_t pixelErrorRingSize() const { return pixelErrors_.size(); }

private:
    void startImage(std::uint32_t pos);
    void startPixel();
    void scanMirrors(std::uint32_t pos);
    void previousImage();
    void greyPixel();
    int errorContextOf(int j) const;
    void palettePixel();
    std::uint8_t history(std::uint32_t pos) const { return state_.history[pos]; }

    CoderState& state_;
    // Geometry.
    std::uint32_t width_ = 0;
    bool grey_ = false;
    bool started_ = false;
    std::uint32_t x_ = 0, y_ = 0;
    std::uint32_t last_ = 0;
    std::uint32_t imageStart_ = 0, imageWidth_ = 0;
    std::uint32_t previousStart_ = 0, previousWidth_ = 0;
    std::uint32_t q1_ = 1, q2_ = 1, xq1_ = 0, xq2_ = 0;
    std::uint32_t counter_ = 0;
    std::uint32_t selection_ = 0;
    std::uint32_t expected_ = 0;
    std::uint32_t edges_ = 0;
    // Maps.
    RunHistoryContextMap map_;
    DirectCountMap countA_, countB_;
    ResidualMap rm1_, rm2_, rm3_, rm4_, rm5_;
    std::array<std::unique_ptr<DirectProbabilityMap>, 4> lastValueMaps_;
    DirectHistoryMap dhPrev_, dhOls_, dhPos_, dhPrevDiff_, dhOlsDiff_;
    // Palette path: the index that last followed each pair of neighbours.
    TrackedArray<std::uint8_t> lastValues_;
    std::uint32_t cursors_[4] = {};
    std::uint8_t lastValuePredictions_[4] = {};
    MirrorTable mirrors_;
    TrackedArray<std::uint8_t> mirrorRow_;
    // Grey path: coding-error levels per pixel and prediction errors per
    // pixel and prediction, for the last three rows.
    ByteRing codingErrors_, pixelErrors_;
    std::uint32_t errorTotal_ = 0;
    std::uint32_t noiseSum_ = 0;
    std::uint32_t noiseClass_ = 0;
    Image8Prediction predictions_[kPredictions];
    std::uint8_t errorContexts_[kPredictions] = {};
    std::unique_ptr<OlsPredictor> ols_[5];
    std::unique_ptr<OlsPredictor> olsPrevious_;
    // The pixel being coded.
    PixelWindow window_;
    std::uint32_t prevPixel_ = 0, olsPixel_ = 0;
    std::uint32_t countContextHigh_ = 0, countExpected_ = 0;
};

}  // namespace dova
