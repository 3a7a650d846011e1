/*
 * Splits a stream into raw and image regions, then gives each image a slice and, where one is
 * similar enough, an earlier image as reference. findImageRegions builds the contiguous region
 * list from the segments, and groupImages fills in slice and reference. In between, worker threads
 * compare each image with earlier ones of the same shape. Image numbers here are indexes into the
 * images list, which in turn holds region indexes, so reaching a region takes two lookups.
 */
#include "coders/img_regions.h"

#include "coders/img_threads.h"
#include "util/run_threads.h"
#include "util/stop.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

namespace dova {

namespace {

constexpr std::uint64_t kSliceBytes = 83886080; // 80 MiB
constexpr std::uint32_t kCandidateWindow = 256;
constexpr std::size_t kCandidatesKept = 8;
constexpr std::uint64_t kCandidateSamples = 1024;

// More equal pixels come first; a tie goes to the higher image number, the nearer of two earlier
// images.
bool better(const ReferenceCandidate& a, const ReferenceCandidate& b)
{
    return a.equal != b.equal ? a.equal > b.equal : a.image > b.image;
}

// Shared by the search threads of one findReferenceCandidates call.
struct SearchContext {
    const Bytes& input;
    const std::vector<ImageRegion>& regions;
    const std::vector<std::uint32_t>& images;
    std::vector<std::vector<std::uint32_t>> groups; // image numbers per shape
    std::vector<std::uint32_t> groupOf;
    std::vector<std::uint32_t> positionInGroup;
    std::vector<std::vector<ReferenceCandidate>> result;
    // Hands every image number to exactly one worker, so each result entry has a single writer and
    // needs no lock.
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
};

// Ranks the earlier images of the same shape in two passes: a sampled count cuts the window down
// to a few, then a full count orders those. Only positions before the image's own are visited, so
// a candidate's number is always lower than the image's.
void searchImage(SearchContext& context, std::uint32_t image)
{
    const ImageRegion& region = context.regions[context.images[image]];
    const std::vector<std::uint32_t>& group = context.groups[context.groupOf[image]];
    const std::uint32_t position = context.positionInGroup[image];
    // Position 300 gives first = 44, thus the 256 candidates 44 to 299.
    const std::uint32_t first = position > kCandidateWindow ? position - kCandidateWindow : 0;
    const std::uint64_t pixels = static_cast<std::uint64_t>(region.width) * region.height;
    const std::uint8_t* own = context.input.data() + region.offset;
    auto pixelsOf = [&](std::uint32_t other) {
        return context.input.data() + context.regions[context.images[other]].offset;
    };

    std::vector<ReferenceCandidate> candidates;
    candidates.reserve(position - first);
    // With at most eight candidates none is dropped below, so sampling is skipped. The 9 is
    // kCandidatesKept + 1 and has to change with it.
    const bool sampled = position - first >= 9;
    for (std::uint32_t g = first; g < position; ++g) {
        const std::uint32_t other = group[g];
        const std::uint64_t equal =
            sampled ? countEqualPixels(own, pixelsOf(other), pixels, region.channels, kCandidateSamples) : 0;
        candidates.push_back({other, equal});
    }
    std::sort(candidates.begin(), candidates.end(), better);
    if (candidates.size() > kCandidatesKept) {
        candidates.resize(kCandidatesKept);
    }
    for (ReferenceCandidate& candidate : candidates) {
        // Sampled counts can't be measured against the image's pixel total, as qualifies() does,
        // so the survivors are recounted in full; that may reorder them, hence the second sort.
        candidate.equal = countEqualPixels(own, pixelsOf(candidate.image), pixels, region.channels, 0);
    }
    std::sort(candidates.begin(), candidates.end(), better);
    context.result[image] = std::move(candidates);
}

// A failure here must not end the process: it is kept and turns the whole
// search into a failure, which declines the stream.
void candidateSearchWorker(SearchContext* context)
{
    try {
        for (;;) {
            // A stop request does not set failed: images not yet taken keep empty candidate lists.
            if (context->failed.load() || isStopRequested()) {
                return;
            }
            const std::uint64_t image = context->next.fetch_add(1);
            if (image >= context->images.size()) {
                return;
            }
            searchImage(*context, static_cast<std::uint32_t>(image));
        }
    } catch (...) {
        context->failed.store(true);
    }
}

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t k)
{
    while (parent[k] != k) {
        // Points k at its grandparent while walking, which shortens later walks: with 3→2→1→0, a
        // call for 3 leaves 3→1→0.
        parent[k] = parent[parent[k]];
        k = parent[k];
    }
    return k;
}

// Requires at least one percent equal pixels, from a full count. A 100 x 100 image needs 100: 100
// * 100 reaches 10000, while 99 * 100 does not.
bool qualifies(const ReferenceCandidate& candidate, const ImageRegion& region)
{
    return candidate.equal > 0 &&
           candidate.equal * 100 >= static_cast<std::uint64_t>(region.width) * region.height;
}

} // namespace

