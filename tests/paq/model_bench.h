#pragma once

#include "paq/core/mixer.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace dova {

// Collects a mixer's inputs and selections bit by bit.
struct Recorder : MixerProbe {
    std::vector<int> inputs;
    std::vector<std::pair<int, int>> selections;
    void onModel(const char*) override {}
    void onInput(int value) override { inputs.push_back(value); }
    void onSelection(int context, int range) override { selections.push_back({context, range}); }
    void clear()
    {
        inputs.clear();
        selections.clear();
    }
};

struct ModelBench {
    CoderState state;
    MixerFactory factory{state};
    std::unique_ptr<Mixer> mixer;
    Recorder recorder;
    explicit ModelBench(std::uint64_t inputs, std::uint32_t sets = 4096, std::uint32_t selections = 8)
    {
        state.simdLevel = 1;
        state.init(1, 0);
        state.reset();
        mixer = factory.createMixer(inputs, sets, selections, 0);
        mixer->setProbe(&recorder);
    }
    // Ends the bit: a probability from the mixer, then the state update.
    void finish(int bit)
    {
        if (recorder.selections.empty()) mixer->setContext(0, 1);
        mixer->p();
        state.update(bit, 1u << 30, false);
        recorder.clear();
    }
    // Codes the bytes bit by bit through the model. A model reads a byte at
    // the next byte's first bit, so it has seen every byte but the last.
    template <class Model>
    void feed(Model& model, std::string_view bytes)
    {
        for (unsigned char byte : bytes)
            for (int i = 7; i >= 0; --i) {
                model.mix(*mixer);
                finish((byte >> i) & 1);
            }
    }
};

}  // namespace dova
