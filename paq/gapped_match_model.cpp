/*
 * Predicts bits by following an earlier place in the history whose selected bytes agree with the
 * latest ones. mix runs once per bit; at bit position 0 it first calls updateMatch, which extends
 * or searches the match, records the current position and picks the expected byte. Later calls
 * drop the match when the coded bits contradict that byte. Two small tables remember what followed
 * a pair of last byte and expected byte, and their contents serve as map contexts.
 */
#include "paq/gapped_match_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>
#include <bit>

namespace dova {

const GappedContextConfig GappedMatchModel::kConfigTable[kConfigs] = {
    {0, 1, 0, 5, 0xDF},
    {1, 1, 0, 4, 0xFF},
    {0, 2, 0, 4, 0xDF},
    {0, 1, 0, 5, 0x0F},
};

namespace {

int floorLog2(std::uint32_t x)
{
    return std::bit_width(x) - 1;
}

} // namespace

GappedMatchModel::GappedMatchModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), order_(kConfigs, &state.tracker), hashedMap_(state, 1, 17, 64), mapA_(state, 17, 4, 64),
      mapB_(state, 8, 1, 64), mapC_(state, 19, 1, 64)
{
    // The table is rounded down to a power of two: 1048576 bytes give 262144 entries and 18 bits.
    // A single entry would mean zero bits and a shift by 64 in updateMatch, and more than 2^32
    // would not fit the 32-bit buckets.
    const std::uint64_t entries = sizeBytes / 4;
    if (entries < 2 || entries > (std::uint64_t{1} << 32))
        fatalError("Out of memory.");
    positionBits_ = std::bit_width(entries) - 1;
    positions_.create(std::uint64_t{1} << positionBits_, &state.tracker);
    bitTable_.create(std::uint64_t{1} << 19, &state.tracker);
    byteTable_.create(std::uint64_t{1} << 16, &state.tracker);
}

std::uint64_t GappedMatchModel::configHash(const GappedContextConfig& f) const
{
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0;
    std::uint32_t t = f.offset + 1;
    for (std::uint32_t i = 0; i < f.length; ++i, t += f.stride)
        h = (h + (f.mask & state_.history.back(t))) * k + k;
    return h;
}

std::uint64_t GappedMatchModel::predictionHash() const
{
    const auto lengthClass = static_cast<std::uint32_t>(floorLog2(length_ + 1));
    return hashValues(expected_, state_.c0, state_.c1, state_.history.back(2), config_ + 4 * lengthClass);
}

void GappedMatchModel::updateMatch()
{
    const RingBuffer& h = state_.history;
    const std::uint32_t pos = h.pos;
    for (int f = 0; f < kConfigs; ++f)
        buckets_[f] = static_cast<std::uint32_t>(configHash(kConfigTable[f]) >> (64 - positionBits_));

    if (length_ != 0) {
        ++pointer_;
        if (length_ < kMaxLength)
            ++length_;
    } else {
        for (std::int32_t f = order_.first(); f >= 0; f = order_.next()) {
            const GappedContextConfig& cfg = kConfigTable[f];
            const std::uint32_t g = positions_[buckets_[f]];
            pointer_ = g;
            // Position 0 is what an unused entry holds: never followed.
            if (g == 0) {
                length_ = pointer_ = 0;
                continue;
            }
            bool same = true;
            for (std::uint32_t i = 0; i < cfg.length && same; ++i) {
                const std::uint32_t d = cfg.offset + 1 + i * cfg.stride;
                same = ((h[pos - d] ^ h[g - d]) & cfg.mask) == 0;
            }
            if (!same) {
                length_ = pointer_ = 0;
                continue;
            }
            length_ = 1;
            pointer_ += cfg.adjust;
            config_ = static_cast<std::uint32_t>(f);
            order_.moveToFront(f);
            break;
        }
    }
    // Stored only after the search; stored earlier, each candidate would be the current position
    // and match itself.
    for (int f = 0; f < kConfigs; ++f)
        positions_[buckets_[f]] = pos;
    expected_ = length_ != 0 ? h[pointer_] : 0;

    // active_ still describes the byte just finished, so the cursors are used only if that byte
    // set them. They must learn its last bit and value before they move.
    if (active_) {
        bitTable_[bitCursor_] = static_cast<std::uint8_t>(bitTable_[bitCursor_] << 1 | state_.y);
        byteTable_[byteCursor_] = static_cast<std::uint16_t>(byteTable_[byteCursor_] << 8 | state_.c1);
    }
    // A fresh match has length 1 and stays silent for a byte; it takes part once it has been
    // extended to 2.
    active_ = length_ > 1;
    if (!active_)
        return;

    hashedMap_.set(predictionHash());
    const std::uint32_t v = expected_ | std::uint32_t{state_.c1} << 8;
    mapA_.set(v);
    bitCursor_ = v;
    byteCursor_ = v & 0xFFFF;
    mapB_.set(bitTable_[bitCursor_]);
    mapC_.set(byteTable_[byteCursor_]);
}

