#pragma once

#include "paq/core/arithmetic_coder.h"
#include "paq/predictor.h"

#include <cstdint>

namespace dova {

// The byte-level front of the coder: codes bytes MSB first, one prediction
// and one state update per bit.
class ByteEncoder {
public:
    enum class Mode { Compress = 0, Decompress = 1 };

    ByteEncoder(CoderState& state, Predictor& predictor, Mode mode, ByteFile& file);
    void setBlockType(int type, int info);
    void compressByte(int byte);
    int decompressByte();
    void flush();

private:
    ArithmeticCoder coder_;
    Mode mode_;
    CoderState& state_;
    Predictor& predictor_;
};

}  // namespace dova