bool imageSegmentShape(const StreamSegment& segment, ImageShape* shape)
{
    const std::uint32_t channels = segment.kind == SegmentKind::Rgb24 ? 3 : segment.kind == SegmentKind::Rgba32 ? 4 : 0;
    // The order matters: the zero tests guard the divisions that follow. Rgb24 with 300 row bytes
    // and size 60000 passes and gives 100 x 200.
    if (channels == 0 || segment.rowBytes == 0 || segment.rowBytes % channels != 0 ||
        segment.size % segment.rowBytes != 0 || segment.size > kMaxImageBytes) {
        return false;
    }
    const std::uint64_t width = segment.rowBytes / channels;
    const std::uint64_t height = segment.size / segment.rowBytes;
    if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide) {
        return false;
    }
    // shape may be null when only the yes or no is wanted.
    if (shape) {
        *shape = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  static_cast<std::uint8_t>(channels)};
    }
    return true;
}

bool segmentsCoverStream(const std::vector<StreamSegment>& segments, std::uint64_t size)
{
    std::uint64_t total = 0;
    for (const StreamSegment& segment : segments) {
        // total never exceeds size, so the subtraction can't wrap, nor can the sum overflow. For
        // size 100, segments of 60 and 50 fail because 50 > 40.
        if (segment.size > size - total) {
            return false;
        }
        total += segment.size;
    }
    return total == size;
}

// Extends a preceding raw region instead of adding another. Since only its size grows, offset must
// be the end of the last region; it is moved on by n here.
void appendRawRegion(std::vector<ImageRegion>& regions, std::uint64_t& offset, std::uint64_t n)
{
    if (n == 0) {
        return;
    }
    if (!regions.empty() && !regions.back().isImage) {
        regions.back().size += n;
    } else {
        ImageRegion raw;
        raw.size = n;
        raw.offset = offset;
        regions.push_back(raw);
    }
    offset += n;
}

std::vector<ImageRegion> findImageRegions(const Bytes& input, const std::vector<StreamSegment>& segments)
{
    std::vector<ImageRegion> regions;
    std::uint64_t offset = 0;
    // Segments that don't add up to the input are ignored altogether and the input becomes one raw
    // region, or no region if it is empty.
    if (segments.empty() || !segmentsCoverStream(segments, input.size())) {
        appendRawRegion(regions, offset, input.size());
        return regions;
    }
    for (const StreamSegment& segment : segments) {
        if (segment.size == 0) {
            continue;
        }
        ImageShape shape;
        if (!imageSegmentShape(segment, &shape)) {
            appendRawRegion(regions, offset, segment.size);
            continue;
        }
        ImageRegion image;
        image.isImage = 1;
        image.size = segment.size;
        image.offset = offset;
        image.width = shape.width;
        image.height = shape.height;
        image.channels = shape.channels;
        regions.push_back(image);
        offset += segment.size;
    }
    return regions;
}

