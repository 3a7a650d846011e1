/*
 * Stops with a fatal error when option bit 0x02 or 0x04 is set.
 */
#include "paq/dormant/train_models.h"

namespace dova {

void trainModels(CoderState& state, ModelRegistry&)
{
    if ((state.options & 0x06) == 0) return;
    fatalError("Model pre-training is not built.");
}

}  // namespace dova
