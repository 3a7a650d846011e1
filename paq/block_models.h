#pragma once

#include "paq/model_registry.h"

#include <memory>
#include <vector>

namespace dova {

// One block-type variant: runs its models into its mixer(s) each bit.
class BlockModel {
public:
    explicit BlockModel(ModelRegistry& registry) : registry_(registry), state_(registry.state()) {}
    virtual ~BlockModel() = default;
    virtual int predict() = 0;
    const std::vector<std::unique_ptr<Mixer>>& mixers() const { return mixers_; }

protected:
    Mixer& addMixer(std::uint64_t n, std::uint32_t w, std::uint32_t s, int scales[3], int minRates[3]);
    // The models every variant starts with: the constant input (not in the
    // 24/32-bit variant), order-N (with its further selections in the generic
    // and text variants) and long match.
    void mixFirstModels(Mixer& m, bool constantInput, bool orderNSelections);
    // The first models, then the mixer's probability.
    int mixModels(Mixer& m, bool constantInput, bool orderNSelections);

    ModelRegistry& registry_;
    CoderState& state_;
    std::vector<std::unique_ptr<Mixer>> mixers_;
};

// Types 0 and every type without a variant of its own.
class GenericBlockModel : public BlockModel {
public:
    explicit GenericBlockModel(ModelRegistry& registry);
    int predict() override;
};

// Types 20, 21 and 26.
class TextBlockModel : public BlockModel {
public:
    explicit TextBlockModel(ModelRegistry& registry);
    int predict() override;
};

// Types 5 (palette) and 6 (grey).
class Image8BlockModel : public BlockModel {
public:
    explicit Image8BlockModel(ModelRegistry& registry);
    void setType(int blockType);
    int predict() override;
    // Test view: the block type whose scales the mixer has.
    int scalesType() const { return scalesType_; }

private:
    int scalesType_ = 0;
};

// Types 7 and 8: one mixer per colour plane (0, 1, 2-3).
class Image24BlockModel : public BlockModel {
public:
    explicit Image24BlockModel(ModelRegistry& registry);
    int predict() override;
};

// Turns the block type of each segment into its variant and asks it for
// every bit's probability.
class BlockModelSelector {
public:
    BlockModelSelector(CoderState& state, ModelRegistry& registry) : state_(state), registry_(registry) {}
    int predict();
    // Test hook: every mixer, present and future, reports to the probe.
    void setProbe(MixerProbe* probe);
    // Test views.
    ModelRegistry& registry() { return registry_; }
    const Image8BlockModel* image8Variant() const { return image8_.get(); }

private:
    void startBlock();
    template <typename T>
    T& variant(std::unique_ptr<T>& slot);

    CoderState& state_;
    ModelRegistry& registry_;
    std::unique_ptr<GenericBlockModel> generic_;
    std::unique_ptr<TextBlockModel> text_;
    std::unique_ptr<Image8BlockModel> image8_;
    std::unique_ptr<Image24BlockModel> image24_;
    BlockModel* current_ = nullptr;
    MixerProbe* probe_ = nullptr;
};

}  // namespace dova
