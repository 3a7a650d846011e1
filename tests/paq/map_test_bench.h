#pragma once

#include "paq/core/mixer.h"

#include <functional>
#include <memory>
#include <vector>

namespace dova {

// One small coder to drive a map bit by bit and read the inputs it gives.
class MapTestBench : public MixerProbe {
public:
    explicit MapTestBench(std::uint64_t inputs)
    {
        state.simdLevel = 1;
        state.init(1, 1024);
        mixer = MixerFactory(state).createMixer(inputs, 1, 1, 0);
        mixer->setProbe(this);
    }

    // Lets mix add this bit's inputs, codes the bit and returns the inputs.
    std::vector<int> codeBit(const std::function<void(Mixer&)>& mix, int bit)
    {
        values_.clear();
        if (mix) mix(*mixer);
        mixer->setContext(0, 1);
        mixer->p();
        state.update(bit, 1u << 30, false);
        return values_;
    }

    // Codes a byte, most significant bit first; select runs at its start.
    std::vector<std::vector<int>> codeByte(const std::function<void()>& select, const std::function<void(Mixer&)>& mix,
                                           int byte)
    {
        if (select) select();
        std::vector<std::vector<int>> inputs;
        for (int i = 7; i >= 0; --i) inputs.push_back(codeBit(mix, (byte >> i) & 1));
        return inputs;
    }

    void onModel(const char*) override {}
    void onInput(int value) override { values_.push_back(value); }
    void onSelection(int, int) override {}

    CoderState state;
    std::unique_ptr<Mixer> mixer;

private:
    std::vector<int> values_;
};

}  // namespace dova
