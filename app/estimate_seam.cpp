/*
 * Sends estimates through one process-wide replaceable function and falls back to makeEstimate
 * while that function is empty.
 */
#include "app/estimate_seam.h"

namespace dova {

namespace {

EstimateFunction& current()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static EstimateFunction function;
    return function;
}

} // namespace

EstimateResult runEstimate(const std::vector<std::wstring>& inputs, const std::function<bool()>& stop)
{
    EstimateFunction& replacement = current();
    return replacement ? replacement(inputs, stop) : makeEstimate(inputs, stop);
}

EstimateFunction setEstimateFunction(EstimateFunction replacement)
{
    EstimateFunction previous = std::move(current());
    current() = std::move(replacement);
    return previous;
}

} // namespace dova
