#pragma once

#include "coders/img_mixer.h"
#include "coders/img_pixel_coder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dova {

// Adaptive probability map of the pixel coder: 33 interpolated entries per
// context over the stretch domain.
struct ImageApm {
    std::vector<std::uint16_t> entries;
    int index = 0;

    void init(int contexts);
    int p(int probability, int context);
    void update(int bit);
};

// The copy-flag model, made when a reference pixel first matches.
struct ImageCopyModel {
    std::uint16_t tableA[64];
    std::uint16_t tableB[0x4000];
    std::int32_t weights[64 * 3];
    int ctxA = 0;
    int ctxB = 0;
    int s0 = 0;
    int s1 = 0;
    int s2 = 256;
};

// The model of one slice: predicts every bit of every channel byte of its
// images in order and learns from it. Encoder and decoder run it alike.
class ImageModel {
public:
    static constexpr int kPredictors = 15;

    void init();
    // Geometry, buffers, rows and position for the next image of the slice.
    void startImage(const ImageJob& job);

    // Copy flag: whether one is coded for the pixel that starts now; then
    // pCopy is its probability and updateCopyFlag learns the coded flag.
    bool prepareCopyFlag();
    void updateCopyFlag(int bit);
    // Takes the reference pixel for the current one; output may be null.
    void copyPixel(std::uint8_t* output);

    void beginByte();
    int predict();
    void update(int bit);
    void endByte(int value);
    // One channel byte from beginByte to endByte, its bits coded in one loop
    // where predict and update inline, with the model's kernel set.
    void encodeByte(SliceEncoder& encoder, int value);
    int decodeByte(SliceDecoder& decoder);

    template <ImageKernels K>
    void encodeByteWith(SliceEncoder& encoder, int value);
    template <ImageKernels K>
    int decodeByteWith(SliceDecoder& decoder);

    int pCopy = 2048;

private:
    void computePredictions();
    void computeHashes();
    void selectSlots();
    template <ImageKernels K>
    void prefetchAhead(int bit);
    template <ImageKernels K>
    void predictorInputs(int bitIndex);
    template <ImageKernels K>
    int predictBit();
    template <ImageKernels K>
    void updateBit(int bit);
    template <ImageKernels K>
    void endByteWith(int value);
    // endByte after the CDF tables learned the value.
    void finishByte(int value);
    void storeErrors(int value);
    void advance();
    void finishRow();
    int pixelDifference(int offset) const;
    std::uint8_t* errorRow(int imageRow) { return errRows_.data() + static_cast<std::size_t>(rowSlot(imageRow)) * stride_ * kPredictors; }
    std::uint8_t* costRow(int imageRow) { return costRows_.data() + static_cast<std::size_t>(rowSlot(imageRow)) * stride_; }
    static int rowSlot(int imageRow) { return ((imageRow % 3) + 3) % 3; }

    int width_ = 0;
    int height_ = 0;
    int ch_ = 0;
    int stride_ = 0;
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> reference_;
    bool hasReference_ = false;

    int x_ = 0;
    int row_ = 0;
    int c_ = 0;
    std::size_t pos_ = 0;
    int place_ = 0; // (x + 8) x ch + c

    int pred_[kPredictors] = {};
    int errCtx_[kPredictors] = {};
    int costCtx_ = 0;
    std::vector<std::uint8_t> errRows_;
    std::vector<std::uint8_t> costRows_;
    std::uint32_t costAcc_ = 0;

    std::vector<std::uint16_t> cdf_;
    std::uint16_t* cdfRef_[kPredictors] = {};
    // Per predictor (lane 15 unused): the prediction; the residual counts of
    // the current bit's lower half and of both halves; the start of the
    // range on the unwrapped axis with the cumulative count below it and at
    // the end of its lower half (modulo 2^16); the table's total.
    alignas(32) std::int16_t pred16_[16] = {};
    alignas(32) std::uint16_t count0_[16] = {};
    alignas(32) std::uint16_t total_[16] = {};
    alignas(32) std::uint16_t lo_[16] = {};
    alignas(32) std::uint16_t belowC_[16] = {};
    alignas(32) std::uint16_t midC_[16] = {};
    alignas(32) std::uint16_t t255_[16] = {};

    std::vector<std::uint16_t> slots_;
    std::uint64_t hash_[4] = {};
    std::uint16_t* slotRef_[4] = {};

    ImageKernels kernels_ = ImageKernels::Sse2;
    std::vector<std::int16_t> weights1_;
    int mixCtx_[3] = {};
    // Predictions 0 to 3 clamped to bytes, one per byte lane, and per lane
    // whether the current byte's bits so far agree with it (bit 0 of lane).
    std::uint32_t agreePredictions_ = 0;
    std::uint32_t agreeMask_ = 0;
    alignas(32) std::int16_t inputs_[kImageMixerStride] = {};
    // Lane 3 stays 0.
    alignas(16) int mixOut_[4] = {};
    // One padding weight after the last context.
    std::int32_t weights2_[32 * 3 + 1] = {};
    int mix2Ctx_ = 0;
    int pMix_ = 2048;
    ImageApm apm1_;
    ImageApm apm2_;

    int partial_ = 1;
    int bitIndex_ = 0;
    std::uint64_t bitCount_ = 0;
    int pFinal_ = 2048;

    std::unique_ptr<ImageCopyModel> copy_;
};

} // namespace dova
