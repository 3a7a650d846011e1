#pragma once

#include "format/file_records.h"
#include "format/pod_layout.h"
#include "format/stream_ids.h"
#include "util/bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dova {

class StreamBoard;

// A run of bytes inside a decoded stream; never owns them.
struct Slice {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The decoded streams by id, each read front to back by one cursor.
class SliceTable {
public:
    void setStream(std::uint8_t id, const std::uint8_t* data, std::uint64_t size);
    // The next n bytes of stream id. A stream the archive lacks gives an empty
    // slice for n == 0 and fails otherwise; so does taking more than is left.
    bool take(std::uint8_t id, std::uint64_t n, Slice& slice);
    // True when every stream's cursor stands at its end.
    bool allTaken() const;
    // While the streams still decode: the board that tells how far.
    void setBoard(StreamBoard* board) { board_ = board; }
    // Until a taken slice's bytes are decoded, for a reader that looks into
    // them; false when they never come.
    bool waitFor(const Slice& slice);

private:
    StreamBoard* board_ = nullptr;
    std::array<const std::uint8_t*, kStreamCount> data_{};
    std::array<std::uint64_t, kStreamCount> size_{};
    std::array<std::uint64_t, kStreamCount> taken_{};
    std::array<bool, kStreamCount> present_{};
};

// One file, or one member of a POD, to rebuild.
struct RebuildItem {
    std::uint8_t type = Plain;
    std::uint64_t size = 0;
    std::uint64_t memoryEstimate = 0;  // bytes its rebuild may need
    std::uint64_t inflatedSize = 0;    // Png
    PngHeader png;                     // Png
    bool rle = false;  // Tga
    std::array<Slice, 6> slices{};  // in record order
    std::size_t sliceCount = 0;
    std::uint8_t* out = nullptr;  // POD member: its place in the POD buffer
    Bytes output;                 // rebuilt Tga, BinSplit or Png file
    bool done = false;
    bool placed = false;  // Png: done, as other threads learn it (under the batch board's lock)
};

// One catalog entry of the batch being unpacked.
struct UnpackEntry {
    std::string name;
    bool isFolder = false;
    Digest sha256{};
    bool isPod = false;
    std::uint64_t size = 0;
    std::vector<RebuildItem> items;
    std::unique_ptr<std::uint8_t[]> podBuffer;  // POD: the whole file, members rebuilt in place
    Slice head;
    Slice gaps;
    PodDirectory directory;  // POD: members in directory order and the non-empty ones by offset
};

} // namespace dova
