#pragma once

#include "paq/core/coder_state.h"
#include "paq/core/coder_tables.h"
#include "paq/core/prefetch.h"

#include <cstdint>

namespace dova {

// Entries hold a 22-bit probability of a 1 in the top bits and a 10-bit
// count in the low bits; the count sets the learning rate 1/(n + 2).
class ProbabilityMap : public Updatable {
public:
    static void update(std::uint32_t& entry, int y, std::uint32_t limit)
    {
        std::uint32_t n = entry & 1023;
        std::int64_t q = entry >> 10;
        q += (static_cast<std::int64_t>(kReciprocalTable[n]) * ((static_cast<std::int64_t>(y) << 22) - q)) >> 30;
        entry = (static_cast<std::uint32_t>(q) << 10) | (n < limit ? n + 1 : n);
    }

protected:
    explicit ProbabilityMap(CoderState& state) : state_(state) {}
    CoderState& state_;
    TrackedArray<std::uint32_t> entries_;
};

// Probabilities of bit-history states, one set per context slot; the k-th
// query since the last update uses slot k.
class StateMap : public ProbabilityMap {
public:
    StateMap(CoderState& state, std::uint32_t contexts, std::uint32_t statesPerContext, std::uint32_t limit, int initMode);

    int p(std::uint32_t state)
    {
        std::uint32_t index = slot_++ * statesPerContext_ + state;
        remembered_[learning_++] = index;
        return static_cast<int>(entries_[index] >> 20);
    }
    // A skipped slot does not learn.
    void skip() { ++slot_; }
    // Starts loading the entry that p(state) will read after ahead more
    // queries (p or skip) of this bit.
    void prefetch(std::uint32_t ahead, std::uint32_t state) const
    {
        prefetchLine(entries_.data() + ((slot_ + ahead) * statesPerContext_ + state));
    }
    // index: slot + state * contexts.
    int pAt(std::uint32_t index)
    {
        subscribe();
        index = stored(index);
        remembered_[0] = index;
        learning_ = 1;
        slot_ = 1;
        return static_cast<int>(entries_[index] >> 20);
    }
    void subscribe() { state_.updateList.subscribe(this); }
    void update() override;

    // For an owner that queries and teaches by slot itself, without p, skip
    // or update: the entry p(state) reads at that slot, and the count limit
    // to teach it with.
    std::uint32_t* entryAt(std::uint32_t slot, std::uint32_t state) { return &entries_[slot * statesPerContext_ + state]; }
    std::uint32_t limit() const { return limit_; }

private:
    // The states of one slot lie together (a context's queries over the bits
    // of a byte often share a cache line); index is slot + state * contexts.
    std::uint32_t stored(std::uint32_t index) const
    {
        return contexts_ == 1 ? index : (index % contexts_) * statesPerContext_ + index / contexts_;
    }
    std::uint32_t contexts_;
    std::uint32_t statesPerContext_;
    // Queries (p or skip) since the last update, and the entries of the p
    // among them, which learn at the update.
    std::uint32_t slot_ = 0;
    std::uint32_t learning_ = 0;
    TrackedArray<std::uint32_t> remembered_;
    std::uint32_t limit_;
};

// Two probabilities per context, learning at two count limits.
class DualRateMap : public ProbabilityMap {
public:
    DualRateMap(CoderState& state, std::uint32_t contexts, std::uint32_t limit1, std::uint32_t limit2);
    void p(std::uint32_t context, int& p1, int& p2)
    {
        state_.updateList.subscribe(this);
        context_ = context;
        p1 = static_cast<int>(entries_[2 * context] >> 20);
        p2 = static_cast<int>(entries_[2 * context + 1] >> 20);
    }
    void update() override;

private:
    std::uint32_t context_ = 0;
    std::uint32_t limit1_, limit2_;
};

// Adaptive probability map: refines a probability by a context, interpolating
// between steps buckets over the stretch domain; the nearer bucket learns.
class Apm : public ProbabilityMap {
public:
    Apm(CoderState& state, std::uint32_t contexts, std::uint32_t steps, std::uint32_t limit);
    int p(int pr, std::uint32_t context);
    void update() override { ProbabilityMap::update(entries_[index_], state_.y, limit_); }

private:
    std::uint32_t count_;
    std::uint32_t steps_;
    std::uint32_t index_ = 0;
    std::uint32_t limit_;
};

// APM with 33 16-bit buckets per context and a fixed rate; both buckets learn.
class FixedRateApm : public Updatable {
public:
    FixedRateApm(CoderState& state, std::uint32_t contexts, int rate);
    int p(int pr, std::uint32_t context);
    void update() override;

private:
    CoderState& state_;
    std::uint32_t index_ = 0;
    std::uint32_t contexts_;
    TrackedArray<std::uint16_t> entries_;
    int rate_;
};

// APM of bit counts per context and input probability; 31-bit output.
class CountApm : public Updatable {
public:
    CountApm(CoderState& state, std::uint32_t contexts);
    std::uint32_t p(int pr, std::uint32_t context);
    void update() override;

private:
    CoderState& state_;
    std::uint32_t index_ = 0;
    std::uint32_t contexts_;
    TrackedArray<std::uint64_t> entries_;
};

}  // namespace dova
