#pragma once

#include "paq/core/coder_state.h"
#include "paq/core/mixer_kernels.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dova {

// Test hook: sees every input and selection of a Mixer, and the model marks
// the variants set between models.
class MixerProbe {
public:
    virtual ~MixerProbe() = default;
    virtual void onModel(const char* name) = 0;
    virtual void onInput(int value) = 0;
    virtual void onSelection(int context, int range) = 0;
};

// The weight sets chosen for one bit (shared by layers 1 and 2).
struct MixerContextSet {
    std::uint32_t totalSets = 0;
    std::uint32_t selectionsPerBit = 0;
    TrackedArray<std::uint32_t> selected;
    std::uint64_t made = 0;
    std::uint32_t offset = 0;
};

struct MixerLayer {
    MixerContextSet* contexts = nullptr;
    std::uint64_t paddedInputs = 0;
    // Inputs that may be non-zero this bit (a multiple of 8): zero inputs add
    // nothing to a dot product and leave their weights untouched in
    // training, so the kernels stop here.
    std::uint64_t activeInputs = 0;
    std::int32_t errorThreshold = 0;
    std::int32_t scale = 0;
    std::int32_t rate = 0x1FFFFF;
    std::int32_t rateFloor = 0;
    std::int16_t initialWeight = 0;
    TrackedArray<std::int16_t, 64> inputs;
    TrackedArray<std::int16_t, 64> weights;
    TrackedArray<std::uint16_t> squashed;
    TrackedArray<std::int16_t> raw;
    // Weight sets are filled with their initial weights when first selected,
    // which gives the same results as filling all at construction but keeps
    // the pages of unused sets untouched. One bit per set: the flags of a
    // large mixer stay in the first-level cache.
    TrackedArray<std::uint64_t> ready;
    // The weights of each selection made this bit, found once for the
    // forward pass and the training after it.
    TrackedArray<std::int16_t*> selectedWeights;
};

// Three-layer network of weighted sums over the models' inputs, trained after
// every bit. Inputs not added this bit are 0; layers 1 and 2 forward and
// train only the selections made, and layer 3 sees 0 for the others.
class Mixer : public Updatable {
public:
    Mixer(CoderState& state, std::uint64_t inputs, std::uint32_t weightSets, std::uint32_t selections,
          std::uint32_t extraInputs, const MixerKernels& kernels);

    void add(int x)
    {
        if (added_ >= n_) fatalError("Mixer input beyond its count.");
        layer1_.inputs[added_++] = static_cast<std::int16_t>(x);
        if (probe_) probe_->onInput(x);
    }
    // add() of each value in turn.
    void addInputs(const int* values, std::uint64_t count)
    {
        if (count > n_ - added_) fatalError("Mixer input beyond its count.");
        std::int16_t* in = layer1_.inputs.data() + added_;
        for (std::uint64_t i = 0; i < count; ++i) in[i] = static_cast<std::int16_t>(values[i]);
        added_ += count;
        if (probe_)
            for (std::uint64_t i = 0; i < count; ++i) probe_->onInput(values[i]);
    }
    void setContext(int context, int range);
    void setScales(int l1, int l2, int l3);
    void setMinRates(int l1, int l2, int l3);
    int p();
    void update() override;

    void setProbe(MixerProbe* probe) { probe_ = probe; }
    void markModel(const char* name)
    {
        if (probe_) probe_->onModel(name);
    }

    std::uint64_t inputCount() const { return n_; }
    // For tests: every weight of layer 1, 2 or 3, set after set.
    std::span<const std::int16_t> weights(int layer) const
    {
        const MixerLayer& l = layer == 1 ? layer1_ : layer == 2 ? layer2_ : layer3_;
        return {l.weights.data(), static_cast<std::size_t>(l.weights.size())};
    }
    std::uint32_t weightSets() const { return contexts_.totalSets; }
    std::uint32_t selections() const { return contexts_.selectionsPerBit; }

private:
    void setupLayer(MixerLayer& layer, MixerContextSet* contexts, std::uint64_t inputs, int threshold, int rateFloor,
                    std::int16_t initialWeight, std::uint32_t outputs);
    void forward(MixerLayer& layer, std::uint64_t selections);
    void train(MixerLayer& layer, std::uint64_t selections);
    std::int16_t* weightSet(MixerLayer& layer, std::uint32_t set);

    CoderState& state_;
    const MixerKernels& kernels_;
    std::uint64_t n_;
    std::uint64_t extra_;
    std::uint64_t extraAdded_ = 0;
    std::uint64_t added_ = 0;
    MixerContextSet contexts_;
    MixerContextSet finalContexts_;
    MixerLayer layer1_, layer2_, layer3_;
    MixerProbe* probe_ = nullptr;
};

// Builds the coder's mixers with the kernels of its SIMD level.
class MixerFactory {
public:
    explicit MixerFactory(CoderState& state) : state_(state) {}
    std::unique_ptr<Mixer> createMixer(std::uint64_t inputs, std::uint32_t weightSets, std::uint32_t selections,
                                       std::uint32_t extraInputs) const;

private:
    CoderState& state_;
};

}  // namespace dova
