#pragma once

#include "format/stream_ids.h"
#include "util/bytes.h"

#include <cstdint>
#include <vector>

namespace dova {

inline constexpr std::uint64_t kMaxImageBytes = 67108864; // 64 MiB
inline constexpr std::uint32_t kMaxImageSide = 65536;

// Where the bytes of an image stream go: an image the pixel coder codes, or
// raw bytes packed with LZMA2.
struct ImageRegion {
    std::uint8_t isImage = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    std::uint32_t slice = 0;
    std::int64_t reference = -1; // region index, -1 for none
};

struct ImageShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
};

// The one rule that makes a segment a codable image: kind 4 (3 bytes per
// pixel) or 5 (4), whole pixels per row, whole rows, sides 1 to 65,536 and
// at most 64 MiB. The backend's regions and the scheduler's time prediction
// both ask it.
bool imageSegmentShape(const StreamSegment& segment, ImageShape* shape);

// True when the segment lengths add up to size exactly.
bool segmentsCoverStream(const std::vector<StreamSegment>& segments, std::uint64_t size);

// Adds n raw bytes at the running offset, growing a raw last region.
void appendRawRegion(std::vector<ImageRegion>& regions, std::uint64_t& offset, std::uint64_t n);

// The regions of a stream; one raw region when the segments do not cover it.
std::vector<ImageRegion> findImageRegions(const Bytes& input, const std::vector<StreamSegment>& segments);

// Slices for this many image bytes and images: 1 to 16, never more than images.
std::uint32_t imageSliceCount(std::uint64_t totalImageBytes, std::uint64_t imageCount);

// Pixels of a and b whose bpp bytes are all equal; with 0 < samples < pixels
// only at the evenly spread indices pixels x j / samples.
std::uint64_t countEqualPixels(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t pixels, unsigned bpp,
                               std::uint64_t samples);

struct ReferenceCandidate {
    std::uint32_t image = 0; // number among the image regions
    std::uint64_t equal = 0; // equal pixels
};

// For every image the earlier images of its shape that share most pixels
// with it, best first (at most eight). Throws when a search thread failed;
// images left by a stop request get no candidates.
std::vector<std::vector<ReferenceCandidate>> findReferenceCandidates(const Bytes& input,
                                                                    const std::vector<ImageRegion>& regions,
                                                                    const std::vector<std::uint32_t>& images);

// Sets every image region's slice and reference; returns the slice count.
// Throws when the reference search failed.
std::uint32_t groupImages(const Bytes& input, std::vector<ImageRegion>& regions);

} // namespace dova
