#include "coders/best_budget.h"

#include "coders/img_regions.h"
#include "coders/paq_rates.h"

#include <algorithm>
#include <numeric>

namespace dova {

namespace {

constexpr double kUnpackTimeFactor = 1.0;
constexpr double kWorkLimitFactor = 1.0;
constexpr double kWorkLimitMultiplier = 4.0;
constexpr double kBudgetFloorSeconds = 5.0;
constexpr double kBudgetCeilingSeconds = 900.0;
constexpr double kBytesPerBudgetSecond = 1048576.0;

int paqClass(const StreamCandidate& candidate)
{
    if (!candidate.segments) {
        return 2;
    }
    bool text = false;
    for (const StreamSegment& segment : *candidate.segments) {
        if (isImageSegment(segment.kind)) {
            return 0;
        }
        text = text || segment.kind == SegmentKind::Text;
    }
    return text ? 1 : 2;
}

const std::vector<StreamSegment>& segmentsOf(const StreamCandidate& candidate)
{
    static const std::vector<StreamSegment> none;
    return candidate.segments ? *candidate.segments : none;
}

} // namespace

double unpackTimeBudget(std::uint64_t bytes)
{
    double mib = static_cast<double>(bytes) / kBytesPerBudgetSecond;
    double seconds = mib > kBudgetFloorSeconds ? mib : kBudgetFloorSeconds;
    return std::min(kBudgetCeilingSeconds, seconds) * kUnpackTimeFactor;
}

double unpackWorkLimit(std::uint64_t bytes)
{
    return unpackTimeBudget(bytes) * (kWorkLimitFactor * kWorkLimitMultiplier);
}

double paqDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size)
{
    if (!segmentsCoverStream(segments, size)) {
        return paqRateSeconds(SegmentKind::Plain, size) * kPaqDecodeScale;
    }
    double rateSum = 0;
    for (const StreamSegment& segment : segments) {
        rateSum += paqRateSeconds(segment.kind, segment.size);
    }
    return rateSum * kPaqDecodeScale;
}

bool paqStreamOrder(const StreamCandidate& a, const StreamCandidate& b)
{
    int classA = paqClass(a);
    int classB = paqClass(b);
    if (classA != classB) {
        return classA < classB;
    }
    return a.size > b.size;
}

std::vector<std::size_t> choosePaqStreams(const std::vector<StreamCandidate>& candidates, std::uint64_t totalSize,
                                          double usedSeconds)
{
    double remaining = unpackTimeBudget(totalSize) - usedSeconds;
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return paqStreamOrder(candidates[a], candidates[b]);
    });
    std::vector<std::size_t> chosen;
    double taken = 0;
    for (std::size_t index : order) {
        double seconds = paqDecodeTime(segmentsOf(candidates[index]), candidates[index].size);
        if (remaining >= taken + seconds) {
            chosen.push_back(index);
            taken += seconds;
        }
    }
    return chosen;
}

} // namespace dova