void GappedMatchModel::mix(Mixer& m)
{
    const int bp = state_.bitPosition;
    const std::uint32_t c0 = state_.c0;
    const std::uint32_t known = (c0 << (8 - bp)) & 0xFF;
    if (bp == 0) {
        updateMatch();
    } else if (active_) {
        hashedMap_.set(predictionHash());
        // The second nibble gets its own context; bit 16 keeps it apart from the first nibble's,
        // which stays below 65536.
        if (bp == 4)
            mapA_.set(((((c0 << 4) & 0xFF) ^ expected_) | 0x100) << 8 | state_.c1);
        bitTable_[bitCursor_] = static_cast<std::uint8_t>(bitTable_[bitCursor_] << 1 | state_.y);
        bitCursor_ = static_cast<std::uint32_t>(bp) << 16 | std::uint32_t{state_.c1} << 8 | (known ^ expected_);
        mapB_.set(bitTable_[bitCursor_]);
        // The known bits are repeated in both bytes, 0xA0 as 0xA0A0, so the XOR leaves zeros where
        // the two remembered bytes agree with them.
        mapC_.set((known * 257 ^ byteTable_[byteCursor_]) | static_cast<std::uint32_t>(bp) << 16);
    }

    const GappedContextConfig& cfg = kConfigTable[config_];
    // Only the top bp bits are compared, and only where the mask counts: under 0xDF a difference
    // in bit 5 keeps the match.
    if (length_ != 0 && ((cfg.mask & (known ^ expected_)) >> (8 - bp)) != 0)
        length_ = 0;

    if (active_) {
        const int bit = 7 - bp;
        if (length_ > 1 && ((cfg.mask >> bit) & 1) != 0) {
            const int s = ((expected_ >> bit) & 1) != 0 ? 1 : -1;
            const int l = static_cast<int>(std::min<std::uint32_t>(length_ - 1, 64));
            const int shortLength = static_cast<int>(std::min<std::uint32_t>(length_ - 1, 8));
            // The second input grows faster than the first: lengths 2, 3, 4 and 5 give 16, 64, 192
            // and 512 against 16, 32, 48 and 64.
            const int shift = static_cast<int>(std::min<std::uint32_t>(length_ - 2, 3));
            m.add(l * 16 * s);
            m.add(s * (shortLength << shift) * 16);
            m.add(s * 512);
        } else {
            m.add(0);
            m.add(0);
            m.add(0);
        }
        hashedMap_.mix(m);
        mapA_.mix(m);
        mapB_.mix(m);
        mapC_.mix(m);
    } else {
        for (int i = 0; i < kInputs; ++i)
            m.add(0);
    }

    const auto l = static_cast<int>(std::min<std::uint32_t>(length_, 7));
    m.setContext(l | bp * 8 | static_cast<int>(config_) << 6, 256);
    const int g = std::min(floorLog2(length_ + 1), 7);
    // While the expected bits agree, the XOR with c0 leaves only its leading one: at bit 3, 0xA5
    // >> 5 is 5, c0 is 13 and the result is 8.
    const int e = static_cast<int>(expected_ >> (8 - bp));
    m.setContext((e ^ static_cast<int>(c0)) | g << 8 | static_cast<int>(config_) << 11, 8192);
}

} // namespace dova
