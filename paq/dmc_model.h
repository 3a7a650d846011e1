#pragma once

#include "paq/core/mixer.h"
#include "paq/core/probability_maps.h"

#include <array>
#include <cstdint>
#include <memory>

namespace dova {

// A bit-level state graph that starts as an order-1 model and grows by
// cloning the states that are entered often from one predecessor.
class DmcGraph : public Updatable {
public:
    static constexpr std::uint32_t kInitialNodes = 65280;
    static constexpr std::uint32_t kMaxNodes = 1u << 28;

    DmcGraph(CoderState& state, std::uint64_t extra, std::uint32_t threshold);
    // Stretch-domain prediction of the next bit; subscribes for its update.
    int predict();
    void update() override;
    bool isFull() const { return (lostWeight_ >> 7) > capacity_; }
    // Lays out the order-1 graph again (tables and random state are kept).
    void reset(std::uint32_t threshold);

    // Views for tests.
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t top() const { return top_; }
    std::uint32_t threshold() const { return threshold_; }

private:
    struct Node {
        std::uint32_t next[2]; // successor << 4 | one nibble of the state
        std::uint16_t count[2];
    };
    static_assert(sizeof(Node) == 12);
    static std::uint32_t successor(const Node& n, int bit) { return n.next[bit] >> 4; }
    static int stateOf(const Node& n) { return static_cast<int>((n.next[0] & 15) << 4 | (n.next[1] & 15)); }
    static void setSuccessor(Node& n, int bit, std::uint32_t index) { n.next[bit] = index << 4 | (n.next[bit] & 15); }
    static void setState(Node& n, int state)
    {
        n.next[0] = (n.next[0] & ~15u) | static_cast<std::uint32_t>(state >> 4);
        n.next[1] = (n.next[1] & ~15u) | static_cast<std::uint32_t>(state & 15);
    }

    CoderState& state_;
    RandomGenerator random_;
    TrackedArray<Node> nodes_;
    std::uint32_t capacity_;
    StateMap stateMap_;
    std::uint32_t top_ = 0;
    std::uint32_t current_ = 0;
    std::uint32_t threshold_ = 0;
    std::uint32_t thresholdCounter_ = 0;
    std::uint32_t lostWeight_ = 0;
};

// Ten graphs of different cloning thresholds and sizes; eight of them start
// over when they have been full for long enough. Six inputs, no selection.
class DmcEnsemble {
public:
    static constexpr int kGraphs = 10;
    static constexpr int kInputs = 6;

    DmcEnsemble(CoderState& state, std::uint64_t memoryUnit);
    ~DmcEnsemble();
    void mix(Mixer& m);

    const DmcGraph& graph(int i) const { return *graphs_[i]; }
    static std::uint32_t initialThreshold(int i);

private:
    CoderState& state_;
    std::array<std::unique_ptr<DmcGraph>, kGraphs> graphs_;
};

}  // namespace dova