// Takes the larger of the 80 MiB chunks, rounded up, and the whole MiB capped at 4, then limits it
// to 16 and to the image count. 200 MiB gives max(3, 4) = 4 slices, but only 2 for two images; no
// images still give 1.
std::uint32_t imageSliceCount(std::uint64_t totalImageBytes, std::uint64_t imageCount)
{
    std::uint64_t n = std::max((totalImageBytes + kSliceBytes - 1) / kSliceBytes,
                               std::min<std::uint64_t>(totalImageBytes >> 20, 4));
    n = std::clamp<std::uint64_t>(n, 1, 16);
    return static_cast<std::uint32_t>(std::min(n, std::max<std::uint64_t>(imageCount, 1)));
}

std::uint64_t countEqualPixels(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t pixels, unsigned bpp,
                               std::uint64_t samples)
{
    std::uint64_t equal = 0;
    // Samples are spread evenly: 4 out of 10 pixels reads 0, 2, 5 and 7. The product is 128 bits
    // wide so that it can't overflow. Zero samples, or no fewer than there are pixels, means a
    // full count.
    if (samples > 0 && samples < pixels) {
        for (std::uint64_t j = 0; j < samples; ++j) {
            const std::uint64_t at = static_cast<std::uint64_t>(
                (static_cast<unsigned __int128>(pixels) * j) / samples);
            equal += std::memcmp(a + at * bpp, b + at * bpp, bpp) == 0 ? 1 : 0;
        }
        return equal;
    }
    if (bpp == 4) {
        // Two pixels per 8-byte compare.
        std::uint64_t i = 0;
        for (; i + 2 <= pixels; i += 2) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + i * 4, 8);
            std::memcpy(&y, b + i * 4, 8);
            const std::uint64_t diff = x ^ y;
            // Each half of the XOR is one pixel and is zero only if that pixel matches. Byte order
            // doesn't matter, as both halves are just added up.
            equal += ((diff & 0xFFFFFFFFull) == 0 ? 1 : 0) + ((diff >> 32) == 0 ? 1 : 0);
        }
        for (; i < pixels; ++i) {
            equal += std::memcmp(a + i * 4, b + i * 4, 4) == 0 ? 1 : 0;
        }
        return equal;
    }
    for (std::uint64_t i = 0; i < pixels; ++i) {
        equal += std::memcmp(a + i * bpp, b + i * bpp, bpp) == 0 ? 1 : 0;
    }
    return equal;
}

// Returns one list per entry of images, best candidate first. Images are grouped by width, height
// and channels, so pixel comparisons stay within equally sized buffers.
std::vector<std::vector<ReferenceCandidate>> findReferenceCandidates(const Bytes& input,
                                                                    const std::vector<ImageRegion>& regions,
                                                                    const std::vector<std::uint32_t>& images)
{
    SearchContext context{input, regions, images, {}, {}, {}, {}, {}, {}};
    context.groupOf.resize(images.size());
    context.positionInGroup.resize(images.size());
    context.result.resize(images.size());
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, std::uint32_t> groupIds;
    for (std::uint32_t k = 0; k < images.size(); ++k) {
        const ImageRegion& region = regions[images[k]];
        const auto key = std::make_tuple(region.width, region.height, region.channels);
        auto found = groupIds.find(key);
        if (found == groupIds.end()) {
            found = groupIds.emplace(key, static_cast<std::uint32_t>(context.groups.size())).first;
            context.groups.emplace_back();
        }
        context.groupOf[k] = found->second;
        // Images are visited in ascending order, so each group is sorted and a lower position
        // means an earlier image.
        context.positionInGroup[k] = static_cast<std::uint32_t>(context.groups[found->second].size());
        context.groups[found->second].push_back(k);
    }

    const std::size_t wanted = std::max<std::size_t>(1, std::min<std::size_t>(imageThreadCount(), images.size()));
    // The workers hold a pointer to this local context, so they must have ended before it is read
    // below. If runThreads reports 0, the calling thread does the search itself.
    if (runThreads(wanted, [&context] { candidateSearchWorker(&context); }) == 0) {
        candidateSearchWorker(&context);
    }
    if (context.failed.load()) {
        throw std::runtime_error("reference search failed");
    }
    // A member is not moved implicitly on return; without std::move the lists would be copied.
    return std::move(context.result);
}

