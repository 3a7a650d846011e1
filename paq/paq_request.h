#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dova {

class MixerProbe;
class ByteFile;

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

bool isValidPaqSegment(const PaqSegment& segment);

// The coder's block type and block info for a segment kind.
int paqBlockType(std::uint8_t kind);
int paqBlockInfo(const PaqSegment& segment);

enum class PaqRunEnd {
    Done,
    Refused,        // the request itself is not acceptable; reason says why
    FatalError,     // the coder stopped through fatalError (its "Out of memory." included)
    OutOfMemory,    // the runtime's allocator failed
    OtherException, // anything else
};

struct PaqRequestOptions {
    MixerProbe* probe = nullptr;        // test hook, see Mixer
    std::int64_t failAfterAllocations = -1; // test hook: fail the n-th tracked allocation
};

struct PaqRequestResult {
    PaqRunEnd end = PaqRunEnd::Done;
    std::string reason;
    std::vector<std::uint8_t> bytes; // coded bytes (encode) or decoded bytes (decode)
    std::uint64_t trackedPeak = 0;   // peak of the coder's tracked tables
    std::uint64_t trackedLeft = 0;   // tracked bytes still held after the coder was destroyed
};

// Codes one request in-process with one fresh coder (SIMD level 1, level 1
// to 4): every segment gets its block type, and an image segment that is not
// the first of the request gets one uncoded 0 byte in the history before it.
// Decoding runs in time linear in its output and with memory fixed by the
// level, kinds and widths, whatever the coded bytes hold.
PaqRequestResult codeRequest(bool encode, int level, std::span<const PaqSegment> segments, std::span<const std::uint8_t> data,
                             const PaqRequestOptions& options = {});

}  // namespace dova
