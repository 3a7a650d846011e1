#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"

#include <array>
#include <cstdint>

namespace dova {

// 2^bits u16 entries, each a register of the values recorded under it,
// shifted in from the low end.
class ShiftHistoryTable {
public:
    ShiftHistoryTable(CoderState& state, int bits, int shift);
    void record(std::uint32_t x)
    {
        std::uint16_t& e = entries_[cursor_];
        e = static_cast<std::uint16_t>(((static_cast<std::uint32_t>(e) << shift_) | x) & 0xFFFF);
    }
    void moveTo(std::uint32_t index) { cursor_ = index & mask_; }
    std::uint16_t current() const { return entries_[cursor_]; }

private:
    TrackedArray<std::uint16_t> entries_;
    std::uint32_t mask_;
    int shift_;
    std::uint32_t cursor_ = 0;
};

// Finds the length of fixed-size records from the spacing of repeated bytes
// and predicts from the bytes one to four records above, the column and the
// padding runs inside a record.
class RecordLengthModel {
public:
    static constexpr int kInputs = 157;
    static constexpr int kTextInputs = 134;
    static constexpr int kCm4Contexts = 16;

    RecordLengthModel(CoderState& state, std::uint64_t sizeBytes);
    // 0 lets the model find the length itself.
    void setRecordLength(std::uint32_t length) { forced_ = length; }
    void mix(Mixer& m);

    // Views for tests.
    std::uint32_t recordLength() const { return R_; }
    struct Candidate {
        std::uint32_t length = 0;
        std::uint32_t hits = 0;
    };
    const std::array<Candidate, 2>& candidates() const { return candidates_; }
    const std::array<std::uint64_t, kCm4Contexts>& lastRecordHashes() const { return cm4Hashes_; }

private:
    void updateByte();
    void updateLength();
    // Judges candidate i against the other one.
    void judge(int i);
    std::uint8_t byteBack(std::uint32_t k) const { return state_.history.back(k); }

    CoderState& state_;
    std::uint32_t R_ = 2;
    std::uint32_t forced_ = 0;
    std::array<Candidate, 2> candidates_ = {};
    bool thirds_ = false;
    TrackedArray<std::uint32_t> lastPos_; // 4 x 256: newest first
    TrackedArray<std::uint32_t> lastPosPair_;
    std::uint8_t runByte_ = 0;
    std::uint32_t lastRunEnd_ = 0;
    std::uint32_t runEnds_ = 0;
    std::uint32_t col_ = 0, colBucket_ = 0, colSel_ = 0;
    std::uint8_t A1_ = 0, A2_ = 0, A3_ = 0, A4_ = 0, X_ = 0;
    ContextMap cm1_, cm2_, cm3_, cm4_;
    DirectCountMap d1_, d2_, d3_, d4_, d5_, d6_;
    DirectProbabilityMap p1_, p2_, p3_, p4_;
    DirectHistoryMap h1_, h2_, h3_;
    ShiftHistoryTable s1_, s2_, s3_, s4_, s5_;
    std::array<std::uint64_t, kCm4Contexts> cm4Hashes_ = {};
};

}  // namespace dova
