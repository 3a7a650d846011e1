/*
 * Answers each estimate request with a default result that is not ok, and formats results as text.
 */
#include "estimate/estimate.h"

namespace dova {

EstimateResult makeEstimate(const std::vector<std::wstring>&, const std::function<bool()>&)
{
    return EstimateResult{};
}

std::wstring formatEstimate(const EstimateResult& estimate)
{
    if (estimate.ok) {
        // The 23 spaces equal the length of "Estimate (on this PC): ", so both mode lines start in
        // the same column.
        return L"Estimate (on this PC): " + formatModeLine(estimate, PackMode::Normal) + L"\n" + std::wstring(23, L' ') +
               formatModeLine(estimate, PackMode::Best);
    }
    return L"Estimate: " + (estimate.message.empty() ? std::wstring(L"not available.") : estimate.message);
}

std::wstring formatModeLine(const EstimateResult&, PackMode mode)
{
    return mode == PackMode::Best ? L"Best" : L"Normal";
}

} // namespace dova