// Links each image to its best candidate, cuts the resulting groups into pieces, spreads those
// over the slices by size and finally picks references within each slice. Regions must be in
// stream order, so that a reference is always an earlier region.
std::uint32_t groupImages(const Bytes& input, std::vector<ImageRegion>& regions)
{
    std::vector<std::uint32_t> images;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (regions[i].isImage) {
            images.push_back(static_cast<std::uint32_t>(i));
            total += regions[i].size;
        }
    }
    const std::uint32_t slices = imageSliceCount(total, images.size());
    const std::vector<std::vector<ReferenceCandidate>> candidates = findReferenceCandidates(input, regions, images);

    const std::uint32_t count = static_cast<std::uint32_t>(images.size());
    std::vector<std::uint32_t> parent(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        parent[k] = k;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        // Only the best candidate links an image. As it is an earlier image, the root of a group
        // is its first image.
        if (!candidates[k].empty() && qualifies(candidates[k][0], regions[images[k]])) {
            const std::uint32_t from = findRoot(parent, k);
            const std::uint32_t to = findRoot(parent, candidates[k][0].image);
            if (from != to) {
                parent[from] = to;
            }
        }
    }

    // Groups in the order of their first image, each in image order.
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::int64_t> groupOfRoot(count, -1);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t root = findRoot(parent, k);
        if (groupOfRoot[root] < 0) {
            groupOfRoot[root] = static_cast<std::int64_t>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<std::size_t>(groupOfRoot[root])].push_back(k);
    }

    struct SlicePiece {
        std::uint64_t bytes = 0;
        std::vector<std::uint32_t> images;
    };
    const std::uint64_t target = total / slices;
    std::vector<SlicePiece> pieces;
    for (const std::vector<std::uint32_t>& group : groups) {
        SlicePiece open;
        for (std::uint32_t k : group) {
            open.bytes += regions[images[k]].size;
            open.images.push_back(k);
            // A piece closes once it passes the average slice size, so it exceeds that by less
            // than its last image. With target 10 and four images of 4, the pieces are 12 and 4.
            if (open.bytes > target) {
                pieces.push_back(std::move(open));
                open = SlicePiece{};
            }
        }
        if (!open.images.empty()) {
            pieces.push_back(std::move(open));
        }
    }
    // Largest first evens out the filling below; the stable sort keeps equal pieces in group
    // order, so the result is repeatable.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const SlicePiece& a, const SlicePiece& b) { return a.bytes > b.bytes; });

    std::vector<std::uint64_t> sliceBytes(slices, 0);
    std::vector<std::uint32_t> sliceOf(count, 0);
    for (const SlicePiece& piece : pieces) {
        // The least filled slice, the lowest numbered on a tie. Pieces 12, 9 and 4 over two slices
        // end as 12 and 13.
        const std::uint32_t slice = static_cast<std::uint32_t>(
            std::min_element(sliceBytes.begin(), sliceBytes.end()) - sliceBytes.begin());
        sliceBytes[slice] += piece.bytes;
        for (std::uint32_t k : piece.images) {
            sliceOf[k] = slice;
        }
    }

    // Renumber in the order image order first meets the slices.
    std::vector<std::int64_t> renumbered(slices, -1);
    std::uint32_t used = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        if (renumbered[sliceOf[k]] < 0) {
            // Slices 2, 0, 2 become 0, 1, 0. A slice that received no piece gets no number, so the
            // numbers have no gaps.
            renumbered[sliceOf[k]] = used++;
        }
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        ImageRegion& region = regions[images[k]];
        const std::uint32_t slice = static_cast<std::uint32_t>(renumbered[sliceOf[k]]);
        region.slice = slice;
        region.reference = -1;
        for (const ReferenceCandidate& candidate : candidates[k]) {
            // A candidate in another slice can't be the reference, even if it matches better.
            if (static_cast<std::uint32_t>(renumbered[sliceOf[candidate.image]]) != slice) {
                continue;
            }
            if (qualifies(candidate, region)) {
                region.reference = images[candidate.image];
            }
            // Candidates are sorted by equal pixels, so if the first one in this slice doesn't
            // qualify, no later one can.
            break;
        }
    }
    return std::max<std::uint32_t>(used, 1);
}

} // namespace dova
