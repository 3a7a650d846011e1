#pragma once

#include "paq/core/coder_state.h"

#include <cstdint>

namespace dova {

// The history bytes around the pixel being coded: P(r, c) is the byte r rows
// up and c columns to the right. There is no border test: beside and above
// the image the bytes of whatever came before are read, as the model expects.
class PixelWindow {
public:
    static constexpr int kRows = 7;
    static constexpr int kLeft = 6;
    static constexpr int kRight = 7;

    void load(const RingBuffer& history, std::uint32_t pos, std::uint32_t width);
    int operator()(int r, int c) const { return bytes_[r][c + kLeft]; }
    // Test hook.
    void set(int r, int c, std::uint8_t value) { bytes_[r][c + kLeft] = value; }

private:
    std::uint8_t bytes_[kRows][kLeft + kRight + 1] = {};
};

// One guess at a grey pixel: a value (wrapping in 16 bits) and how far apart
// the two bytes it leans on are (0 to 128; 0 when it leans on no pair).
struct Image8Prediction {
    std::int16_t value = 0;
    std::uint8_t spread = 0;
};

inline constexpr int kImage8ArithmeticPredictions = 74;

// The fixed arithmetic predictions of a grey pixel from its neighbourhood.
void arithmeticPredictions(const PixelWindow& p, Image8Prediction out[kImage8ArithmeticPredictions]);

// |a - b| taken as a signed byte: 0 to 128.
int signedByteDistance(int a, int b);
// A small class (0 to 7) of an absolute difference.
int quantiseDifference(int d);
// The class of |a - b| plus 8 when a < b (0 to 15).
int quantisedPair(int a, int b);

}  // namespace dova
