/*
 * Codes each byte most significant bit first, taking a probability, coding the bit and updating
 * the shared state in the same order both ways, so that decoding repeats the predictions made
 * while encoding.
 */
#include "paq/byte_encoder.h"

namespace dova {

ByteEncoder::ByteEncoder(CoderState& state, Predictor& predictor, Mode mode, ByteFile& file)
    : coder_(&file), mode_(mode), state_(state), predictor_(predictor)
{
    if (mode == Mode::Decompress) {
        std::uint64_t start = file.curPos();
        file.setEnd();
        std::uint64_t size = file.curPos();
        if (size >= 0x80000000u) fatalError("Large archives not yet supported.");
        // Measuring the size moved the position, so it is restored before prefetch reads.
        file.setPos(start);
        coder_.prefetch();
    }
}

void ByteEncoder::setBlockType(int type, int info)
{
    state_.blockType = type;
    state_.blockInfo = info;
    state_.blockPosition = -1;
}

void ByteEncoder::compressByte(int byte)
{
    for (int i = 7; i >= 0; --i) {
        int bit = (byte >> i) & 1;
        std::uint32_t p = predictor_.p();
        coder_.encodeBit(p, bit);
        // The top bit of the 31-bit p is the likelier bit, so p = 0x50000000 counts as a miss when
        // bit is 0.
        state_.update(bit, p, static_cast<int>(p >> 30) != bit);
    }
}

int ByteEncoder::decompressByte()
{
    for (int i = 0; i < 8; ++i) {
        std::uint32_t p = predictor_.p();
        int bit = coder_.decodeBit(p);
        state_.update(bit, p, static_cast<int>(p >> 30) != bit);
    }
    // The eighth update has moved the finished byte to c1.
    return state_.c1;
}

void ByteEncoder::flush()
{
    if (mode_ == Mode::Compress) coder_.flush();
}

}  // namespace dova
