#pragma once

#include "paq/core/direct_maps.h"
#include "paq/core/mtf_list.h"

#include <cstdint>

namespace dova {

// Which history bytes a gapped match compares: length bytes starting at
// distance offset + 1, stride apart, each under mask.
struct GappedContextConfig {
    std::uint32_t offset;
    std::uint32_t stride;
    std::uint32_t adjust;
    std::uint32_t length;
    std::uint8_t mask;
};

// A second match model whose contexts are gapped selections of the last
// bytes (case-blind, skipping the newest, every second byte, low nibbles).
// Without a match it tries the selections, last successful first, verifies a
// candidate byte by byte and follows the first that holds.
class GappedMatchModel {
public:
    static constexpr int kConfigs = 4;
    static constexpr int kInputs = 15;
    static constexpr std::uint32_t kMaxLength = 65535;
    static const GappedContextConfig kConfigTable[kConfigs];

    GappedMatchModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);
    // The per-byte step (at bit position 0).
    void updateMatch();

    std::uint32_t length() const { return length_; }
    std::uint32_t pointer() const { return pointer_; }
    std::uint32_t config() const { return config_; }
    std::uint8_t expectedByte() const { return expected_; }
    // The configuration the next search tries first.
    std::int32_t firstConfig() { return order_.first(); }

private:
    std::uint64_t configHash(const GappedContextConfig& f) const;
    std::uint64_t predictionHash() const;

    CoderState& state_;
    TrackedArray<std::uint32_t> positions_;
    int positionBits_ = 0;
    std::uint32_t buckets_[kConfigs] = {};
    std::uint32_t config_ = 0;
    std::uint32_t length_ = 0;
    std::uint32_t pointer_ = 0;
    std::uint8_t expected_ = 0;
    bool active_ = false;
    MtfList order_;
    HashedProbabilityMap hashedMap_;
    DirectCountMap mapA_, mapB_, mapC_;
    TrackedArray<std::uint8_t> bitTable_;
    TrackedArray<std::uint16_t> byteTable_;
    std::uint32_t bitCursor_ = 0;
    std::uint32_t byteCursor_ = 0;
};

} // namespace dova
