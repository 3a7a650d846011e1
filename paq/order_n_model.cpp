/*
 * Predicts each bit from hashes of the preceding bytes and from the bits of the current byte
 * already known. At a byte boundary mix() renews the shared order hashes and selects nine of them;
 * on every bit it adds its inputs and stores orderConfidence. setMixerContexts() reads that value,
 * so it belongs after mix() for the same bit.
 */
#include "paq/order_n_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

OrderNModel::OrderNModel(CoderState& state, std::uint64_t size)
    : state_(state),
      map_(state, size, 9, 64),
      partialByte_(state, 255, 1023, 16),
      partialByteAfter_(state, 65280, 1023, 32)
{
}

void OrderNModel::updateHashes()
{
    CoderState& s = state_;
    std::uint64_t salt;
    if (isTextBlock(s.blockType))
        salt = 0;
    else if (s.blockType == 1)
        salt = 0; // the JPEG context that would set it is dormant
    else if (s.blockType == 10)
        salt = 9;
    else
        salt = static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.blockType));
    std::uint64_t b = s.c1;
    // The plane joins the byte, so equal values in different planes hash apart: byte 200 in plane
    // 2 becomes 802.
    if (s.blockType == 7 || s.blockType == 8) b = (b << 2) | s.imagePlane;
    const std::uint64_t v = 30 * b + salt;
    // Runs downwards because order n extends the previous byte's order n - 1; upwards, it would
    // read a hash already renewed for this byte.
    for (int n = 14; n >= 1; --n) s.orderHashes[n] = (s.orderHashes[n - 1] + v + static_cast<std::uint64_t>(n)) * 0x9E3779B97F4A7C15ull;
}

void OrderNModel::mix(Mixer& m)
{
    CoderState& s = state_;
    if (s.bitPosition == 0) {
        updateHashes();
        static constexpr int kOrders[9] = {1, 2, 3, 4, 5, 6, 8, 11, 14};
        for (int order : kOrders) map_.set(3, s.orderHashes[order]);
    }
    map_.mix(m);
    auto addPair = [&m](int p1, int p2) {
        m.add((p1 - 2048) >> 3);
        m.add(stretch(p1) >> 2);
        m.add((p2 - 2048) >> 3);
        m.add(stretch(p2) >> 2);
    };
    int p1, p2;
    // c0 carries a leading 1, so it runs from 1 to 255 and the index from 0 to 254. With c1 below
    // it, the second map's index ends at 65279.
    partialByte_.p(s.c0 - 1u, p1, p2);
    addPair(p1, p2);
    partialByteAfter_.p(s.c1 | (s.c0 - 1u) << 8, p1, p2);
    addPair(p1, p2);
    int known = static_cast<int>(map_.activeCount());
    int k = known > 2 ? known - 2 : 0;
    m.setContext(s.bitPosition | k << 3, 64);
    s.orderConfidence = static_cast<std::uint8_t>(k);
}

void OrderNModel::setMixerContexts(Mixer& m)
{
    const CoderState& s = state_;
    const int c0 = s.c0, c1 = s.c1, bp = s.bitPosition, k = s.orderConfidence;
    const int c2 = (s.c4 >> 8) & 0xFF, c3 = (s.c4 >> 16) & 0xFF, c4top = static_cast<int>(s.c4 >> 24);
    // True when the known bits are all 0 or all 1: at bit 3, c0 is 8 or 15.
    const bool uniform = c0 == (1 << bp) || c0 == (2 << bp) - 1;
    m.setContext(c1 + (bp > 5 ? 256 : 0) + (uniform ? 512 : 0), 1024);
    m.setContext(c0, 256);
    int typeClass = s.blockType == 0 ? 0 : isTextBlock(s.blockType) ? 128 : (s.blockType == 11 || s.blockType == 24) ? 256 : 384;
    // The parts do not overlap: 384 + 64 + 32 + 24 + 7 = 511 is the largest value.
    m.setContext(typeClass + (c1 == c2 ? 64 : 0) + (bp == 0 ? 32 : 0) + ((c1 >> 6) << 3) + k, 512);
    m.setContext(c2, 256);
    m.setContext(c3, 256);
    int sixth;
    if (bp == 0) {
        sixth = ((c1 >> 4) << 4) | ((c2 >> 6) << 2) | ((c4top >> 7) << 1) | (c3 >> 7);
    } else {
        int firstTwo = bp == 1 ? ((c0 & 1) << 1) | (c3 >> 7) : (c0 >> (bp - 2)) & 3;
        // Bit 0 uses 0 to 255 and later bits start at 256, up to 1280 + 192 + 56 + 7 = 1535.
        sixth = (std::min(bp, 5) << 8) | (firstTwo << 6) | ((c2 >> 5) << 3) | (c1 >> 5);
    }
    m.setContext(sixth, 1536);
}

}  // namespace dova
