/*
 * Resets the coder state before building the stages that refer to it, then runs trainModels.
 */
#include "paq/predictor.h"

#include "paq/dormant/train_models.h"

namespace dova {

Predictor::Predictor(CoderState& state)
    : state_(resetState(state)), sse_(state), factory_(state), registry_(state, factory_), selector_(state, registry_)
{
    trainModels(state_, registry_);
}

}  // namespace dova
