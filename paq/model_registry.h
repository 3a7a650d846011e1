#pragma once

#include "paq/core/mixer.h"
#include "paq/long_match_model.h"
#include "paq/order_n_model.h"

#include <memory>

namespace dova {

// The models of one coder, each built on its first use with a size derived
// from the memory unit. They belong to the coder instance (not the process):
// two coders in one process never share statistics, and a coder's memory is
// only that of the models its block types use.
class ModelRegistry {
public:
    ModelRegistry(CoderState& state, MixerFactory& factory) : state_(state), factory_(factory) {}

    OrderNModel& orderNModel();
    LongMatchModel& longMatchModel();

    CoderState& state() { return state_; }
    MixerFactory& mixerFactory() { return factory_; }

private:
    CoderState& state_;
    MixerFactory& factory_;
    // Destroyed in reverse order of declaration.
    std::unique_ptr<OrderNModel> orderN_;
    std::unique_ptr<LongMatchModel> longMatch_;
};

}  // namespace dova
