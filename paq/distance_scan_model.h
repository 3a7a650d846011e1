#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/residual_map.h"

#include <algorithm>
#include <cstdint>

namespace dova {

// Running means of how far each byte is from the byte 1 to W places before
// it, the two closest distances and the period whose multiples are closest;
// their bytes predict the next one.
class DistanceScanner {
public:
    static constexpr int kInputs = 92;

    DistanceScanner(CoderState& state, std::uint32_t window, std::uint32_t rate, std::uint64_t runMapBytes, std::uint32_t longestPeriod);
    // The smallest and second smallest mean of the last scan (index, mean).
    struct Smallest {
        std::uint32_t index = 0;
        std::uint32_t mean = 0xFFFF;
    };
    void startScan()
    {
        smallest_[0] = Smallest{};
        smallest_[1] = Smallest{};
    }
    // One entry's mean update with the byte at its distance and the last byte.
    void scanEntry(std::uint32_t j, std::uint8_t x, std::uint8_t last)
    {
        const auto delta = static_cast<std::uint32_t>(absSignedByte(x - last)) * 256;
        const std::uint32_t mean = (static_cast<std::uint32_t>(means_[j]) * (64 - rate_) + delta * rate_) >> 6;
        means_[j] = static_cast<std::uint16_t>(mean);
        rank(j, mean);
    }
    // scanEntry over n consecutive entries from j (bytes[i] is entry j + i's
    // byte): the means in one pass, then the two smallest, which only a mean
    // below the second smallest can change, so most blocks skip that pass.
    void scanBlock(std::uint32_t j, std::uint32_t n, const std::uint8_t* bytes, std::uint8_t last)
    {
        std::uint16_t* means = means_.data() + j;
        // The same arithmetic as scanEntry in 16-bit lanes: |x - last| as a
        // signed byte is the smaller of the two byte differences, and with
        // m = 64q + r the mean (m*keep + 256*a*rate) >> 6 is
        // q*keep + 4*a*rate + (r*keep >> 6), no term above 16 bits.
        const auto keep = static_cast<std::uint8_t>(64 - rate_);
        const auto rate4 = static_cast<std::uint8_t>(4 * rate_);
        std::uint16_t lowest = 0xFFFF;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto up = static_cast<std::uint8_t>(bytes[i] - last), down = static_cast<std::uint8_t>(last - bytes[i]);
            const std::uint8_t a = std::min(up, down);
            const std::uint16_t m = means[i];
            const auto mean = static_cast<std::uint16_t>((m >> 6) * keep + a * rate4 + (((m & 63) * keep) >> 6));
            means[i] = mean;
            lowest = std::min(lowest, mean);
        }
        if (lowest >= smallest_[1].mean) return;
        for (std::uint32_t i = 0; i < n; ++i) rank(j + i, means[i]);
    }
    void findPeriod(std::uint64_t seen);
    void mix(Mixer& m);

    // Views for tests.
    std::uint32_t period() const { return period_; }
    std::int32_t periodMean() const { return periodMean_; }
    std::uint32_t meanAt(std::uint32_t distance) const { return means_[window_ - distance]; }
    const Smallest& smallest(int i) const { return smallest_[i]; }
    std::uint16_t selectionB() const { return selectionB_; }

    static int absSignedByte(int v)
    {
        const int s = static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF));
        return s < 0 ? -s : s;
    }

private:
    void updateByte();
    // Entry j's new mean against the two smallest so far (earlier entries
    // win ties).
    void rank(std::uint32_t j, std::uint32_t mean)
    {
        if (mean < smallest_[1].mean) {
            if (mean < smallest_[0].mean) {
                smallest_[1] = smallest_[0];
                smallest_[0] = {j, mean};
            } else {
                smallest_[1] = {j, mean};
            }
        }
    }

    CoderState& state_;
    std::uint32_t window_;
    std::uint32_t rate_;
    std::uint32_t longestPeriod_;
    TrackedArray<std::uint16_t, 32> means_;
    Smallest smallest_[2];
    std::uint32_t period_ = 1;
    std::int32_t periodMean_ = 0;
    std::uint16_t selectionA_ = 0, selectionB_ = 0;
    ResidualMap rm1_, rm2_;
    RunHistoryContextMap runMap_;
};

// Two scanners over the same window, one averaging slowly, one quickly.
class DistanceScanModel {
public:
    static constexpr int kInputs = 2 * DistanceScanner::kInputs;

    DistanceScanModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    static std::uint32_t windowOfLevel(int level);
    const DistanceScanner& scanner(int i) const { return i == 0 ? s1_ : s2_; }

private:
    CoderState& state_;
    std::uint32_t window_;
    std::uint64_t seen_ = 0;
    DistanceScanner s1_, s2_;
};

// The scan of every entry: entry j takes bytes[j] (one pass, both scanners).
void scanDistances(DistanceScanner& a, DistanceScanner& b, const std::uint8_t* bytes, std::uint32_t window, std::uint8_t last);
// The scan of the k newest entries only, reading through the history ring.
void scanDistancesPartial(DistanceScanner& s, const RingBuffer& history, std::uint32_t start, std::uint32_t window, std::uint32_t k,
                          std::uint8_t last);

}  // namespace dova
