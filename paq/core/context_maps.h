#pragma once

#include "paq/core/mixer.h"
#include "paq/core/prefetch.h"
#include "paq/core/probability_maps.h"

#include <cstdint>

namespace dova {

// The hash table of the context maps: buckets of seven 9-byte slots
// {u16 check, 7 bit-history bytes}, one bucket per 64 bytes.
class SlotTable {
public:
    static constexpr int kSlotBytes = 9;
    void create(std::uint64_t sizeBytes, MemoryTracker* tracker);
    std::uint32_t bucketOf(std::uint64_t hash) const { return static_cast<std::uint32_t>(hash >> (64 - bits_)); }
    static std::uint16_t checkOf(std::uint64_t hash, std::uint32_t bits)
    {
        return static_cast<std::uint16_t>((hash >> (48 - bits)) & 0xFFFF);
    }
    std::uint32_t bits() const { return bits_; }
    std::uint32_t mask() const { return mask_; }
    void prefetch(std::uint32_t bucket) const { prefetchLine(buckets_.data() + std::uint64_t{bucket} * 64); }
    // The slot of check in the bucket, moved to the front; claims a slot
    // (an empty one, else a low-priority victim) when the check is absent.
    // Returns the slot's seven history bytes.
    std::uint8_t* findSlot(std::uint32_t bucket, std::uint16_t check, RandomGenerator& random);

private:
    TrackedArray<std::uint8_t, 64> buckets_;
    std::uint32_t bits_ = 0;
    std::uint32_t mask_ = 0;
};

// Slot index of the state for the bit at bitPosition b, by the known bits.
inline int slotStateIndex(int b, int c0)
{
    static constexpr int kBase[8] = {0, 1, 0, 1, 3, 0, 1, 3};
    return kBase[b] + (c0 & kBase[b]);
}

// The context map of most models: bit histories plus, per context, the last
// three bytes and how often the last one repeated.
class RunHistoryContextMap : public Updatable {
public:
    RunHistoryContextMap(CoderState& state, std::uint64_t sizeBytes, std::uint32_t contexts, int scale);
    void set(std::uint8_t flags, std::uint64_t hash);
    void skip(std::uint8_t flags);
    void skipMany(std::uint8_t flags, int n)
    {
        for (int i = 0; i < n; ++i) skip(flags);
    }
    void setScale(int scale) { scale_ = scale; }
    void mix(Mixer& m);
    void update() override;
    // Contexts with a known bit history at the last mix.
    std::uint32_t activeCount() const { return known_; }

private:
    struct Item {
        std::uint8_t* first = nullptr;
        std::uint8_t* current = nullptr;
        std::uint32_t bucket = 0;
        std::uint16_t check = 0;
        std::uint8_t flags = 0;
        std::uint8_t privateSlot[7] = {};
    };
    // One state-map query of this bit: the entry it reads and teaches, where
    // its input goes, how the input is shaped (run: the shift; history: the
    // state's traits, see plan), and the entry as mix read it: only this map
    // writes it, so the update learns from the copy without loading it again.
    struct Query {
        std::uint32_t* entry = nullptr;
        std::uint32_t out = 0;
        std::uint32_t shape = 0;
        std::uint32_t read = 0;
    };
    // Item flags: 0x80 skipped, 0x40 private slot, kPending slot not yet looked up.
    static constexpr std::uint8_t kPending = 0x20;
    // Finds every query of the bit at bitPosition b and prefetches its
    // entry; made at the end of the previous bit's update when it can be, so
    // the loads overlap the work of the other models.
    void plan(int b, int c0);
    static void teach(const Query* q, std::uint32_t n, std::uint32_t limit, int y);
    void findPending();
    void primeByte(std::uint32_t bucket, std::uint16_t check, int v);
    void primeSlot(std::uint8_t* slot, int v);

    CoderState& state_;
    RandomGenerator random_;
    std::uint32_t contexts_;
    SlotTable table_;
    TrackedArray<Item> items_;
    // The queries of the bit by map: runs, histories, then byte pairs
    // (A, B), each part sized for every context.
    TrackedArray<Query> queries_;
    TrackedArray<int> staged_;
    StateMap runMap_, historyMap_, byteMapA_, byteMapB_;
    std::uint32_t count_ = 0;
    int scale_;
    std::uint32_t known_ = 0;
    bool pending_ = false;
    // The plan and the bit it was made for (b = -1: none).
    int plannedB_ = -1;
    int plannedC0_ = 0;
    std::uint32_t runQueries_ = 0, historyQueries_ = 0, byteQueries_ = 0;
    std::uint32_t outputs_ = 0;
};

// The simpler context map: bit histories and a run byte per context.
class ContextMap : public Updatable {
public:
    ContextMap(CoderState& state, std::uint64_t sizeBytes, std::uint32_t contexts);
    void set(std::uint64_t hash);
    void mix(Mixer& m);
    void update() override;

private:
    CoderState& state_;
    RandomGenerator random_;
    std::uint32_t contexts_;
    SlotTable table_;
    TrackedArray<std::uint8_t*> current_;
    TrackedArray<std::uint32_t> bucket_;
    TrackedArray<std::uint16_t> check_;
    TrackedArray<std::uint8_t*> run_;
    StateMap map_;
    std::uint32_t count_ = 0;
};

}  // namespace dova
