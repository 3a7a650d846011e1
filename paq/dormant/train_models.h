#pragma once

#include "paq/core/coder_state.h"

namespace dova {

class ModelRegistry;

// Pre-training of the x86 and text models behind option bits 0x02 and 0x04;
// with no option bits set (always, in this program) it returns at once.
void trainModels(CoderState& state, ModelRegistry& registry);

}  // namespace dova
