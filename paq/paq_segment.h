#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dova {

// One typed piece of a PAQ request: kind 0 plain, 1 text, 2 8-bit palette
// image, 3 8-bit grey image, 4 24-bit image, 5 32-bit image; width is the
// row size in bytes of an image, 0 otherwise.
struct PaqSegment {
    std::uint8_t kind = 0;
    std::uint32_t width = 0;
    std::uint64_t length = 0;
};

inline constexpr std::uint64_t kPaqMaxRequestBytes = 16777216;
inline constexpr std::uint32_t kPaqMaxSegments = 4194304;
inline constexpr std::uint32_t kPaqMaxImageWidth = 262144;

// A known kind with data; text and plain carry no width; an image row is a
// whole number of pixels, at most kPaqMaxImageWidth bytes, and the segment
// holds at least one row.
bool isValidPaqSegment(const PaqSegment& segment);

// A segment as a worker request carries it: kind (1 byte), width (u32) and
// length (u64), little-endian, 13 bytes without gaps.
inline constexpr std::size_t kPaqSegmentRecordSize = 13;
void appendPaqSegmentRecord(std::vector<std::uint8_t>& out, const PaqSegment& segment);
// The segment of kPaqSegmentRecordSize bytes at in (not checked).
PaqSegment readPaqSegmentRecord(const std::uint8_t* in);

} // namespace dova
