#pragma once

#include "paq/block_models.h"
#include "paq/sse_stage.h"

#include <cstdint>

namespace dova {

// The coder's bit predictor: the block-type variant's mixer, refined by the
// SSE stage into a 31-bit probability.
class Predictor {
public:
    explicit Predictor(CoderState& state);
    Predictor(const Predictor&) = delete;
    Predictor& operator=(const Predictor&) = delete;
    std::uint32_t p() { return sse_.p(selector_.predict()); }
    BlockModelSelector& selector() { return selector_; }
    ModelRegistry& registry() { return registry_; }

private:
    static CoderState& resetState(CoderState& state)
    {
        state.reset();
        return state;
    }

    CoderState& state_;
    SseStage sse_;
    MixerFactory factory_;
    ModelRegistry registry_;
    BlockModelSelector selector_;
};

}  // namespace dova
