#pragma once

#include "paq/core/tracked_array.h"

#include <cstdint>

namespace dova {

// Horizontal mirror symmetry of the row above: for a column that belongs to
// a mirrored run, the signed distance to its partner column.
class MirrorTable {
public:
    static constexpr std::uint32_t kColumns = 32768;

    explicit MirrorTable(MemoryTracker* tracker);
    // Every distance back to 0 (only what the last scan wrote).
    void clear();
    // Scans the row R[0..e-1] (bytes already masked; 8 < e <= kColumns):
    // from the left, each run of four bytes that reappears reversed further
    // right (the rightmost such place) is grown inward pair by pair while the
    // bytes keep mirroring, and both columns of every pair get the distance
    // to the other, the left one less e.
    void scan(const std::uint8_t* row, std::uint32_t e);
    std::int16_t at(std::uint32_t x) const { return table_[x < kColumns ? x : kColumns - 1]; }

private:
    TrackedArray<std::int16_t> table_;
    // The four-byte windows of the row, sorted by their bytes, then place.
    TrackedArray<std::uint64_t> windows_;
    std::uint32_t written_ = 0;
};

}  // namespace dova
