/*
 * Predicts bits by walking graphs of nodes that count the zeros and ones seen there, and grows the
 * graphs where traffic is heavy. Each bit, predict reads the current node and subscribes the
 * graph; update then teaches that node, may split off a copy of its successor, and steps on.
 * DmcEnsemble runs ten graphs that differ in size and cloning threshold and turns them into six
 * mixer inputs.
 */
#include "paq/dmc_model.h"

#include "paq/core/coder_tables.h"
#include "paq/core/prefetch.h"

#include <algorithm>

namespace dova {

namespace {

struct GraphShape {
    std::uint32_t divisor;
    std::uint32_t threshold;
};
constexpr GraphShape kShapes[DmcEnsemble::kGraphs] = {{6, 2},    {10, 32}, {11, 64}, {7, 4},     {12, 128},
                                                      {8, 8},    {13, 256}, {9, 16}, {2, 1024}, {2, 1536}};
// Graphs below this index start over once full.
constexpr int kRebuilt = 8;

}  // namespace

// extra counts nodes, not bytes, and the limit is applied before the value is narrowed to 32 bits.
DmcGraph::DmcGraph(CoderState& state, std::uint64_t extra, std::uint32_t threshold)
    : state_(state), capacity_(static_cast<std::uint32_t>(std::min<std::uint64_t>(extra + kInitialNodes, kMaxNodes))),
      stateMap_(state, 1, 256, 256, 1)
{
    nodes_.create(capacity_, &state.tracker);
    reset(threshold);
}

// Rebuilds the nodes but leaves stateMap_ as it is, so what it has learned outlives a restart.
void DmcGraph::reset(std::uint32_t threshold)
{
    threshold_ = threshold;
    // Holds the threshold in units of 1/2048: every 2048 clones raise it by one, until it reaches
    // 8192.
    thresholdCounter_ = threshold << 11;
    lostWeight_ = 0;
    top_ = 0;
    current_ = 0;
    // Counts of 2048 lie above every threshold below 1024: those graphs clone
    // on the first visit of a branch.
    const std::uint16_t count = threshold < 1024 ? 2048 : 512;
    for (std::uint32_t tree = 0; tree < 256; ++tree) {
        for (std::uint32_t i = 0; i < 255; ++i) {
            Node& n = nodes_[top_++];
            if (i < 127) {
                n.next[0] = (255 * tree + 2 * i + 1) << 4;
                n.next[1] = (255 * tree + 2 * i + 2) << 4;
            } else {
                // The byte is complete: on to the tree of that byte.
                n.next[0] = (255 * (2 * (i - 127))) << 4;
                // Node 127 leads to trees 0 and 1, node 254 to trees 254 and 255, whichever tree
                // the walk is in.
                n.next[1] = (255 * (2 * (i - 127) + 1)) << 4;
            }
            n.count[0] = n.count[1] = count;
        }
    }
}

int DmcGraph::predict()
{
    state_.updateList.subscribe(this);
    const Node& n = nodes_[current_];
    // The graph is far larger than the caches and the walk jumps: the likely
    // next node (read by update and the next predict) starts loading now.
    prefetchLine(&nodes_[successor(n, n.count[1] > n.count[0] ? 1 : 0)]);
    // Adding 1 to each count avoids a division by zero and keeps p at 4095 or below. Counts of
    // 2016 and 3040 give 2462.
    const std::uint32_t p = (4096u * n.count[1] + 4096u) / (std::uint32_t{n.count[0]} + n.count[1] + 2u);
    const int s = stretch(static_cast<int>(p));
    const int st = stateOf(n);
    // For state 0 the map is not asked, so it does not learn from this bit either.
    if (st != 0) return 5 * s + 3 * stretch(stateMap_.pAt(static_cast<std::uint32_t>(st)));
    return 5 * s;
}

void DmcGraph::update()
{
    const int y = state_.y;
    Node& n = nodes_[current_];
    // Taken before the counts change, so cloning depends on earlier visits alone.
    const std::uint32_t taken = n.count[y];
    // Both counts decay by 1/64 and the seen bit gains 1024. Even 65535 becomes 64511 + 1024 =
    // 65535, so 16 bits suffice.
    n.count[0] = static_cast<std::uint16_t>((n.count[0] * 63u >> 6) + (y ? 0u : 1024u));
    n.count[1] = static_cast<std::uint16_t>((n.count[1] * 63u >> 6) + (y ? 1024u : 0u));
    setState(n, StateTable::nextRandomized(stateOf(n), y, random_));
    if (taken > threshold_) {
        const std::uint32_t t = successor(n, y);
        Node& target = nodes_[t];
        const std::uint32_t e = target.count[0], f = target.count[1], g = e + f;
        // Also ensures taken < g, so the shares stay below the target's counts. With taken = 2048
        // and counts 3072 and 1024, the clone gets 1536 and 512 and the target keeps as much.
        if (g > threshold_ + taken) {
            if (top_ == capacity_) {
                lostWeight_ += g >> 10;
            } else {
                Node& clone = nodes_[top_];
                // Products of two counts exceed 32 bits.
                const auto share0 = static_cast<std::uint32_t>(std::uint64_t{e} * taken / g);
                const auto share1 = static_cast<std::uint32_t>(std::uint64_t{f} * taken / g);
                clone.count[0] = static_cast<std::uint16_t>(share0);
                clone.count[1] = static_cast<std::uint16_t>(share1);
                target.count[0] = static_cast<std::uint16_t>(e - share0);
                target.count[1] = static_cast<std::uint16_t>(f - share1);
                clone.next[0] = target.next[0];
                clone.next[1] = target.next[1];
                // Only this branch moves to the clone; other nodes leading to the target still do.
                setSuccessor(n, y, top_);
                ++top_;
                if (threshold_ < 8192) {
                    ++thresholdCounter_;
                    threshold_ = thresholdCounter_ >> 11;
                }
            }
        }
    }
    // Read again because the branch may now lead to the new clone.
    current_ = successor(n, y);
}

std::uint32_t DmcEnsemble::initialThreshold(int i) { return kShapes[i].threshold; }

DmcEnsemble::DmcEnsemble(CoderState& state, std::uint64_t memoryUnit) : state_(state)
{
    for (int i = kGraphs - 1; i >= 0; --i)
        graphs_[i] = std::make_unique<DmcGraph>(state, memoryUnit / kShapes[i].divisor, kShapes[i].threshold);
}

DmcEnsemble::~DmcEnsemble()
{
    for (int i = kGraphs - 1; i >= 0; --i) graphs_[i].reset();
}

void DmcEnsemble::mix(Mixer& m)
{
    m.add(graphs_[9]->predict() >> 5);
    m.add(graphs_[8]->predict() >> 5);
    // Each pair joins a low and a high starting threshold, such as 16 with 256; the extra shift
    // averages the two.
    for (int hi = 7; hi > 0; hi -= 2) {
        const int a = graphs_[hi]->predict();
        const int b = graphs_[hi - 1]->predict();
        m.add((a + b) >> 6);
    }
    // A reset returns the walk to the root of tree 0, which stands for a byte's first bit, so it
    // must wait for a byte boundary.
    if (state_.bitPosition == 0)
        for (int i = kRebuilt - 1; i >= 0; --i)
            if (graphs_[i]->isFull()) graphs_[i]->reset(kShapes[i].threshold);
}

}  // namespace dova
