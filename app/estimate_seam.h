#pragma once

#include "estimate/estimate.h"

#include <functional>
#include <string>
#include <vector>

namespace dova {

using EstimateFunction =
    std::function<EstimateResult(const std::vector<std::wstring>&, const std::function<bool()>&)>;

// makeEstimate, or what a test put in its place.
EstimateResult runEstimate(const std::vector<std::wstring>& inputs, const std::function<bool()>& stop);
// Replaces the estimate (an empty function puts makeEstimate back); returns
// the previous one. Meant for tests, before any estimate runs.
EstimateFunction setEstimateFunction(EstimateFunction replacement);

} // namespace dova
