/*
 * Estimates unpack seconds from byte counts and segment lists and picks the streams PAQ may code
 * within a time budget. The estimates are arithmetic on sizes and segment kinds; stream bytes are
 * never read. choosePaqStreams ranks the candidates, prices each with paqDecodeTime and charges it
 * against unpackTimeBudget. imgDecodeTime instead imitates how images would be spread over slices
 * and prices that spread.
 */
#include "coders/best_budget.h"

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

constexpr double kPaqTextRate = 5120.0;
constexpr double kPaqImage8Rate = 30720.0;
constexpr double kPaqImage24Rate = 11264.0;

constexpr std::uint64_t kMaxImageBytes = 67108864;
constexpr std::uint64_t kMaxImageSide = 65536;
constexpr std::uint64_t kImageSliceBytes = 83886080;
constexpr std::uint64_t kImageWorkPerImage = 4096;
constexpr double kImageWorkPerSecond = 819200.0;
constexpr double kImageParallelShare = 0.25;
constexpr double kImageTimeFactor = 2.0;

double paqRate(SegmentKind kind)
{
    switch (kind) {
    case SegmentKind::Palette8:
    case SegmentKind::Grey8:
        return kPaqImage8Rate;
    case SegmentKind::Rgb24:
    case SegmentKind::Rgba32:
        return kPaqImage24Rate;
    default:
        return kPaqTextRate;
    }
}

// True when the segment lengths add up to size exactly (an overflowing sum
// does not).
bool segmentsCover(const std::vector<StreamSegment>& segments, std::uint64_t size)
{
    std::uint64_t total = 0;
    for (const StreamSegment& segment : segments) {
        // Comparing with the room left keeps total at or below size, so neither the subtraction
        // nor the addition can wrap.
        if (segment.size > size - total) {
            return false;
        }
        total += segment.size;
    }
    return total == size;
}

// Bytes of a segment the image coder would code as one image, else 0.
std::uint64_t imageBytes(const StreamSegment& segment)
{
    std::uint64_t channels = segment.kind == SegmentKind::Rgb24 ? 3 : segment.kind == SegmentKind::Rgba32 ? 4 : 0;
    // Rows must hold whole pixels and the segment whole rows: an Rgb24 segment of 30000 bytes with
    // 300-byte rows is 100 x 100. The zero tests come first because they guard the divisions.
    if (channels == 0 || segment.rowBytes == 0 || segment.rowBytes % channels != 0 ||
        segment.size % segment.rowBytes != 0 || segment.size > kMaxImageBytes) {
        return 0;
    }
    std::uint64_t width = segment.rowBytes / channels;
    std::uint64_t height = segment.size / segment.rowBytes;
    if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide) {
        return 0;
    }
    return segment.size;
}

std::uint64_t imageSliceCount(std::uint64_t total, std::uint64_t count)
{
    // One slice per 80 MiB rounded up, or one per full MiB up to four, whichever is more. 10 MiB
    // in 3 images asks for 4 slices and is then cut to 3, as a slice needs an image.
    std::uint64_t n = std::max((total + kImageSliceBytes - 1) / kImageSliceBytes,
                               std::min<std::uint64_t>(total >> 20, 4));
    n = std::clamp<std::uint64_t>(n, 1, 16);
    return std::min(n, std::max<std::uint64_t>(count, 1));
}

double sliceDecodeTime(const std::vector<std::uint64_t>& work)
{
    double sum = 0;
    double largest = 0;
    for (std::uint64_t w : work) {
        sum += static_cast<double>(w);
        largest = std::max(largest, static_cast<double>(w));
    }
    // Time follows a quarter of the total work, but never less than the largest slice. Eight
    // slices of 819200 give max(1638400, 819200), which is 2 seconds before the time factor and 4
    // after it.
    return std::max(sum * kImageParallelShare, largest) / kImageWorkPerSecond * kImageTimeFactor;
}

// Rank for sorting, lower first. One image segment decides for 0 even after text was seen; a
// missing list ranks with the rest at 2.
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
    // A shared empty vector gives the returned reference something to point at when the candidate
    // has no list.
    static const std::vector<StreamSegment> none;
    return candidate.segments ? *candidate.segments : none;
}

} // namespace

double unpackTimeBudget(std::uint64_t bytes)
{
    // One second per MiB between the limits: 2 MiB gives 5 seconds, 100 MiB gives 100 and 2 GiB
    // gives 900.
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
    if (!segmentsCover(segments, size)) {
        // Without a list that matches the size, the whole stream is priced at the text rate, the
        // slowest of the three: 1 MiB comes to 102.4 seconds.
        return static_cast<double>(size) / kPaqTextRate * 2 * 0.25;
    }
    double rateSum = 0;
    for (const StreamSegment& segment : segments) {
        rateSum += static_cast<double>(segment.size) / paqRate(segment.kind);
    }
    return rateSum * 2 * 0.25;
}

double imgDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size)
{
    if (segments.empty() || !segmentsCover(segments, size)) {
        return 0;
    }
    std::uint64_t count = 0;
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    for (const StreamSegment& segment : segments) {
        std::uint64_t bytes = imageBytes(segment);
        if (bytes > 0) {
            ++count;
            largest = std::max(largest, bytes);
            total += bytes;
        }
    }
    if (total == 0) {
        return 0;
    }
    std::uint64_t slices = imageSliceCount(total, count);
    // Work is first spread evenly, then slice 0 is raised to hold the largest image, which cannot
    // be split. Images of 30 and 2 MiB in two slices average 16 MiB, but slice 0 counts 30 MiB,
    // each plus 4096.
    std::vector<std::uint64_t> work(slices, (total + kImageWorkPerImage * count) / slices);
    work[0] = std::max(work[0], largest + kImageWorkPerImage);
    return sliceDecodeTime(work);
}

bool paqStreamOrder(const StreamCandidate& a, const StreamCandidate& b)
{
    int classA = paqClass(a);
    int classB = paqClass(b);
    if (classA != classB) {
        return classA < classB;
    }
    // Strictly greater, so equal candidates compare false both ways, as the sort requires.
    return a.size > b.size;
}

std::vector<std::size_t> choosePaqStreams(const std::vector<StreamCandidate>& candidates, std::uint64_t totalSize,
                                          double usedSeconds)
{
    // Goes negative when usedSeconds is already over the budget; then nothing is chosen, not even
    // an empty stream.
    double remaining = unpackTimeBudget(totalSize) - usedSeconds;
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted instead of candidates, and stably, so ties keep their input order and the
    // choice is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return paqStreamOrder(candidates[a], candidates[b]);
    });
    std::vector<std::size_t> chosen;
    double taken = 0;
    for (std::size_t index : order) {
        double seconds = paqDecodeTime(segmentsOf(candidates[index]), candidates[index].size);
        // With 10 seconds remaining and costs of 6, 5 and 3 in order, the first and third are
        // chosen.
        if (remaining >= taken + seconds) {
            chosen.push_back(index);
            taken += seconds;
        }
    }
    return chosen;
}

} // namespace dova
