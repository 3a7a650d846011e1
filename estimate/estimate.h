#pragma once

#include "format/pack_mode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dova {

// The size and time estimate of a pack. The predictions are not built yet:
// every estimate is "not available", and a pack prints no estimate line.
struct EstimateResult {
    bool ok = false;
    std::wstring message; // why it is not ok; empty means "not available."
};

// stop may be empty (never stops).
EstimateResult makeEstimate(const std::vector<std::wstring>& inputs, const std::function<bool()>& stop);
// "Estimate: " + the message, or "Estimate: not available." for an empty one.
std::wstring formatEstimate(const EstimateResult& estimate);
// One mode's line (mode 1 Normal, 2 Best).
std::wstring formatModeLine(const EstimateResult& estimate, PackMode mode);

} // namespace dova
